// Small questions the template expander asks about values, expressions and
// the text written so far.
#include <cstring>

#include "gen/gen_context.h"
#include "gen/templates.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "provider/provider.h"

// Null, values inside functions and values with a data block reference all answer 0. The target
// must be one of the four listed types, so a Pointer to String does not count.
int value_is_scalar_pointer(const value_decl *value) {
    if (!value || !value->is_value_ability || value->in_function || value->data_block_ref) return 0;
    if (value->code != TYPE_POINTER) return 0;
    type_code t = value->target;
    return t == TYPE_CHAR || t == TYPE_INT || t == TYPE_BOOL || t == TYPE_FLOAT;
}

// Both fast and "slow" give their word. Mode.fast is refused for its dot, and a text of several
// parts or with an embedded expression has no single word, so it gives null.
const char *expr_plain_word(const expr_node *expr) {
    if (!expr) return nullptr;
    if (expr->kind == EXPR_REF) return expr->ref_name && !strchr(expr->ref_name, '.') ? expr->ref_name : nullptr;
    if (expr->kind == EXPR_TEMPLATE && expr->part_count == 1 && !expr->parts[0].is_expr) return expr->parts[0].text;
    return nullptr;
}

// Only spaces count as indent, so a tab gives null. The result points into the given text: "a\n
// " yields its last four spaces, "a\n" the empty string.
const char *text_last_line_indent(const char *text) {
    if (!text) return nullptr;
    const char *nl = strrchr(text, '\n');
    const char *line = nl ? nl + 1 : text;
    for (const char *p = line; *p; p++)
        if (*p != ' ') return nullptr;
    return line;
}

// The ability is recognised by its address inside ctx->abilities, and its index there selects the
// mark. A copy of the ability therefore answers 0.
int ability_in_module_set(const project_context *ctx, const ability_decl *ability) {
    const std::vector<ability_decl> &list = ctx->abilities;
    if (list.empty() || ability < list.data() || ability >= list.data() + list.size()) return 0;
    const needs_state_record *r = gen_needs_state_of(ctx);
    if (!r || !gen_context.context_text) return 0;
    size_t i = (size_t)(ability - list.data());
    return i < r->rust_context_marks.size() && r->rust_context_marks[i];
}

// What the body sets wins over the default. The result can be null when neither gives a value, so
// callers test it.
const expr_node *gen_attribute_value(const ability_decl *ability, const attribute_decl *attr) {
    if (ability->body)
        if (const syntax_attr *a = body_find_attr(ability->body, attr->name.c_str())) return a->value;
    return attr->default_value;
}
