// Questions asked of a whole expression: which functions it calls, which
// local Pointer it reads, which data blocks, modules, atomic or guarded
// values it names. Tree walks go depth-first in one order (template parts,
// object values, list entries, left then right operand, index base then
// index, unary operand, field base, call arguments); the reference callbacks
// are handed to expr_for_each_dotted_ref and keep what they find in a record
// the caller owns. Nothing here reports.
#pragma once

#include <climits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct ability_decl;
struct ability_type;
struct expr_node;
struct project_context;
struct provider;
struct value_decl;

// A function or macro kind word: the abilities that make a scope of their own.
bool is_function_or_macro(const std::string &kind);

// Sets marks[i] (one byte per ability of ctx) for every function or macro
// ability named like a call of expr, all of them.
void expr_mark_called_functions(const project_context *ctx, const expr_node *expr, unsigned char *marks);

// Calls found by expr_collect_calls: (caller, called ability index) pairs.
struct call_pair_list {
    const project_context *ctx;
    int caller = -1;
    std::vector<std::pair<int, int>> pairs;
};
// Appends (caller, first function or macro of that name) for every call.
void expr_collect_calls(call_pair_list *list, const expr_node *expr);

struct call_count_record {
    const project_context *ctx;
    const ability_decl *watched = nullptr;  // whose String and struct locals count
    int reads_watched = 0;
    int calls = 0;         // calls of user functions and macros
    int string_calls = 0;  // of those, the ones returning a String
};
// Counts user calls, and notes reads of the watched function's String or
// struct parameters and locals (the name itself, or NAME.field).
void expr_count_calls(const expr_node *expr, call_count_record *record);

// The first call named bytes that attribute checking did not accept (it
// carries no reference text); the arguments of accepted ones are searched.
expr_node *expr_find_bytes_call(const expr_node *expr);

// The first reference other than skip that names, in scope, a Pointer local
// (not a parameter, no data link, no component binding) of the scope or a
// value ability living in a function. *decl is that value.
expr_node *expr_find_local_pointer_read(const project_context *ctx, const ability_decl *scope, const expr_node *expr,
                                        const expr_node *skip, value_decl **decl);

// The EXPR_REF nodes of expr in walk order.
void expr_collect_refs(expr_node *expr, std::vector<expr_node *> *refs);

// --- Reference callbacks (dotted_ref_callback: name, record) ---

// Index of the data block data.KIND.NAME[.more] names in ctx, else -1.
int data_block_named(const project_context *ctx, const char *name);

// The data kind a checked data block is linked to, or null.
const ability_type *block_data_kind(provider *const *providers, int provider_count, const ability_decl &block);

struct data_ref_list {
    const project_context *ctx;
    std::vector<int> blocks;  // duplicates kept
};
void check_collect_data_ref(const char *name, void *data_ref_list);

struct first_input_record {
    const project_context *ctx;
    const ability_decl *scope;
    const char *found = nullptr;
    int through_changing = 0;  // found through a changing value
};
void ref_first_input_cb(const char *name, void *first_input_record);

struct atomic_record {
    const project_context *ctx;
    value_decl *found = nullptr;  // the last Atomic value met, data values not counted
};
void ref_atomic_cb(const char *name, void *atomic_record);

// Per data block: the data values with a keeps count on all the paths its
// attributes read through, and the smallest count (0 for none).
struct data_depth_sum {
    int count = 0;
    int smallest = 0;
};
typedef std::map<std::pair<const project_context *, int>, data_depth_sum> data_depth_memo;

struct data_depth_record {
    const project_context *ctx;
    provider *const *providers;
    int provider_count;
    int count = 0;     // data values with a keeps count, once per path (stops at INT_MAX)
    int smallest = 0;  // the smallest such count, 0 for none yet
    // Blocks already summed, so shared chains are walked once.
    std::shared_ptr<data_depth_memo> memo = nullptr;
};
void ref_data_depth_cb(const char *name, void *data_depth_record);

struct other_owner_record {
    const project_context *ctx;
    int allowed_guard = 0;  // guard_ref that may hold the value, 0 for none
    value_decl *found = nullptr;                 // the last value another guard holds
    const project_context *found_in = nullptr;  // where found lives (a data value's source may be elsewhere)
};
void ref_other_owner_cb(const char *name, void *other_owner_record);

struct module_marks {
    const project_context *ctx;
    unsigned char *marks;  // one per module declaration of ctx
};
void ref_module_used_cb(const char *name, void *module_marks);

struct foreign_local_record {
    const project_context *ctx;
    const ability_decl *scope;
    const char *result = nullptr;
};
void ref_foreign_handler_local_cb(const char *name, void *foreign_local_record);

struct alias_record {
    const project_context *ctx;
    const ability_decl *scope;
    const value_decl *target;
    int found = 0;  // set by a match, never cleared
};
// Whether name, followed through data values, reaches the record's target.
bool scope_alias_target_matches(const char *name, alias_record *record);
