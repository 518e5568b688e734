// Times the run-order graph builder with its impact links and mention index
// on the project in the working folder (loaded and checked first), for
// bench/graph.sh.
#include <chrono>
#include <cstdio>

#include "cli/load_checked.h"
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
    printf("%lld %zu %zu %zu %d\n",
           (long long)std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count(), g.nodes.size(),
           g.edges.size(), g.links.size(), g.name_count);
    rungraph_free(&g);
    project_context_free(&ctx);
    return 0;
}
