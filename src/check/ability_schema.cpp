/*
 * Checks abilities against the types that providers declare and records what later steps read: the
 * provider and type index, the produced handle, list parents, handler scopes, locals and the
 * generated name. ability_check_schema drives this for one ability: it finds the type, checks the
 * attributes that are present, then the required ones that are absent, and ends with parameters
 * and names. List attributes and the run lists of cases meet in ability_list_check, which claims
 * each listed ability for its owner. Checks return 0, or nonzero after reporting, and the first
 * failure ends the work on that ability. The last functions look up links and scopes from the
 * recorded data.
 */
#include "check/ability_schema.h"

#include <cstring>

#include "base/mem.h"
#include "check/attribute_values.h"
#include "check/check.h"
#include "check/declared_values.h"
#include "check/expr_check.h"
#include "check/expr_internal.h"
#include "check/expr_walks.h"
#include "check/function_decls.h"
#include "check/generated_names.h"
#include "check/item_links.h"
#include "check/names.h"
#include "check/text_util.h"
#include "check/value_forms.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "provider/provider.h"

const ability_type *ability_type_of(const ability_decl *a, provider *const *providers, int provider_count) {
    return item_type(providers, provider_count, *a, false);
}

// The result points into type->attrs itself, and ability_check_schema relies on that when it
// subtracts the start of the array to get the attribute's position.
const attribute_decl *attribute_decl_find(const ability_type *type, const char *name) {
    for (const attribute_decl &d : type->attrs)
        if (d.name == name) return &d;
    return nullptr;
}


// Links each listed ability to its owner through parent and list_expr. The names must be in the
// order of ctx->abilities, since the same index is used for both. Entries are claimed one at a
// time, so those before a refused entry keep their new parent.
int ability_list_check(project_context *ctx, int owner, expr_node *list, const char *label,
                       const std::vector<std::string> &names, int allow_empty) {
    if (list->kind != EXPR_LIST) {
        diag_error(list->file, list->loc, nullptr, "%s must be a list, e.g. [ability.print.Show]", label);
        return 1;
    }
    if (list->element_count == 0 && !allow_empty) {
        diag_error(list->file, list->loc, nullptr, "%s needs at least one ability", label);
        return 1;
    }
    for (int i = 0; i < list->element_count; i++) {
        const expr_node *entry = list->elements[i];
        const char *text = entry->kind == EXPR_REF ? entry->ref_name : nullptr;
        // Tested before the general form so that an entry from another module gets its own message
        // instead of the one about how entries must look.
        if (text && name_after(text, "module.")) {
            diag_error(entry->file, entry->loc, nullptr, "ability list entries must be in the same module");
            return 1;
        }
        if (!text || !name_after(text, "ability.")) {
            diag_error(entry->file, entry->loc, nullptr, "%s entries must look like ability.<type>.<name>", label);
            return 1;
        }
        int index = ability_index_by_address(ctx, text);
        if (index < 0) {
            diag_error(entry->file, entry->loc, did_you_mean(text, names), "unknown ability \"%s\"", text);
            return 1;
        }
        ability_decl &listed = ctx->abilities[(size_t)index];
        if (is_function_or_macro(listed.kind)) {
            diag_error(entry->file, entry->loc, nullptr, "%s cannot be inside a list; functions are top level",
                       names[(size_t)index].c_str());
            return 1;
        }
        // A parent of 0 or more means some list has already claimed the ability. This also catches
        // an entry repeated in one list: in [x, x] the first x sets the parent and the second is
        // refused. For the same reason a list that was accepted cannot be checked a second time.
        if (listed.parent >= 0) {
            diag_error(entry->file, entry->loc, nullptr, "%s is already inside %s; an ability can be in only one list",
                       names[(size_t)index].c_str(), names[(size_t)listed.parent].c_str());
            return 1;
        }
        listed.parent = owner;
        listed.list_expr = list;
    }
    return 0;
}

// What a case value is written as.
enum case_form { CASE_NUMBER, CASE_CHARACTER, CASE_ENUM };

static const char *case_form_text(case_form form) {
    return form == CASE_CHARACTER ? "a character" : form == CASE_ENUM ? "an enum value" : "a number";
}

