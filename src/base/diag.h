// The one error reporter: prints "Error: ..." blocks on standard error, or
// collects them while the -json result document is being built.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/mem.h"

// Line in the low 32 bits, column in the high 32 bits, both from 1; 0 is
// "no place".
typedef uint64_t source_loc;

inline source_loc loc_make(uint32_t line, uint32_t column) {
    return (uint64_t)line | ((uint64_t)column << 32);
}
inline uint32_t loc_line(source_loc loc) { return (uint32_t)(loc & 0xffffffffu); }
inline uint32_t loc_column(source_loc loc) { return (uint32_t)(loc >> 32); }

struct diagnostic {
    std::string message;
    std::optional<std::string> hint;
    std::optional<std::string> file;
    source_loc loc = 0;
};

extern int diag_muted;
extern bool json_mode;
extern std::vector<diagnostic> diag_list;
extern strbuf diag_text;
// Set by installation while a staged provider folder is read, so files in
// it are shown under the provider's name (empty when unset).
extern std::string diag_install_folder;
extern std::string diag_install_label;
extern bool diag_install_local;

void diag_error(const char *file, source_loc loc, const char *did_you_mean_word, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
void diag_error_hint(const char *file, source_loc loc, const char *hint, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
void diag_error_noloc(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void diag_vreport(const char *file, source_loc loc, const char *extra, bool extra_is_word, const char *fmt,
                  va_list ap) __attribute__((format(printf, 5, 0)));

// Clears the collected records and the install globals (start of a command).
void diag_reset();

// The candidate nearest to word by edit distance (below 3 and below the
// word's length; the first of equals wins), or null.
const char *did_you_mean(const char *word, const char *const *candidates, int count);
const char *did_you_mean(const std::string &word, const std::vector<std::string> &candidates);
int edit_distance(const char *a, const char *b);
