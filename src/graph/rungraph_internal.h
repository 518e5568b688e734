// Working data shared by the builder's steps (edges, links, mentions).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "graph/rungraph.h"
#include "project/context.h"

struct rungraph_work {
    project_context *ctx = nullptr;
    rungraph *g = nullptr;
    int A = 0;  // abilities
    int M = 0;  // module blocks
    std::vector<int> pos;  // item -> run position + 1 (0: not in the run order)
    std::vector<std::string> address;              // per ability
    std::unordered_map<std::string, int> by_address;  // first ability of an address
    std::vector<int> call_target;                  // per ability
    std::vector<std::vector<std::string>> printed;  // per ability: printed attribute values
    std::vector<char> printed_done;

    // Node of an item, or -1 when it is not in the run order.
    int node(int item) const { return item >= 0 && item < (int)pos.size() ? pos[(size_t)item] - 1 : -1; }
    int ability_at(const std::string &address) const;
    // Cuts the reference at its last dot until it names an ability; -1 when
    // nothing does.
    int ability_by_cut(const char *ref) const;
    const std::vector<std::string> &printed_attrs(int ability);
};

inline bool kind_is_function(const ability_decl &a) { return a.kind == "function" || a.kind == "macro"; }

void rungraph_link_pass(rungraph_work *w);
void rungraph_mention_index(rungraph_work *w);
void rungraph_add_edge(std::vector<rungraph_edge> *list, int from, int to, const char *kind);
std::string expr_text(const expr_node *e);
