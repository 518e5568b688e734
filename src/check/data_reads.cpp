// Reads through data blocks: a question asked of a reference and, when it
// names a data value, of every reference in that data block's attributes,
// and so on through the blocks those read.
//
// The walk keeps its own stack (chains of thousands of blocks must not
// exhaust the call stack) and visits in the same order as plain recursion
// would. A block already walked without a finding is skipped, so blocks that
// each read several earlier ones take linear time, and a ring of blocks
// (refused later) ends.
#include <set>
#include <tuple>
#include <vector>

#include "check/check.h"
#include "check/names.h"
#include "lang/syntax_util.h"
#include "project/context.h"

namespace {

enum read_question { FOREIGN_HANDLER_LOCAL, FOREIGN_LOCAL, CHANGING_SOURCE };

// Whether v settles the question by itself; *answer is the finding or null.
bool question_decides(read_question q, const value_decl &v, const char *name, const char **answer) {
    *answer = nullptr;
    switch (q) {
    case FOREIGN_HANDLER_LOCAL:
        if (v.handler_scope && v.handler_scope != handler_scope_current) *answer = name;
        return *answer != nullptr;
    case FOREIGN_LOCAL:
        if (v.is_value_ability && v.in_function) *answer = name;
        return *answer != nullptr;
    case CHANGING_SOURCE:
        if (!v.is_value_ability) return false;
        if (!v.in_function) *answer = name;
        return true;
    }
    return false;
}

struct block_walk {
    const project_context *ctx;
    const ability_decl *scope;
    std::vector<const char *> refs;
    size_t next = 0;
};

void collect_ref(const char *name, void *refs) { static_cast<std::vector<const char *> *>(refs)->push_back(name); }

typedef std::tuple<const project_context *, int, const ability_decl *> block_key;

// Pushes the walk of v's data block, read from (ctx, scope), unless that
// block was entered before with the same scope.
void enter_block(const value_decl &v, const project_context *ctx, const ability_decl *scope,
                 std::set<block_key> *entered, std::vector<block_walk> *stack) {
    const project_context *data_ctx = v.data_context ? v.data_context : ctx;
    int b = v.data_block_ref - 1;
    if (b < 0 || (size_t)b >= data_ctx->data_blocks.size()) return;
    const ability_decl *data_scope = data_ctx == ctx ? scope : nullptr;
    if (!entered->insert(block_key(data_ctx, b, data_scope)).second) return;
    block_walk walk{data_ctx, data_scope, {}, 0};
    const syntax_body *body = data_ctx->data_blocks[(size_t)b].body;
    for (int i = 0; body && i < body->attr_count; i++) expr_for_each_dotted_ref(body->attrs[i].value, collect_ref, &walk.refs);
    stack->push_back(std::move(walk));
}

const char *read_through_data(read_question q, const project_context *ctx, const ability_decl *scope,
                              const char *name) {
    const value_decl *v = scope_lookup(ctx, scope, name);
    if (!v) return nullptr;
    const char *answer;
    if (question_decides(q, *v, name, &answer) || !v->data_block_ref) return answer;
    std::set<block_key> entered;
    std::vector<block_walk> stack;
    enter_block(*v, ctx, scope, &entered, &stack);
    while (!stack.empty()) {
        block_walk &top = stack.back();
        if (top.next == top.refs.size()) {
            stack.pop_back();
            continue;
        }
        const char *ref = top.refs[top.next++];
        const project_context *at = top.ctx;
        const ability_decl *at_scope = top.scope;
        const value_decl *w = scope_lookup(at, at_scope, ref);
        if (!w) continue;
        if (question_decides(q, *w, ref, &answer)) {
            if (answer) return answer;
            continue;
        }
        if (w->data_block_ref) enter_block(*w, at, at_scope, &entered, &stack);
    }
    return nullptr;
}

}  // namespace

const char *ref_foreign_handler_local(const project_context *ctx, const ability_decl *scope, const char *name) {
    return read_through_data(FOREIGN_HANDLER_LOCAL, ctx, scope, name);
}

const char *ref_foreign_local(const project_context *ctx, const ability_decl *scope, const char *name) {
    return read_through_data(FOREIGN_LOCAL, ctx, scope, name);
}

const char *data_changing_source(const project_context *ctx, const ability_decl *scope, const char *name) {
    return read_through_data(CHANGING_SOURCE, ctx, scope, name);
}

void visit_once_callback(const char *name, void *record) {
    data_read_record *r = static_cast<data_read_record *>(record);
    if (!r->result) r->result = r->fn(r->ctx, r->scope, name);
}
