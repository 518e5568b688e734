// Drawing: node boxes, subgraph frames, edge lines, corners, markers, tees
// and labels, stamped onto the canvas in a fixed order.
#include <cstdlib>

#include "graph/flowchart/flow_internal.h"

// The values index the tables for opposites, steps, heads and tees, so their order is fixed. The
// four straight directions come first, which lets code test for them with < 4.
enum { DIR_UP, DIR_DOWN, DIR_LEFT, DIR_RIGHT, DIR_UP_RIGHT, DIR_UP_LEFT, DIR_DOWN_RIGHT, DIR_DOWN_LEFT };
// Used to turn the head at the start of a bidirectional edge towards its source.
static const int32_t flow_opposite[8] = {DIR_DOWN, DIR_UP, DIR_RIGHT, DIR_LEFT,
                                         DIR_DOWN_LEFT, DIR_DOWN_RIGHT, DIR_UP_LEFT, DIR_UP_RIGHT};

static int32_t flow_sign(int32_t v) { return (v > 0) - (v < 0); }

// Rows grow downwards, so a larger y means down. Two equal points come out as DIR_UP, which is why
// callers that walk a path drop empty legs first.
static int32_t flow_direction(flow_cell a, flow_cell b) {
    if (a.x == b.x) return b.y > a.y ? DIR_DOWN : DIR_UP;
    if (a.y == b.y) return b.x > a.x ? DIR_RIGHT : DIR_LEFT;
    if (b.y < a.y) return b.x > a.x ? DIR_UP_RIGHT : DIR_UP_LEFT;
    return b.x > a.x ? DIR_DOWN_RIGHT : DIR_DOWN_LEFT;
}

static flow_cell flow_dir_step(int32_t dir) {
    static const flow_cell steps[8] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}, {1, -1}, {-1, -1}, {1, 1}, {-1, 1}};
    return steps[dir];
}

// The style is used as an index and must be 0 (plain), 1 (dotted) or 2 (thick).
static const char *flow_line_char(flowchart_engine *e, int32_t dir, int32_t style) {
    if (dir == DIR_UP || dir == DIR_DOWN) {
        static const char *const box[3] = {"│", "┆", "┃"}, *const plain[3] = {"|", ":", "I"};
        return e->ascii ? plain[style] : box[style];
    }
    if (dir == DIR_LEFT || dir == DIR_RIGHT) {
        // ASCII has no separate dotted dash, so the first two entries are equal and the gaps come
        // from flow_run_cells::dotted.
        static const char *const box[3] = {"─", "┄", "━"}, *const plain[3] = {"-", "-", "="};
        return e->ascii ? plain[style] : box[style];
    }
    if (dir == DIR_DOWN_RIGHT || dir == DIR_UP_LEFT) return e->ascii ? "\\" : "╲";
    return e->ascii ? "/" : "╱";
}

// Markers 1 and 2 look the same from each side; any other value gives an arrow for the direction.
// Callers deal with marker 3, no head, before they get here.
static const char *flow_marker_char(flowchart_engine *e, int32_t marker, int32_t dir) {
    if (marker == 1) return e->ascii ? "o" : "●";
    if (marker == 2) return e->ascii ? "x" : "✕";
    static const char *const box[8] = {"▲", "▼", "◄", "►", "◥", "◤", "◢", "◣"};
    static const char *const plain[8] = {"^", "v", "<", ">", "*", "*", "*", "*"};
    return e->ascii ? plain[dir] : box[dir];
}

// In and out are directions of travel, not sides of the cell. Going right and then down, the line
// enters from the left and leaves at the bottom, which is "┐"; the same corner walked backwards is
// up and then left, so each test pairs the two.
static const char *flow_corner_char(flowchart_engine *e, int32_t in, int32_t out, bool thick) {
    if (e->ascii) return "+";
    if ((in == DIR_RIGHT && out == DIR_DOWN) || (in == DIR_UP && out == DIR_LEFT)) return thick ? "┓" : "┐";
    if ((in == DIR_RIGHT && out == DIR_UP) || (in == DIR_DOWN && out == DIR_LEFT)) return thick ? "┛" : "┘";
    if ((in == DIR_LEFT && out == DIR_DOWN) || (in == DIR_UP && out == DIR_RIGHT)) return thick ? "┏" : "┌";
    if ((in == DIR_DOWN && out == DIR_RIGHT) || (in == DIR_LEFT && out == DIR_UP)) return thick ? "┗" : "└";
    // Reached when the path goes straight on, turns back or has a diagonal leg.
    return "+";
}

// Where line i of a block's label starts inside its box of w by h: centred,
// on every other row.
static flow_cell flow_box_label_at(const flow_block *block, int32_t w, int32_t h, int32_t i) {
    flow_slice line = block->label.lines[i];
    int32_t n = block->label.count;
    int32_t lw = text_display_width(line.p, line.n);
    // In a box with w = 8, a line of 4 columns starts at 8 / 2 + 1 - 0 - 2 = 3. With h = 6 and two
    // lines, the rows are (6 - 4) / 2 + 1 = 2 and then 4. An empty line is put at column 1, just
    // inside the border.
    return {lw > 0 ? w / 2 + 1 - (lw % 2) - lw / 2 : 1, (h - 2 * n) / 2 + 2 * i + 1};
}

