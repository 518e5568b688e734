// Working data of one flowchart_render call. Everything but the canvas
// arrays and the error message lives in the engine's arena and is released
// in one sweep by flowchart_render.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graph/flowchart/flowchart.h"

#define FLOW_ARENA_LIMIT 2147483648ull
#define FLOW_TRACK_LIMIT 33554432
#define FLOW_CANVAS_LIMIT 33554432
#define FLOW_MAX_LINKS 1000
#define FLOW_MAX_PADDING 1000
#define FLOW_TOO_LARGE "the flowchart is too large to draw"

struct flow_slice {
    const char *p;
    size_t n;
};

struct flow_label {
    flow_slice *lines;
    int32_t count, cap;
    int32_t width;
};

struct flow_node_ref {
    flow_slice id;
    flow_label label;
    int32_t label_given;
    flow_slice class_name;
};

struct flow_link {
    int32_t target;
    flow_slice label;
    int32_t bidirectional;
    int32_t line_style;  // 0 solid, 1 dotted, 2 thick
    int32_t end_marker;  // 0 arrow, 1 circle, 2 cross, 3 none
};

struct flow_node {
    flow_slice id;
    flow_label label;
    int32_t label_given;
    flow_slice class_name;
    flow_link *links;
    int32_t link_count, link_cap;
    int32_t block;
};

struct flow_group {
    flow_node_ref *refs;
    int32_t count, cap;
};

struct flow_subgraph {
    flow_slice title;
    flow_label title_label;
    int32_t *members;
    int32_t member_count, member_cap;
    int32_t parent;
    int32_t x0, y0, x1, y1;
};

struct flow_cell {
    int32_t x, y;
};

struct flow_glyph {
    int32_t x, y;
    const char *glyph;
};

struct flow_shape {
    int32_t width, height;
    flow_glyph *glyphs;
    int32_t count, cap;
};

struct flow_block {
    flow_slice id;
    flow_label label;
    flow_shape box;
    flow_cell spot;
    flow_cell point;
    int32_t placed;
    int32_t *out_edges;
    int32_t out_count, out_cap;
    int32_t *subgraphs;
    int32_t sub_count, sub_cap;
    int32_t entered;
};

struct flow_edge {
    int32_t from, to;
    flow_slice label;
    flow_label text;   // the label cut at its line feeds
    int32_t text_len;  // bytes of its longest line
    int32_t bidirectional, line_style, end_marker;
    flow_cell *path;
    int32_t path_len;
    flow_cell label_cells[2];
    int32_t label_shift;  // columns along a horizontal label segment, rows along a vertical one
    int32_t label_placed;
    int32_t fan_out;
    int32_t from_side, to_side;
    flow_cell *points;     // the path in drawing space, set when drawing
    int32_t lines_shared;  // the same lines as the edge before: not stamped again
    flow_shape tees, markers, corners, label_shape;
};

struct flow_cell_map {
    uint64_t *keys;
    int32_t *values;
    int32_t *stamps;
    int32_t generation;
    int32_t cap;
    int32_t count;
};

// Track sizes with a Fenwick tree over them, so the distance to a track
// stays a logarithmic sum however often sizes change.
struct flow_track {
    int32_t *sizes;
    uint8_t *set;
    int32_t count;
    int64_t *tree;  // 1-based, count + 1 entries
    int64_t total;
    int32_t largest;  // the largest size ever given, a bound for searches
};

struct flow_rect {
    int32_t row0, row1, first, last;
};

struct flow_search_record {
    int32_t x, y, cost, parent;
};

struct flow_heap_entry {
    int32_t priority;
    int32_t record;  // the search record of the cell pushed
};


// Where the things a label must keep off stand, by grid track along the
// axis the ranks run: boxes, arrow heads and placed labels, each listed
// under every track its cells span. A drawing-space window maps to a range
// of tracks through the track sums, so a label looks only at what is near.
enum { FLOW_ITEM_BOX = 0, FLOW_ITEM_LABEL = 1, FLOW_ITEM_END = 2, FLOW_ITEM_START = 3 };

struct flow_item_link {
    int32_t item;  // kind + 4 * block or edge
    int32_t next;  // the next link under the same track, -1 at the end
};

struct flow_places {
    int32_t *first;  // per track, -1 when empty
    int32_t track_count;
    flow_item_link *links;
    int32_t link_count, link_cap;
    // Items spanning many tracks (labels on long segments) are listed by
    // stretches of FLOW_PLACES_STRETCH tracks instead, with their span.
    int32_t *stretch_first;  // per stretch, -1 when empty
    int32_t stretch_count;
    int32_t *span_from, *span_to;  // per item, for those listed by stretch
    int32_t *found;  // the result of the last flow_places_near, each item once
    int32_t found_count, found_cap;
    uint32_t *found_marks;  // per item: the query that last found it
    uint32_t query;
    int32_t label_reach;  // bounds the distance of a label's cells from its anchors
    int32_t largest_shift;
    int32_t ready;
};

