#include <cstdio>

#include "base/session.h"
#include "cli/commands.h"
#include "cli/env.h"
#include "cli/load_checked.h"
#include "cli/plan_compute.h"
#include "cli/plan_output.h"
#include "cli/saved_plan.h"
#include "project/context.h"

int plan_command(int detailed_exitcode, const char *out_file) {
    project_context ctx;
    tracked_state state;
    plan p;
    int rc = project_load_checked(&ctx, 1);
    if (rc == 0) rc = state_read(selected_env_paths.state_path, &state);
    if (rc == 0) rc = plan_compute(&ctx, state, nullptr, 0, &p);
    if (rc == 0) {
        plan_print(p, stdout);
        if (json_output && json_document) plan_json(json_document, p);
        if (out_file) rc = saved_plan_write(out_file, p);
        fflush(stdout);
        if (rc == 0 && detailed_exitcode && !p.changes.empty()) rc = 2;
    }
    project_context_free(&ctx);
    return rc;
}
