// Opening the project in the working folder for the commands that need a
// checked configuration (validate, plan, apply, test, graph).
#pragma once

struct project_context;

// Loads the working folder into ctx (cleared first), resolves its provider
// list, requires .quillbay, then loads the locked providers and checks the
// project. lock: take the working-folder lock (plan and apply). 0, or the
// status of the first failing step.
int project_load_checked(project_context *ctx, int lock);
