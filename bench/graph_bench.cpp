// Times the run-order graph builder with its impact links and mention index
// on the project in the working folder (loaded and checked first), for
// bench/graph.sh.
#include <chrono>
#include <cstdio>

#include "cli/load_checked.h"
#include "graph/impact.h"
#include "graph/rungraph.h"
#include "project/context.h"

int main() {
    project_context ctx;
    if (int rc = project_load_checked(&ctx, 0)) return rc;
    const std::vector<int> &order = ctx.root_run_order ? *ctx.root_run_order : ctx.run_order;
    rungraph g;
    auto start = std::chrono::steady_clock::now();
    rungraph_build(&ctx, order, &g, 1);
    auto end = std::chrono::steady_clock::now();
    // -impact after an edit of one function member: its old text names
    // the function's local, so the possible pass has work too.
    change_view view;
    view.view = 2;
    view.modified = {"ability.print.fa_0_0"};
    view.old_texts = {"\"before ${total}\""};
    std::vector<int> change(g.nodes.size() + 1), affected(g.nodes.size() + 1);
    auto impact_start = std::chrono::steady_clock::now();
    impact_propagate(&g, &view, change.data(), affected.data());
    auto impact_end = std::chrono::steady_clock::now();
    using ms = std::chrono::milliseconds;
    printf("%lld %zu %zu %zu %d %lld\n", (long long)std::chrono::duration_cast<ms>(end - start).count(),
           g.nodes.size(), g.edges.size(), g.links.size(), g.name_count,
           (long long)std::chrono::duration_cast<ms>(impact_end - impact_start).count());
    rungraph_free(&g);
    project_context_free(&ctx);
    return 0;
}
