// Atomic values and locked bodies: Atomic values are touched only through
// the built-in `atomic` ability (to change them) and the built-in `value`
// data kind (to read them); abilities in a `locked` body, or in a thread's
// worker, read only operands they may safely share.
#pragma once

#include <cstddef>

struct ability_decl;
struct check_run;
struct expr_node;
struct project_context;
struct provider;

// The item is an ability, or a data block when is_data_block is 1. 0, or 1
// after reporting.
int atomic_check(const project_context *ctx, provider *const *providers, int provider_count, const ability_decl *item,
                 int is_data_block);

// Every attribute of ability (but depends_on and enabled) through
// locked_operand_ok, names looked up in scope (the enclosing function, or
// the worker). 0, or 1 after reporting.
int locked_body_check(const project_context *ctx, const ability_decl *scope, const ability_decl *ability, int worker);

// Literals, guarded values and plain scalar values, with arithmetic, indexing
// and length() over them; with worker set, only the worker's own scalars
// (and guarded values).
bool locked_operand_ok(const project_context *ctx, const ability_decl *scope, const expr_node *expr, int worker);

// Whether some value of the context is Atomic.
bool context_has_atomics(const project_context *ctx);

// The atomic rules of the atomics-and-threads pass: before the pass, every
// data block (when the context has atomics); during it, ability i. 0, or 1
// after reporting.
int atomic_data_blocks_check(const check_run *run);
int atomic_ability_rules(const check_run *run, size_t i, bool has_atomics);
