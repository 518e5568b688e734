// Small expression questions shared by the C and Rust writers.
#pragma once

#include "lang/types.h"

struct ability_decl;
struct expr_node;
struct project_context;
struct provider;
struct value_decl;

// A call of a function that is neither built in nor a byte-order function.
int expr_calls_user_function(const expr_node *expr);
// An Int-typed call of a one-argument conversion whose argument is Float.
int expr_is_float_to_int_call(const expr_node *expr);
// Through binary and unary operands, a reference to a Float provider
// constant.
int gen_expr_reads_float_ref(project_context *ctx, const ability_decl *scope, const expr_node *expr);
// An integer constant expression without calls other than max, min and the
// bit functions.
int expr_is_call_free(const expr_node *expr);
// expr_any predicates: a template with an expression part, or a String read
// from a Block element (both push a text); a node typed Pointer.
bool expr_has_text_parts(const expr_node *node, void *data);
bool expr_is_pointer(const expr_node *node, void *data);
// The width bit of a number type: row r as bit r, plain Float bit 10, any
// other type bit 9.
int gen_width_bit(const expr_type &type);
