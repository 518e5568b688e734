// Edge routing: the fan-out rule for labelled siblings, an A* search over
// the grid for everything else, and where each label goes.
#include <algorithm>
#include <cstdlib>

#include "graph/flowchart/flow_internal.h"

enum { SIDE_TOP = 0, SIDE_BOTTOM = 1, SIDE_LEFT = 2, SIDE_RIGHT = 3 };
static const flow_cell flow_side_offset[4] = {{1, 0}, {1, 2}, {0, 1}, {2, 1}};
static const flow_cell flow_steps[4] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};

static flow_cell flow_side_cell(flow_cell spot, int32_t side) {
    return {spot.x + flow_side_offset[side].x, spot.y + flow_side_offset[side].y};
}

static bool flow_cell_eq(flow_cell a, flow_cell b) { return a.x == b.x && a.y == b.y; }
static int32_t flow_sign(int32_t v) { return (v > 0) - (v < 0); }

// The search heap: a binary min-heap on priority, ties left where they fall.

static void flow_heap_push(flowchart_engine *e, int32_t record, int32_t priority) {
    flow_push(e, &e->heap, &e->heap_count, &e->heap_cap, flow_heap_entry{priority, record});
    flow_heap_entry *heap = e->heap;
    int32_t i = e->heap_count - 1;
    while (i > 0) {
        int32_t parent = (i - 1) / 2;
        if (!(heap[i].priority < heap[parent].priority)) break;
        flow_heap_entry t = heap[i];
        heap[i] = heap[parent];
        heap[parent] = t;
        i = parent;
    }
}

static flow_heap_entry flow_heap_pop(flowchart_engine *e) {
    flow_heap_entry *heap = e->heap;
    flow_heap_entry top = heap[0];
    heap[0] = heap[--e->heap_count];
    int32_t i = 0, count = e->heap_count;
    for (;;) {
        int32_t l = 2 * i + 1, r = l + 1;
        if (l >= count) break;
        int32_t child = l;
        if (r < count && heap[r].priority < heap[l].priority) child = r;
        if (!(heap[child].priority < heap[i].priority)) break;
        flow_heap_entry t = heap[i];
        heap[i] = heap[child];
        heap[child] = t;
        i = child;
    }
    return top;
}

// The dense window: node cells all lie inside it, so a cell outside is
// never blocked. Too large a grid keeps to the cell map alone.
#define FLOW_WINDOW_MARGIN 16
#define FLOW_WINDOW_LIMIT 16777216
#define FLOW_SLOT_NODE (-1)

static void flow_window_start(flowchart_engine *e) {
    e->window_ready = 1;
    int64_t w = 0, h = 0;
    const flow_cell_map *m = &e->node_cells;
    for (int32_t i = 0; i < m->cap; i++) {
        if (m->stamps[i] != m->generation) continue;
        flow_cell c = flow_key_cell(m->keys[i]);
        if (c.x < 0 || c.y < 0) return;
        if (c.x + 1 > w) w = c.x + 1;
        if (c.y + 1 > h) h = c.y + 1;
    }
    w += FLOW_WINDOW_MARGIN;
    h += FLOW_WINDOW_MARGIN;
    if (w * h > FLOW_WINDOW_LIMIT) return;
    e->search_slots = (int32_t *)calloc((size_t)(w * h), sizeof(int32_t));
    if (!e->search_slots) oom_exit();
    e->window_width = (int32_t)w;
    e->window_height = (int32_t)h;
    for (int32_t i = 0; i < m->cap; i++) {
        if (m->stamps[i] != m->generation) continue;
        flow_cell c = flow_key_cell(m->keys[i]);
        e->search_slots[(int64_t)c.y * w + c.x] = FLOW_SLOT_NODE;
    }
}

static int32_t *flow_window_slot(const flowchart_engine *e, flow_cell c) {
    if (c.x < 0 || c.y < 0 || c.x >= e->window_width || c.y >= e->window_height) return nullptr;
    return &e->search_slots[(int64_t)c.y * e->window_width + c.x];
}

static bool flow_cell_blocked(const flowchart_engine *e, const int32_t *window_slot, flow_cell c) {
    if (window_slot) return *window_slot == FLOW_SLOT_NODE;
    if (e->window_width) return false;
    return flow_cell_map_find(&e->node_cells, c.x, c.y) != nullptr;
}

// The record of a cell for this search, -1 when none yet, and where to
// store one.
struct flow_record_slot {
    int32_t *at;
    bool dense;  // *at holds record + 1
};

static flow_record_slot flow_record_slot_of(flowchart_engine *e, int32_t *window_slot, flow_cell c) {
    if (window_slot && *window_slot != FLOW_SLOT_NODE) return {window_slot, true};
    return {flow_cell_map_slot(e, &e->search_index, c.x, c.y), false};
}

static int32_t flow_slot_record(flow_record_slot s) { return s.dense ? *s.at - 1 : *s.at; }
static void flow_slot_set(flow_record_slot s, int32_t record) { *s.at = s.dense ? record + 1 : record; }

// Leaves the window empty for the next search.
static void flow_window_clear(flowchart_engine *e) {
    for (int32_t r = 0; r < e->record_count; r++) {
        int32_t *slot = flow_window_slot(e, {e->records[r].x, e->records[r].y});
        if (slot && *slot != FLOW_SLOT_NODE) *slot = 0;
    }
}

static void flow_simplify(flow_cell *path, int32_t *length);

