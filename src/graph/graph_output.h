// The graph's JSON keys, Mermaid text and laneflow document. The view
// parts are written from the marks they are given: per node a change mark
// (0 none, 1 created, 2 updated, 3 moved) and an affected grade (0 not,
// 1 possibly, 2 directly); null marks read as all 0.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "graph/change_view.h"
#include "graph/rungraph.h"

struct cJSON;

struct graph_marks {
    const change_view *view = nullptr;  // null without a view
    const int *change = nullptr;        // per node
    const int *affected = nullptr;      // per node
};

// Makes a {file, line, column} object, or a JSON null without a file.
typedef cJSON *(*graph_range_fn)(const char *file, uint64_t loc);

// Adds "nodes", "edges" and, with a view, "removed", "view", "program" and
// "environment" to the document.
void graph_json_add(cJSON *doc, const rungraph *g, const graph_marks &marks, graph_range_fn range);
void graph_write_mermaid(strbuf *out, const rungraph *g, const graph_marks &marks);
// The laneflow document, printed indented with a newline.
void graph_write_laneflow(strbuf *out, const rungraph *g, const graph_marks &marks);
void laneflow_mark_change(cJSON *node, int mark, int grade);
