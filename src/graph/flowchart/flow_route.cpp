// Edge routing: the fan-out rule for labelled siblings, an A* search over
// the grid for everything else, and where each label goes.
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

static void flow_heap_push(flowchart_engine *e, flow_cell cell, int32_t priority) {
    flow_push(e, &e->heap, &e->heap_count, &e->heap_cap, flow_heap_entry{flow_cell_key(cell.x, cell.y), priority});
    int32_t i = e->heap_count - 1;
    while (i > 0) {
        int32_t parent = (i - 1) / 2;
        if (!(e->heap[i].priority < e->heap[parent].priority)) break;
        flow_heap_entry t = e->heap[i];
        e->heap[i] = e->heap[parent];
        e->heap[parent] = t;
        i = parent;
    }
}

static flow_heap_entry flow_heap_pop(flowchart_engine *e) {
    flow_heap_entry top = e->heap[0];
    e->heap[0] = e->heap[--e->heap_count];
    int32_t i = 0;
    for (;;) {
        int32_t l = 2 * i + 1, r = l + 1;
        if (l >= e->heap_count) break;
        int32_t child = l;
        if (r < e->heap_count && e->heap[r].priority < e->heap[l].priority) child = r;
        if (!(e->heap[child].priority < e->heap[i].priority)) break;
        flow_heap_entry t = e->heap[i];
        e->heap[i] = e->heap[child];
        e->heap[child] = t;
        i = child;
    }
    return top;
}

static int flow_route_edge(flowchart_engine *e, flow_cell start, flow_cell goal, flow_cell **path, int32_t *length) {
    flow_cell_map_clear(&e->search_index);
    e->heap_count = 0;
    e->record_count = 0;
    flow_push(e, &e->records, &e->record_count, &e->record_cap, flow_search_record{start.x, start.y, 0, -1});
    *flow_cell_map_slot(e, &e->search_index, start.x, start.y) = 0;
    flow_heap_push(e, start, 0);
    int64_t budget = e->route_budget;
    int32_t goal_record = -1;
    while (goal_record < 0) {
        if (e->heap_count == 0) return 0;
        flow_cell cell = flow_key_cell(flow_heap_pop(e).cell);
        int32_t d = *flow_cell_map_find(&e->search_index, cell.x, cell.y);
        if (flow_cell_eq(cell, goal)) {
            goal_record = d;
            break;
        }
        if (--budget < 0) flowchart_fail(e, "the flowchart cannot be laid out: no route for an edge");
        for (const flow_cell &step : flow_steps) {
            flow_cell o = {cell.x + step.x, cell.y + step.y};
            bool is_goal = flow_cell_eq(o, goal);
            if ((o.x < 0 || o.y < 0) && !is_goal) continue;
            if (!is_goal && flow_cell_map_find(&e->node_cells, o.x, o.y)) continue;
            int32_t k = e->records[d].cost + 1;
            int32_t *slot = flow_cell_map_slot(e, &e->search_index, o.x, o.y);
            if (*slot < 0) {
                *slot = e->record_count;
                flow_push(e, &e->records, &e->record_count, &e->record_cap, flow_search_record{o.x, o.y, k, d});
            } else if (e->records[*slot].cost <= k) {
                continue;
            } else {
                e->records[*slot].cost = k;
                e->records[*slot].parent = d;
            }
            int32_t priority = k + abs(o.x - goal.x) + abs(o.y - goal.y) + (o.x != goal.x && o.y != goal.y ? 1 : 0);
            flow_heap_push(e, o, priority);
        }
    }
    int32_t n = 0;
    for (int32_t r = goal_record; r >= 0; r = e->records[r].parent) n++;
    flow_cell *cells = (flow_cell *)flow_alloc(e, (uint64_t)n * sizeof(flow_cell));
    int32_t i = n;
    for (int32_t r = goal_record; r >= 0; r = e->records[r].parent) cells[--i] = {e->records[r].x, e->records[r].y};
    *path = cells;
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
    int32_t w = text_display_width(edge->label.p, edge->label.n);
    if (w < 1) w = 1;
    flow_span span;
    span.first = second.x - w / 2;
    span.last = span.first + w - 1;
    span.row = top + (second.y - top) / 2;
    return span;
}

static flow_span flow_label_span(flowchart_engine *e, const flow_edge *edge, flow_cell a_cell, flow_cell b_cell) {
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
    int32_t length = (int32_t)edge->label.n;
    flow_span span;
    span.first = a.x + (b.x - a.x) / 2 - length / 2;
    span.last = span.first + length - 1;
    span.row = a.y + (b.y - a.y) / 2;
    return span;
}

static bool flow_spans_overlap(flow_span a, flow_span b) {
    return a.row == b.row && a.first <= b.last && b.first <= a.last;
}

static bool flow_label_clear_of_labels(flowchart_engine *e, int32_t edge, flow_cell a, flow_cell b) {
    flow_span span = flow_label_span(e, &e->edges[edge], a, b);
    for (int32_t j = 0; j < e->edge_count; j++) {
        const flow_edge &other = e->edges[j];
        if (j == edge || !other.label_placed || !other.label.n) continue;
        if (flow_spans_overlap(span, flow_label_span(e, &other, other.label_cells[0], other.label_cells[1])))
            return false;
    }
    return true;
}

static bool flow_span_covers(flow_span s, flow_cell p) { return p.y == s.row && p.x >= s.first && p.x <= s.last; }