// The case value against the switched value's type (code -1: no switched
// value, anything goes).
static int case_matches_switched(const project_context *ctx, const expr_node *value, case_form form,
                                 const expr_type &switched) {
    // Stays null when the case fits. Int and Char mismatches set it and share the report at the
    // end: a character case against an Int value gives "value is Int but this case is a
    // character". The enum branch reports for itself because its messages carry enum names.
    const char *refusal_format = nullptr;
    std::string first, second;
    if (switched.code == TYPE_INT && form != CASE_NUMBER) {
        refusal_format = "value is Int but this case is %s";
        first = case_form_text(form);
    } else if (switched.code == TYPE_CHAR && form != CASE_CHARACTER) {
        refusal_format = "value is Char but this case is %s";
        first = case_form_text(form);
    } else if (switched.code == TYPE_ENUM) {
        // Enum indices refer to the list of the root project, not to that of the module being
        // checked.
        const project_context *root = project_root(ctx);
        auto enum_name = [&](int index) {
            // An index outside the list gives an empty name, so building a message cannot read
            // past the end.
            return index >= 0 && index < (int)root->enums.size() ? root->enums[(size_t)index].name : std::string();
        };
        if (form != CASE_ENUM) {
            diag_error(value->file, value->loc, nullptr, "value is %s but this case is %s",
                       enum_name(switched.index).c_str(), case_form_text(form));
            return 1;
        }
        // Two enum values match by the index of their enum, not by name.
        if (value->type.index != switched.index) {
            diag_error(value->file, value->loc, nullptr, "case is %s but value is %s",
                       enum_name(value->type.index).c_str(), enum_name(switched.index).c_str());
            return 1;
        }
    }
    if (!refusal_format) return 0;
    diag_error(value->file, value->loc, nullptr, refusal_format, first.c_str());
    return 1;
}

// Checks the shape of one case first, then its value, then fallthrough, and the run list last, so
// abilities are claimed only by a case whose other settings are valid.
static int case_check(project_context *ctx, int owner, const ability_decl *scope, expr_node *c,
                      const expr_type &switched, const std::vector<std::string> &names) {
    if (c->kind != EXPR_OBJECT) {
        diag_error(c->file, c->loc, nullptr, "each case must be { value = ..., run = [...] }");
        return 1;
    }
    static const char *const keys[] = {"value", "run", "fallthrough"};
    for (int i = 0; i < c->item_count; i++) {
        const object_item &item = c->items[i];
        if (strcmp(item.key, "value") == 0 || strcmp(item.key, "run") == 0 || strcmp(item.key, "fallthrough") == 0)
            continue;
        diag_error(item.file, item.loc, did_you_mean(item.key, keys, 3), "unknown setting \"%s\" in case", item.key);
        return 1;
    }
    object_item *value_item = object_find_item(c, "value");
    object_item *run = object_find_item(c, "run");
    if (!value_item || !run) {
        diag_error(c->file, c->loc, nullptr, "each case needs value and run");
        return 1;
    }
    expr_node *value = value_item->value;
    case_form form;
    // Only a reference can name an enum member, so for other expressions the lookup is skipped and
    // member stays null.
    const value_decl *member = value->kind == EXPR_REF ? decl_lookup(ctx, value->ref_name) : nullptr;
    if (member && member->is_enum_member) {
        form = CASE_ENUM;
        // The type is set by hand because expr_check is not called for an enum member, and
        // case_matches_switched reads the enum index from it.
        value->type = expr_type{TYPE_ENUM, -1, member->index};
    } else if (template_one_byte(value)) {
        form = CASE_CHARACTER;
    } else if (whole_number_literal(value)) {
        form = CASE_NUMBER;
    } else {
        // A reference that is no enum member is first checked as an expression, so that an error
        // of its own, if it has one, is reported. One that passes is still refused below, since a
        // case value has to be constant in one of the three forms.
        if (value->kind == EXPR_REF)
            if (int rc = expr_check(ctx, scope, value, 0)) return rc;
        diag_error(value->file, value->loc, nullptr,
                   "case value must be a whole number, one character in quotes or an enum value");
        return 1;
    }
    if (int rc = case_matches_switched(ctx, value, form, switched)) return rc;
    if (const object_item *fall = object_find_item(c, "fallthrough")) {
        if (fall->value->kind != EXPR_BOOL) {
            diag_error(fall->value->file, fall->value->loc, nullptr, "fallthrough must be true or false");
            return 1;
        }
    }
    // The owner is the ability that holds the cases, so all their run lists share one parent and
    // an ability cannot be listed in two cases. An empty run list is refused.
    return ability_list_check(ctx, owner, run->value, "run", names, 0);
}

