// Location spans: while the compiler-message mapping regenerates a program,
// every text written for a configuration element is wrapped in markers
// that name it.
#include <string>

#include "gen/abilities.h"
#include "gen/gen_context.h"
#include "gen/list_indent.h"

static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

void gen_mark_span(strbuf *out, size_t start, char kind, const char *name, const char *file, source_loc loc) {
    gen_context_record &g = gen_context;
    if (!g.span_list || !g.span_markers) return;
    // The markers go around the text as it will stand.
    gen_indent_flush(out, start);
    size_t end = out->len;
    while (start < end && blank(out->data[start])) start++;
    while (end > start && blank(out->data[end - 1])) end--;
    if (start == end) return;

    gen_span span;
    span.kind = kind;
    if (name) span.name = name;
    span.file = file;
    span.loc = loc;
    size_t index = g.span_list->size();
    g.span_list->push_back(std::move(span));
    if (g.span_count) *g.span_count = (int)g.span_list->size();

    std::string text(out->data + start, end - start), tail(out->data + end, out->len - end);
    out->len = start;
    out->data[start] = 0;
    const char *m = g.span_markers;
    strbuf_appendf(out, "%c%c%zu%c", m[0], kind, index, m[1]);
    strbuf_append(out, text.data(), text.size());
    strbuf_append_char(out, m[2]);
    strbuf_append(out, tail.data(), tail.size());
}
