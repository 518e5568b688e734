// Whether an ability uses the program's values: the question the Rust
// borrow checks ask before they let a call or a read through.
#include <cstring>

#include "check/names.h"
#include "gen/gen_context.h"
#include "gen/rust.h"
#include "gen/state_use.h"
#include "lang/syntax_util.h"
#include "project/context.h"

// The walk follows at most one parent per ability, so a ring of parents
// ends too.
static bool nested_in(const project_context *ctx, size_t i, size_t top) {
    for (size_t steps = 0; steps <= ctx->abilities.size(); steps++) {
        if (i == top) return true;
        int parent = ctx->abilities[i].parent;
        if (parent < 0 || (size_t)parent >= ctx->abilities.size()) return false;
        i = (size_t)parent;
    }
    return false;
}

static bool reaches_state(const expr_node *node, void *) { return node_reaches_state(node) != 0; }

// The function attribute of a call ability, naming an ability.
static bool names_called_ability(const ability_decl &a, const syntax_attr &attr) {
    return a.kind == "call" && strcmp(attr.name, "function") == 0 && attr.value && attr.value->kind == EXPR_REF &&
           strncmp(attr.value->ref_name, "ability.", 8) == 0;
}

int ability_uses_state(project_context *ctx, const ability_decl *ability, int depth) {
    if (depth > 32) return 1;
    const std::vector<ability_decl> &list = ctx->abilities;
    if (list.empty() || ability < list.data() || ability >= list.data() + list.size()) return 0;
    size_t top = (size_t)(ability - list.data());
    gen_context_record &g = gen_context;
    project_context *saved_use_ctx = g.use_ctx, *saved_walk_ctx = g.walk_ctx;
    const ability_decl *saved_use_ability = g.use_ability, *saved_walk_scope = g.walk_scope;
    int saved_depth = g.use_depth;
    int found = 0;
    for (size_t i = 0; i < list.size() && !found; i++) {
        const ability_decl &a = list[i];
        if (!a.body || !nested_in(ctx, i, top)) continue;
        for (int k = 0; k < a.body->attr_count && !found; k++) {
            const syntax_attr &attr = a.body->attrs[k];
            if (names_called_ability(a, attr)) {
                // A function that calls itself adds nothing it does not
                // already use.
                int callee = ability_index_by_address(ctx, attr.value->ref_name);
                if (callee >= 0 && (size_t)callee != top)
                    found = ability_uses_state(ctx, &list[(size_t)callee], depth + 1);
                continue;
            }
            g.use_ctx = ctx;
            g.use_ability = ability;
            g.use_depth = depth;
            g.walk_ctx = ctx;
            g.walk_scope = gen_enclosing_function(ctx, &a);
            found = expr_uses_state(attr.value) || expr_any(attr.value, reaches_state, nullptr);
        }
    }
    g.use_ctx = saved_use_ctx;
    g.use_ability = saved_use_ability;
    g.use_depth = saved_depth;
    g.walk_ctx = saved_walk_ctx;
    g.walk_scope = saved_walk_scope;
    return found;
}
