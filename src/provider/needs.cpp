/*
 * Finds the needs version at the head of a provider.qb and decides whether the rest may be parsed.
 * A textual prescan steps over blanks and comments to the needs keyword and its quoted value; a
 * version later than this program's ends the scan there with no tree. Otherwise the text is parsed
 * and the tree must agree with what the prescan saw. The installer's entry reads the file itself
 * and runs the same scan, then drops the tree.
 */
#include "provider/needs.h"

#include <cerrno>
#include <cstring>

#include "base/digest.h"
#include "provider/folder_file.h"
#include "lang/parser.h"
#include "provider/syntax_read.h"

const char *const quillbay_version = "0.1.0";

int needs_is_later(const char *needs) {
    int want[3], have[3];
    // A text that does not parse counts as not later, so callers check the form first, as the
    // prescan does.
    if (version_parse(needs, want) != 0 || version_parse(quillbay_version, have) != 0) return 0;
    for (int i = 0; i < 3; i++) {
        // The first differing part decides: "0.2.0" against "0.1.0" differs at the second part,
        // and 2 > 1 gives 1.
        if (want[i] != have[i]) return want[i] > have[i] ? 1 : 0;
    }
    return 0;
}

size_t source_skip_blanks(const char *text, size_t len, size_t pos) {
    while (pos < len) {
        char c = text[pos];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            pos++;
        } else if (c == '#' || (c == '/' && pos + 1 < len && text[pos + 1] == '/')) {
            while (pos < len && text[pos] != '\n') pos++;
        } else if (c == '/' && pos + 1 < len && text[pos + 1] == '*') {
            pos += 2;
            while (pos < len && !(text[pos] == '*' && pos + 1 < len && text[pos + 1] == '/')) pos++;
            pos = pos < len ? pos + 2 : len;
        } else {
            break;
        }
    }
    return pos;
}

static bool is_word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

int text_is_needs_keyword(const char *text, size_t len, size_t pos) {
    if (pos + 5 > len || memcmp(text + pos, "needs", 5) != 0) return 0;
    // The length test comes first so that the character after the word is not read beyond the
    // text.
    return pos + 5 == len || !is_word_char(text[pos + 5]);
}

// Line and column (from 1) of a byte offset.
static source_loc offset_loc(const char *text, size_t pos) {
    uint32_t line = 1, column = 1;
    for (size_t i = 0; i < pos; i++) {
        if (text[i] == '\n') {
            line++;
            column = 1;
        } else {
            column++;
        }
    }
    return loc_make(line, column);
}

static const char *const needs_form_message = "needs must be a version like \"0.1.0\" (three whole numbers, no suffix)";

// Steps of the prescan before any parsing: 0 with *found set when
// `provider "..." { needs = "N.N.N"` opens the text; 1 after reporting a
// malformed value.
static int prescan(const char *path, const char *text, size_t len, std::optional<std::string> *needs,
                   source_loc *needs_loc) {
    size_t pos = source_skip_blanks(text, len, 0);
    if (pos + 8 > len || memcmp(text + pos, "provider", 8) != 0) return 0;
    pos += 8;
    // A longer word such as "providers" is not the keyword; the parser deals with it.
    if (pos < len && is_word_char(text[pos])) return 0;
    pos = source_skip_blanks(text, len, pos);
    if (pos >= len || text[pos] != '"') return 0;
    pos++;
    while (pos < len && text[pos] != '"') {
        // Anything but a plain one-line label ends the prescan without a report, leaving the text
        // to the parser.
        if (text[pos] == '\n' || text[pos] == '\\') return 0;
        pos++;
    }
    if (pos >= len) return 0;
    pos = source_skip_blanks(text, len, pos + 1);
    if (pos >= len || text[pos] != '{') return 0;
    pos = source_skip_blanks(text, len, pos + 1);
    if (!text_is_needs_keyword(text, len, pos)) return 0;

    *needs_loc = offset_loc(text, pos);
    pos = source_skip_blanks(text, len, pos + 5);
    if (pos >= len || text[pos] != '=') {
        diag_error(path, *needs_loc, nullptr, "%s", needs_form_message);
        return 1;
    }
    pos = source_skip_blanks(text, len, pos + 1);
    if (pos >= len || text[pos] != '"') {
        diag_error(path, *needs_loc, nullptr, "%s", needs_form_message);
        return 1;
    }
    // From here the keyword has been seen, so a wrong form is an error instead of a silent 0.
    size_t start = ++pos;
    while (pos < len && text[pos] != '"' && text[pos] != '\n') pos++;
    if (pos >= len || text[pos] != '"') {
        diag_error(path, *needs_loc, nullptr, "%s", needs_form_message);
        return 1;
    }
    std::string value(text + start, pos - start);
    int parts[3];
    if (!version_is_valid(value.c_str()) || version_parse(value.c_str(), parts) != 0) {
        diag_error(path, *needs_loc, nullptr, "%s", needs_form_message);
        return 1;
    }
    *needs = value;
    return 0;
}

