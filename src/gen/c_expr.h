// C expressions and texts with ${...} as printf formats and arguments.
#pragma once

#include <string>

#include "base/mem.h"
#include "lang/syntax.h"

struct ability_decl;
struct expr_node;
struct project_context;

// The C text of a checked expression in the scope of a function (or none).
// May hoist parts into gen_context.c_temps and push texts on the text
// stack; a failed data template expansion is left in gen_context.c_error.
void gen_c_expr(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr);
// gen_c_expr in parentheses when the expression binds less tightly than
// `outer` (or as tightly, with `strict`); every node but a binary or
// unary one binds at 8.
void gen_c_expr_paren(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr, int outer,
                      int strict);
// A native node naming `text` (a temporary) with the type and place of
// `like`, standing in for it in a rewritten expression.
expr_node gen_native_node(const expr_node *like, const char *text);
// The state member of the handle of ability.KIND.NAME: the context's C
// prefix and the identifier of "KIND_NAME".
std::string gen_c_member_name(const project_context *ctx, const char *kind, const char *name);
// A printf format in quotes, ending in `suffix` (already escaped), then its
// arguments, each after ", ". With hoist_all every expression part is
// computed into a temporary before the statement (c_temps must be set).
void gen_c_text_format(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *text,
                       const char *suffix, int hoist_all);
// Expression part i of the text, copied onto the text stack when a later
// part calls a function that might change it.
void gen_c_text_push(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *text, int i);
// One printf conversion into format and its argument into args.
void gen_c_format_arg(strbuf *format, strbuf *args, project_context *ctx, const ability_decl *scope,
                      const expr_node *expr);