struct flow_arena_block;

struct flow_arena {
    flow_arena_block *blocks;  // most recent first
    uint64_t total;
};

struct flowchart_engine {
    char *message;
    flow_arena arena;

    flow_node *nodes;
    int32_t node_count, node_cap;
    int32_t *node_index;
    int32_t node_index_size;

    flow_subgraph *subgraphs;
    int32_t subgraph_count, subgraph_cap;

    int32_t horizontal, ascii, padding_x, padding_y, border;

    flow_block *blocks;
    int32_t block_count, block_cap;
    flow_edge *edges;
    int32_t edge_count, edge_cap;

    flow_cell_map node_cells, edge_pairs, search_index;

    flow_heap_entry *heap;
    int32_t heap_count, heap_cap;
    flow_search_record *records;
    int32_t record_count, record_cap;
    // Route searches look cells up in a dense window over the grid's node
    // area and a margin (outside the arena, freed with the canvas): per
    // cell its search record + 1, 0 when none, or -1 for a node cell. Node
    // cells (a search's ends) and cells beyond the window go to search_index.
    int32_t *search_slots;
    int32_t window_width, window_height;
    int32_t window_ready;
    flow_cell *path_scratch;  // a found path before it is simplified
    int32_t path_scratch_cap;

    int64_t route_budget;

    flow_places places;

    flow_rect *obstacles;  // scratch for placing a label
    int32_t obstacle_count, obstacle_cap;

    flow_track columns, rows;

    uint8_t *node_columns;
    int32_t node_column_count;
    uint8_t *node_rows;
    int32_t node_row_count;

    int32_t origin_x, origin_y;

    int32_t retry;

    const char **cells;
    // The cells one stamp has written so far, a set keyed by cell: the
    // last glyph a shape puts on a cell is the one drawn.
    int64_t *seen_cells;
    uint32_t *seen_marks;
    int32_t seen_cap;
    uint32_t stamp;
    int32_t canvas_width, canvas_height;

    flow_slice title;  // front matter title

    // Set when subgraph frames whose members interleave had to be moved
    // over their members, or a title could not be cleared by growing.
    int32_t frames_crowded;
};

