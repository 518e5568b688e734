#include "gen/c_decls.h"
#include "project/context.h"

// Values that live elsewhere: parameters (their own section), value
// abilities (the state structure), data values (their data template) and
// provider constants and defines used under their own name (their provider
// or their define's template declares them).
static bool declared_elsewhere(const value_decl &v) {
    return v.is_parameter || v.is_value_ability || v.data_block_ref || v.provider_usable;
}

void gen_c_globals(strbuf *out, project_context *ctx, const std::vector<int> &run_order, int constants,
                   int *printed) {
    for (const value_decl &v : ctx->values) {
        if (declared_elsewhere(v) || (v.is_constant != 0) != (constants != 0)) continue;
        if (!*printed) {
            strbuf_append_str(out, constants ? "\n/* constants */\n" : "\n/* variables */\n");
            *printed = 1;
        }
        gen_c_static_decl(out, ctx, &v);
    }
    int abilities = (int)ctx->abilities.size();
    for (int node : run_order) {
        if (node < abilities || (size_t)(node - abilities) >= ctx->modules.size()) continue;
        for (auto &instance : ctx->modules[(size_t)(node - abilities)].instances)
            gen_c_globals(out, instance.get(), instance->run_order, constants, printed);
    }
}
