/*
 * Finds what produced the generated line that a compiler message points at, and words it as one
 * more line of output. diag_map_line strips the message to plain text, reads a file name and line
 * number from its start and looks the line up in a source_map. The first such message builds that
 * map: source_map_build generates the program again with marker bytes in it, and source_map_walk
 * reads the markers off while comparing the rest with the compiled text. The diag_context keeps
 * the map and the last origin given, so lines must be passed in the order they were printed.
 */
#include "cli/diag_map.h"

#include <climits>
#include <cstring>
#include <string_view>

#include "base/diag.h"
#include "base/mem.h"
#include "gen/program.h"

// Notes which low bytes the text uses, then takes the first unused ones in rising order. A text
// whose only control bytes are line feeds gives 1, 2 and 3; one that also holds byte 2 gives 1, 3
// and 4. On -1 the array may be partly filled.
int source_map_markers(const char *text, size_t length, char markers[3]) {
    bool seen[32] = {};
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)text[i];
        if (c < 32) seen[c] = true;
    }
    int found = 0;
    for (int b = 1; b < 32 && found < 3; b++) {
        if (b >= 9 && b <= 13) continue;  // tab, line feed and the other spacing bytes
        if (!seen[b]) markers[found++] = (char)b;
    }
    return found == 3 ? 0 : -1;
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An origin is written as markers[0], a kind byte, its decimal index, markers[1], its text and
// markers[2], and origins may nest. With markers 1, 2 and 3, the bytes 1 'a' '0' 2 'x' 3 stand for
// an x from origin 0. Lines and columns count only the unmarked text. On -1 the map may be partly
// filled and must be dropped.
int source_map_walk(const char *marked, size_t marked_length, const char *text, size_t length,
                    const char markers[3], source_map *map) {
    const long long origin_count = (long long)map->origins.size();
    std::vector<int> open;
    size_t pos = 0;
    int line = 0, column = 0;
    bool printable = true, recorded = false;
    for (size_t i = 0; i < marked_length; i++) {
        char c = marked[i];
        if (c == markers[0]) {
            i += 2;  // past the kind byte
            size_t digits = i;
            long long index = 0;
            while (i < marked_length && is_digit(marked[i])) {
                index = index * 10 + (marked[i] - '0');
                // Checked after each digit, so index is at most INT_MAX when multiplied by 10 and
                // cannot overflow a long long.
                if (index > INT_MAX) return -1;
                i++;
            }
            // The end test must come first: skipping two bytes may have put i past the end, where
            // marked[i] must not be read.
            if (i >= marked_length || i == digits || marked[i] != markers[1] || index >= origin_count) return -1;
            open.push_back((int)index);
            // End -1 means still open. column counts the bytes already passed, so after nine bytes
            // the span starts at column 10.
            if (map->origins[index].kind == 'n') map->native_spans.push_back({line, column + 1, -1, (int)index});
            continue;
        }
        if (c == markers[2]) {
            if (open.empty()) return -1;
            int index = open.back();
            open.pop_back();
            if (map->origins[index].kind != 'n') continue;
            for (auto it = map->native_spans.rbegin(); it != map->native_spans.rend(); ++it)
                if (it->origin == index && it->end < 0) {
                    // An expression in columns 10 to 19 closes with column at 19, which gives end
                    // 20. After a line feed inside it, or a tab or non-ASCII byte earlier on the
                    // line, a byte count may not be the compiler's column, so the end becomes 0.
                    it->end = it->line == line && printable ? column + 1 : 0;
                    break;
                }
            continue;
        }
        if (pos >= length || text[pos] != c) return -1;
        pos++;
        // A line belongs to the innermost open origin that is not a native
        // expression.
        int owner = -1;
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            if (map->origins[*it].kind != 'n') {
                owner = *it;
                break;
            }
        if (c == '\n') {
            // A blank line has no visible byte to decide it, so it takes the owner at its line
            // feed. Each line adds exactly one entry, which keeps line N at N-1.
            if (!recorded) map->line_origins.push_back(owner);
            line++;
            column = 0;
            printable = true;
            recorded = false;
            continue;
        }
        // The first byte other than a space or tab decides the line; an origin that opens later on
        // it changes nothing.
        if (c != ' ' && c != '\t' && !recorded) {
            map->line_origins.push_back(owner);
            recorded = true;
        }
        column++;
        if ((unsigned char)c < 32 || (unsigned char)c > 126) printable = false;
    }
    if (!open.empty() || pos != length) return -1;
    if (column > 0 && !recorded) map->line_origins.push_back(-1);
    return 0;
}

