// Rust spellings of value types, the field types of the program's State,
// and the literals values start with.
#include <cstring>

#include "base/diag.h"
#include "gen/gen_context.h"
#include "gen/rust.h"
#include "gen/templates.h"
#include "gen/type_names.h"
#include "project/context.h"

// Turns a negative or too large index into null, which the callers treat as a missing declaration.
// The pointer refers into the list itself and holds only while that list is not changed.
template <typename T>
static const T *at(const std::vector<T> &list, int index) {
    return index >= 0 && (size_t)index < list.size() ? &list[(size_t)index] : nullptr;
}

// Compound types name their element by calling this again with target as the code and -1 as the
// new target, so nesting goes one level deep. The index is passed on unchanged and belongs to the
// element: an array of enum 0 with size 2 becomes [Color; 2] when Color is the first enum.
std::string rust_type_name(const project_context *ctx, type_code code, type_code target, int index, int64_t size,
                           int is_list) {
    // The short names of scalars are their Rust names.
    if (code >= TYPE_CHAR && code <= TYPE_FLOAT) return gen_type_code_name(ctx, code, index, 0);
    const project_context *root = project_root(ctx);
    switch (code) {
    case TYPE_STRING:
        return "String";
    case TYPE_POINTER:
        // Without this test a pointer with no target kind would come out as "&mut ()".
        if (target < 0) return "()";
        return "&mut " + rust_type_name(ctx, target, -1, index, 0, 0);
    case TYPE_ARRAY: {
        std::string element = rust_type_name(ctx, target, -1, index, 0, 0);
        // Only the fixed array carries its size in the type; a list drops it, so a list of strings
        // with size 4 is just Vec<String>.
        return is_list ? "Vec<" + element + ">" : strprintf("[%s; %ld]", element.c_str(), (long)size);
    }
    case TYPE_ENUM:
        if (const enum_decl *e = at(root->enums, index)) return e->c_prefix;
        return "()";
    case TYPE_STRUCT:
        if (const struct_decl *s = at(root->structs, index)) return s->c_name;
        return "()";
    case TYPE_INTERFACE:
        if (const interface_decl *i = at(root->interfaces, index)) return "&mut dyn " + i->c_name;
        return "()";
    case TYPE_BYTES:
        return "Vec<u8>";
    case TYPE_BLOCK:
        // For strings the size moves into the element type, as in QbBlock<QbText<16>>; blocks of
        // other kinds ignore it.
        if (target == TYPE_STRING) return strprintf("QbBlock<QbText<%ld>>", (long)size);
        return "QbBlock<" + rust_type_name(ctx, target, -1, index, 0, 0) + ">";
    default:
        return "()";
    }
}

// The cases a State field spells differently are tested first, and the rest falls through to
// rust_type_name. gen_rust_initial_value makes matching choices, so a change to a field's type
// here usually needs a change to its starting value there.
std::string rust_state_field_type(const project_context *ctx, const value_decl *value) {
    // rust_error doubles as the "already reported" flag, so only the first such value gives a
    // message. The function still goes on to return a type after reporting.
    if (value->code == TYPE_POINTER && value->target == TYPE_VOID && !gen_context.rust_error) {
        gen_context.rust_error = 1;
        diag_error(value->file, value->loc, nullptr,
                   "\"%s\" is a Pointer to Void, which cannot be built as Rust (it holds an address of any kind); "
                   "give the Pointer the kind it points to, or keep this program in C",
                   value->name.c_str());
    }
    // A plain &mut field would tie State to a lifetime, so the field holds a function that borrows
    // the target from State when asked.
    if (value_is_scalar_pointer(value))
        return "Option<fn(&mut State) -> &mut " + rust_type_name(ctx, value->target, -1, value->index, 0, 0) + ">";
    if (value->rest) return "Vec<String>";
    if (value->code == TYPE_FILE) return strprintf("Option<%s>", gen_context.rust_file_type);
    if (value->code == TYPE_HANDLE) return value->handle_type.empty() ? "()" : value->handle_type;
    return rust_type_name(ctx, value->code, value->target, value->index, value->size, value->is_list);
}

// Optional fields start as None and a rest value as an empty Vec; all others get a literal built
// from their type.
void gen_rust_initial_value(strbuf *out, const project_context *ctx, const value_decl *value) {
    if (value->rest) {
        strbuf_append_str(out, "Vec::new()");
        return;
    }
    if (value->code == TYPE_FILE || value->code == TYPE_HANDLE || value_is_scalar_pointer(value)) {
        strbuf_append_str(out, "None");
        return;
    }
    // An assigned value wins over the declared one: a default of 10 with 12 assigned gives 12.
    gen_rust_initial_literal(out, ctx, value->code, value->target, value->index, value->size, value->is_list,
                             value->assigned ? value->assigned : value->value);
}

// Wraps the text in String::from because a bare Rust literal is a &str, not an owned String. The
// loop ends at the first zero byte.
static void rust_string_literal(strbuf *out, const char *text) {
    strbuf_append_str(out, "String::from(\"");
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) strbuf_append_rust_escaped(out, *p, '"');
    strbuf_append_str(out, "\")");
}

// The struct initialiser's item for a field: the last one of that name.
static const expr_node *object_item_value(const expr_node *init, const std::string &key) {
    // Null also covers an initialiser that is no object and a key that is absent; the caller then
    // falls back on the field's own default.
    if (!init || init->kind != EXPR_OBJECT) return nullptr;
    const expr_node *found = nullptr;
    for (int i = 0; i < init->item_count; i++)
        if (init->items[i].key && key == init->items[i].key) found = init->items[i].value;
    return found;
}

