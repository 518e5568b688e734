#include "gen/comment_text.h"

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
