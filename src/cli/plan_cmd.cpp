/*
 * Runs the plan command: loads the project and the recorded state, computes the plan, then prints
 * it and optionally writes it as JSON and to a file. Each step runs only while rc is 0, so the
 * first failure decides the exit status.
 */
#include <cstdio>
#include <memory>

#include "base/session.h"
#include "cli/commands.h"
#include "cli/env.h"
#include "cli/leave.h"
#include "cli/load_checked.h"
#include "cli/plan_compute.h"
#include "cli/plan_output.h"
#include "cli/saved_plan.h"
#include "cli/tracked_state.h"
#include "project/context.h"

namespace {
// Holds everything the command builds in one heap object, so it can be handed to command_leave as
// a whole. The destructor frees the context before the members themselves are destroyed.
struct plan_records {
    project_context ctx;
    tracked_state state;
    plan p;
    ~plan_records() { project_context_free(&ctx); }
};
}  // namespace

int plan_command(int detailed_exitcode, const char *out_file) {
    auto records = std::make_unique<plan_records>();
    project_context &ctx = records->ctx;
    plan &p = records->p;
    int rc;
    {
        state_reader reader;
        // The state read is started before the project load and finished after it, so the reader
        // must outlive the load.
        state_read_start(&reader, selected_env_paths.state_path);
        rc = project_load_checked(&ctx, 1);
        if (rc == 0) rc = state_read_finish(&reader, selected_env_paths.state_path, &records->state);
    }
    if (rc == 0) rc = plan_compute(&ctx, records->state, nullptr, 0, &p);
    if (rc == 0) {
        plan_print(p, stdout);
        if (json_output && json_document) plan_json(json_document, p);
        if (out_file) rc = saved_plan_write(out_file, p);
        fflush(stdout);
        // Status 2 means success with changes. It is set last, so a failed write of the plan file
        // keeps its own status.
        if (rc == 0 && detailed_exitcode && !p.changes.empty()) rc = 2;
    }
    command_leave(std::move(records));
    return rc;
}
