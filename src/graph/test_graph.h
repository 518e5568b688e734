// Graph test helpers: a project checked against Quillbay/c, its graph
// built, and the graph's edges and links as text lines to compare.
#pragma once

#include <string>
#include <vector>

#include "check/test_check.h"
#include "graph/rungraph.h"

class GraphTest : public CheckTest {
protected:
    rungraph g;

    void TearDown() override {
        rungraph_free(&g);
        CheckTest::TearDown();
    }
    // Checks main.qb (the test fails on any error) and builds the graph.
    void build(const std::string &main_qb, int with_links = 1);
    // "FROM KIND TO" per edge or link, with the nodes' addresses.
    static std::vector<std::string> lines(const rungraph &g, const std::vector<rungraph_edge> &list);
    // Whether the links hold that line.
    bool has_link(const std::string &line) const;
    // The node of an address, -1 when none.
    int node_of(const std::string &address) const;
};
