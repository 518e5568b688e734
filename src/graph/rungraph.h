// The run-order graph of a checked root configuration: a node per
// run-order item (abilities and module blocks, in run order), then a node
// per data block, the typed edges between them and, when asked for, the
// impact links and the mention index that the change views read.
#pragma once

#include <string>
#include <vector>

#include "base/diag.h"

struct project_context;
struct syntax_body;

struct rungraph_node {
    std::string address;          // ability.KIND.NAME, module.NAME or data.KIND.NAME
    const char *node_word = "";   // "ability", "module" or "data"
    const char *kind = "";        // kind word; "module" for a module block
    int order = 0;                // run position + 1; 0 for a data block
    const char *file = nullptr;   // none for a module block
    source_loc place = 0;
    int input_flag = 0;           // reads var./const./param./environment. (links only)
};

// An edge or an impact link; kind is a static text.
struct rungraph_edge {
    int from = 0;
    int to = 0;
    const char *kind = "";
};

struct rungraph {
    std::vector<rungraph_node> nodes;  // run-order items first, then data blocks
    std::vector<rungraph_edge> edges;
    int ordered_count = 0;             // node i below it is run position i
    std::vector<rungraph_edge> links;  // empty without links

    // The mention index (empty without links): names sorted by strcmp and
    // unique; owner 0 is the main flow.
    int owner_count = 0;
    int name_count = 0;
    std::vector<int> node_owner;                // per node
    std::vector<int> node_name;                 // per node; -1 for none
    std::vector<int> owner_name;                // per owner; -1 for owner 0
    std::vector<std::vector<int>> owner_mentions;  // per owner, ascending, unique
    std::vector<std::string> names;
};

// Fills g (overwritten) from the root context and its run order (A + M
// items). with_links adds the impact links and the mention index.
void rungraph_build(project_context *root, const std::vector<int> &run_order, rungraph *g, int with_links);
void rungraph_free(rungraph *g);

// The ability index an item's call attribute names, or -1.
int rungraph_call_target(project_context *ctx, int item);
// 1 when the item's settings read a field of data block KIND.NAME.
int rungraph_reads_data(const project_context *ctx, int item, const char *kind, const char *name);

// 1 when word occurs in text bounded by characters other than ASCII
// letters, digits, '-' and '_'.
int text_has_word(const char *text, const char *word);
// The name indices that the words of text mention, each word also tried in
// its hyphen-bounded pieces; appended to out (duplicates possible).
void rungraph_match_names(const rungraph *g, const char *text, std::vector<int> *out);
// Index of the name in g->names, or -1.
int rungraph_name_index(const rungraph *g, const char *name);