// Sets each block's position and builds its box shape from the current track sizes. Glyphs are
// appended, so the box must be empty on entry; flow_place_figure clears it before each round.
static void flow_draw_boxes(flowchart_engine *e) {
    for (int32_t b = 0; b < e->block_count; b++) {
        flow_block *block = &e->blocks[b];
        int32_t x = block->spot.x, y = block->spot.y;
        block->point = flow_cell_to_point(e, block->spot);
        // A box spans two tracks, and their sum is the offset of the far border: sizes 1 and 6
        // give w = 7, which is 8 columns.
        int32_t w = flow_track_size(&e->columns, x) + flow_track_size(&e->columns, x + 1);
        int32_t h = flow_track_size(&e->rows, y) + flow_track_size(&e->rows, y + 1);
        // A character of text takes at most one glyph per byte.
        int64_t text = 0;
        for (int32_t i = 0; i < block->label.count; i++) text += (int64_t)block->label.lines[i].n;
        flow_shape_reserve(e, &block->box, flow_box_glyph_count(w, h) + text);
        // The border goes in before the text, an order that flow_check_node_texts counts on when
        // it separates the two.
        flow_shape_box(e, &block->box, w, h);
        for (int32_t i = 0; i < block->label.count; i++) {
            flow_cell at = flow_box_label_at(block, w, h, i);
            flow_shape_text(e, &block->box, at.x, at.y, block->label.lines[i]);
        }
    }
}

// A subgraph without a parent has depth 0. The walk ends at a negative parent, so the parent links
// must not form a loop.
static int32_t flow_depth(flowchart_engine *e, int32_t s) {
    int32_t depth = 0;
    for (int32_t p = e->subgraphs[s].parent; p >= 0; p = e->subgraphs[p].parent) depth++;
    return depth;
}

// A request to widen one row or column track, passed up to flow_draw, which carries it out and
// places everything again.
struct flow_growth {
    flow_track *track;  // null when nothing needs to grow
    int32_t index, by;
};

// The extent of a subgraph's member spots.
static void flow_member_spots(flowchart_engine *e, const flow_subgraph &sg, flow_cell *lo, flow_cell *hi) {
    *lo = {INT32_MAX, INT32_MAX};
    *hi = {INT32_MIN, INT32_MIN};
    // Without members the extent would stay inverted, so callers leave out empty subgraphs.
    for (int32_t m = 0; m < sg.member_count; m++) {
        flow_cell c = e->blocks[sg.members[m]].spot;
        if (c.x < lo->x) lo->x = c.x;
        if (c.y < lo->y) lo->y = c.y;
        if (c.x > hi->x) hi->x = c.x;
        if (c.y > hi->y) hi->y = c.y;
    }
}

// Two sibling frames that meet would be pulled apart by moving a frame
// side over its own members (or not at all, inside a parent); when the
// members of one lie wholly beside or below the other's, the gap track
// between them widens instead.
static flow_growth flow_frames_growth(flowchart_engine *e) {
    for (int32_t i = 0; i < e->subgraph_count; i++) {
        for (int32_t j = i + 1; j < e->subgraph_count; j++) {
            const flow_subgraph &a = e->subgraphs[i], &b = e->subgraphs[j];
            // Frames with different parents are not compared: a child is meant to lie inside its
            // parent.
            if (a.parent != b.parent || !a.member_count || !b.member_count) continue;
            bool across = a.x0 < b.x1 && a.x1 > b.x0;
            bool down = a.y0 < b.y1 && a.y1 > b.y0;
            // Frames count as meeting until a blank row lies between them: with a.y1 = 9, a top at
            // 10 meets and a top at 11 does not. The same holds for columns below.
            bool near_y = a.y1 >= b.y0 - 1 && b.y1 >= a.y0 - 1;
            bool near_x = a.x1 >= b.x0 - 1 && b.x1 >= a.x0 - 1;
            if (!(across && near_y) && !(down && near_x)) continue;
            flow_cell alo, ahi, blo, bhi;
            flow_member_spots(e, a, &alo, &ahi);
            flow_member_spots(e, b, &blo, &bhi);
            // The track just before b's first member grows by what is missing. With a.x1 = 20 and
            // b.x0 = 18 that is 4, enough to bring b.x0 to 22 with one blank column between. The
            // first pair that can be parted this way is returned, and the others wait for a later
            // round.
            if (ahi.x < blo.x) return {&e->columns, blo.x - 1, a.x1 + 2 - b.x0};
            if (bhi.x < alo.x) return {&e->columns, alo.x - 1, b.x1 + 2 - a.x0};
            if (ahi.y < blo.y) return {&e->rows, blo.y - 1, a.y1 + 2 - b.y0};
            if (bhi.y < alo.y) return {&e->rows, alo.y - 1, b.y1 + 2 - a.y0};
        }
    }
    return {nullptr, 0, 0};
}

