// Places and keys shared by the C and Rust expression writers: Block
// lengths and elements, whole numbers, location literals and keys, plus the
// C writer's hoisted temporaries and checked Pointer reads.
#pragma once

#include <string>

#include "base/diag.h"
#include "base/mem.h"

struct ability_decl;
struct expr_node;
struct project_context;

// The element of a Block that index node `node` reads (C or Rust).
void gen_block_element_read(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *node);
// "FILE:LINE:COLUMN|NAME" of a checked place.
std::string gen_location_key(project_context *ctx, const ability_decl *scope, const expr_node *expr,
                             const char *file, source_loc loc);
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
// Declares the next qb_eval_N temporary of the expression's C type in the
// current temporaries record and gives its name.
std::string gen_c_eval_temp(project_context *ctx, const ability_decl *scope, const expr_node *expr);
// A Pointer read through QB_PTR(...) unless it is a parameter of scope.
void gen_c_checked_pointer_read(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr);
