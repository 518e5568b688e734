// Which generated functions need the program state, and the reference tests
// behind that analysis.
#pragma once

#include <vector>

#include "base/mem.h"

struct ability_decl;
struct expr_node;
struct project_context;
struct provider;
struct value_decl;

// Rebuilds gen_context.needs_state_records at the root, then one record for
// ctx and each module instance below it. providers null: the C table;
// given: the two Rust tables.
void gen_state_users_compute(project_context *ctx, provider *const *providers);
// One Rust marking pass: a new table, one byte per ability of ctx.
std::vector<unsigned char> gen_mark_state_users(project_context *ctx, provider *const *providers,
                                                const std::vector<unsigned char> *seed);
// An attribute expression of the ability reaches the program's values,
// following calls to at most 32 levels.
int ability_uses_state(project_context *ctx, const ability_decl *ability, int depth);
// The C table of ctx's record marks the ability.
int gen_symbol_is_marked(const project_context *ctx, const ability_decl *ability);
// The expression calls a function or macro marked in `marks`, or (with a
// test) holds a reference the test answers 1 for.
typedef int (*gen_ref_test)(project_context *ctx, const char *name);
int gen_expr_calls_marked(project_context *ctx, const expr_node *expr, const std::vector<unsigned char> &marks,
                          gen_ref_test test);
// Per ability: the functions and macros that the enabled abilities it
// encloses (itself included) call or name.
void gen_function_calls(project_context *ctx, std::vector<std::vector<int>> *calls);
// The reference reads a value kept in the Rust program state, directly or
// through a data block.
int ref_reads_state(project_context *ctx, const char *name);
// The reference reads a value ability kept in the C state or names an
// ability of a provider, directly or through a data block.
int ref_reads_value_ability(project_context *ctx, const char *name);
// A value the state keeps, as `reference` reaches it: no guarded, atomic,
// constant, enum member, component binding or data value; a value ability
// outside functions, or named by a dotted reference not under "ability.".
int gen_is_state_value(const value_decl *value, const char *reference);
// An Array reference that is a value output (see the Rust call writer).
int gen_ref_is_value_output(project_context *ctx, const ability_decl *scope, const expr_node *expr);
// The template holds "&{{NAME+expr}}" or "&*{{NAME+expr}}".
int template_takes_expr_address(const char *template_text, const char *name);

// A dotted_ref_callback: asks the record's test with its context until one
// answer is nonzero, and keeps that answer.
struct ref_test_record {
    project_context *ctx;
    gen_ref_test test;
    int result = 0;
};
void visit_once_callback_data(const char *name, void *record);