// The last resort when no track can be widened: it moves one side of a frame past its neighbour,
// for top-level frames. It then shifts the drawing if any frame reaches a negative coordinate,
// because flow_canvas_stamp fails on those.
static void flow_frames_separate(flowchart_engine *e) {
    for (int32_t i = 0; i < e->subgraph_count; i++) {
        for (int32_t j = i + 1; j < e->subgraph_count; j++) {
            flow_subgraph &a = e->subgraphs[i], &b = e->subgraphs[j];
            if (a.parent >= 0 || b.parent >= 0 || !a.member_count || !b.member_count) continue;
            // Copies kept to see whether this pair was changed.
            flow_subgraph before_a = a, before_b = b;
            if (a.x0 < b.x1 && a.x1 > b.x0) {
                // The lower frame gives way by moving its top edge while its bottom stays: if a
                // ends at row 12 and b starts there too, b now starts at 14.
                if (a.y1 >= b.y0 - 1 && a.y0 < b.y0)
                    b.y0 = a.y1 + 2;
                else if (b.y0 < a.y0 && b.y1 >= a.y0 - 1)
                    a.y0 = b.y1 + 2;
            }
            if (a.y0 < b.y1 && a.y1 > b.y0) {
                if (a.x0 < b.x0 && a.x1 >= b.x0 - 1)
                    b.x0 = a.x1 + 2;
                else if (b.x0 < a.x0 && b.x1 >= a.x0 - 1)
                    a.x0 = b.x1 + 2;
            }
            // The moved side may now run over the frame's own members, so the drawing is marked as
            // crowded.
            if (a.x0 != before_a.x0 || a.y0 != before_a.y0 || b.x0 != before_b.x0 || b.y0 != before_b.y0)
                e->frames_crowded = 1;
        }
    }
    // Both start at 0, so they pick up just negative positions; a drawing that already starts at
    // or beyond 0 is left where it is.
    int32_t mx = 0, my = 0;
    for (int32_t s = 0; s < e->subgraph_count; s++) {
        const flow_subgraph &sg = e->subgraphs[s];
        if (!sg.member_count) continue;
        if (sg.x0 < mx) mx = sg.x0;
        if (sg.y0 < my) my = sg.y0;
    }
    if (mx == 0 && my == 0) return;
    e->origin_x = -mx;
    e->origin_y = -my;
    for (int32_t s = 0; s < e->subgraph_count; s++) {
        flow_subgraph &sg = e->subgraphs[s];
        sg.x0 -= mx;
        sg.x1 -= mx;
        sg.y0 -= my;
        sg.y1 -= my;
    }
    // Box positions were computed before the shift and have to follow the frames.
    for (int32_t b = 0; b < e->block_count; b++) {
        e->blocks[b].point.x -= mx;
        e->blocks[b].point.y -= my;
    }
}

// Sizes each frame to enclose its member boxes, its child frames and its title. It goes from the
// last subgraph to the first, and children are looked for at higher indices, so a child's frame is
// ready when its parent reads it.
static void flow_frames(flowchart_engine *e, flow_growth *growth) {
    for (int32_t s = e->subgraph_count - 1; s >= 0; s--) {
        flow_subgraph *sg = &e->subgraphs[s];
        if (!sg->member_count) continue;
        int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
        for (int32_t m = 0; m < sg->member_count; m++) {
            const flow_block &b = e->blocks[sg->members[m]];
            if (b.point.x < x0) x0 = b.point.x;
            if (b.point.y < y0) y0 = b.point.y;
            if (b.point.x + b.box.width > x1) x1 = b.point.x + b.box.width;
            if (b.point.y + b.box.height > y1) y1 = b.point.y + b.box.height;
        }
        for (int32_t c = s + 1; c < e->subgraph_count; c++) {
            const flow_subgraph &child = e->subgraphs[c];
            if (child.parent != s || !child.member_count) continue;
            if (child.x0 < x0) x0 = child.x0;
            if (child.y0 < y0) y0 = child.y0;
            if (child.x1 > x1) x1 = child.x1;
            if (child.y1 > y1) y1 = child.y1;
        }
        int32_t w = sg->title_label.width;
        // The finished frame has x1 - x0 + 3 columns between its borders. With x0 = 10 and x1 = 16
        // that is 9; a title of 12 needs 3 more, so x0 becomes 9 and x1 becomes 18, leaving
        // exactly 12.
        if (w > x1 - x0 + 3) {
            int32_t d = w - (x1 - x0 + 3);
            x0 -= d / 2;
            x1 += d - d / 2;
        }
        int32_t n = sg->title_label.count;
        sg->x0 = x0 - 2;
        // Each title line takes two rows, matching the spacing in flow_subgraph_title. With one
        // line and content starting at row 10, the frame starts at 6 and the title stands on 7.
        sg->y0 = y0 - 2 - 2 * n;
        sg->x1 = x1 + 2;
        sg->y1 = y1 + 2;
    }
    *growth = flow_frames_growth(e);
    // While a track can still grow, the frames are about to be computed again, so moving their
    // sides now would be wasted.
    if (!growth->track) flow_frames_separate(e);

}

// Where a path cell is drawn: fan-out edges run along the row two below
// the source's bottom middle rather than the middle of the gap row.
static flow_cell flow_path_point(flowchart_engine *e, const flow_edge &edge, flow_cell cell) {
    flow_cell p = flow_cell_to_point(e, cell);
    if (edge.fan_out) {
        const flow_block &source = e->blocks[edge.from];
        // If the source's bottom border is drawn at row 4, the cells of this grid row are drawn at
        // row 6, however tall the gap is.
        if (cell.y == source.spot.y + 3)
            p.y = flow_cell_to_point(e, {source.spot.x + 1, source.spot.y + 2}).y + 2;
    }
    return p;
}

