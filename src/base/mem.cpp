/*
 * Allocation wrappers that exit the program instead of returning null, the strbuf text buffer
 * built on them, and the escapers and identifier maker for generated code. Formatting runs in two
 * passes, one to measure and one to write into a block of the exact size. The escapers turn one
 * byte at a time into text appended to a strbuf, and the C literal writers put quotes around that.
 * A strbuf owns its malloc'd storage until strbuf_release passes it on, so released text goes to
 * free.
 */
#include "base/mem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

void oom_exit() {
    perror("quillbay");
    exit(2);
}

// operator new calls its handler again and again until memory is found, so a handler that frees
// nothing must not return.
static void oom_new_handler() { oom_exit(); }

void oom_handler_install() { std::set_new_handler(oom_new_handler); }

void *xmalloc(size_t size) {
    // malloc(0) may return null; asking for one byte keeps null meaning failure and nothing else.
    void *p = malloc(size ? size : 1);
    if (!p) oom_exit();
    return p;
}

void *xzalloc(size_t size) {
    void *p = calloc(1, size ? size : 1);
    if (!p) oom_exit();
    return p;
}

void *xrealloc(void *mem, size_t size) {
    // A zero size could free the block and return null, so one byte is requested here too.
    void *p = realloc(mem, size ? size : 1);
    if (!p) oom_exit();
    return p;
}

char *xstrdup(const char *text) {
    size_t n = strlen(text);
    char *p = (char *)xmalloc(n + 1);
    memcpy(p, text, n + 1);
    return p;
}

// Copies exactly n bytes, zero bytes included, so text must have n readable bytes; it need not end
// in NUL.
char *xstrndup(const char *text, size_t n) {
    char *p = (char *)xmalloc(n + 1);
    memcpy(p, text, n);
    p[n] = '\0';
    return p;
}

char *xvasprintf(const char *fmt, va_list ap) {
    va_list copy;
    // The measuring pass uses up its va_list, so it gets a copy and ap stays fresh for the writing
    // pass.
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) oom_exit();
    char *p = (char *)xmalloc((size_t)n + 1);
    vsnprintf(p, (size_t)n + 1, fmt, ap);
    return p;
}

char *xasprintf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char *p = xvasprintf(fmt, ap);
    va_end(ap);
    return p;
}

std::string vstrprintf(const char *fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) oom_exit();
    std::string s((size_t)n, '\0');
    // With size n + 1 the terminator lands on the string's own closing NUL; passing n would cut
    // off the last character.
    vsnprintf(s.data(), (size_t)n + 1, fmt, ap);
    return s;
}

std::string strprintf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vstrprintf(fmt, ap);
    va_end(ap);
    return s;
}

strbuf &strbuf::operator=(strbuf &&o) noexcept {
    // Without this test, moving a buffer onto itself would free its text.
    if (this != &o) {
        free(data);
        data = o.data;
        len = o.len;
        cap = o.cap;
        o.data = nullptr;
        o.len = o.cap = 0;
    }
    return *this;
}

strbuf::~strbuf() { free(data); }

void strbuf_reset(strbuf *sb) {
    free(sb->data);
    sb->data = nullptr;
    sb->len = sb->cap = 0;
}

char *strbuf_release(strbuf *sb) {
    // A buffer never appended to has no storage, so the caller gets an empty heap string it can
    // free like any other.
    char *p = sb->data ? sb->data : xstrdup("");
    sb->data = nullptr;
    sb->len = sb->cap = 0;
    return p;
}

void strbuf_append(strbuf *sb, const void *bytes, size_t n) {
    // The extra 1 is for the NUL. With len 0 and n 3, 4 bytes are needed and cap becomes 8. The
    // bytes must not lie in this buffer, since growing may move it.
    if (sb->cap < sb->len + n + 1) {
        sb->cap = 2 * (sb->len + n + 1);
        sb->data = (char *)xrealloc(sb->data, sb->cap);
    }
    if (n) memcpy(sb->data + sb->len, bytes, n);
    sb->len += n;
    sb->data[sb->len] = '\0';
}

void strbuf_append_str(strbuf *sb, const char *text) { strbuf_append(sb, text, strlen(text)); }

