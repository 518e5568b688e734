// The index of what a label must keep off, by track along the rank axis.
// Track sizes change while labels settle, so items are filed by grid track,
// which never moves, and a drawing window is turned into tracks each time.
#include "graph/flowchart/flow_internal.h"

static flow_track *flow_places_track(flowchart_engine *e) { return e->horizontal ? &e->columns : &e->rows; }

static int32_t flow_places_axis(flowchart_engine *e, flow_cell c) { return e->horizontal ? c.x : c.y; }

#define FLOW_PLACES_STRETCH 64

static int64_t flow_places_items(flowchart_engine *e) {
    return 4 * (int64_t)(e->block_count > e->edge_count ? e->block_count : e->edge_count) + 4;
}

// Lists an item under every stretch its tracks reach.
static void flow_places_file_long(flowchart_engine *e, int32_t item, int32_t from, int32_t to) {
    flow_places *p = &e->places;
    if (p->span_to[item] >= 0) {
        // Listed before: keep one span that takes in both.
        if (from > p->span_from[item]) from = p->span_from[item];
        if (to < p->span_to[item]) to = p->span_to[item];
    }
    int32_t last = to / FLOW_PLACES_STRETCH;
    if (last >= p->stretch_count) {
        int64_t count = p->stretch_count ? (int64_t)p->stretch_count * 2 : 16;
        if (count <= last) count = (int64_t)last + 1;
        int32_t *first = (int32_t *)flow_alloc(e, (uint64_t)count * 4);
        if (p->stretch_count) memcpy(first, p->stretch_first, (size_t)p->stretch_count * 4);
        for (int64_t i = p->stretch_count; i < count; i++) first[i] = -1;
        p->stretch_first = first;
        p->stretch_count = (int32_t)count;
    }
    int32_t old_first = p->span_to[item] >= 0 ? p->span_from[item] / FLOW_PLACES_STRETCH : INT32_MAX;
    int32_t old_last = p->span_to[item] >= 0 ? p->span_to[item] / FLOW_PLACES_STRETCH : INT32_MIN;
    for (int32_t s = from / FLOW_PLACES_STRETCH; s <= last; s++) {
        if (s >= old_first && s <= old_last) continue;
        flow_push(e, &p->links, &p->link_count, &p->link_cap, flow_item_link{item, p->stretch_first[s]});
        p->stretch_first[s] = p->link_count - 1;
    }
    p->span_from[item] = from;
    p->span_to[item] = to;
}

static void flow_places_file(flowchart_engine *e, int32_t item, int32_t from, int32_t to) {
    flow_places *p = &e->places;
    if (from > to) {
        int32_t t = from;
        from = to;
        to = t;
    }
    if (from < 0) from = 0;
    if (to < 0) to = 0;
    if (to >= p->track_count) {
        int64_t count = p->track_count ? (int64_t)p->track_count * 2 : 64;
        if (count <= to) count = (int64_t)to + 1;
        if (count > INT32_MAX / 4) flowchart_fail(e, FLOW_TOO_LARGE);
        int32_t *first = (int32_t *)flow_alloc(e, (uint64_t)count * 4);
        if (p->track_count) memcpy(first, p->first, (size_t)p->track_count * 4);
        for (int64_t i = p->track_count; i < count; i++) first[i] = -1;
        p->first = first;
        p->track_count = (int32_t)count;
    }
    if (to - from >= FLOW_PLACES_STRETCH) {
        flow_places_file_long(e, item, from, to);
        return;
    }
    for (int32_t t = from; t <= to; t++) {
        flow_push(e, &p->links, &p->link_count, &p->link_cap, flow_item_link{item, p->first[t]});
        p->first[t] = p->link_count - 1;
    }
}

void flow_places_start(flowchart_engine *e) {
    flow_places *p = &e->places;
    if (p->ready) return;
    p->ready = 1;
    int64_t items = flow_places_items(e);
    p->found_marks = (uint32_t *)flow_alloc(e, (uint64_t)items * 4);
    p->span_from = (int32_t *)flow_alloc(e, (uint64_t)items * 4);
    p->span_to = (int32_t *)flow_alloc(e, (uint64_t)items * 4);
    for (int64_t i = 0; i < items; i++) p->span_to[i] = -1;
    for (int32_t j = 0; j < e->edge_count; j++) {
        const flow_edge &edge = e->edges[j];
        int64_t reach = (int64_t)edge.text_len + edge.text.width + edge.text.count;
        if (reach > p->label_reach) p->label_reach = reach > INT32_MAX / 4 ? INT32_MAX / 4 : (int32_t)reach;
    }
    for (int32_t b = 0; b < e->block_count; b++) {
        if (!e->blocks[b].placed) continue;
        int32_t at = flow_places_axis(e, e->blocks[b].spot);
        flow_places_file(e, FLOW_ITEM_BOX + 4 * b, at, at + 2);
    }
}

void flow_places_add_ends(flowchart_engine *e, int32_t edge) {
    const flow_edge &ed = e->edges[edge];
    if (ed.path_len < 2) return;
    int32_t end = flow_places_axis(e, ed.path[ed.path_len - 1]), start = flow_places_axis(e, ed.path[0]);
    flow_places_file(e, FLOW_ITEM_END + 4 * edge, end, end);
    flow_places_file(e, FLOW_ITEM_START + 4 * edge, start, start);
}