// A CaseList attribute of ability `index`: the cases against the switched
// `value`, each case's run list owned by the ability.
static int case_list_check(project_context *ctx, int index, const syntax_attr *attr,
                           const std::vector<std::string> &names) {
    expr_node *list = attr->value;
    if (list->kind != EXPR_LIST || list->element_count == 0) {
        diag_error(list->file, list->loc, nullptr, "attribute \"%s\" must be a list of { value = ..., run = [...] }",
                   attr->name);
        return 1;
    }
    ability_decl *a = &ctx->abilities[(size_t)index];
    // Names in the switched value and in the cases are checked in the scope of the function around
    // the ability.
    const ability_decl *scope = enclosing_function(ctx, a);
    // Without a value attribute this keeps its default, and the cases are then checked for their
    // form but not against a type.
    expr_type switched;
    if (const syntax_attr *value = body_find_attr(a->body, "value")) {
        if (int rc = value_ref_rule_check(value->value)) return rc;
        // Has to run before the type is read, as it is the step that works out the type of the
        // expression.
        if (int rc = expr_check(ctx, scope, value->value, 0)) return rc;
        switched = value->value->type;
        if (switched.code != TYPE_CHAR && switched.code != TYPE_INT && switched.code != TYPE_ENUM) {
            diag_error(value->value->file, value->value->loc, nullptr, "value must be Int, Char or an enum, got %s",
                       expr_describe(ctx, switched).c_str());
            return 1;
        }
    }
    for (int i = 0; i < list->element_count; i++)
        if (int rc = case_check(ctx, index, scope, list->elements[i], switched, names)) return rc;
    return 0;
}

// The ability type the kind names: the first provider's that declares it;
// a second provider declaring it too is an error, as is none at all.
static int type_lookup(const ability_decl &a, provider *const *providers, int provider_count, int *provider_index,
                       int *type_index) {
    *provider_index = -1;
    // The search goes on after the first match, because a later provider that declares the same
    // type has to be found and reported.
    for (int p = 0; p < provider_count; p++) {
        const std::vector<ability_type> &types = providers[p]->abilities;
        for (size_t t = 0; t < types.size(); t++) {
            if (types[t].name != a.kind) continue;
            if (*provider_index < 0) {
                *provider_index = p;
                *type_index = (int)t;
            } else if (*provider_index != p) {
                diag_error(a.file, a.loc, nullptr, "ability type \"%s\" is defined by both %s and %s; keep one of them",
                           a.kind.c_str(), providers[*provider_index]->source.c_str(), providers[p]->source.c_str());
                return 1;
            }
            // One match for each provider is enough; the rest of its types are not looked at.
            break;
        }
    }
    if (*provider_index >= 0) return 0;
    // The suggestion is drawn from the types of all providers, as no single one is known to be
    // meant.
    std::vector<std::string> all;
    for (int p = 0; p < provider_count; p++)
        for (const ability_type &t : providers[p]->abilities) all.push_back(t.name);
    diag_error(a.file, a.loc, did_you_mean(a.kind, all), "unknown ability type \"%s\"", a.kind.c_str());
    return 1;
}

// An AbilityList attribute at position `position` of the type: an ability
// list owned by this ability; a handler list's members take its scope
// (position + 1), and the list holds no more than the type's max.
static int ability_list_attr_check(project_context *ctx, int index, const attribute_decl &decl, size_t position,
                                   const syntax_attr *attr, const std::vector<std::string> &names) {
    std::string label = "attribute \"" + decl.name + "\"";
    // The handler flag doubles as allow_empty: a handler list may be empty, while any other
    // ability list needs an entry.
    if (int rc = ability_list_check(ctx, index, attr->value, label.c_str(), names, decl.handler)) return rc;
    const expr_node *list = attr->value;
    // The scope is the position plus 1 so that 0 can mean "not in a handler list": an attribute at
    // position 2 gives its members scope 3. The address lookup cannot fail here, since
    // ability_list_check has just resolved each entry.
    if (decl.handler)
        for (int i = 0; i < list->element_count; i++)
            ctx->abilities[(size_t)ability_index_by_address(ctx, list->elements[i]->ref_name)].handler_scope =
                1 + (int)position;
    // A max of 0 or less means no limit.
    if (decl.max > 0 && list->element_count > decl.max) {
        const ability_decl &a = ctx->abilities[(size_t)index];
        diag_error(list->file, list->loc, nullptr, "%s \"%s\" takes at most %d abilit%s in %s, but lists %d",
                   a.kind.c_str(), a.name.c_str(), decl.max, decl.max == 1 ? "y" : "ies", decl.name.c_str(),
                   list->element_count);
        return 1;
    }
    return 0;
}

