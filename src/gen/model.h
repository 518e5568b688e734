// Read-only questions the writers ask of a checked configuration before
// they write a section. "Module instances" means, depth first, every
// instance of every module declaration in declaration order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lang/syntax_util.h"
#include "lang/types.h"

struct ability_decl;
struct attribute_decl;
struct ability_type;
struct expr_node;
struct project_context;
struct provider;

// One distinct Block element type.
struct block_element_type {
    type_code code = -1;
    int index = -1;
    int64_t size = 0;
};

// A function ability and the context it belongs to.
struct function_ref {
    project_context *ctx = nullptr;
    ability_decl *ability = nullptr;
};

// Values (directly or as Array or Block elements), ability results,
// parameters and locals (directly or as Arrays) and struct fields (directly
// or as Arrays) of type `code`, in ctx or a module instance.
int model_uses_type(const project_context *ctx, type_code code);
// A data block of ctx or of a module instance has that provider and data
// kind.
int ability_type_used(const project_context *ctx, int provider_index, int kind_index);
// The distinct element types (code, index and size) of the Block values of
// ctx (data values excepted) and of its module instances, in first-seen
// order.
void collect_block_types(const project_context *ctx, std::vector<block_element_type> *list);
// ORs into gen_context.put_mask the width bit of every value given to an
// attribute declared with fixed_width (the default when unset), over the
// enabled abilities of ctx and its module instances.
void collect_number_widths(const project_context *ctx, provider *const *providers, int provider_count);
// Ability `index` and, in pre-order, the abilities nested under it through
// ability lists; ends[a] gets the count of order after a's subtree (ends
// holds one entry per ability of ctx).
void number_abilities_preorder(const project_context *ctx, int index, std::vector<int> *order,
                               std::vector<int> *ends);
// The second Rust mark table of ctx's needs-state record marks the ability
// (only while rc_mode is on).
int gen_ability_is_marked(const project_context *ctx, const ability_decl *ability);
// The first "function" or "macro" ability of ctx with that name, or null.
ability_decl *find_function_ability(const project_context *ctx, const char *name);
// The first attribute of the ability type with that name, or null.
const attribute_decl *schema_find_attribute(const ability_type *type, const char *name);

// Some node of some attribute expression of an ability or data block of
// ctx or of a module instance satisfies the predicate.
int model_any_expr(const project_context *ctx, expr_predicate predicate, void *data);
// A value of type Bytes in ctx or a module instance.
int model_uses_bytes(const project_context *ctx);
// The distinct sizes of the Bytes values (data values excepted), in
// first-seen order, module instances too.
void collect_bytes_sizes(const project_context *ctx, std::vector<int64_t> *sizes);
// A value, struct field, ability result, parameter or local, or a typed
// expression uses a fixed-width row (directly or as the target or element
// of a Pointer, Array or Block), in ctx or a module instance.
int model_uses_fixed_width(const project_context *ctx);
// Some ability of that provider and ability type, in ctx or a module
// instance (enabled or not), exists (attribute null) or sets the attribute.
int ability_attribute_set_anywhere(const project_context *ctx, int provider_index, int type_index,
                                   const char *attribute);
// The declares texts of the attributes that abilities set, with
// "{{value}}" replaced by the value, each once, module instances too.
// 0, or 2 after reporting a value that is not a plain identifier.
int gen_collect_declares(const project_context *ctx, provider *const *providers, int provider_count,
                         std::vector<std::string> *texts);
// Every enabled "function" ability of ctx, in order, then of its module
// instances.
void collect_functions(project_context *ctx, std::vector<function_ref> *list);

// The ability type of a provider ability (providers are the root's), or
// null for a built-in word, an unlinked ability or an index out of range.
const ability_type *gen_ability_type(const project_context *ctx, provider *const *providers,
                                     const ability_decl *ability);
