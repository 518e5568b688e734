#include <cstdio>
#include <memory>

#include "cli/build.h"
#include "cli/commands.h"
#include "cli/env.h"
#include "cli/export.h"
#include "cli/leave.h"
#include "cli/load_checked.h"
#include "cli/plan.h"
#include "cli/plan_compute.h"
#include "cli/plan_output.h"
#include "cli/saved_plan.h"
#include "cli/tracked_state.h"
#include "cli/workdir_lock.h"
#include "project/context.h"

namespace {
struct apply_records {
    project_context ctx;
    tracked_state old_state;
    plan p;
    ~apply_records() { project_context_free(&ctx); }
};
}  // namespace

// Everything up to the state write, under the lock. 0, or the status.
static int apply_changes(apply_records *r, const apply_options *o) {
    project_context *ctx = &r->ctx;
    tracked_state &old_state = r->old_state;
    plan &p = r->p;
    // The extra pass runs in a child beside the check and the plan; every
    // way out up to the plan's output joins it first.
    extra_pass_child child;
    extra_pass_fork(&child);
    {
        state_reader reader;
        state_read_start(&reader, selected_env_paths.state_path);
        if (int rc = project_load_checked(ctx, 1, &child)) return extra_pass_join(&child, rc);
        if (int rc = state_read_finish(&reader, selected_env_paths.state_path, &old_state))
            return extra_pass_join(&child, rc);
    }
    if (int rc = build_folders_check(selected_env_paths.build_dir)) return extra_pass_join(&child, rc);
    int computed = plan_compute(ctx, old_state, o->replace, o->replace_count, &p);
    if (int rc = extra_pass_join(&child, computed)) return rc;
    if (o->plan_file && saved_plan_check_current(o->plan_file, p) != 0) return 1;
    plan_print(p, stdout);
    fflush(stdout);
    if (int rc = export_destinations_check(p, old_state)) return rc;
    if (p.program_changes) {
        if (int rc = build_program(ctx, ctx->providers.data(), (int)ctx->providers.size(), &p)) return rc;
    }
    if (int rc = apply_exports(&p, old_state)) return rc;
    if (o->source || o->binary) {
        if (int rc = export_outputs(o, ctx->lang)) return rc;
    }
    if (int rc = state_write(selected_env_paths.state_path, p.new_state)) return rc;
    if (!p.changes.empty())
        printf("\nApply complete! Resources: %d added, %d changed, %d destroyed.\n", p.add, p.change, p.destroy);
    return 0;
}

int apply_command(const apply_options *options) {
    auto records = std::make_unique<apply_records>();
    int rc = apply_changes(records.get(), options);
    command_leave(std::move(records));
    if (rc) return rc;
    workdir_unlock();
    if (options->no_run) return 0;
    printf("\n");
    int status = 0;
    if (int failed = app_run(selected_env_paths.app_path, options->program_args, &status)) return failed;
    return status;
}
