/*
 * Copies a tree top down: each record is first copied whole, then the pointers to its children are
 * replaced by clones, which leaves the text pointers shared. The two public functions return null
 * for null, so absent children need no test at the call sites.
 */
#include "lang/syntax_clone.h"

#include <cstring>

// Copies the records bytewise, so child pointers in the result still lead to the original until
// the caller replaces them. An empty array gives null, and the callers' loops then do not run.
template <typename T>
static T *copy_array(const T *from, int count) {
    if (!from || count <= 0) return nullptr;
    T *to = (T *)syntax_alloc(sizeof(T) * (size_t)count);
    memcpy((void *)to, (const void *)from, sizeof(T) * (size_t)count);
    return to;
}

expr_node *expr_clone(const expr_node *e) {
    if (!e) return nullptr;
    expr_node *c = (expr_node *)syntax_alloc(sizeof(expr_node));
    *c = *e;
    // The array pointers share one union, as do their counts, so the node's kind decides which
    // pair may be read.
    switch (e->kind) {
    case EXPR_TEMPLATE:
        c->parts = copy_array(e->parts, e->part_count);
        for (int i = 0; i < e->part_count; i++) c->parts[i].expr = expr_clone(e->parts[i].expr);
        break;
    case EXPR_OBJECT:
        c->items = copy_array(e->items, e->item_count);
        for (int i = 0; i < e->item_count; i++) c->items[i].value = expr_clone(e->items[i].value);
        break;
    case EXPR_LIST:
        c->elements = copy_array(e->elements, e->element_count);
        for (int i = 0; i < e->element_count; i++) c->elements[i] = expr_clone(e->elements[i]);
        break;
    case EXPR_CALL:
        c->args = copy_array(e->args, e->arg_count);
        for (int i = 0; i < e->arg_count; i++) c->args[i] = expr_clone(e->args[i]);
        break;
    default:
        break;
    }
    c->left = expr_clone(e->left);
    c->right = expr_clone(e->right);
    return c;
}

syntax_body *syntax_body_clone(const syntax_body *body) {
    if (!body) return nullptr;
    syntax_body *c = syntax_body_new();
    *c = *body;
    c->attrs = copy_array(body->attrs, body->attr_count);
    for (int i = 0; i < body->attr_count; i++) c->attrs[i].value = expr_clone(body->attrs[i].value);
    c->blocks = copy_array(body->blocks, body->block_count);
    for (int i = 0; i < body->block_count; i++) c->blocks[i].body = syntax_body_clone(body->blocks[i].body);
    return c;
}
