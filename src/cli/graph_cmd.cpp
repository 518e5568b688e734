/*
 * Loads the checked project and prints its run graph in the chosen format. Formats 0 and 3 are
 * written straight from the project context, while the others, and JSON output whatever the
 * format, first build a rungraph. A failed load or view step returns its status before anything is
 * drawn. The text is collected in a buffer and then sent to stdout, except for JSON, which is
 * added to the shared json_document.
 */
#include <cstdio>

#include "base/diag.h"
#include "base/session.h"
#include "cli/commands.h"
#include "cli/env.h"
#include "cli/graph_view.h"
#include "cli/json_result.h"
#include "cli/load_checked.h"
#include "graph/drawing.h"
#include "graph/graph_options.h"
#include "graph/graph_output.h"
#include "graph/rungraph.h"
#include "project/context.h"

// The view's plan: the state of the selected environment and a fresh plan,
// condensed. 0, or the failing step's status.
static int view_condense(project_context *ctx, int view, change_view *out) {
    tracked_state state;
    if (int rc = state_read(selected_env_paths.state_path, &state)) return rc;
    (void)ctx;
    (void)out;
    // Plan computation is not in this build yet.
    diag_error_noloc("graph -%s is not available in this build yet", view == 2 ? "impact" : "changed");
    return 1;
}

int graph_command(int format, int view, int depth, int ascii) {
    project_context ctx;
    int rc = project_load_checked(&ctx, 0);
    change_view cv;
    if (rc == 0 && view != 0) rc = view_condense(&ctx, view, &cv);
    if (rc != 0) {
        project_context_free(&ctx);
        return rc;
    }
    // The root run order wins when the context has one. This is a reference into ctx, so ctx must
    // stay alive until the last use of order.
    const std::vector<int> &order = ctx.root_run_order ? *ctx.root_run_order : ctx.run_order;
    if (!json_active() && (format == 0 || format == 3)) {
        graph_options options;
        graph_options_fill(&ctx, order, depth, ascii, &options);
        strbuf out;
        const change_view *shown = view != 0 ? &cv : nullptr;
        rc = format == 0 ? graph_write_drawing(&ctx, order, &out, shown, options)
                         : graph_write_flowchart(&ctx, order, &out, shown, options);
        // A failed writer prints nothing, so no partial drawing reaches stdout, but both
        // structures are still freed and its status is returned.
        if (rc == 0) {
            fputs(out.c_str(), stdout);
            fflush(stdout);
        }
        change_view_free(&cv);
        project_context_free(&ctx);
        return rc;
    }
    rungraph g;
    rungraph_build(&ctx, order, &g, view != 0);
    graph_marks marks;
    if (view != 0) marks.view = &cv;
    if (json_active()) {
        graph_json_add(json_document, &g, marks, json_source_range);
    } else {
        strbuf out;
        if (format == 1) graph_write_mermaid(&out, &g, marks);
        else graph_write_laneflow(&out, &g, marks);
        fputs(out.c_str(), stdout);
        fflush(stdout);
    }
    rungraph_free(&g);
    change_view_free(&cv);
    project_context_free(&ctx);
    return 0;
}
