// Scope rules that follow from ability lists: a handler list keeps its
// locals to itself, and a Pointer local of a function is set, earlier in the
// same list or in a list around the reader, before it is read.
#include <cstring>

#include "check/ability_rules.h"
#include "check/check.h"
#include "check/check_run.h"
#include "check/ability_schema.h"
#include "check/expr_analyses.h"
#include "check/expr_walks.h"
#include "check/function_decls.h"
#include "check/names.h"
#include "lang/syntax_util.h"
#include "project/context.h"

// Climbs from the ability to the nearest one with a handler_scope, then looks in its attributes
// for a local of a different handler list. Returns 0 when the ability is in no handler list or is
// part of a function or macro, and 1 after the first report.
int handler_locals_check(check_run *run, int index) {
    const project_context *ctx = run->ctx;
    const ability_decl &a = ctx->abilities[(size_t)index];
    const ability_decl *scope = enclosing_function(ctx, &a);
    // Cleared before the early returns, so that the scope of a previously checked ability does not
    // stay in force for this one.
    handler_scope_current = 0;
    if (!scope || is_function_or_macro(scope->kind)) return 0;
    const ability_decl *x = &a;
    size_t count = ctx->abilities.size();
    // The step count bounds the climb if the parent links form a ring: with 3 abilities it ends
    // after at most 4 rounds. It may then stop at an ability without a handler_scope, which is why
    // that is tested again after the loop.
    for (size_t step = 0; x && step <= count; step++) {
        if (is_function_or_macro(x->kind) || x->parent < 0) return 0;
        if (x->handler_scope) break;
        x = &ctx->abilities[(size_t)x->parent];
    }
    if (!x || !x->handler_scope) return 0;
    handler_scope_current = x->handler_scope;
    for (int i = 0; a.body && i < a.body->attr_count; i++) {
        const expr_node *value = a.body->attrs[i].value;
        // A new record for each attribute, because the callback keeps the first name it finds and
        // ignores the rest.
        foreign_local_record r{ctx, scope};
        expr_for_each_dotted_ref(value, ref_foreign_handler_local_cb, &r);
        if (!r.result) continue;
        diag_error(value->file, value->loc, nullptr,
                   "%s is a local of another handler list of ability.%s.%s; only that list can use it", r.result,
                   scope->kind.c_str(), scope->name.c_str());
        return 1;
    }
    return 0;
}

// Whether an entry of a list names a `set` of that Pointer local.
static bool entry_sets(const project_context *ctx, const ability_decl *function, const expr_node *entry,
                       const value_decl *local) {
    if (entry->kind != EXPR_REF) return false;
    int i = ability_index_by_address(ctx, entry->ref_name);
    if (i < 0 || ctx->abilities[(size_t)i].kind != "set") return false;
    const syntax_attr *target = body_find_attr(ctx->abilities[(size_t)i].body, "target");
    // Compares the declarations by address, not by name, so a set of another local with the same
    // name does not count.
    return target && target->value->kind == EXPR_REF && scope_lookup(ctx, function, target->value->ref_name) == local;
}

// A setting of the local before `from` in its list, or before one of its
// ancestors in the list holding that ancestor.
static bool set_before(const project_context *ctx, const ability_decl *function, const ability_decl *from,
                       const value_decl *local) {
    // Take a function body [set.p, if.c] where if.c holds the reader. The list in if.c has no set
    // before the reader, so the climb goes on to if.c, whose own list has set.p in front of it,
    // and the answer is true. With set.p inside if.c and the reader after it, the scan meets just
    // the entry if.c, which is not a set, and the answer is false.
    const ability_decl *l = from;
    size_t count = ctx->abilities.size();
    for (size_t step = 0; l && l != function && step <= count; step++) {
        const expr_node *list = l->list_expr;
        for (int e = 0; list && list->kind == EXPR_LIST && e < list->element_count; e++) {
            const expr_node *entry = list->elements[e];
            // Reaching the entry of l ends the scan of this list, since later entries run after
            // it. The pointer subtraction gives an index, so l has to point into ctx->abilities
            // and not at a copy.
            if (entry->kind == EXPR_REF && ability_index_by_address(ctx, entry->ref_name) == l - ctx->abilities.data())
                break;
            if (entry_sets(ctx, function, entry, local)) return true;
        }
        l = l->parent >= 0 ? &ctx->abilities[(size_t)l->parent] : nullptr;
    }
    return false;
}

int local_pointers_check(check_run *run) {
    const project_context *ctx = run->ctx;
    size_t count = ctx->abilities.size();
    for (const ability_decl &x : ctx->abilities) {
        if (x.parent < 0) continue;
        const ability_decl *function = &ctx->abilities[(size_t)x.parent];
        // Finds the nearest function or macro around x. It becomes null when the chain ends
        // without one, or after count steps if the parents form a ring, and x is then skipped.
        for (size_t step = 0; function && !is_function_or_macro(function->kind); step++) {
            function = step < count && function->parent >= 0 ? &ctx->abilities[(size_t)function->parent] : nullptr;
        }
        if (!function) continue;
        for (int i = 0; x.body && i < x.body->attr_count; i++) {
            const syntax_attr &attr = x.body->attrs[i];
            const expr_node *skip = nullptr;
            // The target of a set is written, not read, so a plain reference there is passed over.
            // An indexed target is not skipped, because the pointer under the index has to be set
            // already.
            if (x.kind == "set" && strcmp(attr.name, "target") == 0 && attr.value->kind == EXPR_REF) skip = attr.value;
            value_decl *local = nullptr;
            const expr_node *read = expr_find_local_pointer_read(ctx, function, attr.value, skip, &local);
            if (!read || set_before(ctx, function, &x, local)) continue;
            diag_error(read->file, read->loc, nullptr,
                       "the local pointer \"%s\" may be used before it is set; put a set ability for it before this "
                       "one, in the same list (or in a list that holds this ability): a set inside an if, loop or case "
                       "does not count outside it",
                       read->ref_name);
            return 1;
        }
    }
    return 0;
}
