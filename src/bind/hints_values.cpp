// The small readers of hint values and the rules for names that leave the
// hints file (as folder names, identifiers or tool arguments).
#include <cstring>

#include "bind/hints.h"
#include "lang/syntax.h"
#include "lang/types.h"
#include "provider/names.h"

namespace {

// Compared by range instead of with isalnum, so the locale plays no part and a byte above 127 is
// refused.
bool is_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Every byte a letter, a digit or one of `extra`.
bool only(const char *text, const char *extra) {
    // Empty text passes, so a rule that needs at least one character tests for it first.
    for (const char *c = text; *c; c++)
        if (!is_letter_or_digit(*c) && !strchr(extra, *c)) return false;
    return true;
}

struct hint_type_name {
    const char *name;
    int code;
    int row;
};

const hint_type_name hint_types[] = {
    {"String", TYPE_STRING, -1}, {"Char", TYPE_CHAR, -1},     {"Int", TYPE_INT, -1},
    {"Int64", TYPE_INT, -1},     {"Bool", TYPE_BOOL, -1},     {"Float", TYPE_FLOAT, -1},
    {"Bytes", TYPE_BYTES, -1},
};

}  // namespace

const char *bind_hint_text(const expr_node *e) {
    if (!e || e->kind != EXPR_TEMPLATE) return nullptr;
    // Empty quotes have no parts; they give "", which callers can tell from the null for a value
    // that isn't plain text.
    if (e->part_count == 0) return "";
    if (e->part_count != 1 || e->parts[0].is_expr) return nullptr;
    return e->parts[0].text;
}

// Appends to out, so the names before a bad element are already there when 1 comes back. A value
// that isn't a list is reported at the value, a bad element at the element.
int bind_hints_read_names(const expr_node *value, const char *message, std::vector<std::string> *out,
                          bool (*element_ok)(const char *text)) {
    if (value->kind != EXPR_LIST) {
        diag_error(value->file, value->loc, nullptr, "%s", message);
        return 1;
    }
    for (int i = 0; i < value->element_count; i++) {
        const expr_node *e = value->elements[i];
        const char *text = bind_hint_text(e);
        if (!text || (element_ok && !element_ok(text))) {
            diag_error(e->file, e->loc, nullptr, "%s", message);
            return 1;
        }
        out->push_back(text);
    }
    return 0;
}

int bind_hints_read_type(const expr_node *value, int *code, int *row) {
    if (!value || value->kind != EXPR_REF || strchr(value->ref_name, '.')) return 0;
    const char *word = value->ref_name;
    // These come first, so Int64 gets row -1; UInt16 isn't here and takes its code and row from
    // the loop below.
    for (const hint_type_name &t : hint_types) {
        if (strcmp(word, t.name) == 0) {
            *code = t.code;
            *row = t.row;
            return 1;
        }
    }
    for (int r = 0; r < FIXED_WIDTH_COUNT; r++) {
        if (strcmp(word, fixed_width_types[r].name) == 0) {
            *code = fixed_width_types[r].base;
            *row = r;
            return 1;
        }
    }
    return 0;
}

bool bind_version_ok(const char *v) {
    // "." and ".." consist of allowed characters but would lead out of the version's own folder,
    // so they are refused by name; "1/2" already fails on the slash.
    return *v && strcmp(v, ".") != 0 && strcmp(v, "..") != 0 && only(v, "._+-");
}

void bind_version_report(const char *file, source_loc loc, const char *version) {
    diag_error(file, loc, nullptr,
               "version \"%s\" must be a folder name of letters, digits, '.', '_', '+' and '-', not \".\" or \"..\"",
               version);
}

bool bind_header_ok(const char *h) { return provider_include_name_ok(h); }

// A leading '-' would make a tool take the name for an option.
bool bind_package_ok(const char *p) { return *p && *p != '-' && only(p, "_.+-"); }

bool bind_crate_ok(const char *c) { return *c && *c != '-' && only(c, "_-"); }

bool bind_feature_ok(const char *f) { return only(f, "_+./-"); }

bool bind_identifier_ok(const char *n) {
    return *n && !(*n >= '0' && *n <= '9') && only(n, "_");
}

bool bind_name_or_empty_ok(const char *n) { return !*n || bind_identifier_ok(n); }

// "int (*)(int); }" fails at the ';'. Empty text passes, which callback("") needs.
bool bind_callback_type_ok(const char *t) { return only(t, "_ \t*(),"); }