// A* from start to goal around node cells; the path found, simplified to
// its corners, goes to the arena.
static int flow_route_edge(flowchart_engine *e, flow_cell start, flow_cell goal, flow_cell **path, int32_t *length) {
    if (!e->window_ready) flow_window_start(e);
    flow_cell_map_clear(&e->search_index);
    e->heap_count = 0;
    e->record_count = 0;
    flow_push(e, &e->records, &e->record_count, &e->record_cap, flow_search_record{start.x, start.y, 0, -1});
    flow_slot_set(flow_record_slot_of(e, flow_window_slot(e, start), start), 0);
    flow_heap_push(e, 0, 0);
    int64_t budget = e->route_budget;
    int32_t goal_record = -1;
    while (goal_record < 0) {
        if (e->heap_count == 0) {
            flow_window_clear(e);
            return 0;
        }
        int32_t d = flow_heap_pop(e).record;
        flow_cell cell = {e->records[d].x, e->records[d].y};
        if (flow_cell_eq(cell, goal)) {
            goal_record = d;
            break;
        }
        if (--budget < 0) flowchart_fail(e, "the flowchart cannot be laid out: no route for an edge");
        int32_t k = e->records[d].cost + 1;
        for (const flow_cell &step : flow_steps) {
            flow_cell o = {cell.x + step.x, cell.y + step.y};
            bool is_goal = flow_cell_eq(o, goal);
            if ((o.x < 0 || o.y < 0) && !is_goal) continue;
            int32_t *window_slot = flow_window_slot(e, o);
            if (!is_goal && flow_cell_blocked(e, window_slot, o)) continue;
            flow_record_slot slot = flow_record_slot_of(e, window_slot, o);
            int32_t at = flow_slot_record(slot);
            if (at < 0) {
                at = e->record_count;
                flow_slot_set(slot, at);
                flow_push(e, &e->records, &e->record_count, &e->record_cap, flow_search_record{o.x, o.y, k, d});
            } else if (e->records[at].cost <= k) {
                continue;
            } else {
                e->records[at].cost = k;
                e->records[at].parent = d;
            }
            int32_t priority = k + abs(o.x - goal.x) + abs(o.y - goal.y) + (o.x != goal.x && o.y != goal.y ? 1 : 0);
            flow_heap_push(e, at, priority);
        }
    }
    flow_window_clear(e);
    int32_t n = 0;
    for (int32_t r = goal_record; r >= 0; r = e->records[r].parent) n++;
    if (n > e->path_scratch_cap) {
        e->path_scratch = (flow_cell *)flow_alloc(e, (uint64_t)n * 2 * sizeof(flow_cell));
        e->path_scratch_cap = 2 * n;
    }
    flow_cell *cells = e->path_scratch;
    int32_t i = n;
    for (int32_t r = goal_record; r >= 0; r = e->records[r].parent) cells[--i] = {e->records[r].x, e->records[r].y};
    flow_simplify(cells, &n);
    *path = (flow_cell *)flow_alloc(e, (uint64_t)n * sizeof(flow_cell));
    memcpy(*path, cells, (size_t)n * sizeof(flow_cell));
    *length = n;
    return 1;
}

static int32_t flow_step_class(flow_cell a, flow_cell b) {
    int32_t dx = flow_sign(b.x - a.x), dy = flow_sign(b.y - a.y);
    if (dx == 0 && dy < 0) return 0;
    if (dx == 0 && dy > 0) return 1;
    if (dy == 0 && dx < 0) return 2;
    if (dy == 0 && dx > 0) return 3;
    if (dx > 0 && dy < 0) return 4;
    if (dx < 0 && dy < 0) return 5;
    if (dx > 0 && dy > 0) return 6;
    if (dx < 0 && dy > 0) return 7;
    return 8;
}

static void flow_simplify(flow_cell *path, int32_t *length) {
    if (*length < 3) return;
    int32_t n = *length, out = 1;
    for (int32_t i = 1; i + 1 < n; i++) {
        if (flow_step_class(path[i - 1], path[i]) == flow_step_class(path[i], path[i + 1])) continue;
        path[out++] = path[i];
    }
    path[out++] = path[n - 1];
    *length = out;
}

// Label spans.

flow_span flow_label_place(flowchart_engine *e, const flow_edge *edge) {
    const flow_block &source = e->blocks[edge->from];
    int32_t top = flow_cell_to_point(e, {source.spot.x + 1, source.spot.y + 2}).y + 2;
    flow_cell second = flow_cell_to_point(e, edge->label_cells[1]);
    int32_t w = edge->text.width;
    if (w < 1) w = 1;
    flow_span span;
    span.height = edge->text.count;
    span.first = second.x - w / 2;
    span.last = span.first + w - 1;
    span.row = top + (second.y - top) / 2;
    return span;
}

// The two end points of an edge's label run between two route cells, drawn
// back from the arrow heads (two at a double-headed end).
static void flow_label_ends(flowchart_engine *e, const flow_edge *edge, flow_cell a_cell, flow_cell b_cell,
                            flow_cell *a_out, flow_cell *b_out) {
    flow_cell a = flow_cell_to_point(e, a_cell), b = flow_cell_to_point(e, b_cell);
    int32_t inset = edge->bidirectional ? 2 : 1;
    if (a.x == b.x) {
        if (a.y < b.y) {
            a.y += inset;
            b.y -= 1;
        } else {
            a.y -= inset;
            b.y += 1;
        }
    } else if (a.y == b.y) {
        if (a.x < b.x) {
            a.x += inset;
            b.x -= 1;
        } else {
            a.x -= inset;
            b.x += 1;
        }
    }
    *a_out = a;
    *b_out = b;
}