// Calls itself for array elements and struct fields. A null init asks for the empty value of the
// type, such as 0, false or String::new(), which is how gaps in a partial initialiser are filled.
void gen_rust_initial_literal(strbuf *out, const project_context *ctx, type_code code, type_code target, int index,
                              int64_t size, int is_list, const expr_node *init) {
    const char *text = "";
    // Only the first part of a template is read. In all other cases text stays "", never null, so
    // the string and char cases can read it without a test.
    if (init && init->kind == EXPR_TEMPLATE && init->part_count > 0 && init->parts[0].text) text = init->parts[0].text;
    bool number = init && init->kind == EXPR_NUMBER;
    const project_context *root = project_root(ctx);
    switch (code) {
    case TYPE_STRING:
        if (*text)
            rust_string_literal(out, text);
        else
            strbuf_append_str(out, "String::new()");
        return;
    case TYPE_CHAR:
        strbuf_append_char(out, '\'');
        // With no text this reads the terminating zero, so a Char without an initial value becomes
        // '\0'. The quote passed here is the single one, which makes an apostrophe come out as
        // '\''.
        strbuf_append_rust_escaped(out, (unsigned char)text[0], '\'');
        strbuf_append_char(out, '\'');
        return;
    case TYPE_INT:
        // The digits are copied as written, so a UInt64 such as 18446744073709551615, too large
        // for a signed 64-bit integer, survives.
        if (number && init->number_text)
            strbuf_append_str(out, init->number_text);
        else
            strbuf_appendf(out, "%ld", (long)(init ? init->int_value : 0));
        return;
    case TYPE_BOOL:
        strbuf_append_str(out, init && init->kind == EXPR_BOOL && init->bool_value ? "true" : "false");
        return;
    case TYPE_FLOAT:
        if (number && init->number_text) {
            strbuf_append_str(out, init->number_text);
            // Rust takes no integer literal where a float is expected, so 2 is written as 2.0.
            if (!init->is_fraction) strbuf_append_str(out, ".0");
        } else {
            strbuf_append_str(out, "0.0");
        }
        return;
    case TYPE_ARRAY: {
        int count = init && init->kind == EXPR_LIST ? init->element_count : 0;
        // The repeat form [x; n] needs an element that can be copied, which String is not, so
        // strings and structs are written out one by one below. An empty initialiser counts as
        // none: two Bools with [] give [false; 2].
        if (!is_list && count == 0 && target != TYPE_STRING && target != TYPE_STRUCT) {
            strbuf_append_char(out, '[');
            gen_rust_initial_literal(out, ctx, target, -1, index, 0, 0, nullptr);
            strbuf_appendf(out, "; %ld]", (long)size);
            return;
        }
        strbuf_append_str(out, is_list ? "vec![" : "[");
        // A list is as long as its initialiser, while an array always has size elements: [1] with
        // size 3 becomes [1, 0, 0], and items past the size are dropped.
        int64_t n = is_list ? count : size;
        for (int64_t i = 0; i < n; i++) {
            if (i) strbuf_append_str(out, ", ");
            gen_rust_initial_literal(out, ctx, target, -1, index, 0, 0, i < count ? init->elements[i] : nullptr);
        }
        strbuf_append_char(out, ']');
        return;
    }
    case TYPE_ENUM: {
        const enum_decl *e = at(root->enums, index);
        if (!e) return;
        std::string member;
        if (init && init->kind == EXPR_REF && init->ref_name) {
            // Keeps what follows the last dot, so Color.green yields green. Without a reference
            // the first member is the starting value.
            const char *dot = strrchr(init->ref_name, '.');
            member = dot ? dot + 1 : init->ref_name;
        } else if (!e->members.empty()) {
            member = e->members[0].name;
        }
        strbuf_appendf(out, "%s::%s", e->c_prefix.c_str(), member.c_str());
        return;
    }
    case TYPE_STRUCT: {
        const struct_decl *s = at(root->structs, index);
        if (!s) return;
        strbuf_appendf(out, "%s { ", s->c_name.c_str());
        for (size_t i = 0; i < s->fields.size(); i++) {
            const value_decl &f = s->fields[i];
            if (i) strbuf_append_str(out, ", ");
            strbuf_appendf(out, "%s: ", rust_ident(f.c_name.c_str()).c_str());
            // The item is looked up by the configured name, while the output uses the c_name
            // passed through rust_ident, which turns type into r#type. With { type = 3 }, w has no
            // item and no default, and ends as 0.0.
            const expr_node *item = object_item_value(init, f.name);
            gen_rust_initial_literal(out, ctx, f.code, f.target, f.index, f.size, f.is_list, item ? item : f.value);
        }
        strbuf_append_str(out, " }");
        return;
    }
    case TYPE_BYTES:
        strbuf_append_str(out, "Vec::new()");
        return;
    case TYPE_BLOCK:
        strbuf_append_str(out, "QbBlock::default()");
        return;
    default:
        // Shares its flag with rust_state_field_type, so a report from either one silences the
        // other. Nothing is written to out in this case.
        if (gen_context.rust_error) return;
        gen_context.rust_error = 1;
        if (init)
            diag_error(init->file, init->loc, nullptr, "%s is not supported in Rust output yet", "this type");
        else
            diag_error_noloc("%s is not supported in Rust output yet", "this type");
        return;
    }
}
