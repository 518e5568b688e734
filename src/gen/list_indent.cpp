#include "gen/list_indent.h"

#include <algorithm>
#include <cstring>

namespace {

bool outer_first(const gen_indent_region &a, const gen_indent_region &b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
}

// Puts the indentation of regions[first..] into out from from on: each
// newline gets the indents of the regions around it, outermost first.
// Regions nest or are apart, as the lists that made them. One pass finds
// where indentation goes; a second moves the text back to make room, from
// the end, so every byte moves once.
void apply(strbuf *out, size_t from, std::vector<gen_indent_region> *regions, size_t first) {
    if (first >= regions->size()) return;
    std::sort(regions->begin() + (long)first, regions->end(), outer_first);
    const gen_indent_region *r = regions->data() + first;
    size_t n = regions->size() - first;
    // Per region: the one around it, the bytes of indentation within it, and
    // whether they are all spaces (as they nearly always are).
    std::vector<long> parent(n);
    std::vector<size_t> depth(n), open;
    std::vector<unsigned char> spaces(n);
    struct place {
        size_t at;
        size_t region;  // the innermost around it
    };
    std::vector<place> places;
    const char *d = out->data;
    size_t len = out->len, extra = 0, next = 0, at = from;
    while (at < len) {
        const char *nl = (const char *)memchr(d + at, '\n', len - at);
        if (!nl) break;
        size_t p = (size_t)(nl - d);
        at = p + 1;
        for (; next < n && r[next].start <= p; next++) {
            while (!open.empty() && r[open.back()].end <= r[next].start) open.pop_back();
            const std::string &indent = r[next].indent;
            bool blank = indent.find_first_not_of(' ') == std::string::npos;
            parent[next] = open.empty() ? -1 : (long)open.back();
            depth[next] = (open.empty() ? 0 : depth[open.back()]) + indent.size();
            spaces[next] = blank && (open.empty() || spaces[open.back()]);
            open.push_back(next);
        }
        while (!open.empty() && r[open.back()].end <= at) open.pop_back();
        if (!open.empty() && at < len && d[at] != '\n') {
            places.push_back({at, open.back()});
            extra += depth[open.back()];
        }
    }
    if (extra) {
        size_t grown = len + extra;
        if (out->cap < grown + 1) {
            out->cap = 2 * (grown + 1);
            out->data = (char *)xrealloc(out->data, out->cap);
        }
        char *w = out->data;
        size_t src = len, dst = grown;
        for (size_t i = places.size(); i-- > 0;) {
            size_t pos = places[i].at, run = src - pos, k = places[i].region;
            dst -= run;
            memmove(w + dst, w + pos, run);
            if (spaces[k]) {
                dst -= depth[k];
                memset(w + dst, ' ', depth[k]);
            } else {
                for (long j = (long)k; j >= 0; j = parent[(size_t)j]) {
                    const std::string &indent = r[(size_t)j].indent;
                    dst -= indent.size();
                    memcpy(w + dst, indent.data(), indent.size());
                }
            }
            src = pos;
        }
        out->len = grown;
        w[grown] = '\0';
    }
    regions->resize(first);
}

// Regions made after a point start at or after it: they are the tail.
size_t first_from(const std::vector<gen_indent_region> &regions, size_t from) {
    size_t i = regions.size();
    while (i > 0 && regions[i - 1].start >= from) i--;
    return i;
}

// Puts in the indentation of the regions from from on, or forgets them
// when the caller drops the text: whatever the generator asks of the text,
// it asked before the indentation would go in.
void settle(strbuf *out, size_t from) {
    gen_context_record &g = gen_context;
    size_t first = first_from(g.indent_regions, from);
    if (g.layout_skipped)
        g.indent_regions.resize(first);
    else
        apply(out, from, &g.indent_regions, first);
}

void apply_one(strbuf *out, size_t start, size_t end, const char *indent) {
    std::vector<gen_indent_region> one(1);
    one[0] = {start, end, indent};
    apply(out, start, &one, 0);
}

}  // namespace