// Edges drawn one after the other along the same cells in the same style
// leave the same lines: stamping the second changes nothing, so it shares
// the first one's glyphs instead of building its own.
static bool flow_same_lines(const flow_edge *a, const flow_edge *b) {
    // The source is compared as well because flow_path_point places a fan-out row by its source
    // block. The first edge has no predecessor and passes null.
    return a && a->path_len == b->path_len && a->line_style == b->line_style && a->fan_out == b->fan_out &&
           a->from == b->from && memcmp(a->path, b->path, (size_t)a->path_len * sizeof(flow_cell)) == 0;
}

// A line's cells are written straight onto the canvas when drawing starts
// (flow_stamp_lines); here only their bounds are checked, since a long edge
// would otherwise hold a glyph record per cell.
static void flow_edge_shapes(flowchart_engine *e, flow_edge *edge, const flow_edge *prev) {
    // Builds everything an edge needs except its lines: label, tees, heads and corners, all in
    // canvas coordinates. It also stores the drawn points for flow_stamp_lines. The canvas must
    // have its final size by now, since the bounds are taken from it.
    bool shared = flow_same_lines(prev, edge);
    edge->lines_shared = shared;
    int32_t w = e->canvas_width - 1, h = e->canvas_height - 1;
    edge->tees = {w, h, nullptr, 0, 0};
    edge->markers = edge->tees;
    edge->corners = edge->tees;
    edge->label_shape = edge->tees;
    if (edge->path_len < 2) flowchart_fail(e, "the flowchart cannot be drawn: an edge has no line");

    if (edge->label.n) {
        flow_span span = flow_edge_label_span(e, edge);
        int32_t width = edge->text.width;
        int32_t bottom = span.row + edge->text.count - 1;
        // A label may reach beyond the current canvas. Its shape gets wider bounds, and the canvas
        // grows when the shape is stamped.
        if (edge->label_shape.width < span.first + width) edge->label_shape.width = span.first + width;
        if (edge->label_shape.height < bottom) edge->label_shape.height = bottom;
        int64_t text = 0;
        for (int32_t i = 0; i < edge->text.count; i++) text += (int64_t)edge->text.lines[i].n;
        flow_shape_reserve(e, &edge->label_shape, text);
        for (int32_t i = 0; i < edge->text.count; i++) {
            flow_slice line = edge->text.lines[i];
            // Centres each line within the widest one: a line of 4 in a width of 9 is indented by
            // 2.
            int32_t indent = (width - text_display_width(line.p, line.n)) / 2;
            flow_shape_text(e, &edge->label_shape, span.first + indent, span.row + i, line);
        }
    }

    // The loop finds the first and last cell of the line inside its end points, and the directions
    // there. Heads are placed on these cells and tees one step further out.
    bool have_first = false;
    flow_cell first_cell = {}, last_cell = {};
    int32_t first_dir = -1, last_dir = -1;
    flow_cell *points = (flow_cell *)flow_alloc(e, (uint64_t)edge->path_len * sizeof(flow_cell));
    for (int32_t i = 0; i < edge->path_len; i++) points[i] = flow_path_point(e, *edge, edge->path[i]);
    edge->points = points;
    for (int32_t i = 1; i < edge->path_len; i++) {
        flow_cell a = points[i - 1], b = points[i];
        if (a.x == b.x && a.y == b.y) continue;
        int32_t dir = flow_direction(a, b);
        flow_cell step = {flow_sign(b.x - a.x), flow_sign(b.y - a.y)};
        int32_t steps = abs(b.x - a.x) > abs(b.y - a.y) ? abs(b.x - a.x) : abs(b.y - a.y);
        // From (5,3) to (5,7) there are 4 steps, and the inner cells run from (5,4) to (5,6). With
        // a single step there is no inner cell, so the leg's own ends are used instead.
        if (steps > 1) {
            // The cells between the ends run in a straight line, so the
            // first and last of them bound the rest.
            flow_cell c0 = {a.x + step.x, a.y + step.y};
            flow_cell c1 = {a.x + step.x * (steps - 1), a.y + step.y * (steps - 1)};
            // flow_canvas_put does not check bounds, so a line has to be tested here. A shared
            // line was already tested for the edge before.
            if (!shared && (c0.x < 0 || c0.y < 0 || c0.x > w || c0.y > h || c1.x < 0 || c1.y < 0 || c1.x > w ||
                            c1.y > h))
                flowchart_fail(e, "the flowchart cannot be drawn: a line runs outside the drawing");
            if (!have_first) {
                first_cell = c0;
                have_first = true;
            }
            last_cell = c1;
        } else {
            if (!have_first) {
                first_cell = a;
                have_first = true;
            }
            last_cell = b;
        }
        if (first_dir < 0) first_dir = dir;
        last_dir = dir;
    }
    // All points fell on one cell. A direction is still needed, because it indexes the tables
    // below.
    if (!have_first) {
        first_cell = last_cell = points[0];
        first_dir = last_dir = DIR_DOWN;
    }

    // ASCII and thick lines meet the border without a tee.
    if (!e->ascii && edge->line_style != 2) {
        static const char *const source_tee[4] = {"┴", "┬", "┤", "├"};
        static const char *const target_tee[4] = {"┬", "┴", "├", "┤"};
        if (first_dir < 4) {
            flow_cell s = flow_dir_step(first_dir);
            // Steps back from the first cell onto the border. A line that leaves downwards with
            // its first cell at (5,4) puts "┬" at (5,3), where it later merges into the bottom
            // border.
            flow_shape_put(e, &edge->tees, first_cell.x - s.x, first_cell.y - s.y, source_tee[first_dir]);
        }
        // With a head, the line ends in front of the target and its border stays whole; without
        // one, the line runs into the border and needs a tee.
        if (edge->end_marker == 3 && last_dir < 4) {
            flow_cell s = flow_dir_step(last_dir);
            // Built as a shape of its own so that two tees on the same cell are joined by the
            // merge; putting it straight into tees would cover the first one.
            flow_shape tee = {edge->tees.width, edge->tees.height, nullptr, 0, 0};
            flow_shape_put(e, &tee, last_cell.x + s.x, last_cell.y + s.y, target_tee[last_dir]);
            flow_shape_merge(e, &edge->tees, &tee);
        }
    }

    if (edge->end_marker != 3) {
        // The target's head must be the first glyph in the list, as flow_check_edges looks for it
        // there.
        flow_shape_put(e, &edge->markers, last_cell.x, last_cell.y, flow_marker_char(e, edge->end_marker, last_dir));
        if (edge->bidirectional) {
            flow_shape start = {edge->markers.width, edge->markers.height, nullptr, 0, 0};
            // The start head points against the line's direction, back at the source.
            flow_shape_put(e, &start, first_cell.x, first_cell.y,
                           flow_marker_char(e, edge->end_marker, flow_opposite[first_dir]));
            flow_shape_merge(e, &edge->markers, &start);
        }
    }

    // Each point except the two ends gets a corner. Thick corners are not in the junction table,
    // so they replace what they are stamped on instead of merging with it.
    for (int32_t i = 1; i + 1 < edge->path_len; i++) {
        int32_t in = flow_direction(points[i - 1], points[i]);
        int32_t out = flow_direction(points[i], points[i + 1]);
        flow_shape_put(e, &edge->corners, points[i].x, points[i].y, flow_corner_char(e, in, out, edge->line_style == 2));
    }
}

