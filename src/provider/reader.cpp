/*
 * Turns a provider folder into a provider record. provider_read checks needs, applies the block's
 * settings, loads the folder-wide files and then walks the nested blocks in file order, with one
 * reader for each kind of block. A reader appends its record as its last step, so a refused block
 * leaves none behind. Lookups made during the walk see only earlier blocks, while produces and
 * for_owner wait until the walk is over. Errors travel up as numbers: 1 for bad content, 2 for a
 * missing or unreadable file or a produces that names no handle.
 */
#include <cerrno>
#include <cstring>

#include "lang/syntax.h"
#include "lang/syntax_util.h"
#include "lang/types.h"
#include "provider/attributes.h"
#include "provider/folder_file.h"
#include "provider/names.h"
#include "provider/needs.h"
#include "provider/provider.h"
#include "provider/syntax_read.h"
#include "provider/template_check.h"

// provider_read takes "rs" as a Rust project and any other value as a C project.
std::string template_ext = "c";

namespace {

// One provider_read in progress.
struct read_state {
    // Borrowed from the caller of provider_read; the block readers append to its lists.
    provider *p;
    // Not always template_ext: a C provider serving a Rust project reads its files with "c".
    std::string ext;  // extension of every template and support file name
};

// The pointer is null for an absent text and otherwise lasts only as long as the optional keeps
// that text.
const char *opt_text(const std::optional<std::string> &s) { return s ? s->c_str() : nullptr; }

std::string folder_path(const provider *p, const std::string &name) { return p->folder + "/" + name; }

// An optional file of the folder: 0 (read or absent), or 2 after reporting
// one that is there but cannot be read as a regular file.
int read_optional(const provider *p, const std::string &name, std::optional<std::string> *out) {
    std::string text, error;
    switch (folder_file_read(p->folder, name, &text, &error)) {
    case FOLDER_FILE_READ:
        *out = std::move(text);
        return 0;
    case FOLDER_FILE_MISSING:
        // Cleared, so an absent file differs from an empty one, which gives a present text of
        // length zero.
        out->reset();
        return 0;
    case FOLDER_FILE_FAILED:
        break;
    }
    diag_error_noloc("cannot read %s: %s", folder_path(p, name).c_str(), error.c_str());
    return 2;
}

// A template the folder must have: 0, or 2 after reporting it missing.
int read_required(const provider *p, const std::string &name, std::optional<std::string> *out) {
    std::string text, error;
    folder_file_result r = folder_file_read(p->folder, name, &text, &error);
    if (r == FOLDER_FILE_READ) {
        *out = std::move(text);
        return 0;
    }
    // folder_file_read sets no error text for a missing file, so the message gets the system's
    // wording here.
    if (r == FOLDER_FILE_MISSING) error = strerror(ENOENT);
    diag_error_noloc("provider %s is missing template %s: %s", p->source.c_str(), folder_path(p, name).c_str(),
                     error.c_str());
    return 2;
}

// Gives the check the full path of the file and a null pointer when the optional file was absent.
int check_sections(const provider *p, const std::string &name, const std::optional<std::string> &text) {
    return template_check_sections(folder_path(p, name).c_str(), opt_text(text));
}

// Handler templates pass the general section check first and then the handler check, which also
// needs the extension. Callers test the result only against 0.
int check_handler(const provider *p, const std::string &name, const std::optional<std::string> &text,
                  const std::string &ext) {
    std::string path = folder_path(p, name);
    if (template_check_sections(path.c_str(), opt_text(text)) != 0) return 1;
    return handler_template_check(path.c_str(), opt_text(text), ext.c_str());
}

int report_at(const char *file, source_loc loc, const char *message) {
    // The message goes in as an argument, so a percent sign in it would not be taken as a format.
    // Returning 1 lets callers report and leave in one statement.
    diag_error(file, loc, nullptr, "%s", message);
    return 1;
}

// includes, packages or cflags: a list of non-empty plain texts.
int read_text_list(const syntax_attr *a, const char *message, std::vector<std::string> *out, int which) {
    const expr_node *v = a->value;
    // An empty list is accepted and adds nothing.
    if (v->kind != EXPR_LIST) return report_at(v->file, v->loc, message);
    for (int i = 0; i < v->element_count; i++) {
        const expr_node *e = v->elements[i];
        const char *text = expr_plain_text(e);
        if (!text || !*text) return report_at(e->file, e->loc, message);
        // The number selects the extra check: 0 for includes, 1 for packages. cflags pass 2 and
        // need only be non-empty, since a compiler flag normally starts with a dash.
        if (which == 0 && !provider_include_name_ok(text))
            return report_at(e->file, e->loc, "includes entries must be header names such as \"stdio.h\"");
        // A package name reaches pkg-config as an argument; one that
        // starts with '-' would be read as an option.
        if (which == 1 && text[0] == '-') return report_at(e->file, e->loc, message);
        // Stored as a string of its own, not as a pointer into the tree. Entries before a bad one
        // stay in the list, but the caller then gives up on the whole provider.
        out->push_back(text);
    }
    return 0;
}

int line_of(source_loc loc) { return (int)loc_line(loc); }

// 1 after reporting when the block's name is already in the list.
template <typename T>
int report_declared_twice(const std::vector<T> &list, const syntax_block *b, const char *what) {
    // Works on the record lists that have a name and a loc. The current block is not in the list
    // yet, so a match is an earlier declaration and its line can be named.
    for (const T &item : list) {
        if (item.name == b->label1) {
            diag_error(b->file, b->loc, nullptr, "%s \"%s\" is declared twice in provider.qb (first on line %d)", what,
                       b->label1, line_of(item.loc));
            return 1;
        }
    }
    return 0;
}

// The provider's own language, not the project's, decides which type text is used, so p->lang must
// have its default before the first handle is read.
int read_handle(read_state &st, const syntax_block *b) {
    provider *p = st.p;
    const syntax_body *body = b->body;
    const syntax_attr *c = body_find_attr(body, "c");
    const syntax_attr *rs = body_find_attr(body, "rs");
    const syntax_attr *borrowed = body_find_attr(body, "borrowed");
    int borrowed_flag = 0;
    // Checked ahead of the other settings, so a bad borrowed value is reported at its own place
    // and not as a missing type.
    if (borrowed && !expr_bool(borrowed->value, &borrowed_flag))
        return report_at(borrowed->value->file, borrowed->value->loc, "borrowed must be true or false");
    bool rust = p->lang == "Rust";
    const syntax_attr *chosen = rust ? rs : c;
    const char *text = chosen ? expr_plain_text(chosen->value) : nullptr;
    // The chosen text must be there and not empty. A Rust provider may not write c at all, while a
    // C provider may also write rs, which is then not stored.
    bool ok = text && *text && body->block_count == 0 && !(rust && c);
    // The loop stops at the first setting outside the three known names, and ok carries that out
    // to the report.
    for (int i = 0; ok && i < body->attr_count; i++) {
        const char *n = body->attrs[i].name;
        ok = strcmp(n, "c") == 0 || strcmp(n, "rs") == 0 || strcmp(n, "borrowed") == 0;
    }
    if (!ok) {
        if (rust)
            diag_error(b->file, b->loc, nullptr, "handle \"%s\" needs rs = \"<Rust type>\", e.g. \"Option<gtk::Widget>\"",
                       b->label1);
        else
            diag_error(b->file, b->loc, nullptr, "handle \"%s\" needs c = \"<C type>\", e.g. \"GtkWidget *\"", b->label1);
        return 1;
    }
    // Runs after the form checks, so a malformed second declaration is reported for its form
    // first.
    if (report_declared_twice(p->handles, b, "handle")) return 1;
    provider_handle h;
    h.name = b->label1;
    h.type_text = text;
    h.borrowed = borrowed_flag;
    h.file = b->file;
    h.loc = b->loc;
    p->handles.push_back(std::move(h));
    return 0;
}

int read_enum(read_state &st, const syntax_block *b) {
    provider *p = st.p;
    const syntax_body *body = b->body;
    const syntax_attr *values = body_find_attr(body, "values");
    const syntax_attr *c = body_find_attr(body, "c");
    const syntax_attr *rs = body_find_attr(body, "rs");
    // An enum without values is refused, so a stored one has at least one word.
    bool ok = values && values->value->kind == EXPR_LIST && values->value->element_count > 0 && body->block_count == 0;
    for (int i = 0; ok && i < body->attr_count; i++) {
        const char *n = body->attrs[i].name;
        ok = strcmp(n, "values") == 0 || strcmp(n, "c") == 0 || strcmp(n, "rs") == 0;
    }
    // c and rs may be absent, but when written they must be plain texts; the assignments below
    // rely on that, as a string cannot be built from a null pointer.
    if (ok && c && !expr_plain_text(c->value)) ok = false;
    if (ok && rs && !expr_plain_text(rs->value)) ok = false;
    if (!ok) {
        diag_error(b->file, b->loc, nullptr,
                   "enum \"%s\" needs values = [one, two, ...], and optionally c = \"<C type>\" or rs = \"<Rust "
                   "path>\" for a library's enum",
                   b->label1);
        return 1;
    }
    if (report_declared_twice(p->enums, b, "enum")) return 1;
    provider_enum e;
    e.name = b->label1;
    for (int i = 0; i < values->value->element_count; i++) {
        const expr_node *v = values->value->elements[i];
        const char *word = expr_bare_word(v);
        // Reported at the element itself. Returning here drops the half-filled record, as it is
        // not yet in the list.
        if (!word) {
            diag_error(v->file, v->loc, nullptr, "values of enum \"%s\" must be bare words", b->label1);
            return 1;
        }
        e.values.push_back(word);
    }
    if (c) e.c_type = expr_plain_text(c->value);
    if (rs) e.rs_path = expr_plain_text(rs->value);
    e.file = b->file;
    e.loc = b->loc;
    p->enums.push_back(std::move(e));
    return 0;
}

int read_constant(read_state &st, const syntax_block *b) {
    provider *p = st.p;
    // Unlike handles and enums, the name is compared before the form is checked.
    if (report_declared_twice(p->constants, b, "constant")) return 1;
    const syntax_body *body = b->body;
    const syntax_attr *type = body_find_attr(body, "type");
    const syntax_attr *value = body_find_attr(body, "value");
    // row stays -1 for a type without a fixed width; otherwise it indexes fixed_width_types.
    int32_t code = -1, row = -1;
    const char *word = type ? expr_bare_word(type->value) : nullptr;
    // The order of the tests matters: word is known to be non-null before schema_type_parse gets
    // it, and code is compared only after that call has filled it.
    bool ok = type && value && body->block_count == 0 && word && schema_type_parse(word, &code, &row) &&
              (code == TYPE_STRING || code == TYPE_INT || code == TYPE_FLOAT);
    for (int i = 0; ok && i < body->attr_count; i++) {
        const char *n = body->attrs[i].name;
        ok = strcmp(n, "type") == 0 || strcmp(n, "value") == 0;
    }
    if (!ok) {
        diag_error(b->file, b->loc, nullptr,
                   "constant \"%s\" needs type = <number type or String> and value = <literal>", b->label1);
        return 1;
    }
    bool fits;
    if (code == TYPE_STRING) {
        fits = expr_plain_text(value->value) != nullptr;
    } else {
        const expr_node *number = nullptr;
        int negative = 0;
        // Splits a literal such as -5 into the number node and a sign flag, so the two can be
        // checked separately.
        fits = expr_signed_number(value->value, &number, &negative);
        if (fits && code == TYPE_INT) {
            // Only the integer types refuse a fraction: 1.5 fails for Int but passes for Float,
            // which takes any signed number.
            fits = !number->is_fraction;
            // row is tested before it is used as an index. An unsigned type then refuses a minus
            // sign, so -1 is an error there.
            if (fits && row >= 0 && fixed_width_types[row].is_unsigned) fits = !negative;
        }
    }
    if (!fits) {
        diag_error(value->value->file, value->value->loc, nullptr, "constant \"%s\": value must be a %s literal",
                   b->label1, word);
        return 1;
    }
    provider_constant c;
    c.name = b->label1;
    c.code = code;
    c.width = row;
    // Keeps the whole expression and not the number node, because the sign would be lost
    // otherwise. It is borrowed from the tree.
    c.value = value->value;
    c.file = b->file;
    c.loc = b->loc;
    p->constants.push_back(std::move(c));
    return 0;
}

int read_returns(read_state &st, ability_type *kind, const syntax_block *b) {
    // provider_read counts the labels of top-level blocks only, so a nested block is checked here
    // before label1 is used.
    if (b->label_count != 1) {
        diag_error(b->file, b->loc, nullptr, "expected returns \"<name>\" { ... } in data \"%s\"", kind->name.c_str());
        return 1;
    }
    if (provider_label_check(b) != 0) return 1;
    const char *name = b->label1;
    // Names need to be unique within this data kind only; another kind may use the same one.
    for (const returns_decl &r : kind->returns) {
        if (r.name == name) {
            diag_error(b->file, b->loc, nullptr, "returns \"%s\" is declared twice in data \"%s\" (first on line %d)",
                       name, kind->name.c_str(), line_of(r.loc));
            return 1;
        }
    }
    const syntax_body *body = b->body;
    const syntax_attr *type = body_find_attr(body, "type");
    const syntax_attr *same_as = body_find_attr(body, "same_as");
    const syntax_attr *keeps = body_find_attr(body, "keeps");
    const syntax_attr *of = body_find_attr(body, "of");
    // Exactly one of type and same_as must be written: the test fails when both are there and when
    // neither is.
    bool ok = (type != nullptr) != (same_as != nullptr) && body->block_count == 0;
    for (int i = 0; ok && i < body->attr_count; i++) {
        const char *n = body->attrs[i].name;
        ok = strcmp(n, "type") == 0 || strcmp(n, "same_as") == 0 || strcmp(n, "keeps") == 0 || strcmp(n, "of") == 0;
    }
    if (!ok) {
        diag_error(b->file, b->loc, nullptr,
                   "returns \"%s\" needs type = <Type> or same_as = \"<attribute>\", optionally keeps = <buffers>, and "
                   "nothing else",
                   name);
        return 1;
    }
    const char *type_word = type ? expr_bare_word(type->value) : nullptr;
    // List needs a second word for its element, so it is told apart before any type is looked up.
    bool is_list = type_word && strcmp(type_word, "List") == 0;
    if (is_list && !of) {
        diag_error(b->file, b->loc, nullptr, "returns \"%s\": type = List needs of = <element type>", name);
        return 1;
    }
    // Covers same_as too: without a type there is no List, so of is refused beside it.
    if (of && !is_list) {
        diag_error(b->file, b->loc, nullptr, "returns \"%s\": of is only allowed with type = List", name);
        return 1;
    }
    returns_decl r;
    r.name = name;
    r.file = b->file;
    r.loc = b->loc;
    if (keeps) {
        int64_t n;
        // The upper limit makes the cast to 32 bits exact. Without the setting, keeps stays 0, a
        // value that cannot be written.
        if (!expr_whole_number(keeps->value, &n) || n < 1 || n > INT32_MAX)
            return report_at(keeps->value->file, keeps->value->loc, "keeps must be a whole number of at least 1");
        r.keeps = (int32_t)n;
    }
    if (same_as) {
        const char *text = expr_plain_text(same_as->value);
        if (!text)
            return report_at(same_as->value->file, same_as->value->loc,
                             "same_as must name an attribute in quotes, e.g. \"of\"");
        bool found = false;
        // kind->attrs holds what read_data has read so far, so the attribute block has to stand
        // above this one, and it must be required.
        for (const attribute_decl &a : kind->attrs) found = found || (a.name == text && a.required);
        if (!found) {
            diag_error(same_as->value->file, same_as->value->loc, nullptr,
                       "same_as = \"%s\" names no required attribute of data \"%s\"; declare the attribute before the "
                       "returns block",
                       text, kind->name.c_str());
            return 1;
        }
        r.same_as = text;
    } else {
        const char *word = is_list ? expr_bare_word(of->value) : type_word;
        int32_t code = -1, row = -1;
        if (schema_type_parse(word, &code, &row)) {
            r.code = code;
            r.width = row;
        } else {
            const provider_handle *h = type_word ? provider_find_handle(st.p, type_word) : nullptr;
            if (!h) {
                diag_error(type->file, type->loc, nullptr, "returns \"%s\": unknown type", name);
                return 1;
            }
            r.code = TYPE_HANDLE;
            r.handle = h->name;
        }
        if (is_list) {
            // The element code is saved before code is overwritten. For a List of Int,
            // element_code becomes TYPE_INT and code TYPE_ARRAY, while width keeps the row found
            // for the element.
            r.element_code = r.code;
            r.list = 1;
            r.code = TYPE_ARRAY;
        }
    }
    kind->returns.push_back(std::move(r));
    return 0;
}

int read_data(read_state &st, const syntax_block *b) {
    provider *p = st.p;
    // Data kinds and abilities are kept in separate lists, so one name may be used once in each.
    if (provider_find_data_kind(p, b->label1)) {
        diag_error(b->file, b->loc, nullptr, "data \"%s\" is declared twice in provider.qb", b->label1);
        return 1;
    }
    const syntax_body *body = b->body;
    // Settings are not allowed directly in a data block; the first one found is the one reported.
    if (body->attr_count > 0) {
        const syntax_attr &a = body->attrs[0];
        diag_error(a.file, a.loc, nullptr, "data \"%s\" takes only attribute and returns blocks, not %s = ...",
                   b->label1, a.name);
        return 1;
    }
    ability_type kind;
    kind.name = b->label1;
    kind.file = b->file;
    kind.loc = b->loc;
    for (int i = 0; i < body->block_count; i++) {
        const syntax_block *inner = &body->blocks[i];
        // Every block that is not returns goes to the attribute reader. Both fill the same
        // unfinished kind, which is how returns can look up attributes above it.
        int r = strcmp(inner->kind, "returns") == 0 ? read_returns(st, &kind, inner) : attribute_decl_read(&kind, inner);
        if (r != 0) return r;
    }
    if (kind.returns.empty()) {
        diag_error(b->file, b->loc, nullptr, "data \"%s\" returns nothing; add returns \"<name>\" { ... }", b->label1);
        return 1;
    }
    // A kind named rows read with extension c needs rows.data.c.tmpl, and may have
    // rows.data.support.c beside it.
    std::string tmpl = kind.name + ".data." + st.ext + ".tmpl";
    // The result 2 for a missing template is passed on unchanged, so the caller can tell it from a
    // content error.
    if (int r = read_required(p, tmpl, &kind.main_template)) return r;
    if (check_sections(p, tmpl, kind.main_template) != 0) return 1;
    if (int r = read_optional(p, kind.name + ".data.support." + st.ext, &kind.support)) return r;
    // Appended only after the templates have been read and checked, so a listed data kind has its
    // main template.
    p->data_kinds.push_back(std::move(kind));
    return 0;
}

int read_ability(read_state &st, const syntax_block *b) {
    provider *p = st.p;
    if (provider_find_ability(p, b->label1)) {
        diag_error(b->file, b->loc, nullptr, "ability \"%s\" is declared twice in provider.qb", b->label1);
        return 1;
    }
    ability_type t;
    t.name = b->label1;
    t.file = b->file;
    t.loc = b->loc;
    const syntax_body *body = b->body;
    for (int i = 0; i < body->attr_count; i++) {
        const syntax_attr &a = body->attrs[i];
        if (strcmp(a.name, "placement") == 0) {
            const char *text = expr_plain_text(a.value);
            if (!text || strcmp(text, "top") != 0) return report_at(a.value->file, a.value->loc, "placement must be \"top\"");
            t.top = 1;
        } else if (strcmp(a.name, "produces") == 0) {
            const char *word = expr_bare_word(a.value);
            if (!word)
                return report_at(a.value->file, a.value->loc, "produces must name a handle, e.g. produces = Widget");
            // Only the word is kept here. The handle may be declared further down, so
            // provider_read looks it up after all blocks are read.
            t.produces = word;
        } else if (strcmp(a.name, "inside") == 0) {
            if (read_name_list(a.value, "inside must be a list of ability names, e.g. [\"loop\"]", &t.inside) != 0)
                return 1;
        } else {
            diag_error(a.file, a.loc, nullptr, "unknown setting \"%s\" in ability \"%s\"", a.name, b->label1);
            return 1;
        }
    }
    for (int i = 0; i < body->block_count; i++) {
        // Abilities have no returns blocks, so each nested block is read as an attribute.
        if (attribute_decl_read(&t, &body->blocks[i]) != 0) return 1;
    }
    // Checked after all attributes are read, so the one named by same_as may stand above or below.
    // In a data kind's returns block it must come first.
    for (const attribute_decl &a : t.attrs) {
        if (!a.same_as) continue;
        bool found = false;
        for (const attribute_decl &other : t.attrs) found = found || (other.name == *a.same_as && other.kind == ATTR_VAR_REF);
        if (!found) {
            diag_error(b->file, b->loc, nullptr, "same_as = \"%s\" names no VarRef attribute of ability \"%s\"",
                       a.same_as->c_str(), b->label1);
            return 1;
        }
    }
    const std::string &ext = st.ext;
    std::string main_name = t.name + "." + ext + ".tmpl";
    std::string item_name = t.name + ".item." + ext + ".tmpl";
    // Both templates are optional at this point; whether a missing main template is an error
    // depends on the extension and is settled further down.
    if (int r = read_optional(p, main_name, &t.main_template)) return r;
    if (int r = read_optional(p, item_name, &t.item_template)) return r;
    if (check_sections(p, main_name, t.main_template) != 0) return 1;
    if (check_sections(p, item_name, t.item_template) != 0) return 1;

    if (int r = read_optional(p, t.name + ".support." + ext, &t.support)) return r;
    // Without a support file for the whole ability, attributes are tried in declaration order. For
    // an ability box with an attribute kind the name is box.kind.support.c. The first file found
    // wins and later ones are not read.
    if (!t.support) {
        for (const attribute_decl &a : t.attrs) {
            if (int r = read_optional(p, t.name + "." + a.name + ".support." + ext, &t.support)) return r;
            if (t.support) {
                // Records which attribute the text belongs to; it stays empty when the file is the
                // ability's own.
                t.support_attr = a.name;
                break;
            }
        }
    }
    for (attribute_decl &a : t.attrs) {
        // Only handler attributes look for a template of their own, under a name such as
        // box.click.handler.c.tmpl.
        if (a.handler) {
            std::string name = t.name + "." + a.name + ".handler." + ext + ".tmpl";
            if (int r = read_optional(p, name, &a.handler_template)) return r;
            if (check_handler(p, name, a.handler_template, ext) != 0) return 1;
            // Either template will do. The folder-wide one must already be loaded, which is why
            // provider_read reads it before walking the blocks.
            if (!p->handler_template && !a.handler_template) {
                diag_error(b->file, b->loc, nullptr,
                           "provider %s has handler attributes but no handler.%s.tmpl or %s.%s.handler.%s.tmpl",
                           p->source.c_str(), ext.c_str(), t.name.c_str(), a.name.c_str(), ext.c_str());
                return 1;
            }
        }
        if (a.result_of) {
            bool found = false;
            // Searches the full list, so the handler attribute may be declared after the one that
            // refers to it.
            for (const attribute_decl &h : t.attrs) found = found || (h.handler && h.name == *a.result_of);
            if (!found) {
                diag_error(a.result_of_file, a.result_of_loc, nullptr, "result_of must name a handler attribute of ability %s",
                           t.name.c_str());
                return 1;
            }
        }
    }
    // Without a main template there is nothing to search for tags. That is an error for extension
    // c, while with rs the ability is kept and its scanf flags stay 0.
    if (t.main_template) {
        for (attribute_decl &a : t.attrs) {
            if (a.kind != ATTR_STRING) continue;
            // For an attribute named into the text searched for is {{into+scanf}}, with no spaces
            // inside the braces.
            std::string tag = "{{" + a.name + "+scanf}}";
            a.scanf = t.main_template->find(tag) != std::string::npos ? 1 : 0;
        }
    } else if (ext == "c") {
        diag_error_noloc("provider %s is missing template %s: %s", p->source.c_str(), folder_path(p, main_name).c_str(),
                         strerror(ENOENT));
        return 2;
    }
    // The move empties t, so nothing may use it afterwards.
    p->abilities.push_back(std::move(t));
    return 0;
}

}  // namespace

