// The Rust program writer, its names, state, signatures, values and
// expressions.
#pragma once

#include <string>
#include <vector>

#include "base/diag.h"
#include "base/mem.h"
#include "lang/types.h"

struct ability_decl;
struct expr_node;
struct project_context;
struct provider;
struct value_decl;

// The whole main.rs. Records extern_place and late_place, sets
// rust_state_name, and rc_requested when it meets something that needs
// rc_mode while that is off.
int gen_rust_program(project_context *ctx, provider *const *providers, const std::vector<int> &run_order,
                     strbuf *out);
// Reports the first configuration name Rust reserves and sets rust_error.
void rust_check_reserved_names(project_context *ctx);
// Reports a struct or enum named `name` and sets rust_error.
void check_rust_reserved_type_name(project_context *ctx, const char *name);
// "qb->" dropped, a Rust keyword written "r#NAME".
std::string rust_ident(const char *name);
// One of the words rust_ident escapes.
int rust_is_keyword(const char *name);

// A value the Rust program may keep in State, with its context.
struct rust_state_value {
    project_context *ctx = nullptr;
    value_decl *value = nullptr;
};
// Appends the values of ctx that are neither atomic nor guarded, then those
// of the module instances in run order.
void collect_state_values(project_context *ctx, const std::vector<int> &run_order, std::vector<rust_state_value> *list);
// The State fields (mode 0) or their initialisers (mode 1) that keep the
// handles abilities produce, module instances too.
void gen_rust_result_fields(strbuf *out, const project_context *ctx, int mode);
// The state pointer a reference names, through a `value` data block of the
// built-in Rust provider; null for anything else.
value_decl *rust_pointer_target(project_context *ctx, const ability_decl *scope, const expr_node *expr);
int ref_is_tracked_value(const expr_node *expr);
// The function becomes a method of the struct its first parameter points
// to.
int rust_function_takes_struct_pointer(const project_context *ctx, const ability_decl *function);
void rs_emit_owned_expr(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr);
void gen_rust_expr(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr);
// The place of a value as main writes it.
void gen_rust_state_access(strbuf *out, const char *name);
void gen_rust_expr_paren(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr,
                         int outer, int strict);
void gen_rust_pointer_raw(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr);
void gen_rust_state_pointer(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr);
void gen_rust_method_signature(strbuf *out, project_context *ctx, const ability_decl *ability);
void gen_rust_locals(strbuf *out, project_context *ctx, const ability_decl *ability, int from, int to,
                     const char *indentation);
int rs_emit_case_list(strbuf *out, project_context *ctx, provider *const *providers, const expr_node *cases,
                      const expr_node *default_list, const char *indentation);
void gen_rust_call(strbuf *out, project_context *ctx, const ability_decl *scope, const ability_decl *function,
                   const char *name, expr_node *const *args, int count, const char *file, source_loc loc);
void gen_rust_text_format(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *text,
                          const char *extra);
void gen_rust_float_operand(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr,
                            int outer, int strict, int cast);
void rs_emit_float_cast(strbuf *out, project_context *ctx, const ability_decl *scope, const value_decl *param,
                        const expr_node *expr);

// Value types and initial values.
std::string rust_type_name(const project_context *ctx, type_code code, type_code target, int index, int64_t size,
                           int is_list);
std::string rust_state_field_type(const project_context *ctx, const value_decl *value);
void gen_rust_initial_value(strbuf *out, const project_context *ctx, const value_decl *value);
void gen_rust_initial_literal(strbuf *out, const project_context *ctx, type_code code, type_code target, int index,
                              int64_t size, int is_list, const expr_node *init);
int rust_value_is_state_field(const value_decl *value, const char *reference);

// Borrow tracking predicates.
int expr_uses_state(const expr_node *expr);
int node_reaches_state(const expr_node *node);
int name_in_generated_list(const expr_node *node);
int rs_expr_calls_marked_function(const expr_node *node);

// The Rust branch of gen_program, after its reset: the Rust modes, the
// Rust writer (twice when it asks for State mode), the late support and
// the adapter's link block.
int gen_rust_branch(project_context *ctx, provider *const *providers, const std::vector<int> &run_order, strbuf *out);
