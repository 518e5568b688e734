// The run order of each context: the order in which its abilities and its
// module declarations run in the generated program.
//
// Nodes of a context with A abilities and M module declarations: node i < A
// is ability i, node A + j is module declaration j (all instances of a
// declaration share one node). Each ability and module declaration keeps the
// nodes that must run before it in its `deps`.
#pragma once

#include <string>
#include <vector>

struct expr_node;
struct project_context;
struct syntax_attr;

// Parses one depends_on attribute: a list of ability.KIND.NAME (an address
// of `addresses`, which holds every ability's address in ability order) or
// module.NAME entries, one node appended to deps per entry. 0, or 1 after
// reporting the first bad entry (entries before it stay appended).
int depends_on_parse(const project_context *ctx, std::vector<int> &deps, const syntax_attr *attr,
                     const std::vector<std::string> &addresses);

// list: an ability list (or a case's run list). When every entry names a
// nested ability of ctx and their links leave an order, records a
// list_order_group in ctx and rewrites the list's entries in that order.
// A cycle among the entries leaves the list alone (run_order_compute
// reports it). Reports nothing.
void list_order_by_deps(project_context *ctx, expr_node *list);

// The run order of ctx, then of every module instance below it. 0, or 1
// after reporting a dependency cycle (the order stays partly filled and the
// instances are not ordered).
int run_order_compute(project_context *ctx);

// "ability.KIND.NAME" or "module.NAME" for a node of ctx.
std::string node_address(const project_context *ctx, int node);

// qsort comparator of ranks (ints below the node count), ascending.
int compare_unsigned(const void *a, const void *b);
