/*
 * Small readers that test the kind of an expression node and pull out its plain value, each
 * accepting a null node. Those returning int write their outputs only on success, so callers must
 * check the result first. Returned text pointers belong to the node and live no longer than it
 * does.
 */
#include "provider/syntax_read.h"

#include <cstring>

#include "lang/syntax.h"

// "abc" is one literal piece and gives abc, while a string mixing text with ${x} has more pieces
// and gives null.
const char *expr_plain_text(const expr_node *e) {
    if (!e || e->kind != EXPR_TEMPLATE || e->part_count != 1 || e->parts[0].is_expr) return nullptr;
    return e->parts[0].text;
}

const char *expr_bare_word(const expr_node *e) {
    if (!e || e->kind != EXPR_REF || strchr(e->ref_name, '.')) return nullptr;
    return e->ref_name;
}

int expr_bool(const expr_node *e, int *out) {
    if (!e || e->kind != EXPR_BOOL) return 0;
    *out = e->bool_value ? 1 : 0;
    return 1;
}

int expr_whole_number(const expr_node *e, int64_t *out) {
    if (!e || e->kind != EXPR_NUMBER || e->is_fraction) return 0;
    *out = e->int_value;
    return 1;
}

int expr_signed_number(const expr_node *e, const expr_node **number, int *negative) {
    if (!e) return 0;
    // A minus in front of a number already written negative is no literal.
    if (e->kind == EXPR_UNARY && e->op == OP_NEG && e->left && e->left->kind == EXPR_NUMBER &&
        !(e->left->number_text && e->left->number_text[0] == '-')) {
        *number = e->left;
        *negative = 1;
        return 1;
    }
    if (e->kind == EXPR_NUMBER) {
        *number = e;
        *negative = e->number_text && e->number_text[0] == '-';
        return 1;
    }
    return 0;
}

std::string constant_value_text(const expr_node *e) {
    const expr_node *number = nullptr;
    int negative = 0;
    // A negative number reaches here in two shapes: a minus over the literal 5, or a literal
    // written -5. Skipping the sign in the digits makes both come out as "-5" and not "--5".
    if (expr_signed_number(e, &number, &negative)) {
        const char *digits = number->number_text ? number->number_text : "";
        if (*digits == '-') digits++;
        return std::string(negative ? "-" : "") + digits;
    }
    const char *text = expr_plain_text(e);
    // Whatever is neither a number nor a plain string, a Bool included, gives the empty string.
    return text ? text : "";
}

const char *expr_file_of(const expr_node *e) { return e ? e->file : nullptr; }
source_loc expr_loc_of(const expr_node *e) { return e ? e->loc : 0; }