// A label slides along its segment: across columns on a horizontal one,
// down rows on a vertical one.
static flow_span flow_span_slide(flow_span span, flow_cell a_cell, flow_cell b_cell, int32_t shift) {
    if (a_cell.x == b_cell.x) {
        span.row += shift;
    } else {
        span.first += shift;
        span.last += shift;
    }
    return span;
}

static flow_span flow_label_span(flowchart_engine *e, const flow_edge *edge, flow_cell a_cell, flow_cell b_cell) {
    flow_cell a, b;
    flow_label_ends(e, edge, a_cell, b_cell, &a, &b);
    int32_t length = edge->text_len;
    flow_span span;
    span.height = edge->text.count;
    span.first = a.x + (b.x - a.x) / 2 - length / 2;
    span.last = span.first + length - 1;
    span.row = a.y + (b.y - a.y) / 2;
    return span;
}

// The cells the label's characters take when drawn on (a_cell, b_cell).
static flow_span flow_label_drawn_span(flowchart_engine *e, const flow_edge *edge, flow_cell a_cell, flow_cell b_cell,
                                       int32_t shift) {
    flow_cell a, b;
    flow_label_ends(e, edge, a_cell, b_cell, &a, &b);
    flow_span span;
    span.first = (a.x < b.x ? a.x : b.x) + abs(a.x - b.x) / 2 - edge->text_len / 2;
    span.last = span.first + edge->text.width - 1;
    span.height = edge->text.count;
    span.row = (a.y < b.y ? a.y : b.y) + abs(a.y - b.y) / 2;
    return flow_span_slide(span, a_cell, b_cell, shift);
}

flow_span flow_edge_label_span(flowchart_engine *e, const flow_edge *edge) {
    if (edge->fan_out) return flow_label_place(e, edge);
    return flow_label_drawn_span(e, edge, edge->label_cells[0], edge->label_cells[1], edge->label_shift);
}

static bool flow_span_has_row(flow_span s, int32_t row) { return row >= s.row && row < s.row + s.height; }

// What may lie on a span's cells, from the index.
static void flow_near_span(flowchart_engine *e, flow_span s) {
    flow_places_near(e, s.row, (int64_t)s.row + s.height - 1, s.first, s.last);
}

static bool flow_spans_overlap(flow_span a, flow_span b) {
    return a.row < b.row + b.height && b.row < a.row + a.height && a.first <= b.last && b.first <= a.last;
}

static bool flow_label_clear_of_labels(flowchart_engine *e, int32_t edge, flow_cell a, flow_cell b) {
    flow_span span = flow_label_span(e, &e->edges[edge], a, b);
    flow_near_span(e, span);
    for (int32_t f = 0; f < e->places.found_count; f++) {
        int32_t item = e->places.found[f], j = item / 4;
        if (item % 4 != FLOW_ITEM_LABEL) continue;
        const flow_edge &other = e->edges[j];
        if (j == edge || !other.label_placed || !other.label.n) continue;
        flow_span placed = flow_label_span(e, &other, other.label_cells[0], other.label_cells[1]);
        if (flow_spans_overlap(span, flow_span_slide(placed, other.label_cells[0], other.label_cells[1],
                                                     other.label_shift)))
            return false;
    }
    return true;
}

static bool flow_span_covers(flow_span s, flow_cell p) {
    return flow_span_has_row(s, p.y) && p.x >= s.first && p.x <= s.last;
}

// Where a block's box will be drawn: its top-left corner and its width and
// height to the far border.
static void flow_block_frame(flowchart_engine *e, const flow_block *block, flow_cell *p, int32_t *w, int32_t *h) {
    *p = flow_cell_to_point(e, block->spot);
    *w = flow_track_size(&e->columns, block->spot.x) + flow_track_size(&e->columns, block->spot.x + 1);
    *h = flow_track_size(&e->rows, block->spot.y) + flow_track_size(&e->rows, block->spot.y + 1);
}

// Where an edge's arrow head is drawn, at its end or (`start`) at the start
// of a two-headed edge: its end point moved one character along the path.
bool flow_edge_end_marker(flowchart_engine *e, const flow_edge *edge, bool start, flow_cell *head) {
    if (edge->path_len < 2 || edge->end_marker == 3 || (start && !edge->bidirectional)) return false;
    int32_t n = edge->path_len;
    flow_cell end = flow_cell_to_point(e, start ? edge->path[0] : edge->path[n - 1]);
    flow_cell next = flow_cell_to_point(e, start ? edge->path[1] : edge->path[n - 2]);
    *head = {end.x + flow_sign(next.x - end.x), end.y + flow_sign(next.y - end.y)};
    return true;
}

static bool flow_span_clear_of_lines(flowchart_engine *e, flow_span span) {
    flow_near_span(e, span);
    for (int32_t f = 0; f < e->places.found_count; f++) {
        int32_t item = e->places.found[f], k = item / 4;
        flow_cell head;
        if (item % 4 == FLOW_ITEM_END || item % 4 == FLOW_ITEM_START) {
            if (flow_edge_end_marker(e, &e->edges[k], item % 4 == FLOW_ITEM_START, &head) && flow_span_covers(span, head))
                return false;
            continue;
        }
        if (item % 4 != FLOW_ITEM_BOX || !e->blocks[k].placed) continue;
        flow_cell p;
        int32_t w, h;
        flow_block_frame(e, &e->blocks[k], &p, &w, &h);
        if ((flow_span_has_row(span, p.y) || flow_span_has_row(span, p.y + h)) && span.first <= p.x + w &&
            p.x <= span.last)
            return false;
    }
    return true;
}

