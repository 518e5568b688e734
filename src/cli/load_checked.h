// Opening the project in the working folder for the commands that need a
// checked configuration (validate, plan, apply, test, graph).
#pragma once

#include <sys/types.h>

struct project_context;

// The extra pass run in a child process beside the command's own work, so
// its load, check and generation overlap the first pass's check and the
// plan. The child is forked before any thread starts and waits until the
// working folder is locked. Standard error is held from then until the
// join, which writes, in the order of a serial run, the first pass's
// check messages, the child's, then (only when the child passed) what
// the command wrote since.
struct extra_pass_child {
    pid_t pid = -1;
    int go = -1;        // write end: one byte starts the pass, closing it ends the child
    int out = -1;       // the child's standard error
    int held = -1;      // the command's standard error while the child runs
    int saved_err = -1;
    off_t check_end = 0;
    bool pending = false;
    bool check_failed = false;
};

// Forks the child when the command's messages go to standard error (not
// -json). Call before any thread starts; c->pid stays -1 otherwise.
void extra_pass_fork(extra_pass_child *c);

// Ends a started child's pass: the status of the command so far (rc) or of
// the failed extra pass, after writing the held messages in order. A child
// never started is stopped. Safe to call more than once.
int extra_pass_join(extra_pass_child *c, int rc);

// Loads the working folder into ctx (cleared first), resolves its provider
// list, requires .quillbay, then loads the locked providers and checks the
// project. A portable project is then loaded, checked and generated once
// more in its other language, a non-portable Rust project once more in
// Rust, each on a context of its own that is gone afterwards. lock: take the
// working-folder lock (plan and apply). 0, or the status of the first
// failing step.
// With child (forked by extra_pass_fork), the extra pass runs there and
// ends at extra_pass_join, which the caller must call before it writes
// anything else.
int project_load_checked(project_context *ctx, int lock, extra_pass_child *child = nullptr);

// Generates the checked context's program only for the generator's own
// errors; the text is dropped. gen_program's status.
int project_check_generation(project_context *ctx);
