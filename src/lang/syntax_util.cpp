/*
 * Searches syntax nodes by name with linear scans and walks expression trees, parent before
 * children. expr_any is the one recursive walk; expr_for_each_dotted_ref reuses it with a
 * predicate that reports through a callback and answers false, so no node cuts the walk short.
 */
#include "lang/syntax_util.h"

#include <cstring>

syntax_attr *body_find_attr(const syntax_body *body, const char *name) {
    for (int i = 0; i < body->attr_count; i++)
        if (strcmp(body->attrs[i].name, name) == 0) return &body->attrs[i];
    return nullptr;
}

object_item *object_find_item(const expr_node *object, const char *key) {
    if (!object || object->kind != EXPR_OBJECT) return nullptr;
    for (int i = 0; i < object->item_count; i++)
        if (strcmp(object->items[i].key, key) == 0) return &object->items[i];
    return nullptr;
}

// A null node counts as no match, so children can be passed on without a test.
bool expr_any(const expr_node *e, expr_predicate pred, void *ctx) {
    if (!e) return false;
    if (pred(e, ctx)) return true;
    // Kinds without a case are treated as leaves: a new kind with children needs one here, or its
    // subtree is skipped.
    switch (e->kind) {
    case EXPR_TEMPLATE:
        for (int i = 0; i < e->part_count; i++)
            if (e->parts[i].is_expr && expr_any(e->parts[i].expr, pred, ctx)) return true;
        return false;
    case EXPR_OBJECT:
        for (int i = 0; i < e->item_count; i++)
            if (expr_any(e->items[i].value, pred, ctx)) return true;
        return false;
    case EXPR_LIST:
        for (int i = 0; i < e->element_count; i++)
            if (expr_any(e->elements[i], pred, ctx)) return true;
        return false;
    case EXPR_BINARY:
    case EXPR_INDEX:
        return expr_any(e->left, pred, ctx) || expr_any(e->right, pred, ctx);
    case EXPR_UNARY:
    case EXPR_FIELD:
        return expr_any(e->left, pred, ctx);
    case EXPR_CALL:
        for (int i = 0; i < e->arg_count; i++)
            if (expr_any(e->args[i], pred, ctx)) return true;
        return false;
    default:
        return false;
    }
}

namespace {
struct dotted_walk {
    dotted_ref_callback cb;
    void *ctx;
};

bool visit_dotted(const expr_node *e, void *ctx) {
    if (e->kind == EXPR_REF && strchr(e->ref_name, '.')) {
        const dotted_walk *w = (const dotted_walk *)ctx;
        w->cb(e->ref_name, w->ctx);
    }
    return false;
}
}  // namespace

void expr_for_each_dotted_ref(const expr_node *e, dotted_ref_callback cb, void *ctx) {
    // A record on this stack frame is enough, because expr_any is finished before the function
    // returns.
    dotted_walk w{cb, ctx};
    expr_any(e, visit_dotted, &w);
}
