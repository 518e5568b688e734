// Handler functions of the abilities of a context and its module instances.
#include "gen/abilities.h"
#include "project/context.h"

// A "function" ability, or one nested below one.
static bool in_function(const project_context *ctx, const ability_decl &a) {
    const ability_decl *at = &a;
    // The bound ends the walk even when parent links form a cycle; a chain without repeats never
    // needs more steps than there are abilities.
    for (size_t steps = 0; at && steps <= ctx->abilities.size(); steps++) {
        if (at->kind == "function") return true;
        if (at->parent < 0 || (size_t)at->parent >= ctx->abilities.size()) return false;
        at = &ctx->abilities[(size_t)at->parent];
    }
    return false;
}

// A mode below 0 takes every ability, 1 only those in_function accepts, any other value only the
// rest. The first nonzero result ends the walk, nested instances included, and is returned.
int gen_ability_bodies(strbuf *out, project_context *ctx, provider *const *providers, int mode) {
    std::vector<unsigned char> done(ctx->abilities.size(), 0);
    for (size_t i = 0; i < ctx->abilities.size(); i++) {
        if (mode >= 0 && in_function(ctx, ctx->abilities[i]) != (mode == 1)) continue;
        if (int rc = gen_emit_handlers(out, ctx, providers, (int)i, &done)) return rc;
    }
    for (module_decl &m : ctx->modules)
        for (auto &instance : m.instances)
            if (int rc = gen_ability_bodies(out, instance.get(), providers, mode)) return rc;
    return 0;
}
