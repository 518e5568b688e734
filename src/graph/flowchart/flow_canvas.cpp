// Shapes (sparse glyph lists with bounds), the character canvas they are
// stamped onto with box-drawing junctions merged, and the output text.
#include <cstdlib>

#include "graph/flowchart/flow_internal.h"
#include "graph/flowchart/flow_width.h"

// The order matters: box_junction_index returns a position in this table and junction_merge_table
// is indexed by it. Entries 0 to 9 can be merged through that table, 10 is the full cross, and 11
// to 14 are half lines that have no row there.
static const char *const box_char_table[15] = {"─", "│", "┌", "┐", "└", "┘", "├", "┤",
                                               "┬", "┴", "┼", "╴", "╵", "╶", "╷"};

// junction_merge_table[old][new] for the indices 0 to 9.
static const uint8_t junction_merge_table[10][10] = {
    {0, 10, 8, 8, 9, 9, 10, 10, 8, 9},    {10, 1, 6, 7, 6, 7, 6, 7, 10, 10}, {8, 6, 2, 8, 6, 10, 6, 10, 8, 10},
    {8, 7, 8, 3, 10, 7, 10, 7, 8, 10},    {9, 6, 6, 10, 4, 9, 6, 10, 10, 9}, {9, 7, 10, 7, 9, 5, 10, 7, 10, 9},
    {10, 6, 6, 10, 6, 10, 6, 10, 10, 10}, {10, 7, 10, 7, 10, 7, 10, 7, 10, 10},
    {8, 10, 8, 8, 10, 10, 10, 10, 8, 10}, {9, 10, 10, 10, 9, 9, 10, 10, 10, 9},
};

// Maps a glyph to its place in box_char_table, or -1 for text, arrow heads, blanks and the empty
// string. Heavy and dotted lines pass the byte test but are not in the table, so they also give -1
// and do not take part in merging.
int box_junction_index(const char *glyph) {
    // Every one is three bytes, E2 94 xx or E2 95 xx.
    const unsigned char *g = (const unsigned char *)glyph;
    // The tests run left to right and stop at the first mismatch, so a shorter string is not read
    // past its terminator.
    if (g[0] != 0xE2 || (g[1] != 0x94 && g[1] != 0x95) || !g[2] || g[3]) return -1;
    for (int i = 0; i < 15; i++) {
        const unsigned char *b = (const unsigned char *)box_char_table[i];
        if (b[1] == g[1] && b[2] == g[2]) return i;
    }
    return -1;
}

// Decides what a cell shows when new_glyph lands on old_glyph. Two light box glyphs are joined
// through the table: "│" (1) on "─" (0) gives entry 10, "┼". If either one is not a box glyph, or
// in ASCII mode, the new glyph simply replaces the old.
static const char *flow_merge_glyph(flowchart_engine *e, const char *old_glyph, const char *new_glyph) {
    if (e->ascii) return new_glyph;
    int n = box_junction_index(new_glyph);
    if (n < 0) return new_glyph;
    int o = box_junction_index(old_glyph);
    if (o < 0) return new_glyph;
    // The merge table stops at index 9, so this test also guards the lookup below. A cross already
    // has all four arms and stays as it is.
    if (o >= 10 || n >= 10) return old_glyph;
    return box_char_table[junction_merge_table[o][n]];
}

// Appends without looking for an earlier glyph at the same cell; readers of a shape take the last
// entry for a cell as the visible one. The glyph pointer is stored as given, so the string has to
// live as long as the shape.
void flow_shape_put(flowchart_engine *e, flow_shape *s, int32_t x, int32_t y, const char *glyph) {
    // Width and height are the last valid column and row, not counts: a shape of width 4 has
    // columns 0 to 4.
    if (x < 0 || y < 0 || x > s->width || y > s->height)
        flowchart_fail(e, "the flowchart cannot be drawn: a line runs outside the drawing");
    flow_push(e, &s->glyphs, &s->count, &s->cap, flow_glyph{x, y, glyph});
}