static bool flow_label_clear_of_lines(flowchart_engine *e, int32_t edge, flow_cell a, flow_cell b) {
    return flow_span_clear_of_lines(e, flow_label_span(e, &e->edges[edge], a, b));
}

static bool flow_is_node_column(flowchart_engine *e, int32_t x) {
    return x >= 0 && x < e->node_column_count && e->node_columns[x];
}

static int32_t flow_middle_column(flow_cell a, flow_cell b) {
    int32_t lo = a.x < b.x ? a.x : b.x;
    return lo + abs(a.x - b.x) / 2;
}

static void flow_choose_label_segment(flowchart_engine *e, int32_t edge, flow_cell *a, flow_cell *b) {
    const flow_edge &ed = e->edges[edge];
    int32_t length = ed.text_len;
    int32_t best_score = -1, fallback_score = -1;
    flow_cell best[2] = {}, fallback[2] = {};
    for (int32_t i = 1; i < ed.path_len; i++) {
        flow_cell p = ed.path[i - 1], q = ed.path[i];
        int32_t score = flow_track_size(&e->columns, p.x) + flow_track_size(&e->columns, q.x);
        if (flow_is_node_column(e, flow_middle_column(p, q))) {
            if (flow_label_clear_of_labels(e, edge, p, q) && flow_label_clear_of_lines(e, edge, p, q) &&
                score > fallback_score) {
                fallback_score = score;
                fallback[0] = p;
                fallback[1] = q;
            }
        } else if (flow_label_clear_of_labels(e, edge, p, q) && flow_label_clear_of_lines(e, edge, p, q)) {
            if (score >= length) {
                *a = p;
                *b = q;
                return;
            }
            if (score > best_score) {
                best_score = score;
                best[0] = p;
                best[1] = q;
            }
        }
    }
    if (best_score < 0) {
        for (int32_t i = 1; i < ed.path_len; i++) {
            flow_cell p = ed.path[i - 1], q = ed.path[i];
            if (p.y != q.y) continue;
            int32_t lo = p.x < q.x ? p.x : q.x, hi = p.x < q.x ? q.x : p.x;
            for (int32_t x = lo + 1; x < hi; x++) {
                if (flow_is_node_column(e, x)) continue;
                flow_cell u = {x - 1, p.y}, v = {x + 1, p.y};
                if (!flow_label_clear_of_labels(e, edge, u, v) || !flow_label_clear_of_lines(e, edge, u, v)) continue;
                int32_t score = flow_track_size(&e->columns, x - 1) + flow_track_size(&e->columns, x + 1);
                if (score >= length) {
                    *a = u;
                    *b = v;
                    return;
                }
                if (score > best_score) {
                    best_score = score;
                    best[0] = u;
                    best[1] = v;
                }
            }
        }
    }
    if (best_score >= 0) {
        *a = best[0];
        *b = best[1];
    } else if (fallback_score >= 0) {
        *a = fallback[0];
        *b = fallback[1];
    } else {
        *a = ed.path[0];
        *b = ed.path[1];
    }
}

// Keeping a label off the texts drawn before it: the inside of a box and
// the labels already placed.

static bool flow_span_in_box(flowchart_engine *e, flow_span span) {
    flow_near_span(e, span);
    for (int32_t f = 0; f < e->places.found_count; f++) {
        int32_t item = e->places.found[f], k = item / 4;
        if (item % 4 != FLOW_ITEM_BOX || !e->blocks[k].placed) continue;
        flow_cell p;
        int32_t w, h;
        flow_block_frame(e, &e->blocks[k], &p, &w, &h);
        if (span.row + span.height - 1 > p.y && span.row < p.y + h && span.first < p.x + w && span.last > p.x)
            return true;
    }
    return false;
}

static bool flow_span_meets_label(flowchart_engine *e, int32_t edge, flow_span span) {
    flow_near_span(e, span);
    for (int32_t f = 0; f < e->places.found_count; f++) {
        int32_t item = e->places.found[f], j = item / 4;
        if (item % 4 != FLOW_ITEM_LABEL) continue;
        const flow_edge &other = e->edges[j];
        if (j == edge || !other.label_placed || !other.label.n) continue;
        if (flow_spans_overlap(span, flow_edge_label_span(e, &other))) return true;
    }
    return false;
}

static bool flow_is_node_row(flowchart_engine *e, int32_t y) {
    return y >= 0 && y < e->node_row_count && e->node_rows[y];
}

// The track of segment (a, b) nearest its middle that runs between node
// spots (a column, or a row when `rows`): widening it lengthens the segment
// without stretching a box's border.
static int32_t flow_segment_gap(flowchart_engine *e, flow_cell a, flow_cell b, bool rows) {
    int32_t lo = rows ? (a.y < b.y ? a.y : b.y) : (a.x < b.x ? a.x : b.x);
    int32_t hi = rows ? (a.y < b.y ? b.y : a.y) : (a.x < b.x ? b.x : a.x);
    int32_t mid = lo + (hi - lo) / 2;
    for (int32_t d = 0; mid + d <= hi || mid - d >= lo; d++) {
        for (int32_t t : {mid + d, mid - d}) {
            if (t < lo || t > hi) continue;
            if (rows ? !flow_is_node_row(e, t) : !flow_is_node_column(e, t)) return t;
        }
    }
    return mid;
}

