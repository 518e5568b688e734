#include "gen/comment_text.h"

#include <cstring>
#include <utility>

void gen_comment_text(strbuf *out, const char *text) {
    for (const char *p = text; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (c < 0x20 || c == 0x7F) {
            strbuf_append_char(out, '?');
            continue;
        }
        strbuf_append_char(out, (char)c);
        // A backslash between the two characters keeps "*/" from closing
        // the comment and "/*" from opening one.
        if ((c == '*' && p[1] == '/') || (c == '/' && p[1] == '*')) strbuf_append_char(out, '\\');
    }
}

// The code point of a text-direction character at p (three bytes), or 0.
static unsigned direction_mark(const unsigned char *p, const unsigned char *end) {
    if (end - p < 3 || p[0] != 0xE2) return 0;
    if (p[1] == 0x80 && p[2] >= 0xAA && p[2] <= 0xAE) return 0x202Au + (p[2] - 0xAAu);
    if (p[1] == 0x81 && p[2] >= 0xA6 && p[2] <= 0xA9) return 0x2066u + (p[2] - 0xA6u);
    return 0;
}

void gen_escape_direction_marks(strbuf *out, bool rust) {
    if (!out->data) return;
    const unsigned char *p = (const unsigned char *)out->data, *end = p + out->len;
    // Every mark starts with 0xE2: look only there.
    bool any = false;
    for (const unsigned char *q = p; q < end && !any; q++) {
        q = (const unsigned char *)memchr(q, 0xE2, (size_t)(end - q));
        if (!q) break;
        any = direction_mark(q, end) != 0;
    }
    if (!any) return;
    strbuf fixed;
    while (p < end) {
        if (unsigned cp = direction_mark(p, end)) {
            if (rust)
                strbuf_appendf(&fixed, "\\u{%x}", cp);
            else
                strbuf_appendf(&fixed, "\\u%04X", cp);
            p += 3;
            continue;
        }
        strbuf_append(&fixed, (const char *)p, 1);
        p++;
    }
    *out = std::move(fixed);
}