void flow_places_add_label(flowchart_engine *e, int32_t edge) {
    const flow_edge &ed = e->edges[edge];
    int32_t a = flow_places_axis(e, ed.label_cells[0]), b = flow_places_axis(e, ed.label_cells[1]);
    int32_t from = a < b ? a : b, to = a < b ? b : a;
    if (ed.fan_out) {
        // Its row is taken halfway from the source's bottom.
        const flow_block &source = e->blocks[ed.from];
        int32_t s = flow_places_axis(e, {source.spot.x + 1, source.spot.y + 2});
        if (s < from) from = s;
        if (s > to) to = s;
    }
    flow_places_file(e, FLOW_ITEM_LABEL + 4 * edge, from, to);
}

void flow_places_note_shift(flowchart_engine *e, int32_t shift) {
    int64_t s = shift < 0 ? -(int64_t)shift : shift;
    if (s > INT32_MAX / 4) s = INT32_MAX / 4;
    if (s > e->places.largest_shift) e->places.largest_shift = (int32_t)s;
}

// An item's cells lie within `reach` of the drawing positions of the tracks
// it is filed under: a box reaches one track size past its far border
// track's position, a label its length, lines, inset and slide, an arrow
// head one step. Positions grow with the track index, so the tracks whose
// items can reach lo..hi form one range.
void flow_places_near(flowchart_engine *e, int64_t row0, int64_t row1, int64_t first, int64_t last) {
    flow_places *p = &e->places;
    p->found_count = 0;
    if (!p->ready) flow_places_start(e);
    int64_t lo = e->horizontal ? first : row0, hi = e->horizontal ? last : row1;
    if (lo > hi) {
        int64_t t = lo;
        lo = hi;
        hi = t;
    }
    const flow_track *track = flow_places_track(e);
    int64_t origin = e->horizontal ? e->origin_x : e->origin_y;
    int64_t largest = e->columns.largest > e->rows.largest ? e->columns.largest : e->rows.largest;
    int64_t reach = 4 + largest + p->label_reach + p->largest_shift;
    // The last track whose position can be at most hi + reach: its sum of
    // earlier sizes is at most that.
    int64_t top = hi + reach - origin;
    if (top < 0) return;
    int64_t g1 = top >= track->total ? (int64_t)p->track_count - 1 : flow_track_fit(track, top);
    // The first track whose position can be at least lo - reach: the sum up
    // to and including it reaches that.
    int64_t bottom = lo - reach - origin;
    int64_t g0 = 0;
    if (bottom > 0) {
        if (bottom - 1 >= track->total) return;
        g0 = flow_track_fit(track, bottom - 1);
    }
    if (g1 > (int64_t)p->track_count - 1) g1 = (int64_t)p->track_count - 1;
    if (2 * (g1 - g0 + 1) >= p->track_count) {
        // Most of the drawing: every item once is cheaper than the tracks'
        // lists, where an item stands under each track it spans.
        for (int32_t b = 0; b < e->block_count; b++)
            flow_push(e, &p->found, &p->found_count, &p->found_cap, FLOW_ITEM_BOX + 4 * b);
        for (int32_t j = 0; j < e->edge_count; j++) {
            if (e->edges[j].path_len < 2) continue;
            flow_push(e, &p->found, &p->found_count, &p->found_cap, FLOW_ITEM_END + 4 * j);
            flow_push(e, &p->found, &p->found_count, &p->found_cap, FLOW_ITEM_START + 4 * j);
            if (e->edges[j].label_placed)
                flow_push(e, &p->found, &p->found_count, &p->found_cap, FLOW_ITEM_LABEL + 4 * j);
        }
        return;
    }
    // An item spanning a few of the tracks is listed under each, a long
    // one under the stretches it reaches: each is taken once.
    if (++p->query == 0) {
        memset(p->found_marks, 0, (size_t)flow_places_items(e) * 4);
        p->query = 1;
    }
    for (int64_t g = g0; g <= g1; g++) {
        for (int32_t at = p->first[g]; at >= 0; at = p->links[at].next) {
            int32_t item = p->links[at].item;
            if (p->found_marks[item] == p->query) continue;
            p->found_marks[item] = p->query;
            flow_push(e, &p->found, &p->found_count, &p->found_cap, item);
        }
    }
    int64_t s1 = g1 / FLOW_PLACES_STRETCH < p->stretch_count ? g1 / FLOW_PLACES_STRETCH : (int64_t)p->stretch_count - 1;
    for (int64_t s = g0 / FLOW_PLACES_STRETCH; s <= s1; s++) {
        for (int32_t at = p->stretch_first[s]; at >= 0; at = p->links[at].next) {
            int32_t item = p->links[at].item;
            if (p->found_marks[item] == p->query || p->span_from[item] > g1 || p->span_to[item] < g0) continue;
            p->found_marks[item] = p->query;
            flow_push(e, &p->found, &p->found_count, &p->found_cap, item);
        }
    }
}