// Makes room for n more glyphs in one step, keeping those already there. The list moves to a new
// arena block, so pointers into the old one no longer follow the shape.
void flow_shape_reserve(flowchart_engine *e, flow_shape *s, int64_t n) {
    int64_t need = (int64_t)s->count + n;
    if (need <= s->cap) return;
    if (need > INT32_MAX || (uint64_t)need * sizeof(flow_glyph) > FLOW_ARENA_LIMIT) flowchart_fail(e, FLOW_TOO_LARGE);
    flow_glyph *glyphs = (flow_glyph *)flow_alloc(e, (uint64_t)need * sizeof(flow_glyph));
    if (s->count) memcpy(glyphs, s->glyphs, (size_t)s->count * sizeof(flow_glyph));
    s->glyphs = glyphs;
    s->cap = (int32_t)need;
}

// Has to agree with what flow_shape_box puts down. For w = 4 and h = 2 it gives 6 + 2 + 4 = 12,
// the rim of a 5 by 3 rectangle.
int64_t flow_box_glyph_count(int32_t w, int32_t h) {
    return (w > 1 ? 2 * (int64_t)(w - 1) : 0) + (h > 1 ? 2 * (int64_t)(h - 1) : 0) + 4;
}

void flow_shape_box(flowchart_engine *e, flow_shape *s, int32_t w, int32_t h) {
    // The bounds grow first because flow_shape_put fails on any cell beyond them.
    if (s->width < w) s->width = w;
    if (s->height < h) s->height = h;
    flow_shape_reserve(e, s, flow_box_glyph_count(w, h));
    const char *horizontal = e->ascii ? "-" : "─";
    const char *vertical = e->ascii ? "|" : "│";
    if (w > 1) {
        for (int32_t x = 1; x <= w - 1; x++) {
            flow_shape_put(e, s, x, 0, horizontal);
            flow_shape_put(e, s, x, h, horizontal);
        }
    }
    if (h > 1) {
        for (int32_t y = 1; y <= h - 1; y++) {
            flow_shape_put(e, s, 0, y, vertical);
            flow_shape_put(e, s, w, y, vertical);
        }
    }
    flow_shape_put(e, s, 0, 0, e->ascii ? "+" : "┌");
    flow_shape_put(e, s, w, 0, e->ascii ? "+" : "┐");
    flow_shape_put(e, s, 0, h, e->ascii ? "+" : "└");
    flow_shape_put(e, s, w, h, e->ascii ? "+" : "┘");
}