// `params` read as parameters first, then every other ParamList as locals.
static int params_and_locals_read(project_context *ctx, ability_decl *a, const ability_type &type) {
    // A declaration is skipped when being `params` or not disagrees with the pass, so the first
    // pass takes only `params` and the second takes the other lists. This holds whatever order the
    // type declares them in.
    for (int parameters = 1; parameters >= 0; parameters--) {
        for (const attribute_decl &decl : type.attrs) {
            if (decl.kind != ATTR_PARAM_LIST || (decl.name == "params") != (parameters == 1)) continue;
            if (const syntax_attr *attr = body_find_attr(a->body, decl.name.c_str()))
                if (int rc = decl_read_params_locals(ctx, a, attr, parameters)) return rc;
        }
    }
    return 0;
}

// The generated names of defines, functions and macros; a function may not
// share a value's name nor carry depends_on.
static int generated_name_check(project_context *ctx, ability_decl *a) {
    if (a->kind == "define") {
        // The name its value got with the other C names, so that the
        // define and every use of it agree.
        for (const value_decl &v : ctx->values)
            if (v.provider_usable && v.name == a->name && !v.c_name.empty()) a->function_ident = v.c_name;
        // Used when no provider-usable value of that name has a C name yet.
        if (a->function_ident.empty()) a->function_ident = define_identifier(ctx, a->name);
        return 0;
    }
    if (!is_function_or_macro(a->kind)) return 0;
    a->function_ident = "qf_" + ctx->c_prefix + make_identifier(a->name);
    // Any value with the function's name is refused, whatever its kind; the message says which
    // kind it is.
    for (const value_decl &v : ctx->values) {
        if (v.name != a->name) continue;
        diag_error(a->file, a->loc, nullptr, "function \"%s\" has the same name as a %s", a->name.c_str(),
                   value_kind_word(v));
        return 1;
    }
    // The attribute loop in ability_check_schema lets depends_on through on every ability, so
    // functions and macros have to be refused here.
    if (body_find_attr(a->body, "depends_on")) {
        diag_error(a->file, a->loc, nullptr, "depends_on is not allowed on a function");
        return 1;
    }
    return 0;
}

// Checks the ability at this index, whose entry in names must have the same index. It is meant to
// run once for each ability, because it claims list members and appends to the locals.
int ability_check_schema(project_context *ctx, int index, provider *const *providers, int provider_count,
                         const std::vector<std::string> &names) {
    // This pointer goes into ctx->abilities, so nothing called while it is in use may add an
    // ability and move the array.
    ability_decl *a = &ctx->abilities[(size_t)index];
    int provider_index = -1, type_index = -1;
    if (int rc = type_lookup(*a, providers, provider_count, &provider_index, &type_index)) return rc;
    a->provider_index = provider_index;
    a->type_index = type_index;
    const ability_type &type = providers[provider_index]->abilities[(size_t)type_index];
    // Empty when the type produces no handle.
    a->produced_handle = type.produces.value_or("");

    if (a->body->block_count > 0) {
        const syntax_block &b = a->body->blocks[0];
        diag_error(b.file, b.loc, nullptr, "blocks are not allowed inside an ability");
        return 1;
    }
    for (int i = 0; i < a->body->attr_count; i++) {
        const syntax_attr *attr = &a->body->attrs[i];
        // These two are accepted on every ability without being declared by its type.
        if (strcmp(attr->name, "depends_on") == 0 || strcmp(attr->name, "enabled") == 0) continue;
        const attribute_decl *decl = attribute_decl_find(&type, attr->name);
        if (!decl) {
            std::vector<std::string> declared;
            for (const attribute_decl &d : type.attrs) declared.push_back(d.name);
            declared.push_back("depends_on");
            diag_error(attr->file, attr->loc, did_you_mean(attr->name, declared), "unknown attribute \"%s\" in ability.%s.%s",
                       attr->name, a->kind.c_str(), a->name.c_str());
            return 1;
        }
        int rc = 0;
        // The subtraction gives the attribute's position in the type, which becomes the handler
        // scope of the list's members. Kinds that match no branch keep rc at 0 and pass this loop
        // unchecked.
        if (decl->kind == ATTR_ABILITY_LIST)
            rc = ability_list_attr_check(ctx, index, *decl, (size_t)(decl - type.attrs.data()), attr, names);
        else if (decl->kind == ATTR_TYPE)
            rc = function_check_returns(ctx, a, attr);
        else if (decl->kind == ATTR_CASE_LIST)
            rc = case_list_check(ctx, index, attr, names);
        if (rc) return rc;
    }
    for (const attribute_decl &d : type.attrs) {
        // A required attribute marked for_owner is not reported here when it is absent.
        if (!d.required || d.for_owner || body_find_attr(a->body, d.name.c_str())) continue;
        diag_error(a->file, a->loc, nullptr, "ability.%s.%s is missing required attribute \"%s\"", a->kind.c_str(),
                   a->name.c_str(), d.name.c_str());
        return 1;
    }
    // A class method gets `self` as its first parameter, a pointer to the struct at class_index.
    // It is added before the declared parameters are read so that it comes first in locals, and
    // param_count is raised to match.
    if (a->class_index >= 0) {
        value_decl self;
        self.name = "self";
        self.code = TYPE_POINTER;
        self.target = TYPE_STRUCT;
        self.index = a->class_index;
        self.c_name = "self";
        self.file = a->file;
        self.loc = a->loc;
        a->locals.push_back(self);
        a->param_count++;
    }
    if (int rc = params_and_locals_read(ctx, a, type)) return rc;
    return generated_name_check(ctx, a);
}

