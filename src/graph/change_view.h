// What the next apply would change, condensed from the plan and the state
// by the graph command into plain data for the change views.
#pragma once

#include <string>
#include <vector>

struct change_view {
    int view = 0;                        // 1 changed, 2 impact
    std::vector<std::string> added;      // items the plan creates
    std::vector<std::string> modified;   // items it updates (and creations in an existing instance)
    std::vector<std::string> moved;      // items whose only change is their run position
    std::vector<std::string> removed;    // items it removes
    std::vector<std::string> touched;    // further items to treat as changed
    int no_program = 0;                  // the state records no program yet
    int inputs_changed = 0;              // compile line, providers or outside files changed
    std::string environment;
    std::vector<std::string> old_texts;  // old values and addresses, searched for names
    std::vector<std::string> reordered;  // moved items that crossed another of their module
    int flow_touched = 0;                // a removed ability no old value mentions
    int program_change = 0;              // 0 none, 1 update, 2 replace
};

void change_view_free(change_view *view);