static bool flow_label_clear_of_lines(flowchart_engine *e, int32_t edge, flow_cell a, flow_cell b) {
    flow_span span = flow_label_span(e, &e->edges[edge], a, b);
    for (int32_t j = 0; j < e->edge_count; j++) {
        const flow_edge &other = e->edges[j];
        if (other.path_len < 2 || other.end_marker == 3) continue;
        flow_cell last = flow_cell_to_point(e, other.path[other.path_len - 1]);
        flow_cell prev = flow_cell_to_point(e, other.path[other.path_len - 2]);
        if (flow_span_covers(span, {last.x + flow_sign(prev.x - last.x), last.y + flow_sign(prev.y - last.y)}))
            return false;
        if (other.bidirectional) {
            flow_cell first = flow_cell_to_point(e, other.path[0]);
            flow_cell second = flow_cell_to_point(e, other.path[1]);
            if (flow_span_covers(span,
                                 {first.x + flow_sign(second.x - first.x), first.y + flow_sign(second.y - first.y)}))
                return false;
        }
    }
    for (int32_t k = 0; k < e->block_count; k++) {
        const flow_block &block = e->blocks[k];
        if (!block.placed) continue;
        flow_cell p = flow_cell_to_point(e, block.spot);
        int32_t w = flow_track_size(&e->columns, block.spot.x) + flow_track_size(&e->columns, block.spot.x + 1);
        int32_t h = flow_track_size(&e->rows, block.spot.y) + flow_track_size(&e->rows, block.spot.y + 1);
        if ((span.row == p.y || span.row == p.y + h) && span.first <= p.x + w && p.x <= span.last) return false;
    }
    return true;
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
    int32_t length = (int32_t)ed.label.n;
    int32_t best_score = -1, fallback_score = -1;
    flow_cell best[2] = {}, fallback[2] = {};
    for (int32_t i = 1; i < ed.path_len; i++) {
        flow_cell p = ed.path[i - 1], q = ed.path[i];
        int32_t score = flow_track_size(&e->columns, p.x) + flow_track_size(&e->columns, q.x);
        if (flow_is_node_column(e, flow_middle_column(p, q))) {
            if (flow_label_clear_of_lines(e, edge, p, q) && score > fallback_score) {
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
                flow_simplify(path, &length);
                flow_store_path(edge, path, length, from_side, to_side);
                routed = true;
            }
        } else {
            int32_t side = -1;
            if (e->horizontal && p.y == q.y && p.x != q.x) side = k == 1 ? SIDE_BOTTOM : SIDE_TOP;
            if (!e->horizontal && p.x == q.x) side = k == 1 ? SIDE_RIGHT : SIDE_LEFT;
            if (side >= 0 && flow_route_edge(e, flow_side_cell(p, side), flow_side_cell(q, side), &path, &length)) {
                flow_simplify(path, &length);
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
        flow_simplify(path, &length);
        flow_store_path(edge, path, length, primary[0], primary[1]);
        if (alt[0] != primary[0] || alt[1] != primary[1]) {
            if (!flow_route_edge(e, flow_side_cell(p, alt[0]), flow_side_cell(q, alt[1]), &path, &length))
                flowchart_fail(e, "the flowchart cannot be laid out: no route for an edge");
            flow_simplify(path, &length);
            if (length < edge->path_len) flow_store_path(edge, path, length, alt[0], alt[1]);
        }
    }
    *flow_cell_map_slot(e, &e->edge_pairs, lo, hi) = k + 1;

    for (int32_t i = 0; i < edge->path_len; i++) {
        flow_cell c = edge->path[i];
        if (!flow_track_is_set(&e->columns, c.x)) flow_set_track_size(e, &e->columns, c.x, e->padding_x / 2);
        if (!flow_track_is_set(&e->rows, c.y)) flow_set_track_size(e, &e->rows, c.y, e->padding_y / 2);
    }

    if (!edge->label.n) return;
    if (edge->path_len < 2) flowchart_fail(e, "the flowchart cannot be drawn: an edge has no line for its label");
    flow_cell a, b;
    flow_choose_label_segment(e, index, &a, &b);
    int32_t length_needed = (int32_t)edge->label.n + (edge->bidirectional ? 4 : 3);
    flow_track_raise(e, &e->columns, flow_middle_column(a, b), length_needed);
    for (int32_t round = 0; round < 8; round++) {
        if (flow_label_clear_of_lines(e, index, a, b)) break;
        if (a.x == b.x) {
            int32_t row = a.y < b.y ? a.y + 1 : a.y - 1;
            flow_set_track_size(e, &e->rows, row, flow_track_size(&e->rows, row) + 2);
        } else if (a.y == b.y) {
            int32_t column = a.x < b.x ? a.x + 1 : a.x - 1;
            flow_set_track_size(e, &e->columns, column, flow_track_size(&e->columns, column) + 2);
        } else {
            break;
        }
    }
    edge->label_cells[0] = a;
    edge->label_cells[1] = b;
    edge->label_placed = 1;
}

void flow_route(flowchart_engine *e) {
    if (!e->horizontal && e->block_count > 0 && e->subgraph_count == 0) {
        for (int32_t b = 0; b < e->block_count; b++)
            if (flow_fan_out_applies(e, b)) flow_fan_out(e, b);
    }
    for (int32_t i = 0; i < e->edge_count; i++)
        if (!e->edges[i].fan_out) flow_route_general(e, i);
}