void component_report_unknown(const project_context *ctx, const expr_node *expr, const char *name) {
    std::vector<std::string> known;
    for (const component_decl &c : project_root(ctx)->components) known.push_back(c.name);
    diag_error(expr->file, expr->loc, did_you_mean(name, known),
               "unknown component \"%s\"; declare it with ability \"component\" \"%s\"", name, name);
}

// Answers from the first ability, in project order, that is linked to the store. A null result
// means either that none is linked or that the linked one does not set the attribute.
const expr_node *store_find_linked_attribute(const project_context *ctx, provider *const *providers,
                                             int provider_count, const char *store_ref, std::string *type_name) {
    for (size_t i = 0; i < ctx->abilities.size(); i++) {
        const ability_decl &a = ctx->abilities[i];
        const ability_type *type = ability_type_of(&a, providers, provider_count);
        if (!type) continue;
        for (const attribute_decl &d : type->attrs) {
            if (!d.columns_for) continue;
            *type_name = type->name;
            const syntax_attr *s = body_find_attr(a.body, d.columns_for->c_str());
            const syntax_attr *v = body_find_attr(a.body, d.name.c_str());
            // With columns_for "self" the ability is its own store, so its address is compared:
            // kind "a" and name "b" give "ability.a.b". Otherwise the attribute named by
            // columns_for has to refer to the store.
            bool self_linked = *d.columns_for == "self" && "ability." + a.kind + "." + a.name == store_ref;
            bool linked = s && s->value->kind == EXPR_REF && strcmp(s->value->ref_name, store_ref) == 0;
            if (self_linked || linked) return v ? v->value : nullptr;
        }
    }
    return nullptr;
}

// Climbs from the ability through its parents and gives the nearest handler scope. An ability in
// the run list of a case has none of its own, so if the ability holding the cases has scope 3, the
// answer is 3. Reaching a function or an ability without a parent gives 0.
int enclosing_list_flag(const project_context *ctx, const ability_decl *ability) {
    const ability_decl *a = ability;
    size_t count = ctx->abilities.size();
    // The step limit ends the climb even if the parent links form a loop, as a chain without one
    // cannot be longer than the number of abilities.
    for (size_t step = 0; a && step <= count; step++) {
        if (is_function_or_macro(a->kind) || a->parent < 0 || (size_t)a->parent >= count) return 0;
        if (a->handler_scope) return a->handler_scope;
        a = &ctx->abilities[(size_t)a->parent];
    }
    return 0;
}

bool ability_is_builtin_locked(const project_context *ctx, int index, provider *const *providers) {
    if (index < 0 || index >= (int)ctx->abilities.size()) return false;
    const ability_decl &a = ctx->abilities[(size_t)index];
    // The kind alone does not decide, because another provider could declare a type named
    // "locked". The provider index is set by ability_check_schema, and a negative one answers
    // false.
    return a.kind == "locked" && a.provider_index >= 0 && provider_is_builtin(providers[a.provider_index]->source.c_str());
}