// The cells strictly between two drawn points of an edge.
struct flow_run_cells {
    // Cell k of the run is from + step * k, for k from 1 to count; the start point itself is not
    // part of it.
    flow_cell from, step;
    int32_t count;  // cells, from the one after the start
    const char *glyph;
    bool dotted;  // every other cell blank (dotted ASCII across)
};

// Describes one leg without storing its cells. From (2,5) to (7,5) there are 5 steps and so 4
// cells, columns 3 to 6. Equal or adjacent points give an empty run, since corners, tees and heads
// are drawn separately.
static flow_run_cells flow_segment_run(flowchart_engine *e, const flow_edge *edge, flow_cell a, flow_cell b) {
    flow_run_cells r = {a, {flow_sign(b.x - a.x), flow_sign(b.y - a.y)}, 0, nullptr, false};
    if (a.x == b.x && a.y == b.y) return r;
    int32_t dir = flow_direction(a, b);
    int32_t steps = abs(b.x - a.x) > abs(b.y - a.y) ? abs(b.x - a.x) : abs(b.y - a.y);
    r.count = steps > 1 ? steps - 1 : 0;
    r.glyph = flow_line_char(e, dir, edge->line_style);
    r.dotted = e->ascii && edge->line_style == 1 && (dir == DIR_LEFT || dir == DIR_RIGHT);
    return r;
}

// Compares the rectangles around two runs that each have at least one cell. For diagonal runs it
// can say yes when no cell is shared, which costs just the slower way of drawing.
static bool flow_runs_may_meet(const flow_run_cells &p, const flow_run_cells &q) {
    flow_cell p1 = {p.from.x + p.step.x * p.count, p.from.y + p.step.y * p.count};
    flow_cell q1 = {q.from.x + q.step.x * q.count, q.from.y + q.step.y * q.count};
    flow_cell p0 = {p.from.x + p.step.x, p.from.y + p.step.y}, q0 = {q.from.x + q.step.x, q.from.y + q.step.y};
    auto lo = [](int32_t a, int32_t b) { return a < b ? a : b; };
    auto hi = [](int32_t a, int32_t b) { return a < b ? b : a; };
    return lo(p0.x, p1.x) <= hi(q0.x, q1.x) && lo(q0.x, q1.x) <= hi(p0.x, p1.x) && lo(p0.y, p1.y) <= hi(q0.y, q1.y) &&
           lo(q0.y, q1.y) <= hi(p0.y, p1.y);
}

