// Abilities against their ability types: the provider link of each
// ability, known and required attributes, ability lists (with the parent
// and handler-scope links they give), case lists, returns, params and
// locals, generated names of functions and defines; and the small queries
// over those links.
#pragma once

#include <string>
#include <vector>

struct ability_decl;
struct ability_type;
struct attribute_decl;
struct expr_node;
struct project_context;
struct provider;

// The ability type an ability was linked to, or null before the link (or
// for a link outside these providers).
const ability_type *ability_type_of(const ability_decl *a, provider *const *providers, int provider_count);
// The type's attribute declaration of that name, or null.
const attribute_decl *attribute_decl_find(const ability_type *type, const char *name);

// Links ability `index` of ctx to the first provider ability type named by
// its kind and checks its body against it. names: "ability.KIND.NAME" per
// ability of ctx. 0, or 1 after reporting.
int ability_check_schema(project_context *ctx, int index, provider *const *providers, int provider_count,
                         const std::vector<std::string> &names);

// The entries of an ability list owned by ability `owner`: each an
// ability.KIND.NAME of this context, not a function or macro, not in
// another list yet; each gets owner as parent and list as its list.
// label starts the messages (`run`, `attribute "body"`). 0 or 1.
int ability_list_check(project_context *ctx, int owner, expr_node *list, const char *label,
                       const std::vector<std::string> &names, int allow_empty);

// "unknown component" at expr, with the closest root component name.
void component_report_unknown(const project_context *ctx, const expr_node *expr, const char *name);

// The value of the attribute (declared with columns_for) that links the
// store `store_ref` to an ability, with that ability's type name in
// *type_name; null when nothing links it.
const expr_node *store_find_linked_attribute(const project_context *ctx, provider *const *providers,
                                             int provider_count, const char *store_ref, std::string *type_name);

// The handler scope id of the nearest enclosing handler list, 0 when none
// (the walk stops at a function or macro, and after ability count + 1
// steps).
int enclosing_list_flag(const project_context *ctx, const ability_decl *ability);

// Ability `index` is a `locked` of a built-in provider.
bool ability_is_builtin_locked(const project_context *ctx, int index, provider *const *providers);