// One string per printable ASCII character, so plain text takes no arena
// memory per character.
static const char flow_ascii_glyphs[95][2] = {
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/", "0", "1", "2", "3",
    "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?", "@", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[",
    "\\", "]", "^", "_", "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~"};

// Returns prefix and bytes joined as one string. A single printable ASCII character takes its
// string from the static table, so the result must not be modified. Nothing here writes the
// terminator: the extra byte relies on flow_alloc handing out zeroed memory.
const char *flow_glyph_dup(flowchart_engine *e, const char *prefix, const char *bytes, size_t n) {
    if (!prefix[0] && n == 1 && bytes[0] >= 0x20 && bytes[0] <= 0x7E) return flow_ascii_glyphs[bytes[0] - 0x20];
    size_t p = strlen(prefix);
    char *g = (char *)flow_alloc(e, p + n + 1);
    memcpy(g, prefix, p);
    memcpy(g + p, bytes, n);
    return g;
}

// Scans from the end so that the latest glyph at a cell wins. A cell that was not written counts
// as a blank.
static const char *flow_glyph_at(const flow_shape *s, int32_t x, int32_t y) {
    for (int32_t i = s->count; i-- > 0;)
        if (s->glyphs[i].x == x && s->glyphs[i].y == y) return s->glyphs[i].glyph;
    return " ";
}

// Answers for printable ASCII and Hangul syllables directly, before the general width lookup.
static int32_t flow_text_cp_width(uint32_t cp) {
    if (cp >= 0x20 && cp <= 0x7E) return 1;
    if (cp >= 0xAC00 && cp <= 0xD7A3) return 2;
    return flow_codepoint_width(cp);
}

// Puts one cluster of code points per step. A cluster two columns wide fills its first cell with
// the whole string and the next with "", so the cell count still matches the columns when a row is
// printed.
void flow_shape_text(flowchart_engine *e, flow_shape *s, int32_t x, int32_t y, flow_slice text) {
    int32_t start_x = x;
    int32_t last_column = INT32_MIN;
    size_t i = 0;
    while (i < text.n) {
        // One cluster: zero-width code points always join; a visible one
        // joins only right after a joiner.
        size_t start = i;
        bool visible = false, joined = false;
        while (i < text.n) {
            uint32_t cp;
            size_t len = flow_utf8_decode(text.p, text.n, i, &cp);
            int32_t w = flow_text_cp_width(cp);
            // A second visible code point ends the cluster unless a joiner came just before it.
            // Leading zero-width code points do not end it, since nothing visible has been seen
            // yet.
            if (w > 0 && visible && !joined && i > start) break;
            if (w > 0) {
                visible = true;
                joined = false;
            } else if (cp == 0x200D && visible) {
                joined = true;
            }
            i += len;
        }
        int32_t g = text_display_width(text.p + start, i - start);
        if (g > 0) {
            // Text that reaches the right bound is cut off there, without an error.
            if (x < 0 || y < 0 || y > s->height || x > s->width) return;
            flow_shape_put(e, s, x, y, flow_glyph_dup(e, "", text.p + start, i - start));
            for (int32_t k = 1; k < g && x + k <= s->width; k++) flow_shape_put(e, s, x + k, y, "");
            last_column = x;
            x += g;
        } else {
            // A cluster without width gets no column of its own. It is appended to the glyph last
            // placed, or to whatever stands at the start column if nothing was placed yet.
            int32_t column = last_column == INT32_MIN ? start_x : last_column;
            if (column >= 0 && y >= 0 && y <= s->height && column <= s->width) {
                const char *old_glyph = flow_glyph_at(s, column, y);
                flow_shape_put(e, s, column, y, flow_glyph_dup(e, old_glyph, text.p + start, i - start));
            }
        }
    }
}

// Lays src over dst at the same coordinates, joining box glyphs that share a cell: "┬" over "┴"
// becomes "┼". The result is appended to dst, where it covers the older entry.
void flow_shape_merge(flowchart_engine *e, flow_shape *dst, const flow_shape *src) {
    if (dst->width < src->width) dst->width = src->width;
    if (dst->height < src->height) dst->height = src->height;
    for (int32_t i = src->count; i-- > 0;) {
        const flow_glyph &g = src->glyphs[i];
        bool covered = false;
        for (int32_t j = i + 1; j < src->count && !covered; j++)
            covered = src->glyphs[j].x == g.x && src->glyphs[j].y == g.y;
        // The covered test comes first, so a blank placed last in src hides the earlier src glyph
        // there and leaves dst unchanged.
        if (covered || strcmp(g.glyph, " ") == 0) continue;
        const char *old_glyph = flow_glyph_at(dst, g.x, g.y);
        flow_push(e, &dst->glyphs, &dst->count, &dst->cap, flow_glyph{g.x, g.y, flow_merge_glyph(e, old_glyph, g.glyph)});
    }
}

// Ensures that column x and row y exist; the canvas does not shrink. Old cells keep their
// coordinates and new ones are blank. The cell array is on the heap and replaced here, so pointers
// into e->cells do not survive a call.
void flow_canvas_grow(flowchart_engine *e, int64_t x, int64_t y) {
    int64_t width = e->canvas_width > x + 1 ? e->canvas_width : x + 1;
    int64_t height = e->canvas_height > y + 1 ? e->canvas_height : y + 1;
    if (width == e->canvas_width && height == e->canvas_height) return;
    if (width * height > FLOW_CANVAS_LIMIT) flowchart_fail(e, FLOW_TOO_LARGE);
    const char **cells = (const char **)xmalloc((size_t)(width * height) * sizeof(char *));
    for (int64_t row = 0; row < height; row++)
        for (int64_t col = 0; col < width; col++)
            cells[row * width + col] = row < e->canvas_height && col < e->canvas_width
                                           ? e->cells[row * e->canvas_width + col]
                                           : " ";
    free(e->cells);
    e->cells = cells;
    e->canvas_width = (int32_t)width;
    e->canvas_height = (int32_t)height;
}

// Starts an empty set of cells for one stamp. Raising the stamp makes all older marks stale, so
// nothing has to be cleared. The table is a power of two and at least twice count: 20 glyphs need
// 64 slots, and probing finds a free one.
static void flow_seen_start(flowchart_engine *e, int32_t count) {
    e->stamp++;
    if ((int64_t)e->seen_cap >= 2 * (int64_t)count && e->seen_cap) return;
    int64_t cap = 16;
    while (cap < 2 * (int64_t)count) cap *= 2;
    e->seen_cells = (int64_t *)flow_alloc(e, (uint64_t)cap * 8);
    e->seen_marks = (uint32_t *)flow_alloc(e, (uint64_t)cap * 4);
    e->seen_cap = (int32_t)cap;
    e->stamp = 1;
}

// False when the cell was already written by this stamp.
static bool flow_seen_add(flowchart_engine *e, int64_t at) {
    // The mask stands in for a modulo, which works because the capacity is a power of two.
    uint32_t mask = (uint32_t)e->seen_cap - 1;
    uint32_t slot = (uint32_t)(((uint64_t)at * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (e->seen_marks[slot] == e->stamp) {
        if (e->seen_cells[slot] == at) return false;
        slot = (slot + 1) & mask;
    }
    e->seen_marks[slot] = e->stamp;
    e->seen_cells[slot] = at;
    return true;
}

// Draws a shape with its origin at (ox, oy). Going backwards, the first glyph met for a cell is
// the shape's visible one; earlier ones are dropped, so a shape merges with the canvas but not
// with itself.
void flow_canvas_stamp(flowchart_engine *e, const flow_shape *s, int32_t ox, int32_t oy) {
    if (ox < 0 || oy < 0) flowchart_fail(e, "the flowchart cannot be drawn: a part lies outside the drawing");
    flow_canvas_grow(e, (int64_t)ox + s->width, (int64_t)oy + s->height);
    flow_seen_start(e, s->count);
    for (int32_t i = s->count; i-- > 0;) {
        const flow_glyph &g = s->glyphs[i];
        int64_t at = ((int64_t)oy + g.y) * e->canvas_width + ox + g.x;
        if (!flow_seen_add(e, at)) continue;
        // Skipped after the cell is marked as seen, so a final blank still hides earlier glyphs of
        // the shape. The empty string is not a blank and is written, as wide characters need it.
        if (g.glyph[0] == ' ' && !g.glyph[1]) continue;
        e->cells[at] = flow_merge_glyph(e, e->cells[at], g.glyph);
    }
}

// Merges one glyph in place without a bounds check, so the caller must have checked the
// coordinates.
void flow_canvas_put(flowchart_engine *e, int32_t x, int32_t y, const char *glyph) {
    const char **cell = &e->cells[(int64_t)y * e->canvas_width + x];
    *cell = flow_merge_glyph(e, *cell, glyph);
}

// The title takes one line and a blank one, the two rows flow_dump_label_rows adds. Rows are
// written at full canvas width, trailing blanks included.
void flow_write_output(flowchart_engine *e, strbuf *out) {
    if (e->title.n) {
        strbuf_append(out, e->title.p, e->title.n);
        strbuf_append(out, "\n\n", 2);
    }
    for (int32_t row = 0; row < e->canvas_height; row++) {
        for (int32_t col = 0; col < e->canvas_width; col++)
            strbuf_append_str(out, e->cells[(int64_t)row * e->canvas_width + col]);
        strbuf_append_char(out, '\n');
    }
}
