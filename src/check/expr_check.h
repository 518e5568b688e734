// Expression typing: gives a node and its operands their expr_type and
// refuses what the language does not allow in an expression. Generation
// reads these types and nothing else to choose its C or Rust forms.
//
// Results: 0 typed, 1 after reporting one error (the first error ends the
// whole call; operands typed before it keep their types). A -1 ("this rule
// does not decide") is settled by the caller and never leaves a phase.
#pragma once

#include "base/diag.h"
#include "lang/syntax.h"

struct ability_decl;
struct project_context;

// Types node and its operands in ctx. scope is the function, macro or
// handler-list owner whose parameters and locals the expression may name
// (null for none). allow_native 1 lets the node itself be native C text (the
// arguments of user-function calls pass it on); operands get 0 otherwise.
// Dotted names through struct values become field chains in place and fitted
// number literals take their row: nodes keep their addresses.
int expr_check(project_context *ctx, const ability_decl *scope, expr_node *node, int allow_native);

// An EXPR_FIELD node (and the chain of fields below it). 0 or 1.
int expr_check_field(project_context *ctx, const ability_decl *scope, expr_node *node);
// One EXPR_FIELD node whose base is typed already: the struct's field gives
// the node its type. 0 or 1.
int expr_field_type(const project_context *ctx, expr_node *node);

// A reference to a module output whose value is the field path `path`: the
// node becomes a copy of the path over "NAME#base" (the hidden output that
// names the struct value) and is typed. 0 or 1.
int expr_check_module_output(project_context *ctx, const ability_decl *scope, expr_node *node, const expr_node *path);

// A new copy of a chain of EXPR_FIELD nodes whose base becomes a reference
// named base_name; every node gets file and loc and no type.
expr_node *expr_copy_path(const expr_node *path, const char *base_name, const char *file, source_loc loc);

// Two typed operands of one number code and different rows: a literal side
// is fitted to the other's row, else "cannot add Int8 and Int16; convert one
// with ...". 0 when they may meet under op, 1 after reporting at (file, loc).
int expr_check_mixed_widths(project_context *ctx, expr_op op, expr_node *left, expr_node *right, const char *file,
                            source_loc loc);

// Argument number index (from 0) against a number parameter's width: 0
// fits, 1 after reporting, -1 when this rule does not decide.
int call_check_arg_width(project_context *ctx, const char *function_name, int index, expr_node *arg,
                         type_code param_code, int param_row);

// 1 when parameter and argument are both Pointers whose targets differ.
int pointer_targets_differ(type_code param_code, type_code param_target, int param_index, const expr_node *arg);

// int16_big ... uint64_little: 1 with the result's width row (-1 for plain
// Int) and 1 for big-endian; 0 for any other name.
int byte_order_name_parse(const char *name, int *row, int *big);

// The first function or macro ability of ctx with that name, or null.
ability_decl *function_ability_find(const project_context *ctx, const char *name);

// The declared size of what node names: a resolved reference's size (bytes
// of a sized String, elements of an Array), or the size of a struct field
// reached by an EXPR_FIELD whose base is typed; else 0.
long string_buffer_size(const project_context *ctx, const ability_decl *scope, const expr_node *node);