// An edge's lines onto the canvas, each cell merged with what lies under
// it. Where the edge may cross its own cells the last glyph it puts there
// is the one merged, so such an edge (or one of many corners, not worth
// comparing pairwise) goes through a shape and its stamp.
static void flow_stamp_lines(flowchart_engine *e, const flow_edge *edge) {
    const flow_cell *points = edge->points;
    int32_t n = edge->path_len;
    // Chooses between two ways of drawing. Writing straight to the canvas would merge an edge with
    // itself: "─" and then "│" on one cell would become "┼". If two of its runs may meet, a shape
    // is used, in which the later glyph covers the earlier.
    bool meets = n > 64;
    for (int32_t i = 1; i < n && !meets; i++) {
        flow_run_cells p = flow_segment_run(e, edge, points[i - 1], points[i]);
        if (!p.count) continue;
        for (int32_t j = 1; j < i && !meets; j++) {
            flow_run_cells q = flow_segment_run(e, edge, points[j - 1], points[j]);
            meets = q.count && flow_runs_may_meet(p, q);
        }
    }
    if (meets) {
        flow_shape lines = {e->canvas_width - 1, e->canvas_height - 1, nullptr, 0, 0};
        int64_t cells = 0;
        // Counts the cells first, so the list is sized once before the puts.
        for (int32_t i = 1; i < n; i++) cells += flow_segment_run(e, edge, points[i - 1], points[i]).count;
        flow_shape_reserve(e, &lines, cells);
        for (int32_t i = 1; i < n; i++) {
            flow_run_cells r = flow_segment_run(e, edge, points[i - 1], points[i]);
            for (int32_t k = 1; k <= r.count; k++)
                flow_shape_put(e, &lines, r.from.x + r.step.x * k, r.from.y + r.step.y * k,
                               r.dotted && k % 2 == 0 ? " " : r.glyph);
        }
        flow_canvas_stamp(e, &lines, 0, 0);
        return;
    }
    for (int32_t i = 1; i < n; i++) {
        flow_run_cells r = flow_segment_run(e, edge, points[i - 1], points[i]);
        for (int32_t k = 1; k <= r.count; k++) {
            // The second, fourth and further even cells stay untouched, so whatever lies under the
            // gaps remains visible.
            if (r.dotted && k % 2 == 0) continue;
            flow_canvas_put(e, r.from.x + r.step.x * k, r.from.y + r.step.y * k, r.glyph);
        }
    }
}

// On the retry the canvas also takes in every edge's line and label, so
// nothing a route or a label needs lies outside it.
static void flow_canvas_cover_edges(flowchart_engine *e) {
    // Computes the points anew from the path, because edge->points is not set until
    // flow_edge_shapes runs, and that needs the canvas at its final size.
    int64_t right = 0, bottom = 0;
    for (int32_t i = 0; i < e->edge_count; i++) {
        const flow_edge &edge = e->edges[i];
        for (int32_t k = 0; k < edge.path_len; k++) {
            flow_cell p = flow_path_point(e, edge, edge.path[k]);
            if (p.x > right) right = p.x;
            if (p.y > bottom) bottom = p.y;
        }
        if (!edge.label.n) continue;
        flow_span span = flow_edge_label_span(e, &edge);
        if ((int64_t)span.first + edge.text.width > right) right = (int64_t)span.first + edge.text.width;
        if ((int64_t)span.row + edge.text.count - 1 > bottom) bottom = (int64_t)span.row + edge.text.count - 1;
    }
    flow_canvas_grow(e, right, bottom);
}

// Whether any cell of a title shape at (ox, oy) falls on a box, an edge
// label, an arrow head or an earlier title.
static bool flow_title_blocked(flowchart_engine *e, const flow_shape *title, int32_t ox, int32_t oy, int32_t upto) {
    // Tests each glyph of the title, spaces included, against everything it must not cover. Frames
    // and plain edge lines are not tested, so a title may cross those.
    for (int32_t g = 0; g < title->count; g++) {
        int32_t x = ox + title->glyphs[g].x, y = oy + title->glyphs[g].y;
        for (int32_t b = 0; b < e->block_count; b++) {
            const flow_block &block = e->blocks[b];
            // Both ends are included, so touching a border counts as blocked.
            if (x >= block.point.x && x <= block.point.x + block.box.width && y >= block.point.y &&
                y <= block.point.y + block.box.height)
                return true;
        }
        for (int32_t i = 0; i < e->edge_count; i++) {
            const flow_edge &edge = e->edges[i];
            flow_cell head;
            // The marker shapes are not built yet at this stage, so the place of each head is
            // worked out from the edge.
            if (flow_edge_end_marker(e, &edge, false, &head) && head.x == x && head.y == y) return true;
            if (flow_edge_end_marker(e, &edge, true, &head) && head.x == x && head.y == y) return true;
            if (!edge.label.n) continue;
            flow_span span = flow_edge_label_span(e, &edge);
            if (y >= span.row && y < span.row + edge.text.count && x >= span.first && x <= span.last) return true;
        }
        // Looking just at earlier titles makes the later of two colliding ones count as blocked,
        // and that is the one that gets moved.
        for (int32_t s = 0; s < upto; s++) {
            const flow_subgraph &other = e->subgraphs[s];
            if (!other.member_count || other.x1 - other.x0 <= 0 || other.y1 - other.y0 <= 0) continue;
            flow_shape shape = {};
            flow_subgraph_title(e, &other, &shape);
            for (int32_t k = 0; k < shape.count; k++)
                if (other.x0 + shape.glyphs[k].x == x && other.y0 + shape.glyphs[k].y == y) return true;
        }
    }
    return false;
}

