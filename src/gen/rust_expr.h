// Pieces the Rust expression writer shares between its files.
#pragma once

#include "base/mem.h"
#include "lang/types.h"

struct ability_decl;
struct expr_node;
struct project_context;

// The Rust type of a number width: the row's type, "f32" for plain Float,
// "i64" otherwise.
const char *rust_width_type(const expr_type &t);
// "WHAT is not supported in Rust output yet" at the node, once per run.
void rust_unsupported(const expr_node *e, const char *what);
int expr_is_float(project_context *ctx, const ability_decl *scope, const expr_node *expr);
void gen_rust_float_compare(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr);
// Call and index nodes.
void rust_emit_call(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr);
void rust_emit_index(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr);
// The alias checks of an address_of call: reports and sets rust_error.
void rust_check_address_of(project_context *ctx, const ability_decl *scope, const expr_node *call);
// The Rust half of the support snippets.
void rust_support_snippets(strbuf *out, project_context *ctx);
// The place path of a place expression into gen_context (innermost first).
void collect_place_path(const expr_node *expr);
// The node is the tree or lies inside it (object values and native texts
// are not searched).
int expr_contains_node(const expr_node *tree, const expr_node *node);
