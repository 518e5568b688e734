// Allocation that never fails, growable text buffers, escapers for C and
// Rust literals, and configuration names turned into identifiers.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

// Prints "quillbay: <system error>" and exits with status 2.
[[noreturn]] void oom_exit();
// Routes failed operator new through oom_exit.
void oom_handler_install();

void *xmalloc(size_t size);
void *xzalloc(size_t size);
void *xrealloc(void *mem, size_t size);
char *xstrdup(const char *text);
char *xstrndup(const char *text, size_t n);
char *xasprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
char *xvasprintf(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));
// The same, as an owned std::string.
std::string strprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vstrprintf(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));

// Growable NUL-terminated text. A default-constructed buffer is empty with
// no storage; after any append data is non-null and data[len] is NUL.
struct strbuf {
    char *data = nullptr;
    uint64_t len = 0;
    uint64_t cap = 0;

    strbuf() = default;
    strbuf(const strbuf &) = delete;
    strbuf &operator=(const strbuf &) = delete;
    strbuf(strbuf &&o) noexcept : data(o.data), len(o.len), cap(o.cap) { o.data = nullptr; o.len = o.cap = 0; }
    strbuf &operator=(strbuf &&o) noexcept;
    ~strbuf();

    const char *c_str() const { return data ? data : ""; }
    std::string str() const { return std::string(c_str(), len); }
};

void strbuf_reset(strbuf *sb);
// Hands the text to the caller (never null) and leaves the buffer empty.
char *strbuf_release(strbuf *sb);
void strbuf_append(strbuf *sb, const void *bytes, size_t n);
void strbuf_append_str(strbuf *sb, const char *text);
void strbuf_append_char(strbuf *sb, char c);
void strbuf_appendf(strbuf *sb, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void strbuf_append_c_escaped(strbuf *sb, unsigned char byte, char quote);
void strbuf_append_rust_escaped(strbuf *sb, unsigned char byte, char quote);
void strbuf_append_c_char(strbuf *sb, unsigned char byte);
void strbuf_append_c_string(strbuf *sb, const char *text);

// A C or Rust identifier for a configuration name: reserved names get "qv_"
// in front and every byte other than [A-Za-z0-9_] becomes "_". An empty
// name gives an empty result.
std::string make_identifier(const std::string &name);
// True for a name declared by a header a generated C program includes, or a
// Rust prelude name the generated Rust uses unqualified.
bool identifier_is_taken(const char *name);
// True for a member the generated C code declares under a bare name that no
// other word table holds (a Block's v, a sized text's s, an interface's self,
// a job's arg_N): only a define, which the preprocessor puts in place of the
// word everywhere, can meet it.
bool identifier_is_member(const char *name);
