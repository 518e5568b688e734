// The C spelling of a value's initial value.
#include <cstring>

#include "check/names.h"
#include "gen/c_decls.h"
#include "gen/c_expr.h"
#include "project/context.h"

// Null means init is no template at all, while "" stands for a template that is empty or starts
// with an expression; the String and Char cases depend on that difference. Parts after the first
// are not looked at.
static const char *first_text(const expr_node *init) {
    if (!init || init->kind != EXPR_TEMPLATE) return nullptr;
    return init->part_count > 0 && !init->parts[0].is_expr && init->parts[0].text ? init->parts[0].text : "";
}

// An element of an Array value: the Array's element type and detail.
static value_decl element_of(const value_decl *array) {
    value_decl e;
    e.code = array->target;
    e.index = array->index;
    // For an Array of String, size counts the elements (array_value reads it so), so it must not
    // pass for the length of one String.
    if (array->target == TYPE_STRING) e.size = 0;
    return e;
}

// Arrays of String and Struct take their length from the declared size, so a short list is filled
// up with defaults and a long one is cut; other arrays are as long as their list. An Array of
// String with size 3 and the list ["a"] gives { "a", "", "" }.
static void array_value(strbuf *out, project_context *ctx, const value_decl *value, const expr_node *init) {
    value_decl element = element_of(value);
    const expr_node *list = init && init->kind == EXPR_LIST ? init : nullptr;
    long items = list ? list->element_count : 0;
    bool declared_size = value->target == TYPE_STRING || value->target == TYPE_STRUCT;
    long n = declared_size ? (long)value->size : items;
    strbuf_append_str(out, "{ ");
    // Empty braces are not valid in C before C23, so an array without elements still gets one
    // default: an Int array without a list becomes { 0 }.
    if (n == 0) {
        if (value->target == TYPE_CHAR)
            strbuf_append_str(out, "'\\0'");
        else
            gen_c_initial_value(out, ctx, &element, nullptr);
    }
    for (long i = 0; i < n; i++) {
        if (i) strbuf_append_str(out, ", ");
        gen_c_initial_value(out, ctx, &element, i < items ? list->elements[i] : nullptr);
    }
    strbuf_append_str(out, " }");
}

static void struct_value(strbuf *out, project_context *ctx, const value_decl *value, const expr_node *init) {
    const project_context *root = project_root(ctx);
    // An index outside the struct table still gives a valid C initializer. Structs and enums are
    // looked up in the root project, even when ctx is a module instance.
    if (value->index < 0 || (size_t)value->index >= root->structs.size()) {
        strbuf_append_str(out, "{ 0 }");
        return;
    }
    const struct_decl &st = root->structs[(size_t)value->index];
    strbuf_append_str(out, "{ ");
    // The C initializer is positional, so fields go out in declaration order whatever the order of
    // the object's keys. A field the object leaves out keeps its own declared value, and of two
    // equal keys the last one wins.
    for (size_t f = 0; f < st.fields.size(); f++) {
        const value_decl &field = st.fields[f];
        const expr_node *given = field.value;
        if (init && init->kind == EXPR_OBJECT)
            for (int i = 0; i < init->item_count; i++)
                if (field.name == init->items[i].key) given = init->items[i].value;
        if (f) strbuf_append_str(out, ", ");
        gen_c_initial_value(out, ctx, &field, given);
    }
    strbuf_append_str(out, " }");
}

// Arrays and structs come back here for each element or field, so they nest to any depth. A null
// init asks for the type's default.
void gen_c_initial_value(strbuf *out, project_context *ctx, const value_decl *value, const expr_node *init) {
    const char *text = first_text(init);
    switch (value->code) {
    case TYPE_STRING:
        if (init && !text)
            gen_c_expr(out, ctx, nullptr, init);
        else
            strbuf_append_c_string(out, text ? text : "");
        return;
    case TYPE_CHAR:
        if (init && !text)
            gen_c_expr(out, ctx, nullptr, init);
        else
            strbuf_append_c_char(out, text ? (unsigned char)text[0] : 0);
        return;
    case TYPE_INT:
        if (init)
            gen_c_expr(out, ctx, nullptr, init);
        else
            strbuf_append_char(out, '0');
        return;
    case TYPE_BOOL:
        if (init && init->kind != EXPR_BOOL)
            gen_c_expr(out, ctx, nullptr, init);
        else
            strbuf_append_str(out, init && init->bool_value ? "true" : "false");
        return;
    case TYPE_FLOAT:
        if (!init) {
            strbuf_append_str(out, "0.0");
        } else if (init->kind == EXPR_NUMBER && init->number_text) {
            const char *n = init->number_text;
            strbuf_append_str(out, n);
            // A whole number gets a point so that C reads it as floating: 2 becomes 2.0, while 1e5
            // and 2.5 stay as written.
            if (!strpbrk(n, ".eE")) strbuf_append_str(out, ".0");
        } else {
            gen_c_expr(out, ctx, nullptr, init);
        }
        return;
    case TYPE_ARRAY:
        array_value(out, ctx, value, init);
        return;
    case TYPE_ENUM: {
        const project_context *root = project_root(ctx);
        const value_decl *member = init && init->kind == EXPR_REF ? decl_lookup(ctx, init->ref_name) : nullptr;
        // Anything that does not resolve to a declaration falls back to the enum's first member,
        // and to 0 when the enum is out of range or empty.
        if (!member && value->index >= 0 && (size_t)value->index < root->enums.size() &&
            !root->enums[(size_t)value->index].members.empty())
            member = &root->enums[(size_t)value->index].members[0];
        strbuf_append_str(out, member ? member->c_name.c_str() : "0");
        return;
    }
    case TYPE_STRUCT:
        struct_value(out, ctx, value, init);
        return;
    // From here to the pointer kinds init is ignored: these values start out empty or unset.
    case TYPE_BYTES:
        strbuf_append_str(out, "{ 0 }");
        return;
    case TYPE_BLOCK:
        strbuf_append_str(out, "{ NULL, 0, 0, 0 }");
        return;
    case TYPE_POINTER:
    case TYPE_FILE:
    case TYPE_HANDLE:
    case TYPE_INTERFACE:
        strbuf_append_str(out, "NULL");
        return;
    default:
        return;
    }
}
