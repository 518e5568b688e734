// The graph prepared for drawing (members, parents, marks) and the drawing
// model made from it: boxes, nested frames and labelled edges, written as
// Mermaid flowchart text and drawn by the flowchart engine.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/mem.h"
#include "graph/change_view.h"
#include "graph/graph_options.h"
#include "graph/rungraph.h"

struct project_context;

// Drawing marks: 0 none, 1 new, 2 changed, 3 affected, 4 possibly
// affected, 5 moved; drawn before a label as a character of " +~!?>".
constexpr int DRAWING_MARK_COUNT = 6;
extern const char drawing_mark_chars[DRAWING_MARK_COUNT + 1];

struct drawing_graph {
    rungraph graph;  // always with links
    project_context *root = nullptr;
    const std::vector<int> *run_order = nullptr;
    const graph_options *options = nullptr;
    std::vector<std::vector<int>> members;  // per node, in node order
    std::vector<int> mark;                  // per node, 0 to 5
    int marks_used[DRAWING_MARK_COUNT] = {};
    std::vector<int> parent;                // per node: its parent ability's node, or -1
    std::vector<int> top;                   // run-order nodes without a parent, no functions or macros
    // With a view only: per node.
    std::vector<int> change;
    std::vector<int> affected;
};

struct drawing_node {
    std::string label;
    int frame = -1;
    int mark = 0;
};

struct drawing_frame {
    std::string label;
    int parent = -1;
    int mark = 0;
};

struct drawing_edge {
    int from = 0;
    int to = 0;
    const char *label = "";  // static text
    int dotted = 0;
};

struct drawing_model {
    std::vector<drawing_node> nodes;
    std::vector<drawing_frame> frames;
    std::vector<drawing_edge> edges;
    // Edges by (from, to), so adding one need not look through them all.
    std::unordered_map<uint64_t, std::vector<int>> edges_between;
};

// The model builder's working maps, one entry per graph node.
struct drawing_maps {
    std::vector<int> entry;               // the drawing node standing for it, -1 none
    std::vector<std::vector<int>> heads;  // where an edge into it points
    std::vector<std::vector<int>> tails;  // where the next item is reached from
};

void drawing_graph_build(drawing_graph *dg, project_context *root, const std::vector<int> &run_order,
                         const change_view *view, const graph_options &options);
void drawing_model_build(drawing_graph *dg, drawing_model *model, const std::vector<int> &parent,
                         const std::vector<int> &top, int top_count);
// Draws one item at depth level `depth` inside `frame` (-1 none), recursively.
void drawing_expand_frame(drawing_graph *dg, drawing_model *model, drawing_maps *maps, int node, int depth,
                          int frame);
// A box labelled with the text, or "%c %s" of the mark character and the
// text when marked (the mark then counts as used). Returns its index.
int drawing_add_node(drawing_graph *dg, drawing_model *model, const std::string &label, int frame, int mark);
// Appends unless an edge with the same ends, dotted flag and label exists.
void drawing_add_edge(drawing_model *model, int from, int to, const char *label, int dotted);
// Members at all depths below the node.
int drawing_count_members(const drawing_graph *dg, int node);
// The lowest non-zero mark of the node and its members at any depth, or 0.
int drawing_frame_mark(const drawing_graph *dg, int node);
void drawing_graph_free(drawing_graph *dg);

// The model as Mermaid flowchart text.
void drawing_write_mermaid(const drawing_model *model, strbuf *out);
// -format=flowchart: the drawing's Mermaid text. Returns 0.
int graph_write_flowchart(project_context *root, const std::vector<int> &run_order, strbuf *out,
                          const change_view *view, const graph_options &options);
// -format=text: the drawing made by the flowchart engine, with the legend
// and the program and removed lines under a view. Returns 0, or 1 after
// reporting an error (nothing is then added to out).
int graph_write_drawing(project_context *root, const std::vector<int> &run_order, strbuf *out,
                        const change_view *view, const graph_options &options);
