// The drawing's options, read by the drawing model and its writers.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct project_context;
struct rungraph;
struct change_view;

struct graph_options {
    int depth = 0;   // levels of abilities opened into frames
    int ascii = 0;   // plain characters instead of box drawing
    int colour = 0;  // terminal colours
    // Per run position: a second line for the item's box, or none.
    std::vector<std::optional<std::string>> annotations;
    // Turns a view into per-node change marks and affected grades (arrays
    // of node count + 1); handed in by the command. Null leaves all 0.
    void (*propagate)(const rungraph *g, const change_view *view, int *change, int *affected) = nullptr;
};

// Fills the options for the root's run order; depth is negative when not
// given.
void graph_options_fill(const project_context *root, const std::vector<int> &run_order, int depth, int ascii,
                        graph_options *out);
// 1 when the first non-empty of LC_ALL, LC_CTYPE and LANG names the UTF-8
// codeset.
int locale_is_utf8();