// Spots sit on every fourth track, so a node's border tracks are the first
// and third of its three. They stay one character wide whatever a label
// asks for, or the box's corners and the ends of its edges would part;
// growth meant for one goes to the middle track, which only widens the box.
static int32_t flow_growable(flowchart_engine *e, const flow_track *track, int32_t index) {
    bool rows = track == &e->rows;
    const uint8_t *flags = rows ? e->node_rows : e->node_columns;
    int32_t count = rows ? e->node_row_count : e->node_column_count;
    if (index >= 0 && index < count && flags[index] && index % 4 != 1) return index - index % 4 + 1;
    return index;
}

static void flow_widen(flowchart_engine *e, flow_track *track, int32_t index) {
    index = flow_growable(e, track, index);
    flow_set_track_size(e, track, index, flow_track_size(track, index) + 2);
}

// Everything a label must not cover within rows row0..row1 and columns
// first..last, as rectangles of cells (some from outside may come too):
// the other labels placed so far with a blank column each side, arrow
// heads, and the borders and insides of boxes.
static void flow_collect_obstacles(flowchart_engine *e, int32_t index, int64_t row0, int64_t row1, int64_t first,
                                   int64_t last) {
    e->obstacle_count = 0;
    auto add = [e](int32_t row0, int32_t row1, int32_t first, int32_t last) {
        flow_push(e, &e->obstacles, &e->obstacle_count, &e->obstacle_cap, flow_rect{row0, row1, first, last});
    };
    flow_places_near(e, row0, row1, first, last);
    for (int32_t f = 0; f < e->places.found_count; f++) {
        int32_t item = e->places.found[f], j = item / 4;
        if (item % 4 == FLOW_ITEM_BOX) continue;
        const flow_edge &other = e->edges[j];
        if (item % 4 == FLOW_ITEM_LABEL) {
            if (j != index && other.label_placed && other.label.n) {
                // A blank column between two labels on one row keeps their words apart.
                flow_span span = flow_edge_label_span(e, &other);
                add(span.row, span.row + span.height - 1, span.first - 1, span.last + 1);
            }
            continue;
        }
        flow_cell head;
        if (flow_edge_end_marker(e, &other, item % 4 == FLOW_ITEM_START, &head)) add(head.y, head.y, head.x, head.x);
    }
    for (int32_t f = 0; f < e->places.found_count; f++) {
        int32_t item = e->places.found[f], k = item / 4;
        if (item % 4 != FLOW_ITEM_BOX || !e->blocks[k].placed) continue;
        flow_cell p;
        int32_t w, h;
        flow_block_frame(e, &e->blocks[k], &p, &w, &h);
        add(p.y, p.y, p.x, p.x + w);
        add(p.y + h, p.y + h, p.x, p.x + w);
        add(p.y + 1, p.y + h - 1, p.x + 1, p.x + w - 1);
    }
}

// The nearest place along the segment, within its ends, where the label
// covers nothing of flow_collect_obstacles; false when there is none.
static bool flow_label_slide(flowchart_engine *e, int32_t index, flow_cell a, flow_cell b, int32_t *shift) {
    const flow_edge *edge = &e->edges[index];
    flow_span base = flow_label_drawn_span(e, edge, a, b, 0);
    flow_cell pa, pb;
    flow_label_ends(e, edge, a, b, &pa, &pb);
    // Along the way the label slides: its position, its length and the
    // positions that keep it within the ends and the drawing.
    bool vertical = a.x == b.x;
    int32_t at, length, lo, hi;
    if (vertical) {
        if (base.first < 0) return false;
        at = base.row;
        length = base.height;
        lo = pa.y < pb.y ? pa.y : pb.y;
        hi = (pa.y < pb.y ? pb.y : pa.y) - length + 1;
    } else {
        at = base.first;
        length = base.last - base.first + 1;
        lo = pa.x < pb.x ? pa.x : pb.x;
        hi = (pa.x < pb.x ? pb.x : pa.x) - length + 1;
        if (lo < 0) lo = 0;
    }
    // What lies across that way, as stretches of it, in order. Only what
    // can meet the label somewhere between lo and hi matters.
    if (vertical)
        flow_collect_obstacles(e, index, lo, (int64_t)hi + length - 1, base.first, base.last);
    else
        flow_collect_obstacles(e, index, base.row, (int64_t)base.row + base.height - 1, lo, (int64_t)hi + length - 1);
    int32_t kept = 0;
    for (int32_t i = 0; i < e->obstacle_count; i++) {
        flow_rect r = e->obstacles[i];
        if (vertical ? r.first <= base.last && base.first <= r.last
                     : r.row0 <= base.row + base.height - 1 && base.row <= r.row1)
            e->obstacles[kept++] = vertical ? flow_rect{0, 0, r.row0, r.row1} : r;
    }
    std::sort(e->obstacles, e->obstacles + kept,
              [](const flow_rect &x, const flow_rect &y) { return x.first < y.first; });
    // Each free stretch between them offers the place in it nearest to
    // where the label stands; the nearest of those wins, ahead of its
    // mirror image behind.
    bool found = false;
    int32_t best = 0;
    int64_t free_from = INT32_MIN;
    for (int32_t i = 0; i <= kept; i++) {
        int64_t free_to = i < kept ? (int64_t)e->obstacles[i].first - 1 : INT32_MAX;
        int64_t from = free_from > lo ? free_from : lo, to = free_to - length + 1 < hi ? free_to - length + 1 : hi;
        if (from <= to) {
            int32_t p = (int32_t)(at < from ? from : at > to ? to : at);
            int32_t s = p - at;
            if (s != 0 && (!found || abs(s) < abs(best) || (abs(s) == abs(best) && s > best))) {
                found = true;
                best = s;
            }
        }
        if (i < kept && (int64_t)e->obstacles[i].last + 1 > free_from) free_from = (int64_t)e->obstacles[i].last + 1;
    }
    if (found) {
        *shift = best;
        flow_places_note_shift(e, best);
    }
    return found;
}

