/*
 * Scans template text once from left to right, counting lines and looking only at section tags,
 * and reports the first error through diag_error. The general check keeps a fixed stack of open
 * sections, while the handler check only compares each tag with the few allowed ones. The handler
 * check does no nesting test, which is why the general one has to run before it.
 */
#include "provider/template_check.h"

#include <cstring>
#include <string>

#include "base/diag.h"

namespace {

// The nesting message spells out 16, so both have to change together.
constexpr int max_depth = 16;

struct open_section {
    std::string tag;  // the whole opening tag as written
    uint32_t line;
};

// At a "{{" + sigil: the offset of the closing "}}" after the opening
// braces, or npos.
size_t tag_end(const char *text, size_t start) {
    const char *close = strstr(text + start + 2, "}}");
    return close ? (size_t)(close - text) : std::string::npos;
}

// The tests run left to right and stop at the first mismatch, so a terminator ends them before
// anything past it is read.
bool is_section_start(const char *p) {
    return p[0] == '{' && p[1] == '{' && (p[2] == '#' || p[2] == '^' || p[2] == '/');
}

}  // namespace

int template_check_sections(const char *path, const char *text) {
    if (!text) return 0;
    open_section stack[max_depth];
    int depth = 0;
    uint32_t line = 1;
    size_t i = 0;
    while (text[i]) {
        if (text[i] == '\n') {
            line++;
            i++;
            continue;
        }
        if (!is_section_start(text + i)) {
            i++;
            continue;
        }
        size_t end = tag_end(text, i);
        // An unfinished tag ends the scan without an error of its own, but sections already open
        // are still reported below.
        if (end == std::string::npos) break;
        char sigil = text[i + 2];
        // Skips the braces and the sigil: in "{{#a}}" at offset 0 the end is 4, giving 4 - 3 = 1
        // character. The sigil is never a brace, so the length cannot go below zero.
        std::string tag_text(text + i + 3, end - (i + 3));
        if (sigil == '/') {
            if (depth == 0) {
                diag_error(path, loc_make(line, 1), nullptr, "{{/%s}} closes no section", tag_text.c_str());
                return 1;
            }
            // Closes the innermost section whatever name the closing tag carries.
            depth--;
        } else {
            if (depth == max_depth) {
                diag_error(path, loc_make(line, 1), nullptr, "{{%c%s}} nests sections more than 16 deep", sigil,
                           tag_text.c_str());
                return 1;
            }
            stack[depth].tag.assign(text + i, end + 2 - i);
            stack[depth].line = line;
            depth++;
        }
        // Jumps over the whole tag, so line feeds inside it are not counted.
        i = end + 2;
    }
    if (depth > 0) {
        // Only the innermost open section is reported, at the line where it was opened.
        const open_section &s = stack[depth - 1];
        // The section's first word: after the sigil up to a blank or the
        // closing braces, at most 31 characters.
        size_t n = 0;
        const char *w = s.tag.c_str() + 3;
        while (n < 31 && w[n] && w[n] != ' ' && w[n] != '}') n++;
        std::string word(w, n);
        diag_error(path, loc_make(s.line, 1), nullptr, "section %s is never closed with {{/%s}}", s.tag.c_str(),
                   word.c_str());
        return 1;
    }
    return 0;
}

int handler_template_check(const char *path, const char *text, const char *ext) {
    if (!text) return 0;
    uint32_t line = 1;
    size_t i = 0;
    while (text[i]) {
        if (text[i] == '\n') {
            line++;
            i++;
            continue;
        }
        if (!is_section_start(text + i)) {
            i++;
            continue;
        }
        size_t end = tag_end(text, i);
        if (end == std::string::npos) return 0;
        if (strcmp(ext, "rs") == 0) {
            diag_error(path, loc_make(line, 1), nullptr,
                       "Rust handler templates take no sections; {{#state}} and {{#event_arg}} are C only");
            return 1;
        }
        // The closing braces are part of the comparison, so {{#state x}} is refused although it
        // begins with state. Closing tags such as {{/state}} pass the same test, while an inverted
        // section is refused whatever its name.
        const char *after = text + i + 3;
        if (text[i + 2] == '^' ||
            (strncmp(after, "state}}", 7) != 0 && strncmp(after, "event_arg}}", 11) != 0)) {
            diag_error(path, loc_make(line, 1), nullptr,
                       "unknown section %.*s in a handler template; use state or event_arg", (int)(end + 2 - i),
                       text + i);
            return 1;
        }
        i = end + 2;
    }
    return 0;
}
