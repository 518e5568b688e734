// Opening the project in the working folder for the commands that need a
// checked configuration (validate, plan, apply, test, graph).
#pragma once

struct project_context;

// Loads the working folder into ctx (cleared first), resolves its provider
// list, requires .quillbay, then loads the locked providers and checks the
// project. A portable project is then loaded, checked and generated once
// more in its other language, a non-portable Rust project once more in
// Rust, each on a context of its own that is gone afterwards. lock: take the
// working-folder lock (plan and apply). 0, or the status of the first
// failing step.
int project_load_checked(project_context *ctx, int lock);

// Generates the checked context's program only for the generator's own
// errors; the text is dropped. gen_program's status.
int project_check_generation(project_context *ctx);
