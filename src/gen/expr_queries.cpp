/*
 * Answers questions about expression trees and collects the number widths that generated support
 * code must cover. The plain queries recurse through a tree themselves. The functions taking a
 * node and an unused pointer look at one node and leave visiting the rest to the caller's walk.
 * Those that note something put their result in the masks of gen_context and return false even on
 * a match, so that the walk goes on. The masks are only added to here, so they have to be cleared
 * before a new collection starts.
 */
#include "gen/expr_queries.h"

#include <cstring>

#include "check/expr_check.h"
#include "check/names.h"
#include "gen/gen_context.h"
#include "gen/support.h"
#include "lang/syntax_util.h"
#include "project/context.h"

// Names are compared exactly, so a built-in missing from this table counts as a user function
// unless byte_order_name_parse accepts it.
static const char *const builtin_calls[] = {
    "length", "int",    "float",  "min",    "max",    "address_of", "value_at", "bytes",   "text",
    "int8",   "int16",  "int32",  "int64",  "uint8",  "uint16",     "uint32",   "uint64",  "size",
    "float64", "bit_and", "bit_or", "bit_xor", "bit_not", "shift_left", "shift_right",
};

static bool is_builtin_call(const char *name) {
    for (const char *b : builtin_calls)
        if (strcmp(name, b) == 0) return true;
    // The parser needs places to write to, but only whether it recognised the name matters here.
    int row = 0, big = 0;
    return byte_order_name_parse(name, &row, &big) != 0;
}

// Depth-first search that stops at the first hit; a null expression gives 0. In max(1, f(2)) the
// call of max is built in, so its arguments are searched, and f, found in no table, gives 1.
int expr_calls_user_function(const expr_node *e) {
    if (!e) return 0;
    switch (e->kind) {
    case EXPR_TEMPLATE:
        for (int i = 0; i < e->part_count; i++)
            if (e->parts[i].is_expr && expr_calls_user_function(e->parts[i].expr)) return 1;
        return 0;
    case EXPR_OBJECT:
        for (int i = 0; i < e->item_count; i++)
            if (expr_calls_user_function(e->items[i].value)) return 1;
        return 0;
    case EXPR_LIST:
        for (int i = 0; i < e->element_count; i++)
            if (expr_calls_user_function(e->elements[i])) return 1;
        return 0;
    case EXPR_BINARY:
    case EXPR_INDEX:
        // For an index, left is the base and right the index, and either may hold a call.
        return expr_calls_user_function(e->left) || expr_calls_user_function(e->right);
    case EXPR_UNARY:
    case EXPR_FIELD:
        return expr_calls_user_function(e->left);
    case EXPR_CALL:
        // A user call settles the answer, so its arguments need no look; a built-in one is only as
        // free of user calls as its arguments.
        if (!is_builtin_call(e->call_name)) return 1;
        for (int i = 0; i < e->arg_count; i++)
            if (expr_calls_user_function(e->args[i])) return 1;
        return 0;
    default:
        return 0;
    }
}

// int(2.5) passes: Int result, one argument, Float argument. The argument count is tested before
// args[0] is read. length, max and min are excluded by name since they are not conversions, and so
// is a name containing a dot.
int expr_is_float_to_int_call(const expr_node *e) {
    if (!e || e->kind != EXPR_CALL || e->type.code != TYPE_INT || e->arg_count != 1) return 0;
    if (e->args[0]->type.code != TYPE_FLOAT) return 0;
    const char *n = e->call_name;
    if (strcmp(n, "length") == 0 || strcmp(n, "max") == 0 || strcmp(n, "min") == 0) return 0;
    return strchr(n, '.') == nullptr;
}

int gen_expr_reads_float_ref(project_context *ctx, const ability_decl *scope, const expr_node *e) {
    // Operands are followed iteratively on the left spine: long sums stay flat.
    while (e) {
        if (e->kind == EXPR_BINARY) {
            // The left operand is searched by a nested call and the right one by going round the
            // loop, so stack depth grows with nesting on the left only.
            if (gen_expr_reads_float_ref(ctx, scope, e->left)) return 1;
            e = e->right;
        } else if (e->kind == EXPR_UNARY) {
            e = e->left;
        } else if (e->kind == EXPR_REF) {
            // A reference ends this branch with either answer; a name that scope_lookup does not
            // find counts as no.
            const value_decl *v = scope_lookup(ctx, scope, e->ref_name);
            return v && v->code == TYPE_FLOAT && v->provider_usable;
        } else {
            return 0;
        }
    }
    return 0;
}