int provider_c_serves_rust(const provider *p, const std::string &project_lang) {
    // rfind from position 0 can match only at the start, which makes it a prefix test. In a Rust
    // project a C provider from Fuzz/p gives 1, and one from Quillbay/p gives 0.
    return project_lang == "Rust" && p->lang == "C" && p->source.rfind("Quillbay/", 0) != 0 ? 1 : 0;
}

// Writes straight into the record, so settings before a bad one stay applied when 1 is returned.
// Nested blocks are not touched here.
int provider_block_read(provider *p, const syntax_body *body) {
    for (int i = 0; i < body->attr_count; i++) {
        const syntax_attr *a = &body->attrs[i];
        const char *n = a->name;
        const expr_node *v = a->value;
        // Already read and checked by provider_scan_needs before this call.
        if (strcmp(n, "needs") == 0) continue;
        if (strcmp(n, "lang") == 0) {
            const char *text = expr_plain_text(v);
            if (!text || (strcmp(text, "C") != 0 && strcmp(text, "Rust") != 0))
                return report_at(v->file, v->loc, "lang must be \"C\" or \"Rust\"");
            p->lang = text;
            continue;
        }
        // Pairs each true-or-false setting with its field through a member pointer, so another
        // such setting needs a field and a row here, not a new branch.
        static const struct {
            const char *name;
            int32_t provider::*field;
            const char *message;
        } flags[] = {
            {"main_args", &provider::main_args, "main_args must be true or false"},
            {"fault_path", &provider::fault_path, "fault_path must be true or false"},
            {"float_text", &provider::float_text, "float_text must be true or false"},
            {"buffered_file", &provider::buffered_file, "buffered_file must be true or false"},
        };
        bool done = false;
        for (const auto &f : flags) {
            if (strcmp(n, f.name) != 0) continue;
            int value;
            // A bad value leaves the function at once, with the message from its own row.
            if (!expr_bool(v, &value)) return report_at(v->file, v->loc, f.message);
            p->*f.field = value;
            done = true;
        }
        if (done) continue;
        if (strcmp(n, "includes") == 0) {
            // The last argument picks the entry check in read_text_list and has to match the list
            // passed beside it.
            if (read_text_list(a, "includes must be a list, e.g. [\"stdio.h\"]", &p->includes, 0) != 0) return 1;
        } else if (strcmp(n, "packages") == 0) {
            if (read_text_list(a, "packages must be a list of pkg-config names, e.g. [\"gtk+-3.0\"]", &p->packages, 1) != 0)
                return 1;
        } else if (strcmp(n, "cflags") == 0) {
            if (read_text_list(a, "cflags must be a list of compiler flags, e.g. [\"-Wno-deprecated-declarations\"]",
                               &p->cflags, 2) != 0)
                return 1;
        } else {
            diag_error(a->file, a->loc, nullptr, "unknown setting \"%s\" in provider.qb", n);
            return 1;
        }
    }
    return 0;
}

