/*
 * Turns configuration text into a graph and graph indexes back into readable addresses. build()
 * must run before the lookups, which read the fixture's g.
 */
#include "graph/test_graph.h"

#include <algorithm>
#include <gtest/gtest.h>

void GraphTest::build(const std::string &main_qb, int with_links) {
    next_case();
    // The old graph is released first, so one test can build repeatedly. If an assertion below
    // fails, only build() returns and g stays freed.
    rungraph_free(&g);
    ASSERT_EQ(check({{"main.qb", main_qb}}, {core()}), 0) << errors();
    ASSERT_NE(ctx.root_run_order, nullptr);
    rungraph_build(&ctx, *ctx.root_run_order, &g, with_links);
}

std::vector<std::string> GraphTest::lines(const rungraph &g, const std::vector<rungraph_edge> &list) {
    std::vector<std::string> out;
    for (const rungraph_edge &e : list)
        out.push_back(g.nodes[(size_t)e.from].address + " " + e.kind + " " + g.nodes[(size_t)e.to].address);
    return out;
}

bool GraphTest::has_link(const std::string &line) const {
    std::vector<std::string> all = lines(g, g.links);
    return std::find(all.begin(), all.end(), line) != all.end();
}

int GraphTest::node_of(const std::string &address) const {
    for (size_t n = 0; n < g.nodes.size(); n++)
        if (g.nodes[n].address == address) return (int)n;
    return -1;
}
