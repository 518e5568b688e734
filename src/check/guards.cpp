/*
 * Refuses guarded values that are used outside a locked body of their own guard. A first pass over
 * the abilities validates guards and stores in each guarded value the number of its guard. Later
 * passes walk the expressions of outputs, module inputs, data blocks and abilities, and compare
 * the values they name with the guard held at that place. The first pass must finish before the
 * others start, because a value may be declared after the ability that uses it. Guard numbers are
 * index + 1 throughout, with 0 for no guard, and checking stops at the first report.
 */
#include "check/guards.h"

#include <cstring>
#include <string>

#include "base/diag.h"
#include "check/atomics.h"
#include "check/check_run.h"
#include "check/expr_walks.h"
#include "check/item_links.h"
#include "check/names.h"
#include "lang/syntax_util.h"
#include "project/context.h"

namespace {

// The owner is the number of the guard held where e stands, or 0 where none is held. A null
// expression passes.
int uses_check(const project_context *ctx, const expr_node *e, int owner) {
    if (!e) return 0;
    other_owner_record record{ctx, owner};
    expr_for_each_dotted_ref(e, ref_other_owner_cb, &record);
    if (!record.found) return 0;
    // guard_ref counts from 1, so 1 is taken off to index the abilities of the context where the
    // value was found.
    const ability_decl &guard = record.found_in->abilities[(size_t)(record.found->guard_ref - 1)];
    diag_error(e->file, e->loc, nullptr, "use %s inside a locked body of ability.guard.%s", record.found->name.c_str(),
               guard.name.c_str());
    return 1;
}

bool builtin(const check_run *run, const ability_decl &a) {
    return item_is_builtin(run->providers, run->provider_count, a);
}

// A guarded value of a value ability: an ordinary file-level number, Bool
// or Block of those. Sets its guard_ref.
int guarded_value_check(const check_run *run, const ability_decl &a, const syntax_attr &guarded_by) {
    std::string address = "ability.value." + a.name;
    value_decl *v = decl_lookup(run->ctx, address.c_str());
    if (!v || a.parent >= 0 || v->in_function || v->is_atomic) {
        diag_error(guarded_by.file, guarded_by.loc, nullptr, "guarded_by needs an ordinary value at root file level");
        return 1;
    }
    // A Block is judged by its element type: a Block of Float gives TYPE_FLOAT and passes, while a
    // String keeps its own code and is refused.
    type_code code = v->code == TYPE_BLOCK ? v->target : v->code;
    if (code != TYPE_INT && code != TYPE_BOOL && code != TYPE_FLOAT) {
        diag_error(guarded_by.file, guarded_by.loc, nullptr,
                   "guarded values currently hold numbers, Bool or Blocks of those types");
        return 1;
    }
    const expr_node *ref = guarded_by.value;
    // A lookup that fails gives -1, which becomes 0 and means unguarded; the guard at index 0 is
    // stored as 1.
    v->guard_ref = ref->kind == EXPR_REF ? ability_index_by_address(run->ctx, ref->ref_name) + 1 : 0;
    return 0;
}

// The owner of ability a's uses: the guard of the locked body it sits in,
// after checking that it may sit there; 0 elsewhere. -1 after reporting.
int locked_owner(const check_run *run, const ability_decl &a) {
    const project_context *ctx = run->ctx;
    if (a.parent < 0 || (size_t)a.parent >= ctx->abilities.size()) return 0;
    const ability_decl &locked = ctx->abilities[(size_t)a.parent];
    // Just the direct parent is looked at. Under any other parent the owner is 0, so a guarded
    // value used there is reported by uses_check.
    if (!builtin(run, locked) || locked.kind != "locked") return 0;
    const syntax_attr *guard = body_find_attr(locked.body, "guard");
    int index = guard && guard->value->kind == EXPR_REF ? ability_index_by_address(ctx, guard->value->ref_name) : -1;
    static const char *const accepted[] = {"set", "allocate", "resize", "release"};
    bool ok = false;
    for (const char *kind : accepted) ok = ok || a.kind == kind;
    // The kind name alone is not enough: an ability of another provider that is also called "set"
    // is refused in a locked body.
    if (!ok || !builtin(run, a)) {
        diag_error(a.file, a.loc, nullptr, "a locked body accepts only set, allocate, resize and release");
        return -1;
    }
    if (locked_body_check(ctx, enclosing_function(ctx, &a), &a, 0)) return -1;
    // With no guard reference index is -1 and the result is 0, which keeps it apart from the -1
    // that means an error was already reported.
    return index + 1;
}

}  // namespace

int guards_check(const check_run *run) {
    project_context *ctx = run->ctx;
    bool has_guard = false;
    for (const ability_decl &a : ctx->abilities) {
        if (!builtin(run, a)) continue;
        if (a.kind == "guard") {
            if (a.parent >= 0 || !check_is_root(run) || !a.enabled) {
                diag_error(a.file, a.loc, nullptr, "declare an enabled guard at root file level");
                return 1;
            }
            has_guard = true;
            if (project_target_of(ctx).standard == "c99") {
                diag_error(a.file, a.loc, nullptr, "guard needs standard c11 or later");
                return 1;
            }
        } else if (a.kind == "value") {
            const syntax_attr *guarded_by = body_find_attr(a.body, "guarded_by");
            if (guarded_by && guarded_value_check(run, a, *guarded_by)) return 1;
        }
    }
    // Without a guard no value can be guarded.
    if (!has_guard) return 0;
    // Outputs and module inputs do not sit in a locked body, so they are checked with owner 0 and
    // any guarded value in them is refused.
    for (const output_decl &o : ctx->outputs)
        if (uses_check(ctx, o.value, 0)) return 1;
    for (const module_decl &m : ctx->modules)
        for (const syntax_attr *input : m.inputs)
            if (uses_check(ctx, input->value, 0)) return 1;
    for (const ability_decl &block : ctx->data_blocks) {
        // The exemption below covers an `of` that is a plain reference to a value ability. A
        // larger expression in `of`, or another attribute of the same block, is still checked.
        bool value_block = builtin(run, block) && block.kind == "value";
        for (int i = 0; block.body && i < block.body->attr_count; i++) {
            const syntax_attr &attr = block.body->attrs[i];
            // Reading a guarded value is what a value data block is for.
            if (value_block && strcmp(attr.name, "of") == 0 && attr.value->kind == EXPR_REF &&
                strncmp(attr.value->ref_name, "ability.value.", 14) == 0)
                continue;
            if (uses_check(ctx, attr.value, 0)) return 1;
        }
    }
    for (const ability_decl &a : ctx->abilities) {
        int owner = locked_owner(run, a);
        if (owner < 0) return 1;
        for (int i = 0; a.body && i < a.body->attr_count; i++) {
            const syntax_attr &attr = a.body->attrs[i];
            // depends_on is skipped, so naming a guarded value there does not count as using it.
            if (strcmp(attr.name, "depends_on") != 0 && uses_check(ctx, attr.value, owner)) return 1;
        }
    }
    return 0;
}