int provider_scan_needs(const char *path, const char *text, size_t len, std::optional<std::string> *needs,
                        source_loc *needs_loc, syntax_body **tree) {
    needs->reset();
    *needs_loc = 0;
    *tree = nullptr;
    if (prescan(path, text, len, needs, needs_loc) != 0) return 1;
    // Returning 0 with a null tree makes the caller compare the version again before it touches
    // the tree.
    if (*needs && needs_is_later((*needs)->c_str())) return 0;
    syntax_body *parsed = parse_source(path, text, len);
    if (!parsed) {
        needs->reset();
        return 1;
    }
    // Other top-level shapes pass unchecked here; provider_read reports them.
    if (parsed->attr_count == 0 && parsed->block_count == 1 && strcmp(parsed->blocks[0].kind, "provider") == 0) {
        const syntax_body *body = parsed->blocks[0].body;
        if (*needs) {
            const syntax_attr *first = body->attr_count > 0 ? &body->attrs[0] : nullptr;
            const char *value = first ? expr_plain_text(first->value) : nullptr;
            // The prescan stops at the closing quote, so the parsed first setting must be needs
            // with exactly the same text.
            if (!first || strcmp(first->name, "needs") != 0 || !value || *needs != value) {
                if (first)
                    diag_error(first->value->file, first->value->loc, nullptr, "%s", needs_form_message);
                else
                    diag_error(path, *needs_loc, nullptr, "%s", needs_form_message);
                needs->reset();
                return 1;
            }
        }
        // If the prescan found no needs, even a first one in the tree is refused, because it was
        // not compared before parsing.
        if (needs_first_check(body, *needs ? 1 : 0) != 0) {
            needs->reset();
            return 1;
        }
    }
    *tree = parsed;
    return 0;
}

int needs_first_check(const syntax_body *body, int first_allowed) {
    for (int i = 0; i < body->attr_count; i++) {
        const syntax_attr &a = body->attrs[i];
        if (strcmp(a.name, "needs") == 0 && (i > 0 || !first_allowed)) {
            diag_error(a.file, a.loc, nullptr, "needs must be the first setting of the provider block");
            return 1;
        }
    }
    for (int i = 0; i < body->block_count; i++) {
        // Nested blocks get 0, so needs is refused there even as the first setting.
        if (needs_first_check(body->blocks[i].body, 0) != 0) return 1;
    }
    return 0;
}

int provider_folder_needs(const std::string &folder, std::optional<std::string> *needs, std::string *file,
                          source_loc *needs_loc) {
    needs->reset();
    *needs_loc = 0;
    *file = folder + "/provider.qb";
    std::string text, error;
    folder_file_result r = folder_file_read(folder, "provider.qb", &text, &error);
    if (r != FOLDER_FILE_READ) {
        // A missing file leaves error empty, so its text comes from ENOENT.
        diag_error_noloc("cannot read %s: %s", file->c_str(), r == FOLDER_FILE_MISSING ? strerror(ENOENT) : error.c_str());
        return 2;
    }
    syntax_body *tree = nullptr;
    return provider_scan_needs(file->c_str(), text.data(), text.size(), needs, needs_loc, &tree);
}