int provider_read(const std::string &folder, const std::string &source, const std::string &version, provider *p) {
    *p = provider{};
    p->source = source;
    p->version = version;
    p->folder = folder;

    std::string path = folder + "/provider.qb";
    std::string text, error;
    folder_file_result fr = folder_file_read(folder, "provider.qb", &text, &error);
    if (fr != FOLDER_FILE_READ) {
        diag_error_noloc("cannot read %s: %s", path.c_str(), fr == FOLDER_FILE_MISSING ? strerror(ENOENT) : error.c_str());
        return 2;
    }
    syntax_body *tree = nullptr;
    source_loc needs_loc = 0;
    // A later needs version also gives 0 here, but with a null tree.
    if (int r = provider_scan_needs(path.c_str(), text.c_str(), text.size(), &p->needs, &needs_loc, &tree)) return r;
    text.clear();
    // Must stay ahead of every use of tree, which is null in exactly this case.
    if (p->needs && needs_is_later(p->needs->c_str())) {
        std::string hint = strprintf("Require an earlier version of %s, or install Quillbay %s or later.",
                                     source.c_str(), p->needs->c_str());
        diag_error_hint(path.c_str(), needs_loc, hint.c_str(), "provider %s %s needs quillbay %s or later; this is quillbay %s",
                        source.c_str(), version.c_str(), p->needs->c_str(), quillbay_version);
        return 1;
    }
    // The block count is tested before blocks[0] is read, so an empty file gets the report and no
    // access to a missing block.
    if (tree->attr_count != 0 || tree->block_count != 1 || strcmp(tree->blocks[0].kind, "provider") != 0) {
        diag_error(path.c_str(), loc_make(1, 1), nullptr, "provider.qb must contain one provider \"<name>\" { ... } block");
        return 1;
    }
    // The records point into this tree, so it must outlive them.
    p->tree = tree;
    const syntax_body *body = tree->blocks[0].body;
    if (int r = provider_block_read(p, body)) return r;
    // Set after the settings are read and before anything compares the language, so a provider
    // without lang counts as C from here on.
    if (p->lang.empty()) p->lang = "C";

    std::string project_lang = template_ext == "rs" ? "Rust" : "C";
    bool serves_rust = provider_c_serves_rust(p, project_lang) != 0;
    // With template_ext "rs", a C provider from Fuzz/p serves the Rust project and reads its files
    // as "c". One from Quillbay/p keeps "rs" and leaves further down as a mismatch.
    read_state st{p, serves_rust ? std::string("c") : template_ext};

    if (int r = read_optional(p, "prelude." + st.ext, &p->prelude)) return r;
    std::string handler_name = "handler." + st.ext + ".tmpl";
    // Loaded before the walk because read_ability asks whether this fallback exists.
    if (int r = read_optional(p, handler_name, &p->handler_template)) return r;
    if (check_handler(p, handler_name, p->handler_template, st.ext) != 0) return 1;
    // Tests the extension in use, so a C provider serving a Rust project skips these files.
    if (st.ext == "rs") {
        if (int r = read_optional(p, "context.rs", &p->context_text)) return r;
        if (p->context_text) {
            // Trailing newlines and spaces are cut off; a file holding nothing else becomes an
            // empty but present text.
            std::string &c = *p->context_text;
            while (!c.empty() && (c.back() == '\n' || c.back() == ' ')) c.pop_back();
        }
        if (int r = read_optional(p, "dependencies.toml", &p->dependencies_text)) return r;
        // Only the presence is recorded and the file is not read here. A symbolic link of that
        // name counts too.
        p->shared = folder_file_exists(folder, "shared.rs");
    }
    // A provider of the other language: the caller reports the mismatch.
    if (!serves_rust && p->lang != project_lang) return 0;

    // Order in the file matters: a returns block can use a handle as its type only if the handle
    // block stands above that data block.
    for (int i = 0; i < body->block_count; i++) {
        const syntax_block *b = &body->blocks[i];
        const char *k = b->kind;
        bool known = strcmp(k, "handle") == 0 || strcmp(k, "enum") == 0 || strcmp(k, "constant") == 0 ||
                     strcmp(k, "data") == 0 || strcmp(k, "ability") == 0;
        // The label count is settled before label1 is used by the label check and the readers.
        if (!known || b->label_count != 1) {
            diag_error(b->file, b->loc, nullptr,
                       "expected ability \"<name>\" { ... }, data \"<kind>\" { ... }, handle \"<Name>\" { c = \"...\" "
                       "} or enum \"<Name>\" { values = [...] } in provider.qb");
            return 1;
        }
        // Comes before the readers because they build file names from the label.
        if (provider_label_check(b) != 0) return 1;
        int r;
        if (strcmp(k, "handle") == 0)
            r = read_handle(st, b);
        else if (strcmp(k, "enum") == 0)
            r = read_enum(st, b);
        else if (strcmp(k, "constant") == 0)
            r = read_constant(st, b);
        else if (strcmp(k, "data") == 0)
            r = read_data(st, b);
        else
            r = read_ability(st, b);
        // Stops at the first bad block. Records of earlier blocks stay in p, so it should not be
        // used after a nonzero result.
        if (r != 0) return r;
    }
    // Waits for the whole walk, so an ability may stand above the handle it produces.
    for (const ability_type &t : p->abilities) {
        if (t.produces && !provider_find_handle(p, *t.produces)) {
            diag_error_noloc("provider %s: ability \"%s\": produces names no handle", source.c_str(), t.name.c_str());
            return 2;
        }
    }
    // Also waits for the full list, since an attribute can name an ability declared further down.
    for (const ability_type &t : p->abilities) {
        for (const attribute_decl &a : t.attrs) {
            if (a.for_owner && !provider_find_ability(p, *a.for_owner)) {
                diag_error(a.for_owner_file, a.for_owner_loc, nullptr, "for_owner \"%s\" names no ability of provider %s",
                           a.for_owner->c_str(), source.c_str());
                return 1;
            }
        }
    }
    return 0;
}

// The pointer goes into the vector, so appending another ability may leave it dangling.
// read_ability therefore uses the result only as a test before it appends.
const ability_type *provider_find_ability(const provider *p, const std::string &name) {
    for (const ability_type &t : p->abilities)
        if (t.name == name) return &t;
    return nullptr;
}

// Searches data_kinds alone; an ability of the same name is not found.
const ability_type *provider_find_data_kind(const provider *p, const std::string &name) {
    for (const ability_type &t : p->data_kinds)
        if (t.name == name) return &t;
    return nullptr;
}

// Called during the walk it sees only the handles read so far, and afterwards all of them. The
// pointer is into the vector, so read_returns copies the name out.
const provider_handle *provider_find_handle(const provider *p, const std::string &name) {
    for (const provider_handle &h : p->handles)
        if (h.name == name) return &h;
    return nullptr;
}