// A label that runs into a box moves off it as the gap beside the box
// widens; one that lands on another label slides along its segment, which
// widens until there is room. Returns whether anything moved.
static bool flow_span_on_box(flowchart_engine *e, flow_span span) {
    flow_near_span(e, span);
    for (int32_t f = 0; f < e->places.found_count; f++) {
        int32_t item = e->places.found[f], k = item / 4;
        if (item % 4 != FLOW_ITEM_BOX || !e->blocks[k].placed) continue;
        flow_cell p;
        int32_t w, h;
        flow_block_frame(e, &e->blocks[k], &p, &w, &h);
        if (span.row + span.height - 1 >= p.y && span.row <= p.y + h && span.first <= p.x + w && span.last >= p.x)
            return true;
    }
    return false;
}

// A label may cover lines, but no box, arrow head or other label.
static bool flow_label_blocked(flowchart_engine *e, int32_t index, flow_span span) {
    return flow_span_on_box(e, span) || flow_span_meets_label(e, index, span) || !flow_span_clear_of_lines(e, span);
}

static bool flow_label_keep_clear(flowchart_engine *e, int32_t index) {
    flow_edge *edge = &e->edges[index];
    flow_cell a = edge->label_cells[0], b = edge->label_cells[1];
    flow_span span = flow_label_drawn_span(e, edge, a, b, edge->label_shift);
    if (!flow_label_blocked(e, index, span)) return false;
    edge->label_shift = 0;
    // Each round moves the label at least half a column off the box, or
    // lengthens the segment by at least one character, so the rounds needed
    // stay below twice the label's width plus the room all labels and arrow
    // heads take; the bound only keeps a fault from looping without end.
    int64_t rounds = 2 * (int64_t)(span.last - span.first + 1) + 2 * (int64_t)e->edge_count + 64;
    for (int32_t j = 0; j < e->edge_count; j++)
        if (e->edges[j].label_placed) rounds += 2 * ((int64_t)e->edges[j].text_len + e->edges[j].text.count) + 4;
    for (int64_t round = 0; round < rounds; round++) {
        span = flow_label_drawn_span(e, edge, a, b, 0);
        if (flow_span_in_box(e, span)) {
            flow_widen(e, &e->columns, flow_segment_gap(e, a, b, false));
            continue;
        }
        if (!flow_label_blocked(e, index, span)) break;
        if (flow_label_slide(e, index, a, b, &edge->label_shift)) break;
        if (a.x == b.x)
            flow_widen(e, &e->rows, flow_segment_gap(e, a, b, true));
        else
            flow_widen(e, &e->columns, flow_segment_gap(e, a, b, false));
    }
    return true;
}

// Fan-out: labelled edges from one node to distinct nodes on the next rank
// share the gap row below it, so their labels can sit side by side.

static bool flow_fan_out_applies(flowchart_engine *e, int32_t b) {
    const flow_block &block = e->blocks[b];
    int32_t y = block.spot.y, g = y + 3;
    if (block.out_count < 2) return false;
    bool labelled = false;
    for (int32_t k = 0; k < block.out_count; k++) {
        const flow_edge &edge = e->edges[block.out_edges[k]];
        if (edge.bidirectional || edge.line_style || edge.end_marker) return false;
        if (e->blocks[edge.to].spot.y != y + 4) return false;
        for (int32_t j = 0; j < k; j++)
            if (e->edges[block.out_edges[j]].to == edge.to) return false;
        if (edge.label.n) labelled = true;
        if (edge.text.count > 1) return false;  // the gap row holds one line of labels
    }
    if (!labelled) return false;
    for (int32_t j = 0; j < e->edge_count; j++) {
        const flow_edge &edge = e->edges[j];
        if (edge.from == b) continue;
        int32_t a = e->blocks[edge.from].spot.y, c = e->blocks[edge.to].spot.y;
        int32_t lo = a < c ? a : c, hi = a < c ? c : a;
        if (g >= lo && g <= hi) return false;
        if (a == c && g >= a - 1 && g <= a + 3) return false;
    }
    return true;
}

