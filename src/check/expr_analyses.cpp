/*
 * Searches an expression tree for the first node that reads a value ability and returns that node,
 * or null if there is none. The two functions call each other: expr_find_value_ref goes through
 * the children of a node, and for address_of it hands each argument to find_in_place, which walks
 * down the place and goes back to the full search only for index expressions.
 */
#include "check/expr_analyses.h"

#include <cstring>

#include "check/text_util.h"
#include "lang/syntax.h"

// The place address_of takes: field bases are followed, an index's index
// is a read; the walk ends at the place's root.
static const expr_node *find_in_place(const expr_node *place) {
    // For ability.value.a[ability.value.i] the result is the reference to i: the index is
    // searched, and the walk then reaches a and stops without reporting it.
    while (place) {
        if (place->kind == EXPR_FIELD) {
            place = place->left;
        } else if (place->kind == EXPR_INDEX) {
            if (const expr_node *found = expr_find_value_ref(place->right)) return found;
            place = place->left;
        } else {
            return nullptr;
        }
    }
    return nullptr;
}

const expr_node *expr_find_value_ref(const expr_node *e) {
    // Null counts as an expression without reads, so callers pass children on untested.
    if (!e) return nullptr;
    switch (e->kind) {
    case EXPR_REF:
        return name_after(e->ref_name, "ability.value.") ? e : nullptr;
    case EXPR_TEMPLATE:
        for (int i = 0; i < e->part_count; i++)
            if (const expr_node *found = expr_find_value_ref(e->parts[i].expr)) return found;
        return nullptr;
    case EXPR_OBJECT:
        for (int i = 0; i < e->item_count; i++)
            if (const expr_node *found = expr_find_value_ref(e->items[i].value)) return found;
        return nullptr;
    case EXPR_LIST:
        for (int i = 0; i < e->element_count; i++)
            if (const expr_node *found = expr_find_value_ref(e->elements[i])) return found;
        return nullptr;
    case EXPR_BINARY:
    case EXPR_INDEX:
        if (const expr_node *found = expr_find_value_ref(e->left)) return found;
        return expr_find_value_ref(e->right);
    case EXPR_UNARY:
    case EXPR_FIELD:
        return expr_find_value_ref(e->left);
    case EXPR_CALL: {
        bool address = strcmp(e->call_name, "address_of") == 0;
        for (int i = 0; i < e->arg_count; i++) {
            const expr_node *found = address ? find_in_place(e->args[i]) : expr_find_value_ref(e->args[i]);
            if (found) return found;
        }
        return nullptr;
    }
    default:
        return nullptr;
    }
}