void strbuf_append_char(strbuf *sb, char c) {
    if (sb->cap < sb->len + 2) {
        sb->cap = 2 * sb->len + 4;
        sb->data = (char *)xrealloc(sb->data, sb->cap);
    }
    sb->data[sb->len++] = c;
    sb->data[sb->len] = '\0';
}

void strbuf_appendf(strbuf *sb, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char *p = xvasprintf(fmt, ap);
    va_end(ap);
    // The length comes from strlen, so formatted text is appended only up to its first zero byte.
    strbuf_append_str(sb, p);
    free(p);
}

void strbuf_append_c_escaped(strbuf *sb, unsigned char byte, char quote) {
    switch (byte) {
    case '\t': strbuf_append(sb, "\\t", 2); return;
    case '\n': strbuf_append(sb, "\\n", 2); return;
    case '\r': strbuf_append(sb, "\\r", 2); return;
    // An escaped question mark cannot become part of a C trigraph.
    case '?': strbuf_append(sb, "\\?", 2); return;
    case '\\': strbuf_append(sb, "\\\\", 2); return;
    default: break;
    }
    if (byte == (unsigned char)quote) {
        char esc[2] = {'\\', (char)byte};
        strbuf_append(sb, esc, 2);
    } else if (byte < 32 || byte == 127) {
        // C reads at most three octal digits, so the padding keeps a following digit apart: byte 1
        // before a '2' gives \0012.
        strbuf_appendf(sb, "\\%03o", byte);
    } else {
        strbuf_append_char(sb, (char)byte);
    }
}

void strbuf_append_rust_escaped(strbuf *sb, unsigned char byte, char quote) {
    switch (byte) {
    case 0: strbuf_append(sb, "\\0", 2); return;
    case '\t': strbuf_append(sb, "\\t", 2); return;
    case '\n': strbuf_append(sb, "\\n", 2); return;
    case '\r': strbuf_append(sb, "\\r", 2); return;
    case '\\': strbuf_append(sb, "\\\\", 2); return;
    default: break;
    }
    if (byte == (unsigned char)quote) {
        char esc[2] = {'\\', (char)byte};
        strbuf_append(sb, esc, 2);
    } else if (byte < 32 || byte == 127) {
        strbuf_appendf(sb, "\\u{%x}", byte);
    } else {
        strbuf_append_char(sb, (char)byte);
    }
}

void strbuf_append_c_char(strbuf *sb, unsigned char byte) {
    strbuf_append_char(sb, '\'');
    strbuf_append_c_escaped(sb, byte, '\'');
    strbuf_append_char(sb, '\'');
}

void strbuf_append_c_string(strbuf *sb, const char *text) {
    strbuf_append_char(sb, '"');
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) strbuf_append_c_escaped(sb, *p, '"');
    strbuf_append_char(sb, '"');
}

// Compared whole and by case, so "main" is reserved and "Main" is not.
static const char *const reserved_words[] = {
    "auto",     "break",     "case",      "char",          "const",        "continue", "default",
    "do",       "double",    "else",      "enum",          "extern",       "float",    "for",
    "goto",     "if",        "inline",    "int",           "long",         "register", "restrict",
    "return",   "short",     "signed",    "sizeof",        "static",       "struct",   "switch",
    "typedef",  "union",     "unsigned",  "void",          "volatile",     "while",    "bool",
    "true",     "false",     "alignas",   "alignof",       "constexpr",    "nullptr",  "static_assert",
    "thread_local", "typeof", "typeof_unqual", "main",     "NULL",         "qb",
};

std::string make_identifier(const std::string &name) {
    if (name.empty()) return std::string();
    // qb_, QB_ and QbX spellings belong to the generated code's own names.
    bool reserved = (name[0] >= '0' && name[0] <= '9') || name[0] == '_' || name.compare(0, 3, "qb_") == 0 ||
                    name.compare(0, 3, "QB_") == 0 ||
                    (name.compare(0, 2, "Qb") == 0 && name.size() > 2 && name[2] >= 'A' && name[2] <= 'Z');
    for (const char *w : reserved_words)
        if (!reserved && name == w) reserved = true;
    if (!reserved) reserved = identifier_is_taken(name.c_str());
    std::string out;
    out.reserve(name.size() + 3);
    if (reserved) out = "qv_";
    // Works on bytes, not characters, so a two-byte UTF-8 letter becomes two underscores.
    for (unsigned char c : name) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        out.push_back(keep ? (char)c : '_');
    }
    return out;
}