static void flow_fan_out(flowchart_engine *e, int32_t b) {
    const flow_block &block = e->blocks[b];
    int32_t x = block.spot.x, y = block.spot.y, g = y + 3;
    flow_track_raise(e, &e->rows, g, 6);
    int32_t n = block.out_count;
    int32_t *order = (int32_t *)flow_alloc(e, (uint64_t)n * 4);
    for (int32_t k = 0; k < n; k++) {
        int32_t ei = block.out_edges[k];
        order[k] = ei;
        flow_edge &edge = e->edges[ei];
        flow_cell t = e->blocks[edge.to].spot;
        flow_cell s_cell = {x + 1, y + 2}, t_cell = {t.x + 1, t.y};
        if (t.x == x) {
            edge.path = (flow_cell *)flow_alloc(e, 2 * sizeof(flow_cell));
            edge.path[0] = s_cell;
            edge.path[1] = t_cell;
            edge.path_len = 2;
        } else {
            edge.path = (flow_cell *)flow_alloc(e, 4 * sizeof(flow_cell));
            edge.path[0] = s_cell;
            edge.path[1] = {x + 1, g};
            edge.path[2] = {t.x + 1, g};
            edge.path[3] = t_cell;
            edge.path_len = 4;
        }
        edge.label_cells[0] = {t.x + 1, g};
        edge.label_cells[1] = t_cell;
        edge.label_placed = 1;
        edge.fan_out = 1;
        edge.from_side = SIDE_BOTTOM;
        edge.to_side = SIDE_TOP;
        flow_places_add_ends(e, ei);
        flow_places_add_label(e, ei);
    }
    // Targets are distinct spots on one row, so their x values differ.
    for (int32_t i = 1; i < n; i++) {
        int32_t v = order[i], j = i;
        while (j > 0 && e->blocks[e->edges[order[j - 1]].to].spot.x > e->blocks[e->edges[v].to].spot.x) {
            order[j] = order[j - 1];
            j--;
        }
        order[j] = v;
    }
    flow_span first = flow_label_place(e, &e->edges[order[0]]);
    if (first.first < 0) e->origin_x += -first.first;
    for (int32_t i = 1; i < n; i++) {
        flow_span prev = flow_label_place(e, &e->edges[order[i - 1]]);
        flow_span cur = flow_label_place(e, &e->edges[order[i]]);
        int32_t grow = prev.last - cur.first + 3;
        if (grow > 0) {
            int32_t column = e->blocks[e->edges[order[i]].to].spot.x - 1;
            flow_set_track_size(e, &e->columns, column, flow_track_size(&e->columns, column) + grow);
        }
    }
}

// The primary and alternative (from side, to side) for an edge, by where
// the target lies.
static void flow_choose_sides(flowchart_engine *e, const flow_edge &edge, int32_t primary[2], int32_t alt[2]) {
    flow_cell p = e->blocks[edge.from].spot, q = e->blocks[edge.to].spot;
    int32_t dx = flow_sign(q.x - p.x), dy = flow_sign(q.y - p.y);
    static const int32_t T = SIDE_TOP, B = SIDE_BOTTOM, L = SIDE_LEFT, R = SIDE_RIGHT;
    // {top-down primary, top-down alternative, horizontal primary, horizontal alternative}
    int32_t table[4][2];
    auto set = [&](int32_t a0, int32_t a1, int32_t b0, int32_t b1, int32_t c0, int32_t c1, int32_t d0, int32_t d1) {
        table[0][0] = a0, table[0][1] = a1, table[1][0] = b0, table[1][1] = b1;
        table[2][0] = c0, table[2][1] = c1, table[3][0] = d0, table[3][1] = d1;
    };
    if (edge.from == edge.to)
        set(B, R, R, B, R, B, B, R);
    else if (dx == 0 && dy > 0)
        set(B, T, B, T, B, T, B, T);
    else if (dx == 0)
        set(R, R, T, B, T, B, T, B);
    else if (dy == 0 && dx > 0)
        set(R, L, R, L, R, L, R, L);
    else if (dy == 0)
        set(L, R, L, R, B, B, L, R);
    else if (dy < 0 && dx > 0)
        set(R, B, T, L, T, L, R, B);
    else if (dy < 0)
        set(R, R, T, R, B, B, L, B);
    else if (dx > 0)
        set(R, T, B, L, B, L, R, T);
    else
        set(L, T, B, R, B, B, L, T);
    int32_t row = e->horizontal ? 2 : 0;
    primary[0] = table[row][0];
    primary[1] = table[row][1];
    alt[0] = table[row + 1][0];
    alt[1] = table[row + 1][1];
}

static void flow_store_path(flow_edge *edge, flow_cell *path, int32_t length, int32_t from_side, int32_t to_side) {
    edge->path = path;
    edge->path_len = length;
    edge->from_side = from_side;
    edge->to_side = to_side;
}

// A side can start or end a path only when the cell outside it is on the
// grid; otherwise a search towards it runs through the whole budget.
static bool flow_side_open(flow_cell spot, int32_t side) {
    if (side == SIDE_TOP) return spot.y > 0;
    if (side == SIDE_LEFT) return spot.x > 0;
    return true;
}

// An edge's end on a box border needs a character of line before it: the
// arrow head or tee goes there, not onto the border or into the box. The
// track next to the end, towards the path, is made wide enough.
static void flow_keep_end_room(flowchart_engine *e, const flow_edge *edge, flow_cell end, flow_cell toward) {
    if (edge->path_len < 2) return;
    bool across = toward.x != end.x;
    int32_t step = across ? flow_sign(toward.x - end.x) : flow_sign(toward.y - end.y);
    if (step == 0) return;
    flow_track *track = across ? &e->columns : &e->rows;
    int32_t next = (across ? end.x : end.y) + step;
    // The drawing distance from the end to the middle of the next track.
    int32_t need = step < 0 ? 3 : 2;
    if (!flow_track_is_set(track, next)) return;
    flow_track_raise(e, track, flow_growable(e, track, next), need);
}

