// Declarations that become locals of the function around them: component
// bindings (a name bound to a Pointer to the component's struct) and value
// abilities that sit inside a function or a handler list.
#include <cstring>

#include "base/mem.h"
#include "check/ability_rules.h"
#include "check/check_run.h"
#include "check/ability_schema.h"
#include "check/expr_analyses.h"
#include "check/expr_walks.h"
#include "check/function_decls.h"
#include "check/names.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "provider/provider.h"

// The local or parameter named name in scope (the first, or the last when
// last is set), or -1.
static long scope_local_find(const ability_decl &scope, const std::string &name, bool last) {
    long found = -1;
    for (size_t i = 0; i < scope.locals.size(); i++) {
        if (scope.locals[i].name != name) continue;
        found = (long)i;
        if (!last) break;
    }
    return found;
}

// Parameters fill the first param_count places of locals, so the index alone tells the two apart:
// with one parameter, index 0 is a parameter and index 1 a local. Returns 1 so that a caller can
// report and fail in one statement.
static int report_taken(const ability_decl &scope, long at, const char *name, const char *file, source_loc loc) {
    const char *what = at < scope.param_count ? "parameter" : "local";
    diag_error(file, loc, nullptr, "\"%s\" is already a %s in ability.%s.%s", name, what, scope.kind.c_str(),
               scope.name.c_str());
    return 1;
}

// The position comes from the node passed in: the whole list when it is empty or no object, or the
// single value that is not a plain component name.
static int bind_list_message(const char *attr, const expr_node *at) {
    diag_error(at->file, at->loc, nullptr, "attribute \"%s\" must be { name = Component, ... }, e.g. { pos = Point }",
               attr);
    return 1;
}

// Finds binding attributes by their kind in the ability's schema, not by attribute name. The first
// error ends the work, and locals pushed before it stay in the function.
static int component_bindings(check_run *run, size_t index) {
    project_context *ctx = run->ctx;
    const ability_type *t = ability_type_of(&ctx->abilities[index], run->providers, run->provider_count);
    if (!t) return 0;
    for (const attribute_decl &d : t->attrs) {
        if (d.kind != ATTR_BIND_LIST) continue;
        const ability_decl &a = ctx->abilities[index];
        const syntax_attr *attr = body_find_attr(a.body, d.name.c_str());
        if (!attr) continue;
        const expr_node *object = attr->value;
        if (object->kind != EXPR_OBJECT || object->item_count == 0) return bind_list_message(attr->name, object);
        ability_decl *scope = enclosing_function(ctx, &a);
        // A macro or any other scope that is not a function is refused here, whereas
        // value_in_function leaves macros alone without an error.
        if (!scope || scope->kind != "function") {
            diag_error(attr->file, attr->loc, nullptr, "ability.%s.%s binds components, so it must be inside a function",
                       a.kind.c_str(), a.name.c_str());
            return 1;
        }
        // Components are looked up in the root context, so the struct index stored in the local
        // counts in the root's tables even when run->ctx is another context.
        const project_context *root = run->root;
        for (int i = 0; i < object->item_count; i++) {
            const object_item &item = object->items[i];
            const expr_node *v = item.value;
            if (v->kind != EXPR_REF || strchr(v->ref_name, '.')) return bind_list_message(attr->name, v);
            long c = -1;
            for (size_t k = 0; k < root->components.size() && c < 0; k++)
                if (root->components[k].name == v->ref_name) c = (long)k;
            if (c < 0) {
                component_report_unknown(ctx, v, v->ref_name);
                return 1;
            }
            const component_decl &comp = root->components[(size_t)c];
            // A negative struct index marks a component without fields; there is no struct for a
            // Pointer to point to.
            if (comp.struct_index < 0) {
                diag_error(v->file, v->loc, nullptr, "%s is a tag without fields; list it in with instead",
                           comp.name.c_str());
                return 1;
            }
            long at = scope_local_find(*scope, item.key, true);
            if (at >= 0) {
                const value_decl &found = scope->locals[(size_t)at];
                // Two queries may bind the same name to the same component and share one local.
                // With pos = Vel followed by pos = Pos the struct indexes differ, and the second
                // is an error.
                if (found.code == TYPE_POINTER && found.target == TYPE_STRUCT && found.index == comp.struct_index)
                    continue;
                return report_taken(*scope, at, item.key, item.file, item.loc);
            }
            value_decl local;
            local.name = item.key;
            local.code = TYPE_POINTER;
            local.target = TYPE_STRUCT;
            local.index = comp.struct_index;
            local.component_ref = (int)c + 1;
            local.c_name = "ql_" + make_identifier(item.key);
            local.file = item.file;
            local.loc = item.loc;
            // The push can move the vector's storage, so no reference into scope->locals may be
            // kept across it.
            scope->locals.push_back(local);
        }
    }
    return 0;
}

static int value_in_function(check_run *run, size_t index) {
    project_context *ctx = run->ctx;
    const ability_decl &a = ctx->abilities[index];
    if (a.kind != "value") return 0;
    ability_decl *scope = enclosing_function(ctx, &a);
    if (!scope || scope->kind == "macro") return 0;
    long vi = -1;
    for (size_t i = 0; i < ctx->values.size(); i++)
        if (ctx->values[i].is_value_ability && ctx->values[i].name == a.name) vi = (long)i;
    if (vi < 0) return 0;
    value_decl &v = ctx->values[(size_t)vi];
    // The Atomic and Block tests come before the name lookup, so an Atomic that shares its name
    // with a parameter gets the Atomic message.
    if (v.is_atomic) {
        diag_error(a.file, a.loc, nullptr, "declare Atomic at file level");
        return 1;
    }
    if (v.code == TYPE_BLOCK) {
        diag_error(a.file, a.loc, nullptr,
                   "a Block value inside a function or a handler list comes with a later Quillbay version; declare it "
                   "at file level");
        return 1;
    }
    int handler = enclosing_list_flag(ctx, &a);
    // Unlike a component binding, a value never shares an existing local: a match of any type is
    // an error.
    long at = scope_local_find(*scope, a.name, false);
    if (at >= 0) return report_taken(*scope, at, a.name.c_str(), a.file, a.loc);
    // The function gets its own copy, turned into an ordinary local, while the entry in
    // ctx->values remains and is only flagged below. Both carry in_function, so code that reads
    // the flag must expect it in either list.
    value_decl copy = v;
    copy.is_value_ability = 0;
    copy.in_function = 1;
    copy.handler_scope = handler;
    copy.state_field.clear();
    copy.c_name = "ql_" + make_identifier(a.name);
    scope->locals.push_back(std::move(copy));
    v.in_function = 1;
    return 0;
}

// Walks the abilities in order and stops at the first error. The order decides who is blamed for a
// clash: the name that comes first is kept and the later one is reported.
int components_and_function_values_check(check_run *run) {
    for (size_t i = 0; i < run->ctx->abilities.size(); i++) {
        if (int rc = component_bindings(run, i)) return rc;
        if (int rc = value_in_function(run, i)) return rc;
    }
    return 0;
}
