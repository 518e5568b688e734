#include "gen/gen_context.h"

#include "project/context.h"

gen_context_record gen_context;

needs_state_record *gen_needs_state_of(const project_context *ctx) {
    int n = ctx->needs_state_index;
    if (n <= 0 || (size_t)n > gen_context.needs_state_records.size()) return nullptr;
    needs_state_record *r = &gen_context.needs_state_records[(size_t)(n - 1)];
    return r->ctx == ctx ? r : nullptr;
}
