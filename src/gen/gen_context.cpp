/*
 * Holds the generator's shared record and answers two lookups from it. A context finds its
 * needs-state record through an index it stores itself. An ability finds its enclosing function by
 * a walk up its parents, whose result is kept per context while a run lasts.
 */
#include "gen/gen_context.h"

#include "check/expr_walks.h"
#include "check/names.h"
#include "project/context.h"

gen_context_record gen_context;

// The stored index counts from 1, so 1 means records[0] and 0 means none. Comparing ctx rejects an
// index that lands on another context's record.
needs_state_record *gen_needs_state_of(const project_context *ctx) {
    int n = ctx->needs_state_index;
    if (n <= 0 || (size_t)n > gen_context.needs_state_records.size()) return nullptr;
    needs_state_record *r = &gen_context.needs_state_records[(size_t)(n - 1)];
    return r->ctx == ctx ? r : nullptr;
}

ability_decl *gen_enclosing_function(const project_context *ctx, const ability_decl *ability) {
    gen_context_record &g = gen_context;
    // Outside a run nothing is remembered, and the question goes straight to enclosing_function.
    if (!g.in_run || !ability) return enclosing_function(ctx, ability);
    const std::vector<ability_decl> &list = ctx->abilities;
    size_t count = list.size();
    auto at = [&](size_t i) { return const_cast<ability_decl *>(&list[i]); };
    size_t i = (size_t)(ability - list.data());
    if (list.empty() || ability < list.data() || i >= count) {
        // A data block: its own step, then its parent's answer.
        if (is_function_or_macro(ability->kind)) return const_cast<ability_decl *>(ability);
        if (ability->parent < 0 || (size_t)ability->parent >= count) return nullptr;
        if (ability->handler_scope) return at((size_t)ability->parent);
        i = (size_t)ability->parent;
    }
    enum { NONE = -1, UNKNOWN = -2, BUSY = -3 };
    std::vector<int> &known = g.enclosing[ctx];
    // A changed number of abilities discards all remembered answers.
    if (known.size() != count) known.assign(count, UNKNOWN);
    std::vector<size_t> &path = g.enclosing_path;
    path.clear();
    int answer = NONE;
    for (;;) {
        int k = known[i];
        if (k != UNKNOWN) {
            answer = k == BUSY ? NONE : k;  // BUSY: the parents loop
            break;
        }
        const ability_decl &a = list[i];
        // Marked before moving up, so that coming back here shows the parents form a loop.
        known[i] = BUSY;
        path.push_back(i);
        if (is_function_or_macro(a.kind)) {
            answer = (int)i;
            break;
        }
        if (a.parent < 0 || (size_t)a.parent >= count) break;
        if (a.handler_scope) {
            answer = a.parent;
            break;
        }
        i = (size_t)a.parent;
    }
    // The whole path shares the answer: going from 7 through 4 to function 2 stores 2 for all
    // three, and a later question about 4 ends at once. This also replaces every BUSY mark.
    for (size_t p : path) known[p] = answer;
    return answer >= 0 ? at((size_t)answer) : nullptr;
}