void gen_indent_begin(strbuf *out, gen_indent_saved *saved) {
    gen_context_record &g = gen_context;
    saved->owner = g.indent_buf != out;
    if (!saved->owner) return;
    saved->buf = g.indent_buf;
    saved->regions = std::move(g.indent_regions);
    g.indent_buf = out;
    g.indent_regions.clear();
}

void gen_indent_end(strbuf *out, size_t from, gen_indent_saved *saved) {
    if (!saved->owner) return;
    gen_context_record &g = gen_context;
    settle(out, from);
    g.indent_buf = saved->buf;
    g.indent_regions = std::move(saved->regions);
}

void gen_indent_add(strbuf *out, size_t start, size_t end, const char *indent) {
    gen_context_record &g = gen_context;
    if (!*indent || start >= end) return;
    if (g.indent_buf != out) {
        // No list scope on this buffer: put it in at once.
        apply_one(out, start, end, indent);
        return;
    }
    g.indent_regions.push_back({start, end, indent});
}

void gen_indent_put(strbuf *out, size_t start, const char *indent) {
    if (gen_context.indent_buf == out) settle(out, start);
    if (gen_context.layout_skipped || !*indent || start >= out->len) return;
    apply_one(out, start, out->len, indent);
}

void gen_indent_cut(strbuf *out, size_t len) {
    if (len >= out->len) return;
    out->len = len;
    out->data[len] = '\0';
    gen_context_record &g = gen_context;
    if (g.indent_buf != out) return;
    // Regions made before len was written end by it.
    g.indent_regions.resize(first_from(g.indent_regions, len));
}

void gen_indent_insert(strbuf *out, size_t at, const char *text, size_t n) {
    if (n == 0) return;
    if (at > out->len) at = out->len;
    size_t old = out->len;
    strbuf_append(out, text, n);  // room
    memmove(out->data + at + n, out->data + at, old - at);
    memcpy(out->data + at, text, n);
    gen_context_record &g = gen_context;
    if (g.indent_buf != out) return;
    std::vector<gen_indent_region> &r = g.indent_regions;
    for (size_t i = first_from(r, at); i < r.size(); i++) {
        r[i].start += n;
        r[i].end += n;
    }
}

void gen_indent_flush(strbuf *out, size_t from) {
    gen_context_record &g = gen_context;
    if (g.indent_buf != out) return;
    apply(out, from, &g.indent_regions, first_from(g.indent_regions, from));
}

gen_text_floor gen_floor_set(const strbuf *out, size_t at) {
    gen_context_record &g = gen_context;
    gen_text_floor saved{g.floor_buf, g.floor_at};
    g.floor_buf = out;
    g.floor_at = at;
    return saved;
}

void gen_floor_restore(gen_text_floor saved) {
    gen_context.floor_buf = saved.buf;
    gen_context.floor_at = saved.at;
}

bool gen_last_line_indent(const strbuf *out, std::string *indent) {
    const gen_context_record &g = gen_context;
    size_t floor = g.floor_buf == out ? g.floor_at : 0;
    const char *d = out->data;
    size_t len = out->len, line = len;
    if (floor > len) floor = len;
    while (line > floor && d[line - 1] != '\n') line--;
    for (size_t i = line; i < len; i++)
        if (d[i] != ' ') return false;
    indent->clear();
    // Lists finished inside the text still owe its last line their indents.
    if (g.indent_buf == out && line > floor && line < len) {
        std::vector<gen_indent_region> around;
        const std::vector<gen_indent_region> &r = g.indent_regions;
        for (size_t i = first_from(r, floor); i < r.size(); i++)
            if (r[i].start < line && line < r[i].end) around.push_back(r[i]);
        std::sort(around.begin(), around.end(), outer_first);
        for (const gen_indent_region &k : around) indent->append(k.indent);
    }
    if (len > line) indent->append(d + line, len - line);
    return true;
}
