// The soundness check of a finished drawing, for tests and the fuzz target:
// boxes whole and apart, every text whole and covering nothing it must not,
// every edge a line from border to border ending in its head, everything
// on the canvas. Works from the engine's records and the stamped canvas.
#include <cstdlib>
#include <vector>

#include "graph/flowchart/flow_internal.h"

namespace {

// What a canvas cell has been claimed for so far. The checks run one after another, and each
// compares its own cells with the claims left by those before it.
enum { OWN_NONE, OWN_BORDER, OWN_INSIDE, OWN_TEXT, OWN_HEAD };

struct flow_check {
    flowchart_engine *e;
    strbuf *problems;
    // One entry per canvas cell, row by row, in step with owner and with the engine's cells. What
    // an owner number refers to depends on the kind at the same position.
    std::vector<uint8_t> kind;
    std::vector<int32_t> owner;  // box index, or a text's or head's number
    // Counts suppressed problems too, so it can exceed the number of lines written.
    int32_t reported;
};

}  // namespace

static void flow_problem(flow_check *c, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static void flow_problem(flow_check *c, const char *fmt, ...) {
    // One broken part tends to break many cells; the first few tell the story.
    if (c->reported++ >= 20) return;
    va_list ap;
    va_start(ap, fmt);
    char *text = xvasprintf(fmt, ap);
    va_end(ap);
    strbuf_append_str(c->problems, text);
    strbuf_append_char(c->problems, '\n');
    free(text);
}

// Takes 64-bit coordinates so that callers can add a size to a position before testing it.
static bool flow_on_canvas(const flow_check *c, int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < c->e->canvas_width && y < c->e->canvas_height;
}

// Lines, corners, tees and the cross all count, since edges and frames merge into a box's border.
// The half lines, from index 11 on, do not.
static bool flow_is_border_glyph(const flow_check *c, const char *g) {
    if (c->e->ascii) return strcmp(g, "-") == 0 || strcmp(g, "|") == 0 || strcmp(g, "+") == 0;
    int i = box_junction_index(g);
    return i >= 0 && i <= 10;
}

// The visible glyph a shape leaves at each of its cells (a later entry
// covers an earlier one), in the order the cells were first written.
static void flow_shape_cells(const flow_shape *s, std::vector<flow_glyph> *cells) {
    cells->clear();
    for (int32_t i = 0; i < s->count; i++) {
        const flow_glyph &g = s->glyphs[i];
        bool seen = false;
        for (flow_glyph &have : *cells) {
            if (have.x == g.x && have.y == g.y) {
                have.glyph = g.glyph;
                seen = true;
                break;
            }
        }
        if (!seen) cells->push_back(g);
    }
}

// Claims each box's cells for the later checks and reports overlaps and damaged borders on the
// way. Width and height are offsets to the far border, so a box 4 wide covers 5 columns.
static void flow_check_boxes(flow_check *c) {
    flowchart_engine *e = c->e;
    for (int32_t b = 0; b < e->block_count; b++) {
        const flow_block &block = e->blocks[b];
        int32_t x0 = block.point.x, y0 = block.point.y, w = block.box.width, h = block.box.height;
        // Below 2 in either direction, no cell is left between the borders for text.
        if (w < 2 || h < 2) flow_problem(c, "box %d is %d by %d", b, w, h);
        if (!flow_on_canvas(c, x0, y0) || !flow_on_canvas(c, (int64_t)x0 + w, (int64_t)y0 + h)) {
            flow_problem(c, "box %d lies outside the drawing", b);
            // Leaves before the loops below, which index the canvas without testing each cell.
            // Such a box claims nothing.
            continue;
        }
        // Limits overlaps to one report per box, while border damage is reported cell by cell.
        bool overlapped = false;
        for (int32_t y = y0; y <= y0 + h; y++) {
            for (int32_t x = x0; x <= x0 + w; x++) {
                int64_t at = (int64_t)y * e->canvas_width + x;
                if (c->kind[at] != OWN_NONE && !overlapped) {
                    flow_problem(c, "box %d overlaps box %d at %d,%d", b, c->owner[at], x, y);
                    overlapped = true;
                }
                bool border = y == y0 || y == y0 + h || x == x0 || x == x0 + w;
                c->kind[at] = border ? OWN_BORDER : OWN_INSIDE;
                c->owner[at] = b;
                if (border && !flow_is_border_glyph(c, e->cells[at]))
                    flow_problem(c, "box %d border at %d,%d shows \"%s\"", b, x, y, e->cells[at]);
            }
        }
    }
}

// A text stamped at (ox, oy): whole, shown as written, and over nothing
// but its own box's inside, lines and frames.
static void flow_check_text(flow_check *c, const char *what, int32_t number, int32_t own_box, const flow_shape *s,
                            int32_t ox, int32_t oy, int64_t width) {
    flowchart_engine *e = c->e;
    std::vector<flow_glyph> cells;
    flow_shape_cells(s, &cells);
    // The drawing's own cluster cut may give a text more cells than its
    // display width (regional indicators one by one), never fewer.
    if ((int64_t)cells.size() < width)
        flow_problem(c, "%s %d shows %d of its %lld columns", what, number, (int)cells.size(), (long long)width);
    // First tests what the text lies on, then what the canvas shows, then claims the cell. The
    // glyph comparison catches anything stamped over the text later, because it reads the finished
    // canvas.
    for (const flow_glyph &g : cells) {
        int64_t x = (int64_t)ox + g.x, y = (int64_t)oy + g.y;
        if (!flow_on_canvas(c, x, y)) {
            flow_problem(c, "%s %d lies outside the drawing at %lld,%lld", what, number, (long long)x, (long long)y);
            continue;
        }
        int64_t at = y * e->canvas_width + x;
        bool blank = strcmp(g.glyph, " ") == 0;
        uint8_t k = c->kind[at];
        // Edge labels and subgraph titles pass -1 as own_box, which matches no box, so the inside
        // of any box is out of bounds for them.
        if (k == OWN_BORDER || (k == OWN_INSIDE && c->owner[at] != own_box))
            flow_problem(c, "%s %d covers box %d at %lld,%lld", what, number, c->owner[at], (long long)x, (long long)y);
        else if (k == OWN_HEAD)
            flow_problem(c, "%s %d covers the arrow head of edge %d", what, number, c->owner[at]);
        else if (k == OWN_TEXT && !blank)
            flow_problem(c, "%s %d covers another text at %lld,%lld", what, number, (long long)x, (long long)y);
        // Stamping skips blanks, so the canvas may rightly show a line or a frame here. The cell
        // also stays unclaimed.
        if (blank) continue;
        if (strcmp(e->cells[at], g.glyph) != 0)
            flow_problem(c, "%s %d is covered at %lld,%lld by \"%s\"", what, number, (long long)x, (long long)y,
                         e->cells[at]);
        // A cell that belongs to a border, a head or another text keeps its first owner, so later
        // reports still name that one.
        if (k == OWN_NONE || k == OWN_INSIDE) {
            c->kind[at] = OWN_TEXT;
            c->owner[at] = number;
        }
    }
}

// Adds up all lines, because flow_shape_cells gives the cells of the whole label: lines of 2 and 1
// columns need at least 3 cells, spaces within the text included.
static int64_t flow_label_columns(const flow_label &label) {
    int64_t sum = 0;
    for (int32_t i = 0; i < label.count; i++) sum += text_display_width(label.lines[i].p, label.lines[i].n);
    return sum;
}

static void flow_check_node_texts(flow_check *c) {
    flowchart_engine *e = c->e;
    for (int32_t b = 0; b < e->block_count; b++) {
        const flow_block &block = e->blocks[b];
        // The box shape holds its border first, then its text.
        flow_shape border = {block.box.width, block.box.height, nullptr, 0, 0};
        // Built just to learn how many glyphs the border takes, so they can be skipped in the real
        // box. This depends on flow_draw_boxes drawing the border with the same function and size
        // before it adds any text.
        flow_shape_box(e, &border, block.box.width, block.box.height);
        flow_shape text = block.box;
        text.glyphs += border.count;
        text.count -= border.count;
        flow_check_text(c, "node text", b, b, &text, block.point.x, block.point.y, flow_label_columns(block.label));
    }
}

// Where an edge's path cells are drawn.
static flow_cell flow_check_point(flowchart_engine *e, const flow_edge &edge, flow_cell cell) {
    // Repeats the rule of flow_path_point in flow_draw.cpp. The two must change together, or
    // fan-out edges will be checked along a row where they are not drawn.
    flow_cell p = flow_cell_to_point(e, cell);
    if (edge.fan_out) {
        const flow_block &source = e->blocks[edge.from];
        if (cell.y == source.spot.y + 3) p.y = flow_cell_to_point(e, {source.spot.x + 1, source.spot.y + 2}).y + 2;
    }
    return p;
}

// True for a point on a border but not at a corner. For a box at 0,0 with width 4 and height 2,
// (2,0) and (0,1) count and (0,0) does not.
static bool flow_on_side(const flow_block &b, flow_cell p) {
    int32_t x0 = b.point.x, y0 = b.point.y, x1 = x0 + b.box.width, y1 = y0 + b.box.height;
    if ((p.y == y0 || p.y == y1) && p.x > x0 && p.x < x1) return true;
    return (p.x == x0 || p.x == x1) && p.y > y0 && p.y < y1;
}

// Follows the path rather than the canvas: both ends must lie on their boxes, each leg must be
// straight, and no cell on the way may touch a box. It needs the claims from flow_check_boxes and
// makes none itself.
static void flow_check_edges(flow_check *c) {
    flowchart_engine *e = c->e;
    for (int32_t i = 0; i < e->edge_count; i++) {
        const flow_edge &edge = e->edges[i];
        if (edge.path_len < 2) {
            flow_problem(c, "edge %d has no line", i);
            continue;
        }
        std::vector<flow_cell> points;
        for (int32_t k = 0; k < edge.path_len; k++) points.push_back(flow_check_point(e, edge, edge.path[k]));
        if (!flow_on_side(e->blocks[edge.from], points.front()))
            flow_problem(c, "edge %d does not start on the border of box %d", i, edge.from);
        if (!flow_on_side(e->blocks[edge.to], points.back()))
            flow_problem(c, "edge %d does not end on the border of box %d", i, edge.to);
        for (size_t k = 1; k < points.size(); k++) {
            flow_cell a = points[k - 1], b = points[k];
            if (a.x != b.x && a.y != b.y) {
                flow_problem(c, "edge %d runs askew from %d,%d to %d,%d", i, a.x, a.y, b.x, b.y);
                continue;
            }
            int32_t dx = (b.x > a.x) - (b.x < a.x), dy = (b.y > a.y) - (b.y < a.y);
            // With n steps, an inner leg tests steps 0 to n, both bends included. The first leg
            // starts at 1 and the last stops at n - 1, since the outermost points belong on a
            // border.
            int32_t n = abs(b.x - a.x) + abs(b.y - a.y);
            // The cells between the ends, and the bends, stay off every box.
            for (int32_t s = k == 1 ? 1 : 0; s < n + (k + 1 == points.size() ? 0 : 1); s++) {
                int64_t x = a.x + (int64_t)dx * s, y = a.y + (int64_t)dy * s;
                if (!flow_on_canvas(c, x, y)) {
                    flow_problem(c, "edge %d runs outside the drawing at %lld,%lld", i, (long long)x, (long long)y);
                    break;
                }
                uint8_t kind = c->kind[y * e->canvas_width + x];
                if (kind == OWN_BORDER || kind == OWN_INSIDE) {
                    flow_problem(c, "edge %d runs through box %d at %lld,%lld", i,
                                 c->owner[y * e->canvas_width + x], (long long)x, (long long)y);
                    // One report per leg is enough; the next leg is still tested.
                    break;
                }
            }
        }
        // Marker 3 stands for an edge drawn without a head.
        if (edge.end_marker == 3) continue;
        // The head sits on the line's last character, next to the target.
        flow_cell end = points.back(), before = points[points.size() - 2];
        // One cell back from the end towards the previous point: a line from (6,4) to (10,4) has
        // its head at (9,4).
        flow_cell head = {end.x + ((before.x > end.x) - (before.x < end.x)),
                          end.y + ((before.y > end.y) - (before.y < end.y))};
        // The first glyph is the head at the target, because flow_edge_shapes puts it before the
        // one at the start of a bidirectional edge.
        if (edge.markers.count == 0 || edge.markers.glyphs[0].x != head.x || edge.markers.glyphs[0].y != head.y)
            flow_problem(c, "edge %d has no arrow head next to box %d", i, edge.to);
    }
}

// Heads of edges that meet at one cell share it: the one drawn last shows.
static void flow_check_heads(flow_check *c) {
    // Works in two passes, since heads may share a cell: all heads are collected and claimed
    // first, then each cell must show one of the heads that meet there. After the first pass the
    // owner is the last edge with a head at that cell.
    flowchart_engine *e = c->e;
    std::vector<flow_glyph> cells;
    std::vector<flow_glyph> heads;
    for (int32_t i = 0; i < e->edge_count; i++) {
        flow_shape_cells(&e->edges[i].markers, &cells);
        for (const flow_glyph &g : cells) {
            if (!flow_on_canvas(c, g.x, g.y)) {
                flow_problem(c, "the arrow head of edge %d lies outside the drawing", i);
                continue;
            }
            int64_t at = (int64_t)g.y * e->canvas_width + g.x;
            if (c->kind[at] == OWN_BORDER || c->kind[at] == OWN_INSIDE)
                flow_problem(c, "the arrow head of edge %d lies on box %d", i, c->owner[at]);
            heads.push_back({g.x, g.y, g.glyph});
            c->kind[at] = OWN_HEAD;
            c->owner[at] = i;
        }
    }
    for (const flow_glyph &g : heads) {
        int64_t at = (int64_t)g.y * e->canvas_width + g.x;
        bool shown = false;
        for (const flow_glyph &h : heads)
            shown = shown || (h.x == g.x && h.y == g.y && strcmp(e->cells[at], h.glyph) == 0);
        if (!shown) flow_problem(c, "the arrow head of edge %d is covered by \"%s\"", c->owner[at], e->cells[at]);
    }
}

// Appends one line per problem and nothing for a sound drawing. It reads the shapes and positions
// flow_draw leaves in the engine, so it has to run after it. Boxes go first because the other
// checks look up their claims, and heads go before texts so that a text lying on a head is
// noticed.
void flow_check_drawing(flowchart_engine *e, strbuf *problems) {
    flow_check c = {e, problems, {}, {}, 0};
    size_t cells = (size_t)e->canvas_width * (size_t)e->canvas_height;
    c.kind.assign(cells, OWN_NONE);
    c.owner.assign(cells, -1);
    flow_check_boxes(&c);
    flow_check_edges(&c);
    flow_check_heads(&c);
    flow_check_node_texts(&c);
    for (int32_t i = 0; i < e->edge_count; i++) {
        const flow_edge &edge = e->edges[i];
        // Label shapes are already in canvas coordinates, hence the zero offset.
        if (edge.label.n)
            flow_check_text(&c, "edge label", i, -1, &edge.label_shape, 0, 0, flow_label_columns(edge.text));
    }
    for (int32_t s = 0; s < e->subgraph_count; s++) {
        const flow_subgraph &sg = e->subgraphs[s];
        // The same condition under which flow_draw leaves a title out.
        if (!sg.member_count || sg.x1 - sg.x0 <= 0 || sg.y1 - sg.y0 <= 0) continue;
        flow_shape title = {};
        // Titles are not kept after drawing, so the shape is built again from the same frame.
        flow_subgraph_title(e, &sg, &title);
        flow_check_text(&c, "subgraph title", s, -1, &title, sg.x0, sg.y0, flow_label_columns(sg.title_label));
    }
}