// The gap row above a subgraph whose title lands on something, -1 when
// every title is clear. Widening it moves the subgraph, title and all, away
// from what lies above.
static int32_t flow_title_gap_row(flowchart_engine *e, bool *blocked = nullptr) {
    // Looks for the first title that is blocked and has a row above its members to widen: if the
    // topmost member is at grid row 4, the answer is 3.
    for (int32_t s = 0; s < e->subgraph_count; s++) {
        const flow_subgraph &sg = e->subgraphs[s];
        if (!sg.member_count || sg.x1 - sg.x0 <= 0 || sg.y1 - sg.y0 <= 0) continue;
        flow_shape title = {};
        flow_subgraph_title(e, &sg, &title);
        if (!flow_title_blocked(e, &title, sg.x0, sg.y0, s)) continue;
        // Set even when no row can be widened, so that flow_draw can tell a clear drawing from one
        // that cannot be improved.
        if (blocked) *blocked = true;
        int32_t top = INT32_MAX;
        for (int32_t m = 0; m < sg.member_count; m++)
            if (e->blocks[sg.members[m]].spot.y < top) top = e->blocks[sg.members[m]].spot.y;
        // With a member in grid row 0 there is no row above, and the search goes on with the next
        // subgraph.
        if (top > 0) return top - 1;
    }
    return -1;
}

// Boxes, frames and the drawing origin for the tracks as they stand; what
// must grow first when frames would meet.
static flow_growth flow_place_figure(flowchart_engine *e, int32_t origin_x, int32_t origin_y) {
    // Each round starts again from the origin given by the caller, so shifts from earlier rounds
    // do not add up.
    e->origin_x = origin_x;
    e->origin_y = origin_y;
    // A label that would start left of the drawing or above it moves the
    // whole drawing over instead of losing its first characters.
    for (int32_t i = 0; i < e->edge_count; i++) {
        if (!e->edges[i].label.n || e->edges[i].path_len < 2) continue;
        flow_span span = flow_edge_label_span(e, &e->edges[i]);
        // A label that would start at column -3 moves the origin 3 to the right.
        if (span.first < 0) e->origin_x -= span.first;
        if (span.row < 0) e->origin_y -= span.row;
    }
    // Boxes from an earlier round would keep their old glyphs, and flow_shape_box can widen a
    // shape but not shrink it.
    for (int32_t b = 0; b < e->block_count; b++) e->blocks[b].box = {};
    flow_draw_boxes(e);
    flow_growth growth = {nullptr, 0, 0};
    // The frames come after the boxes because they are measured around the boxes' positions and
    // sizes.
    if (e->subgraph_count) flow_frames(e, &growth);
    return growth;
}

// Settles positions first, then sizes the canvas, then stamps. The first half may place everything
// several times and works on tracks and shapes alone. Once the canvas is sized, the parts are
// stamped in a fixed order, in which later ones merge with or cover earlier ones.
void flow_draw(flowchart_engine *e) {
   
    // Gives even an empty chart a canvas of one cell.
    flow_canvas_grow(e, 0, 0);
    int32_t origin_x = e->origin_x, origin_y = e->origin_y;
    flow_growth growth = flow_place_figure(e, origin_x, origin_y);
    // Frames that would meet move apart, and titles, stamped last, push
    // their subgraph down until they cover nothing. The canvas limit bounds
    // the size; the round count stops a title that growth cannot clear
    // (frames whose members interleave), which is then marked crowded.
    for (int64_t rounds = 32 + 4 * (int64_t)e->subgraph_count; rounds > 0 && e->subgraph_count; rounds--) {
        // Frames are dealt with before titles: a title's place depends on its frame, so titles are
        // tested once no frame needs more room.
        if (!growth.track) {
            int32_t row = flow_title_gap_row(e);
            if (row < 0) break;
            growth = {&e->rows, row, 2};
        }
        int32_t index = growth.index;
        if (index < 0) break;
        // Each round has to widen something, or the same request would come back unchanged.
        if (growth.by < 1) growth.by = 1;
        flow_set_track_size(e, growth.track, index, flow_track_size(growth.track, index) + growth.by);
        // Stops a drawing that has grown too large before the boxes are built again. The canvas
        // itself has not been enlarged yet.
        if (flow_track_sum(e, &e->rows) * flow_track_sum(e, &e->columns) > FLOW_CANVAS_LIMIT)
            flowchart_fail(e, FLOW_TOO_LARGE);
        // Labels depend on the track sizes, so they are settled again before the figure is placed.
        flow_labels_settle(e);
        growth = flow_place_figure(e, origin_x, origin_y);
    }
    // Whatever could not be pulled apart by growing is separated as before.
    if (growth.track) {
        // The rounds ended with a request still open. flow_frames skipped the separation for that
        // reason, so it is done here.
        growth.track = nullptr;
        flow_frames_separate(e);
    }
   
    bool blocked = false;
    // Asks once more after all moves, this time just to learn whether a title is still blocked.
    if (e->subgraph_count) flow_title_gap_row(e, &blocked);
    if (blocked) e->frames_crowded = 1;
    int64_t columns = flow_track_sum(e, &e->columns), rows = flow_track_sum(e, &e->rows);
    // The sums are counts of columns and rows, while flow_canvas_grow takes the last index of
    // each.
    flow_canvas_grow(e, columns - 1, rows - 1);
    if (e->retry) {
        flow_canvas_grow(e, columns - 1 + e->origin_x, rows - 1 + e->origin_y);
        flow_canvas_cover_edges(e);
    }

   
    // Frames, outer first.
    int32_t *order = (int32_t *)flow_alloc(e, (uint64_t)e->subgraph_count * 4 + 4);
    // The extra 4 bytes keep the request above zero when there are no subgraphs.
    int32_t *depth = (int32_t *)flow_alloc(e, (uint64_t)e->subgraph_count * 4 + 4);
    for (int32_t s = 0; s < e->subgraph_count; s++) {
        order[s] = s;
        depth[s] = flow_depth(e, s);
    }
    // Sorts by depth in place. A nested frame is drawn after the one around it, so in ASCII, where
    // the new glyph wins, the inner frame shows where they touch.
    for (int32_t i = 0; i < e->subgraph_count; i++) {
        for (int32_t j = i + 1; j < e->subgraph_count; j++) {
            if (depth[order[i]] > depth[order[j]]) {
                int32_t t = order[i];
                order[i] = order[j];
                order[j] = t;
            }
        }
    }
    for (int32_t i = 0; i < e->subgraph_count; i++) {
        const flow_subgraph &sg = e->subgraphs[order[i]];
        if (!sg.member_count) continue;
        flow_shape frame = {};
        // A frame without width or height leaves an empty shape, and stamping that draws nothing.
        if (sg.x1 - sg.x0 > 0 && sg.y1 - sg.y0 > 0) flow_shape_box(e, &frame, sg.x1 - sg.x0, sg.y1 - sg.y0);
        flow_canvas_stamp(e, &frame, sg.x0, sg.y0);
    }

    // Boxes follow the frames and come before the edges, so tees find a border to merge with: "┬"
    // on "─" gives "┬".
    for (int32_t b = 0; b < e->block_count; b++)
        flow_canvas_stamp(e, &e->blocks[b].box, e->blocks[b].point.x, e->blocks[b].point.y);

   
    // Must come after the canvas calls above, since each edge takes its bounds from the canvas.
    // Handing over the previous edge lets neighbours with the same path share their lines.
    for (int32_t i = 0; i < e->edge_count; i++) flow_edge_shapes(e, &e->edges[i], i ? &e->edges[i - 1] : nullptr);
   
    // Each kind of part is stamped for all edges before the next kind begins. A corner or head of
    // one edge is therefore not covered by the line of another, and labels come after them all.
    for (int32_t i = 0; i < e->edge_count; i++)
        if (!e->edges[i].lines_shared) flow_stamp_lines(e, &e->edges[i]);
    for (int32_t i = 0; i < e->edge_count; i++) flow_canvas_stamp(e, &e->edges[i].corners, 0, 0);
    for (int32_t i = 0; i < e->edge_count; i++) flow_canvas_stamp(e, &e->edges[i].markers, 0, 0);
    for (int32_t i = 0; i < e->edge_count; i++) flow_canvas_stamp(e, &e->edges[i].tees, 0, 0);
    for (int32_t i = 0; i < e->edge_count; i++) flow_canvas_stamp(e, &e->edges[i].label_shape, 0, 0);

    // Titles go last, so their text replaces the lines that cross them.
    for (int32_t s = 0; s < e->subgraph_count; s++) {
        const flow_subgraph &sg = e->subgraphs[s];
        if (!sg.member_count || sg.x1 - sg.x0 <= 0 || sg.y1 - sg.y0 <= 0) continue;
        flow_shape title = {};
        flow_subgraph_title(e, &sg, &title);
        flow_canvas_stamp(e, &title, sg.x0, sg.y0);
    }
}