std::unique_ptr<source_map> source_map_build(diag_context *ctx, int native) {
    char markers[3];
    if (!ctx->text || !ctx->project || !ctx->run_order) return nullptr;
    if (source_map_markers(ctx->text, ctx->length, markers) != 0) return nullptr;
    auto map = std::make_unique<source_map>();
    int count = 0;
    gen_context.span_list = &map->origins;
    gen_context.span_count = &count;
    gen_context.span_native = native;
    gen_context.span_markers = markers;
    // Everything this run could report was reported by the first one.
    int muted = diag_muted;
    diag_muted = 1;
    strbuf marked;
    int rc = gen_program(ctx->project, ctx->providers, *ctx->run_order, &marked);
    diag_muted = muted;
    // Cleared before any result is looked at, so a failure too leaves gen_context without pointers
    // to count, markers and the map, which may end with this call.
    gen_context.span_list = nullptr;
    gen_context.span_count = nullptr;
    gen_context.span_native = 0;
    gen_context.span_markers = nullptr;
    if (rc != 0 || marked.len == 0) return nullptr;
    if (source_map_walk(marked.data, marked.len, ctx->text, ctx->length, markers, map.get()) != 0) return nullptr;
    return map;
}

namespace {

constexpr size_t COPY_SIZE = 4096;

// The line without terminal escape sequences, at most COPY_SIZE bytes and
// up to a NUL; `early` when it stopped before the line's end.
struct line_copy {
    char data[COPY_SIZE];
    size_t length = 0;
    bool early = false;
};

// ESC ] and ESC [ sequences are dropped whole, and one without an end takes the rest of the line
// with it. Before any other byte only the ESC goes.
void copy_without_escapes(const char *line, size_t length, line_copy *copy) {
    size_t i = 0;
    while (i < length && line[i] != '\0' && copy->length < COPY_SIZE) {
        if (line[i] != '\x1b') {
            copy->data[copy->length++] = line[i++];
            continue;
        }
        if (i + 1 >= length) {
            i++;
            break;
        }
        char kind = line[i + 1];
        if (kind == ']') {  // up to BEL or ESC backslash
            for (i += 2; i < length; i++) {
                if (line[i] == '\a') {
                    i++;
                    break;
                }
                if (line[i] == '\x1b' && i + 1 < length && line[i + 1] == '\\') {
                    i += 2;
                    break;
                }
            }
        } else if (kind == '[') {  // up to its final byte
            for (i += 2; i < length;) {
                unsigned char b = (unsigned char)line[i++];
                if (b >= 64 && b <= 126) break;
            }
        } else {
            i++;
        }
    }
    copy->early = i < length;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A located diagnostic (NAME:LINE: or NAME:LINE:COLUMN:) that is not a note
// starts a new message, after which its origin is printed again.
void forget_at_new_place(diag_context *ctx, std::string_view text) {
    size_t n = text.size();
    for (size_t i = 0; i < n; i++) {
        if (text[i] == '|') return;  // a source line quoted by the compiler
        if (text[i] != ':') continue;
        if (i + 1 < n && text[i + 1] == ' ') return;
        size_t j = i + 1;
        while (j < n && is_digit(text[j])) j++;
        // No number closed by a colon follows, so this colon may be part of the name and the
        // search goes on.
        if (j == i + 1 || j >= n || text[j] != ':') continue;
        size_t end = j + 1, k = end;
        while (k < n && is_digit(text[k])) k++;
        if (k > end && k < n && text[k] == ':') end = k + 1;
        while (end < n && (text[end] == ':' || text[end] == ' ')) end++;
        if (!starts_with(text.substr(end), "note")) ctx->last_origin.reset();
        return;
    }
}

// The digits at text[at...], with how many there are; at most nine count.
size_t read_digits(std::string_view text, size_t at, int *value) {
    size_t end = at;
    while (end < text.size() && is_digit(text[end])) end++;
    *value = 0;
    // Nine digits make at most 999999999, which fits an int. A longer run leaves the value 0, so
    // callers must check the count.
    if (end - at <= 9)
        for (size_t i = at; i < end; i++) *value = *value * 10 + (text[i] - '0');
    return end - at;
}

// Printable ASCII but the backslash as it is, any other byte as \xHH, so a
// name cannot carry terminal sequences.
void append_escaped(std::string *out, std::string_view text) {
    // As unsigned char, a byte above 127 cannot turn negative, which %02X would print as eight
    // digits.
    for (unsigned char c : text) {
        if (c >= 32 && c <= 126 && c != '\\')
            *out += (char)c;
        else
            *out += strprintf("\\x%02X", c);
    }
}

bool relative_file(const char *file) { return file && file[0] != '/'; }

void append_place(std::string *out, const char *file, source_loc loc) {
    append_escaped(out, file);
    *out += strprintf(":%u:%u", loc_line(loc), loc_column(loc));
}

// line counts from 1 and must lie within line_origins. Column 0 means unknown and falls in no
// span, since spans start at 1 or later.
std::string origin_text(const source_map &map, int line, int column) {
    std::string text;
    int origin = map.line_origins[line - 1];
    if (origin < 0) {
        text = "  from no ability: code Quillbay writes around the abilities";
    } else if (map.origins[origin].kind == 'p') {
        text = "  from no ability: support code of provider ";
        append_escaped(&text, map.origins[origin].name);
    } else {
        const gen_span &span = map.origins[origin];
        text = "  from ";
        append_escaped(&text, span.name);
        if (relative_file(span.file)) {
            text += " (";
            append_place(&text, span.file, span.loc);
            text += ")";
        }
    }
    for (const native_span &n : map.native_spans) {
        // The end is exclusive: a span from 10 to 20 holds columns 10 to 19, and an end of 0 holds
        // none.
        if (n.line != line - 1 || n.start > column || n.end <= column) continue;
        const gen_span &span = map.origins[n.origin];
        if (relative_file(span.file)) {
            text += ", native expression at ";
            append_place(&text, span.file, span.loc);
        }
        break;
    }
    return text;
}

}  // namespace

std::optional<std::string> diag_map_line(diag_context *ctx, const char *line, size_t length) {
    line_copy copy;
    copy_without_escapes(line, length, &copy);
    std::string_view text(copy.data, copy.length);
    while (!text.empty() && (text[0] == ' ' || text[0] == '\t')) text.remove_prefix(1);
    if (starts_with(text, "error") || starts_with(text, "warning")) ctx->last_origin.reset();

    bool prefixed = false;
    // These prefixes lead to a further place in the same message. Such lines skip
    // forget_at_new_place, so a place with the same origin as the last stays quiet.
    for (const char *prefix : {"In file included from ", "from ", "--> ", "::: "})
        if (starts_with(text, prefix)) {
            text.remove_prefix(strlen(prefix));
            prefixed = true;
            break;
        }
    if (!prefixed) forget_at_new_place(ctx, text);

    size_t at = 0;
    const std::string *names[] = {&ctx->given_name, &ctx->short_name,
                                  ctx->absolute_name ? &*ctx->absolute_name : nullptr};
    // The colon must follow at once, so main.c does not match main.c.orig:2:.
    for (const std::string *name : names)
        if (name && !name->empty() && starts_with(text, *name) && text.size() > name->size() &&
            text[name->size()] == ':') {
            at = name->size() + 1;
            break;
        }
    if (at == 0) return std::nullopt;

    int line_number = 0, column = 0;
    size_t digits = read_digits(text, at, &line_number);
    if (digits == 0 || digits > 9) return std::nullopt;
    at += digits;
    // The digits touch the end of a shortened copy, so more may follow: a 2 here could be the
    // start of 23.
    if (copy.early && at == text.size()) return std::nullopt;
    if (at + 1 < text.size() && text[at] == ':' && is_digit(text[at + 1])) {
        digits = read_digits(text, at + 1, &column);
        if (copy.early && at + 1 + digits == text.size()) return std::nullopt;
        if (digits > 9) column = 0;
    }

    if (!ctx->map_tried) {
        // Set before the build, so that a failed build is not repeated for every later message.
        ctx->map_tried = 1;
        // Marking native expressions can upset the match; without them the
        // abilities are still worth mapping.
        ctx->map = source_map_build(ctx, 1);
        if (!ctx->map) ctx->map = source_map_build(ctx, 0);
    }
    if (!ctx->map || line_number < 1 || (size_t)line_number > ctx->map->line_origins.size()) return std::nullopt;

    std::string origin = origin_text(*ctx->map, line_number, column);
    if (ctx->last_origin && *ctx->last_origin == origin) return std::nullopt;
    ctx->last_origin = origin;
    return origin;
}
