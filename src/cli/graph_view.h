// The change view of graph -changed and -impact: the plan's program change
// and the state condensed into plain data for the graph library.
#pragma once

#include <string>
#include <vector>

#include "cli/plan.h"
#include "graph/change_view.h"

struct provider;

// Fills out (overwritten) from the "program.app" change of the plan (every
// other change is ignored) and the state the plan was computed from. The
// providers give the ability types whose write attributes a removed
// ability's recorded settings are scanned in.
void change_view_fill(change_view *out, int view, const std::string &environment, const plan &p,
                      const tracked_state &state, const std::vector<provider *> &providers);