// Formats the message and unwinds to flowchart_render. Never returns.
[[noreturn]] void flowchart_fail(flowchart_engine *e, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Zeroed arena memory; fails with the too-large message past 2 GiB.
void *flow_alloc(flowchart_engine *e, uint64_t n);
char *flow_strndup(flowchart_engine *e, const char *bytes, size_t n);

// Makes room for one more element: capacity from `start`, doubling, each
// time a fresh arena array.
void flow_grow_bytes(flowchart_engine *e, void **array, int32_t count, int32_t *cap, size_t elem, int32_t start);
template <typename T>
inline void flow_grow(flowchart_engine *e, T **array, int32_t count, int32_t *cap) {
    if (count < *cap) return;
    void *p = *array;
    flow_grow_bytes(e, &p, count, cap, sizeof(T), 2);
    *array = (T *)p;
}
template <typename T>
inline void flow_push(flowchart_engine *e, T **array, int32_t *count, int32_t *cap, const T &value) {
    flow_grow(e, array, *count, cap);
    (*array)[(*count)++] = value;
}

// Text helpers shared by the phases.
size_t flow_utf8_decode(const char *s, size_t n, size_t i, uint32_t *cp);
int32_t flow_codepoint_width(uint32_t cp);
bool flow_is_white_space(uint32_t cp);
flow_slice flow_trim(flow_slice s);
inline bool flow_is_ws_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
inline bool flow_slice_eq(flow_slice s, const char *lit) {
    size_t n = strlen(lit);
    return s.n == n && memcmp(s.p, lit, n) == 0;
}
void flow_split_label_lines(flowchart_engine *e, flow_slice text, flow_label *label);

// Phases.
void flow_parse_front_matter(flowchart_engine *e, flow_slice *text);
void flow_check_diagram_kind(flowchart_engine *e, flow_slice text);
void flow_parse(flowchart_engine *e, flow_slice text);
void flow_layout(flowchart_engine *e);
void flow_route(flowchart_engine *e);
void flow_draw(flowchart_engine *e);
void flow_write_output(flowchart_engine *e, strbuf *out);

// Cell maps and tracks (layout).
inline uint64_t flow_cell_key(int32_t x, int32_t y) { return (uint64_t)(uint32_t)x | ((uint64_t)(uint32_t)y << 32); }
inline flow_cell flow_key_cell(uint64_t key) { return {(int32_t)(uint32_t)key, (int32_t)(uint32_t)(key >> 32)}; }
int32_t *flow_cell_map_slot(flowchart_engine *e, flow_cell_map *map, int32_t x, int32_t y);
const int32_t *flow_cell_map_find(const flow_cell_map *map, int32_t x, int32_t y);
void flow_cell_map_clear(flow_cell_map *map);
void flow_set_track_size(flowchart_engine *e, flow_track *t, int32_t index, int32_t size);
int32_t flow_track_size(const flow_track *t, int32_t index);
void flow_track_raise(flowchart_engine *e, flow_track *t, int32_t index, int32_t size);
bool flow_track_is_set(const flow_track *t, int32_t index);
flow_cell flow_cell_to_point(flowchart_engine *e, flow_cell cell);
int64_t flow_track_sum(flowchart_engine *e, flow_track *t);
// The sum of the sizes of tracks 0 to index - 1.
int64_t flow_track_before(const flow_track *t, int32_t index);
// The largest k in 0..count with flow_track_before(k) <= limit (limit >= 0).
int32_t flow_track_fit(const flow_track *t, int64_t limit);

// Routing helpers used by drawing.
struct flow_span {
    int32_t first, last, row;
    int32_t height;  // rows, one per label line
};
flow_span flow_label_place(flowchart_engine *e, const flow_edge *edge);
// Where an edge's label is drawn: the fan-out place, or centred between the
// ends of its label cells and slid by its shift; `last` is the column of its
// last character by display width.
flow_span flow_edge_label_span(flowchart_engine *e, const flow_edge *edge);
// Where an edge's arrow head is drawn (`start`: the first one of a
// two-headed edge); false when it has none there.
bool flow_edge_end_marker(flowchart_engine *e, const flow_edge *edge, bool start, flow_cell *head);
// The index of boxes, arrow heads and labels (flow_places above).
void flow_places_start(flowchart_engine *e);
void flow_places_add_ends(flowchart_engine *e, int32_t edge);
void flow_places_add_label(flowchart_engine *e, int32_t edge);
void flow_places_note_shift(flowchart_engine *e, int32_t shift);
// Fills e->places.found with items that may have a cell in rows row0..row1
// and columns first..last of the drawing (more may come, none is missed).
void flow_places_near(flowchart_engine *e, int64_t row0, int64_t row1, int64_t first, int64_t last);
// Moves labels off boxes, arrow heads and each other after tracks grew.
void flow_labels_settle(flowchart_engine *e);

// Shapes and canvas.
void flow_shape_put(flowchart_engine *e, flow_shape *s, int32_t x, int32_t y, const char *glyph);
void flow_shape_box(flowchart_engine *e, flow_shape *s, int32_t w, int32_t h);
// The glyphs flow_shape_box puts for a box of w by h.
int64_t flow_box_glyph_count(int32_t w, int32_t h);
// Room for n more glyphs, taken exactly.
void flow_shape_reserve(flowchart_engine *e, flow_shape *s, int64_t n);
void flow_shape_text(flowchart_engine *e, flow_shape *s, int32_t x, int32_t y, flow_slice text);
void flow_shape_merge(flowchart_engine *e, flow_shape *dst, const flow_shape *src);
const char *flow_glyph_dup(flowchart_engine *e, const char *prefix, const char *bytes, size_t n);
void flow_canvas_grow(flowchart_engine *e, int64_t x, int64_t y);
void flow_canvas_stamp(flowchart_engine *e, const flow_shape *s, int32_t ox, int32_t oy);
// Merges one glyph into a canvas cell (inside the canvas).
void flow_canvas_put(flowchart_engine *e, int32_t x, int32_t y, const char *glyph);
int box_junction_index(const char *glyph);

// For tests: flowchart_render that also writes, when `label_rows` is given,
// one line "ROW\tTEXT" per node label line and per edge label: the output
// line (counted from 0) that the text was stamped on.
int flowchart_render_label_rows(const char *text, size_t length, const flowchart_options *options, int retry,
                                strbuf *out, strbuf *label_rows, char **error);
void flow_dump_label_rows(flowchart_engine *e, strbuf *out);

// The shape of a subgraph's title, to be stamped at its frame's corner.
void flow_subgraph_title(flowchart_engine *e, const flow_subgraph *sg, flow_shape *title);

// For tests and the fuzz target: flowchart_render that, on success, also
// checks the drawing is sound and writes one line per fault to `problems`.
// `spoil`, when given, may change the finished drawing before the check.
typedef void (*flow_spoil_fn)(flowchart_engine *e, void *context);
int flowchart_render_checked(const char *text, size_t length, const flowchart_options *options, int retry,
                             strbuf *out, strbuf *problems, char **error, flow_spoil_fn spoil = nullptr,
                             void *context = nullptr);
void flow_check_drawing(flowchart_engine *e, strbuf *problems);

// For tests: runs the front matter, kind check and parser only and writes
// the node table, links and subgraphs as lines of text. Returns 0, or 1
// with *error set like flowchart_render.
int flowchart_parse_dump(const char *text, size_t length, strbuf *out, char **error);