// Coordinates are relative to the frame's top left corner, so the caller passes the frame's
// position when stamping or testing. The result depends just on the frame and its label, which is
// why it can be rebuilt at any time.
void flow_subgraph_title(flowchart_engine *e, const flow_subgraph *sg, flow_shape *title) {
    int32_t w = sg->x1 - sg->x0, h = sg->y1 - sg->y0;
    *title = {w, h, nullptr, 0, 0};
    for (int32_t i = 0; i < sg->title_label.count; i++) {
        flow_slice line = sg->title_label.lines[i];
        int32_t lw = text_display_width(line.p, line.n);
        int32_t column = w / 2 - lw / 2;
        // A title too wide for its frame starts at column 1 and leaves the left border free. Lines
        // stand on rows 1, 3, 5 and so on, within the two rows per line that flow_frames reserves.
        flow_shape_text(e, title, column < 1 ? 1 : column, 2 * i + 1, line);
    }
}

// Writes each label line with its row in the output text, counted from 0. It reads the positions
// set during drawing, so it has to follow flow_draw.
void flow_dump_label_rows(flowchart_engine *e, strbuf *out) {
    // The title line and the blank line that flow_write_output puts before the canvas.
    int32_t top = e->title.n ? 2 : 0;
    for (int32_t b = 0; b < e->block_count; b++) {
        const flow_block *block = &e->blocks[b];
        for (int32_t i = 0; i < block->label.count; i++) {
            flow_slice line = block->label.lines[i];
            // With a title, a box at row 3 and one line in a height of 4, the row is 2 + 3 + 2 =
            // 7.
            int32_t row = top + block->point.y + flow_box_label_at(block, block->box.width, block->box.height, i).y;
            strbuf_appendf(out, "%d\t%.*s\n", row, (int)line.n, line.p);
        }
    }
    for (int32_t i = 0; i < e->edge_count; i++) {
        const flow_edge *edge = &e->edges[i];
        if (!edge->label.n) continue;
        // Lines of an edge label stand on consecutive rows, unlike those in a box, so row + i is
        // enough below.
        int32_t row = top + flow_edge_label_span(e, edge).row;
        for (int32_t i = 0; i < edge->text.count; i++)
            strbuf_appendf(out, "%d\t%.*s\n", row + i, (int)edge->text.lines[i].n, edge->text.lines[i].p);
    }
}
