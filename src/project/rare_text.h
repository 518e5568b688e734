// A text that most records leave empty, one pointer wide: a record pays 8
// bytes for it instead of a std::string's 32. Empty is the null pointer.
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

struct rare_text {
    char *p = nullptr;

    rare_text() = default;
    // Goes through set, so the copy owns a text of its own; p must be null before that, as set
    // frees the old value.
    rare_text(const rare_text &o) { set(o.p); }
    rare_text(rare_text &&o) noexcept : p(o.p) { o.p = nullptr; }
    ~rare_text() { free(p); }
    rare_text &operator=(const rare_text &o) {
        if (this != &o) set(o.p);
        return *this;
    }
    rare_text &operator=(rare_text &&o) noexcept {
        // The source leaves with this object's old text and frees it later; moving onto itself
        // changes nothing.
        std::swap(p, o.p);
        return *this;
    }
    rare_text &operator=(const std::string &s) {
        set(s.c_str());
        return *this;
    }
    rare_text &operator=(const char *s) {
        set(s);
        return *this;
    }

    bool empty() const { return !p; }
    const char *c_str() const { return p ? p : ""; }
    size_t size() const { return p ? strlen(p) : 0; }
    void clear() { set(nullptr); }
    operator std::string() const { return c_str(); }

    void set(const char *s) {
        // Null and "" both become null, which empty() relies on. The copy is taken before the free
        // because s may point into the current text, as in a = a.c_str().
        char *copy = s && *s ? strdup(s) : nullptr;
        free(p);
        p = copy;
    }
};

inline bool operator==(const rare_text &a, const char *b) { return strcmp(a.c_str(), b) == 0; }
inline bool operator==(const rare_text &a, const std::string &b) { return b == a.c_str(); }
inline bool operator==(const rare_text &a, const rare_text &b) { return strcmp(a.c_str(), b.c_str()) == 0; }
