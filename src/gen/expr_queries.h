// Small expression questions shared by the C and Rust writers.
#pragma once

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
