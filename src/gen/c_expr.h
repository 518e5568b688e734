// C expressions, texts with ${...}, places and location literals.
#pragma once

#include <string>

#include "base/diag.h"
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
// The element of a Block that index node `node` reads (C or Rust).
void gen_block_element_read(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *node);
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
// Declares the next qb_eval_N temporary of the expression's C type in the
// current temporaries record and gives its name.
std::string gen_c_eval_temp(project_context *ctx, const ability_decl *scope, const expr_node *expr);
// A Pointer read through QB_PTR(...) unless it is a parameter of scope.
void gen_c_checked_pointer_read(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr);
// "FILE:LINE:COLUMN|NAME" of a checked place.
std::string gen_location_key(project_context *ctx, const ability_decl *scope, const expr_node *expr,
                             const char *file, source_loc loc);
// One printf conversion into format and its argument into args.
void gen_c_format_arg(strbuf *format, strbuf *args, project_context *ctx, const ability_decl *scope,
                      const expr_node *expr);
// The place of the value a reference names, as a Block helper reaches it.
void gen_state_place(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr, int mode);
// An integer expression as a whole number (qb_whole_s / qb_whole_u).
void gen_whole(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr);
// The length of a Block value.
void gen_block_length(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *call);
// The quoted, escaped "FILE:LINE:COLUMN" ("source" without a file).
void gen_location_literal(strbuf *out, const char *file, source_loc loc);
// The text as a quoted string literal with the Rust escapes.
void gen_string_literal(strbuf *out, const char *text);