static void flow_route_general(flowchart_engine *e, int32_t index) {
    flow_edge *edge = &e->edges[index];
    flow_cell p = e->blocks[edge->from].spot, q = e->blocks[edge->to].spot;
    int32_t lo = edge->from < edge->to ? edge->from : edge->to, hi = edge->from < edge->to ? edge->to : edge->from;
    const int32_t *counter = flow_cell_map_find(&e->edge_pairs, lo, hi);
    int32_t k = counter && *counter > 0 ? *counter : 0;
    bool routed = false;
    flow_cell *path = nullptr;
    int32_t length = 0;
    if (k == 1 || k == 2) {
        if (edge->from == edge->to) {
            // A second or third loop on one node: the same side at both
            // ends would give a path of one cell, so use the two sides the
            // first loop leaves free, where the grid allows.
            int32_t from_side = k == 1 ? SIDE_RIGHT : SIDE_LEFT;
            int32_t to_side = k == 1 ? SIDE_TOP : SIDE_BOTTOM;
            if (flow_side_open(p, from_side) && flow_side_open(p, to_side) &&
                flow_route_edge(e, flow_side_cell(p, from_side), flow_side_cell(q, to_side), &path, &length)) {
                flow_store_path(edge, path, length, from_side, to_side);
                routed = true;
            }
        } else {
            int32_t side = -1;
            if (e->horizontal && p.y == q.y && p.x != q.x) side = k == 1 ? SIDE_BOTTOM : SIDE_TOP;
            if (!e->horizontal && p.x == q.x) side = k == 1 ? SIDE_RIGHT : SIDE_LEFT;
            if (side >= 0 && flow_route_edge(e, flow_side_cell(p, side), flow_side_cell(q, side), &path, &length)) {
                flow_store_path(edge, path, length, side, side);
                routed = true;
            }
        }
    }
    if (!routed) {
        int32_t primary[2], alt[2];
        flow_choose_sides(e, *edge, primary, alt);
        if (!flow_route_edge(e, flow_side_cell(p, primary[0]), flow_side_cell(q, primary[1]), &path, &length))
            flowchart_fail(e, "the flowchart cannot be laid out: no route for an edge");
        flow_store_path(edge, path, length, primary[0], primary[1]);
        if (alt[0] != primary[0] || alt[1] != primary[1]) {
            if (!flow_route_edge(e, flow_side_cell(p, alt[0]), flow_side_cell(q, alt[1]), &path, &length))
                flowchart_fail(e, "the flowchart cannot be laid out: no route for an edge");
            if (length < edge->path_len) flow_store_path(edge, path, length, alt[0], alt[1]);
        }
    }
    *flow_cell_map_slot(e, &e->edge_pairs, lo, hi) = k + 1;

    for (int32_t i = 0; i < edge->path_len; i++) {
        flow_cell c = edge->path[i];
        if (!flow_track_is_set(&e->columns, c.x)) flow_set_track_size(e, &e->columns, c.x, e->padding_x / 2);
        if (!flow_track_is_set(&e->rows, c.y)) flow_set_track_size(e, &e->rows, c.y, e->padding_y / 2);
    }
    if (edge->path_len >= 2) {
        flow_keep_end_room(e, edge, edge->path[edge->path_len - 1], edge->path[edge->path_len - 2]);
        flow_keep_end_room(e, edge, edge->path[0], edge->path[1]);
    }

    flow_places_add_ends(e, index);
    if (!edge->label.n) return;
    if (edge->path_len < 2) flowchart_fail(e, "the flowchart cannot be drawn: an edge has no line for its label");
    flow_cell a, b;
    flow_choose_label_segment(e, index, &a, &b);
    int32_t length_needed = edge->text_len + (edge->bidirectional ? 4 : 3);
    flow_track_raise(e, &e->columns, flow_growable(e, &e->columns, flow_middle_column(a, b)), length_needed);
    for (int32_t round = 0; round < 8; round++) {
        if (flow_label_clear_of_lines(e, index, a, b)) break;
        if (a.x == b.x)
            flow_widen(e, &e->rows, a.y < b.y ? a.y + 1 : a.y - 1);
        else if (a.y == b.y)
            flow_widen(e, &e->columns, a.x < b.x ? a.x + 1 : a.x - 1);
        else
            break;
    }
    edge->label_cells[0] = a;
    edge->label_cells[1] = b;
    edge->label_placed = 1;
    flow_places_add_label(e, index);
    flow_label_keep_clear(e, index);
}

void flow_route(flowchart_engine *e) {
    flow_places_start(e);
    if (!e->horizontal && e->block_count > 0 && e->subgraph_count == 0) {
        for (int32_t b = 0; b < e->block_count; b++)
            if (flow_fan_out_applies(e, b)) flow_fan_out(e, b);
    }
    for (int32_t i = 0; i < e->edge_count; i++)
        if (!e->edges[i].fan_out) flow_route_general(e, i);
    flow_labels_settle(e);
}

void flow_labels_settle(flowchart_engine *e) {
    // Tracks widened for later labels move the earlier ones, so go over
    // them again until none moves; widening only adds room, and a second
    // pass is rarely needed.
    for (int32_t pass = 0; pass < 16; pass++) {
        bool moved = false;
        for (int32_t i = 0; i < e->edge_count; i++) {
            const flow_edge &edge = e->edges[i];
            if (!edge.fan_out && edge.label_placed && edge.label.n && flow_label_keep_clear(e, i)) moved = true;
        }
        if (!moved) break;
    }
}
