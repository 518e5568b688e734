// Method receivers and call targets.
#include <cstring>
#include <string>

#include "check/expr_check.h"
#include "check/names.h"
#include "check/text_util.h"
#include "project/context.h"

// Splits text at its last dot into object and member, then looks for the member among struct
// methods (returns 1) or interface methods (returns 2). On 0 both outputs stay null.
int member_resolve(project_context *ctx, const ability_decl *scope, const char *text, expr_node **receiver,
                   ability_decl **method) {
    *receiver = nullptr;
    *method = nullptr;
    const char *last = strrchr(text, '.');
    if (!last || name_after(text, "var.")) return 0;
    if (name_after(text, "ability.")) {
        // In ability.value.v the last dot lies before the name, so there is no member. In
        // ability.value.v.run the object is ability.value.v and the member is run. Other ability
        // addresses are refused here.
        const char *after = name_after(text, "ability.value.");
        if (!after || last <= after) return 0;
    }
    std::string object(text, (size_t)(last - text));
    const char *member = last + 1;
    // The object is looked up, and the receiver typed, in the function
    // around the referring ability.
    const ability_decl *function = enclosing_function(ctx, scope);
    const value_decl *v = scope_lookup(ctx, function, object.c_str());
    if (!v) return 0;
    project_context *root = project_root(ctx);
    ability_decl *found = nullptr;
    int kind = 0;
    // Methods are searched on the root, even when ctx is a module instance.
    if (v->code == TYPE_STRUCT || (v->code == TYPE_POINTER && v->target == TYPE_STRUCT)) {
        for (ability_decl &a : root->abilities) {
            if (a.class_index == v->index && a.method_name == member) {
                found = &a;
                kind = 1;
                break;
            }
        }
    } else if (v->code == TYPE_INTERFACE && v->index >= 0 && (size_t)v->index < root->interfaces.size()) {
        for (interface_method &m : root->interfaces[(size_t)v->index].methods) {
            if (m.name == member) {
                found = &m.function;
                kind = 2;
                break;
            }
        }
    }
    if (!found) return 0;
    const char *file = scope ? scope->file : nullptr;
    source_loc loc = scope ? scope->loc : 0;
    expr_node *object_ref = expr_new(EXPR_REF, file, loc);
    object_ref->ref_name = syntax_strdup(object.c_str());
    expr_node *r = object_ref;
    // A struct value is passed as address_of(object); a pointer or an interface value is passed as
    // it is.
    if (kind == 1 && v->code == TYPE_STRUCT) {
        r = expr_new(EXPR_CALL, file, loc);
        r->call_name = "address_of";
        r->args = static_cast<expr_node **>(syntax_alloc(sizeof(expr_node *)));
        r->args[0] = object_ref;
        r->arg_count = 1;
    }
    // The outputs are set after this check, so a receiver that fails it leaves them null.
    if (expr_check(ctx, function, r, 0)) return 0;
    *receiver = r;
    *method = found;
    return kind;
}

ability_decl *call_target_resolve(project_context *ctx, const ability_decl *scope, const expr_node *call,
                                  expr_node **receiver) {
    ability_decl *method;
    // A member call is tried before a plain address. When it fails, receiver has already been set
    // to null.
    if (member_resolve(ctx, scope, call->call_name, receiver, &method)) return method;
    int i = ability_index_by_address(ctx, call->call_name);
    if (i < 0) return nullptr;
    ability_decl &a = ctx->abilities[(size_t)i];
    return a.kind == "function" || a.kind == "macro" ? &a : nullptr;
}
