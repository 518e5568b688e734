// The walker predicate of ability_uses_state, apart from the other place
// tests: it is the only one that follows calls into ability_uses_state.
#include <cstring>

#include "gen/gen_context.h"
#include "gen/model.h"
#include "gen/rust.h"
#include "gen/state_use.h"
#include "project/context.h"

int node_reaches_state(const expr_node *node) {
    const gen_context_record &g = gen_context;
    if (!node) return 0;
    if (node->kind == EXPR_REF) {
        const std::string &tracked = g.tracked_name;
        size_t n = tracked.size();
        return tracked.rfind("ability.value.", 0) == 0 && strncmp(node->ref_name, tracked.c_str(), n) == 0 &&
               node->ref_name[n] == '.' && node->ref_name[n + 1] != '\0';
    }
    if (node->kind != EXPR_CALL || !g.use_ctx || !node->call_name) return 0;
    const ability_decl *f = find_function_ability(g.use_ctx, node->call_name);
    return f ? ability_uses_state(g.use_ctx, f, g.use_depth + 1) : 0;
}
