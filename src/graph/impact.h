// Impact propagation for graph -changed and -impact: the change view
// turned into a change mark and an affected grade per run-graph node.
#pragma once

#include <string>
#include <vector>

#include "graph/change_view.h"
#include "graph/rungraph.h"

enum { MARK_NONE = 0, MARK_CREATED = 1, MARK_UPDATED = 2, MARK_MOVED = 3 };
enum { GRADE_NO = 0, GRADE_POSSIBLE = 1, GRADE_DIRECT = 2 };

// For each address, the first run-order node whose address it starts with,
// ending there or, for a module block, going on with '.' or '['; that node
// takes value when value is MARK_UPDATED or its mark is still 0.
void rungraph_mark_nodes(const rungraph *g, int *marks, int value, const std::vector<std::string> &addresses);

// Fills change (MARK_*) and affected (GRADE_*) with one entry per node of g
// (arrays of at least g->nodes.size() entries). A null view gives all 0.
void impact_propagate(const rungraph *g, const change_view *view, int *change, int *affected);