// Every node has to qualify, and a null operand fails. max(2, 3 * 4) gives 1, while max(2, n)
// gives 0 because a reference falls to the default case.
int expr_is_call_free(const expr_node *e) {
    if (!e) return 0;
    switch (e->kind) {
    case EXPR_NUMBER:
        return !e->is_fraction;
    case EXPR_BINARY:
        // Only arithmetic operators pass; any other binary operator fails the whole expression.
        if (e->op != OP_ADD && e->op != OP_SUB && e->op != OP_MUL && e->op != OP_DIV && e->op != OP_MOD) return 0;
        return expr_is_call_free(e->left) && expr_is_call_free(e->right);
    case EXPR_UNARY:
        return e->op == OP_NEG && expr_is_call_free(e->left);
    case EXPR_CALL: {
        static const char *const allowed[] = {"max", "min", "bit_and", "bit_or", "bit_xor"};
        bool known = false;
        for (const char *a : allowed) known = known || strcmp(e->call_name, a) == 0;
        // The count is checked before the arguments are read, so a call with fewer than two never
        // reaches args[1].
        return known && e->arg_count == 2 && expr_is_call_free(e->args[0]) && expr_is_call_free(e->args[1]);
    }
    default:
        return 0;
    }
}

// Judges this node alone. A template made only of literal parts gives false.
bool expr_has_text_parts(const expr_node *node, void *) {
    if (node->kind == EXPR_TEMPLATE) {
        for (int i = 0; i < node->part_count; i++)
            if (node->parts[i].is_expr) return true;
        return false;
    }
    return node->kind == EXPR_INDEX && node->type.code == TYPE_STRING && node->left &&
           node->left->type.code == TYPE_BLOCK;
}

bool expr_is_pointer(const expr_node *node, void *) { return node->type.code == TYPE_POINTER; }

// Row 3 gives 1 << 3 = 8, for Int and Float alike. An index outside the table falls back to the
// plain bit, which also keeps a negative index out of the shift.
int gen_width_bit(const expr_type &type) {
    if ((type.code == TYPE_INT || type.code == TYPE_FLOAT) && type.index >= 0 && type.index < FIXED_WIDTH_COUNT)
        return 1 << type.index;
    return type.code == TYPE_FLOAT ? GEN_MASK_FLOAT : GEN_MASK_INT;
}

// The expression callbacks that choose the support texts.

bool expr_indexes_string(const expr_node *node, void *) {
    // Decides by exclusion: a base of any type but Bytes and Block counts as a string.
    if (node->kind != EXPR_INDEX || !node->left) return false;
    type_code base = node->left->type.code;
    return base != TYPE_BYTES && base != TYPE_BLOCK;
}

bool note_division_types(const expr_node *node, void *) {
    // The type of the result, not of the operands, picks the bit: a division of row 2 adds 4 to
    // div_mask, a remainder of that row adds 4 to rem_mask.
    if (node->kind != EXPR_BINARY || (node->op != OP_DIV && node->op != OP_MOD)) return false;
    (node->op == OP_DIV ? gen_context.div_mask : gen_context.rem_mask) |= gen_width_bit(node->type);
    return false;
}

// Matching the count as well lets callers read that many arguments without a further check.
static bool is_call_of(const expr_node *node, const char *name, int args) {
    return node->kind == EXPR_CALL && node->arg_count == args && strcmp(node->call_name, name) == 0;
}

bool note_shift_widths(const expr_node *node, void *) {
    if (is_call_of(node, "shift_left", 2)) gen_context.shl_mask |= gen_width_bit(node->type);
    if (is_call_of(node, "shift_right", 2)) gen_context.shr_mask |= gen_width_bit(node->type);
    return false;
}

bool gen_note_float_int_call(const expr_node *node, void *) {
    if (!expr_is_float_to_int_call(node)) return false;
    char c = node->call_name[0];
    // Among the built-in names these letters let through int, size and the sized int and uint
    // forms; a name such as value_at leaves no mark.
    if (c == 'i' || c == 's' || c == 'u') gen_context.to_mask |= gen_width_bit(node->type);
    return false;
}

bool gen_note_byte_order_call(const expr_node *node, void *) {
    int row = 0, big = 0;
    if (node->kind != EXPR_CALL || !byte_order_name_parse(node->call_name, &row, &big)) return false;
    // A negative row stands for plain Int; otherwise row 2 adds 4 to the mask of its byte order.
    int bit = row < 0 ? GEN_MASK_INT : 1 << row;
    (big ? gen_context.get_big_mask : gen_context.get_little_mask) |= bit;
    return false;
}

// Every width gets its own helper pair, so the walk goes on after a match
// to see them all.
bool gen_note_min_max_call(const expr_node *node, void *) {
    if (!is_call_of(node, "max", 2) && !is_call_of(node, "min", 2)) return false;
    // A max or min whose arguments call no user function leaves the mask alone, so it asks for no
    // helper.
    if (expr_calls_user_function(node->args[0]) || expr_calls_user_function(node->args[1]))
        gen_context.minmax_mask |= gen_width_bit(node->type);
    return false;
}
