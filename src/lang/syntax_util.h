// Lookups and walkers over the syntax tree.
#pragma once

#include "lang/syntax.h"

// The first attribute of that name (byte-wise), or null.
syntax_attr *body_find_attr(const syntax_body *body, const char *name);
// The first item with that key, or null (also for a node without items).
object_item *object_find_item(const expr_node *object, const char *key);

// Walks the node, then the nodes below it (template expressions, object
// values, list elements, left then right, call arguments) and answers true
// as soon as pred does.
typedef bool (*expr_predicate)(const expr_node *node, void *ctx);
bool expr_any(const expr_node *e, expr_predicate pred, void *ctx);

// Calls cb with the name of every reference whose name holds a '.', in walk
// order; plain names (parameters, locals, built-ins) are skipped.
typedef void (*dotted_ref_callback)(const char *name, void *ctx);
void expr_for_each_dotted_ref(const expr_node *e, dotted_ref_callback cb, void *ctx);
