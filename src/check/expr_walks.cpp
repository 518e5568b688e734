// Tree walks over one expression and the reference callbacks of the
// checker's rules. expr_any visits in the walk order every question here
// uses; parse trees are at most a few hundred levels deep, so plain
// recursion over one tree is safe. Reads that go from data block to data
// block keep their own stack instead (chains of blocks are user data).
#include "check/expr_walks.h"

#include <cstring>
#include <set>

#include "check/lookup_index.h"
#include "check/names.h"
#include "check/text_util.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "provider/provider.h"

// Answers questions about an expression in two ways: walking its tree node by node, or receiving
// dotted reference names one at a time as callbacks. Both forms keep their state in a record
// passed as a void pointer, because the lambdas and callbacks capture nothing. In the walks, a
// visitor returns false to go on and true once it has its answer. Names are resolved through the
// context's index or declaration lookup, so results depend on which context the record carries.
// The depth callback is the heavy one: it resolves a data value to its block, then sums everything
// that block reads, with a memo shared between calls.
bool is_function_or_macro(const std::string &kind) { return kind == "function" || kind == "macro"; }

namespace {

// The first function or macro ability of ctx named like the call, or -1.
int called_function(const project_context *ctx, const expr_node *call) {
    return index_find(context_index(ctx).functions, call->call_name);
}

}  // namespace

void expr_mark_called_functions(const project_context *ctx, const expr_node *expr, unsigned char *marks) {
    struct walk {
        const project_context *ctx;
        unsigned char *marks;
    } w{ctx, marks};
    expr_any(
        expr,
        [](const expr_node *e, void *p) {
            const walk *w = static_cast<const walk *>(p);
            if (e->kind != EXPR_CALL) return false;
            const std::vector<ability_decl> &abilities = w->ctx->abilities;
            // Scans the whole list instead of asking the index, which gives just the first ability
            // of a name, while here every one sharing the name must be marked. Marks are set and
            // never cleared, so one array can gather the calls of several expressions.
            for (size_t i = 0; i < abilities.size(); i++)
                if (is_function_or_macro(abilities[i].kind) && abilities[i].name == e->call_name) w->marks[i] = 1;
            return false;
        },
        &w);
}

void expr_collect_calls(call_pair_list *list, const expr_node *expr) {
    expr_any(
        expr,
        [](const expr_node *e, void *p) {
            call_pair_list *list = static_cast<call_pair_list *>(p);
            if (e->kind != EXPR_CALL) return false;
            int called = called_function(list->ctx, e);
            // Repeated calls are kept: an expression calling the same function twice appends the
            // same pair twice.
            if (called >= 0) list->pairs.emplace_back(list->caller, called);
            return false;
        },
        list);
}

void expr_count_calls(const expr_node *expr, call_count_record *record) {
    expr_any(
        expr,
        [](const expr_node *e, void *p) {
            call_count_record *r = static_cast<call_count_record *>(p);
            if (e->kind == EXPR_CALL) {
                int called = called_function(r->ctx, e);
                // A call that matches no function or macro, such as a built-in, leaves both
                // counters alone.
                if (called >= 0) {
                    r->calls++;
                    if (r->ctx->abilities[(size_t)called].return_code == TYPE_STRING) r->string_calls++;
                }
            } else if (e->kind == EXPR_REF && r->watched) {
                for (const value_decl &v : r->watched->locals) {
                    if (v.code != TYPE_STRING && v.code != TYPE_STRUCT) continue;
                    // The character after the local's name decides. For a local "name", the
                    // reference "name" leaves "" and "name.len" leaves ".len", so both count;
                    // "names" leaves "s" and is a different value.
                    const char *rest = name_after(e->ref_name, v.name.c_str());
                    if (rest && (*rest == '\0' || *rest == '.')) r->reads_watched = 1;
                }
            }
            return false;
        },
        record);
}

// Attribute checking marks a bytes(...) call it accepted by giving it its
// target's reference text.
static bool bytes_call_accepted(const expr_node *call) { return call->ref_name != nullptr; }

expr_node *expr_find_bytes_call(const expr_node *expr) {
    const expr_node *found = nullptr;
    expr_any(
        expr,
        [](const expr_node *e, void *p) {
            if (e->kind != EXPR_CALL || strcmp(e->call_name, "bytes") != 0 || bytes_call_accepted(e)) return false;
            *static_cast<const expr_node **>(p) = e;
            // Ends the walk, so found keeps the first match in walk order.
            return true;
        },
        &found);
    return const_cast<expr_node *>(found);
}

expr_node *expr_find_local_pointer_read(const project_context *ctx, const ability_decl *scope, const expr_node *expr,
                                        const expr_node *skip, value_decl **decl) {
    struct walk {
        const project_context *ctx;
        const ability_decl *scope;
        const expr_node *skip;
        const expr_node *found;
        value_decl *decl;
    } w{ctx, scope, skip, nullptr, nullptr};
    expr_any(
        expr,
        [](const expr_node *e, void *p) {
            walk *w = static_cast<walk *>(p);
            // skip is compared by node address, so a second reference to the same local elsewhere
            // in the expression is still found.
            if (e->kind != EXPR_REF || e == w->skip) return false;
            value_decl *v = scope_lookup(w->ctx, w->scope, e->ref_name);
            if (!v || v->code != TYPE_POINTER || v->data_block_ref || v->component_ref) return false;
            bool in_scope = false, is_param = false;
            if (w->scope) {
                const std::vector<value_decl> &locals = w->scope->locals;
                // The declaration's address tells whether it is one of the scope's own locals, and
                // its offset gives its index. Parameters fill the first param_count slots: with
                // param_count 2, index 1 is a parameter and index 2 a plain local.
                if (v >= locals.data() && v < locals.data() + locals.size()) {
                    in_scope = true;
                    is_param = v - locals.data() < w->scope->param_count;
                }
            }
            // A value outside the scope's locals qualifies through in_function alone, which is
            // also the sole way to match when scope is null.
            if (is_param || !(in_scope || v->in_function)) return false;
            w->found = e;
            w->decl = v;
            return true;
        },
        &w);
    // Set to null when nothing was found, so the caller need not clear it first.
    if (decl) *decl = w.decl;
    return const_cast<expr_node *>(w.found);
}

void expr_collect_refs(expr_node *expr, std::vector<expr_node *> *refs) {
    expr_any(
        expr,
        [](const expr_node *e, void *p) {
            if (e->kind == EXPR_REF) static_cast<std::vector<expr_node *> *>(p)->push_back(const_cast<expr_node *>(e));
            return false;
        },
        refs);
}

int data_block_named(const project_context *ctx, const char *name) {
    const char *rest = name_after(name, "data.");
    if (!rest) return -1;
    // For "data.disk.main.size", rest is "disk.main.size", the first dot is at 4 and the second at
    // 9, so the lookup key is "disk.main". "data.disk" has no second part and "data..main" has an
    // empty kind; both give -1.
    const char *dot = strchr(rest, '.');
    if (!dot || dot == rest) return -1;
    const char *end = strchr(dot + 1, '.');
    size_t len = end ? (size_t)(end - rest) : strlen(rest);
    if (len == (size_t)(dot + 1 - rest)) return -1;  // no name after KIND.
    return index_find(context_index(ctx).data_blocks, std::string_view(rest, len));
}

const ability_type *block_data_kind(provider *const *providers, int provider_count, const ability_decl &block) {
    // Negative indexes mean the block is not linked. The result points into the provider's own
    // list, so it lasts no longer than that list stays unchanged.
    if (block.provider_index < 0 || block.provider_index >= provider_count || block.type_index < 0) return nullptr;
    const provider *p = providers[block.provider_index];
    if (!p || (size_t)block.type_index >= p->data_kinds.size()) return nullptr;
    return &p->data_kinds[(size_t)block.type_index];
}

void check_collect_data_ref(const char *name, void *record) {
    data_ref_list *list = static_cast<data_ref_list *>(record);
    int b = data_block_named(list->ctx, name);
    if (b >= 0) list->blocks.push_back(b);
}

void ref_first_input_cb(const char *name, void *record) {
    first_input_record *r = static_cast<first_input_record *>(record);
    // The first hit wins, so the result depends on the order in which names are handed in. The
    // pointer is stored without copying the text, which must therefore outlive the record.
    if (r->found) return;
    if (name_after(name, "var.") || name_after(name, "param.") || name_after(name, "module.")) {
        r->found = name;
    } else if ((name_after(name, "ability.value.") || name_after(name, "data.")) &&
               data_changing_source(r->ctx, r->scope, name)) {
        r->found = name;
        r->through_changing = 1;
    }
}

void ref_atomic_cb(const char *name, void *record) {
    atomic_record *r = static_cast<atomic_record *>(record);
    value_decl *v = decl_lookup(r->ctx, name);
    // A data value that reads an Atomic value is the way to read it, not
    // the value itself.
    if (v && v->is_atomic && !v->data_block_ref) r->found = v;
}

namespace {

// Compares before adding, because signed overflow is undefined. b must not be negative, or INT_MAX
// - b would itself overflow.
int add_saturating(int a, int b) { return a > INT_MAX - b ? INT_MAX : a + b; }

void fold_smallest(int *smallest, int k) {
    // Zero stands for "none yet", so it never competes as a minimum: folding 5, 0, 3 into 0 gives
    // 5, 5, 3.
    if (k > 0 && (*smallest == 0 || k < *smallest)) *smallest = k;
}

// A block index has meaning only within its context, so the two together form the key.
typedef std::pair<const project_context *, int> block_key;

// A data value read by name in ctx: its block (in the block's context) and
// the keeps count of the return it was made from (0 for none).
bool data_read_of(const data_depth_record *r, const project_context *ctx, const char *name, block_key *block,
                  int *keeps) {
    if (!name_after(name, "data.")) return false;
    const value_decl *v = decl_lookup(ctx, name);
    if (!v || !v->data_block_ref) return false;
    const project_context *owner = v->data_context ? v->data_context : ctx;
    // The link is stored as index plus one, leaving 0 to mean no link: a data_block_ref of 3 is
    // block 2.
    int b = v->data_block_ref - 1;
    if ((size_t)b >= owner->data_blocks.size()) return false;
    *block = block_key(owner, b);
    *keeps = 0;
    const ability_type *kind = block_data_kind(r->providers, r->provider_count, owner->data_blocks[(size_t)b]);
    if (kind && v->returns_index >= 0 && (size_t)v->returns_index < kind->returns.size())
        *keeps = kind->returns[(size_t)v->returns_index].keeps;
    return true;
}

// One block being summed on the explicit stack: next is the position in refs to resume from, and
// sum holds what the names before it added.
struct depth_frame {
    block_key block;
    std::vector<const char *> refs;
    size_t next = 0;
    data_depth_sum sum;
    int pending_keeps = 0;  // keeps of the read that led into the block on top
};

void collect_name(const char *name, void *refs) { static_cast<std::vector<const char *> *>(refs)->push_back(name); }

depth_frame frame_for(block_key block) {
    depth_frame f;
    f.block = block;
    const syntax_body *body = block.first->data_blocks[(size_t)block.second].body;
    for (int i = 0; body && i < body->attr_count; i++) expr_for_each_dotted_ref(body->attrs[i].value, collect_name, &f.refs);
    return f;
}

void add_read(data_depth_sum *into, int keeps, const data_depth_sum &below) {
    // The read itself counts as one if it has a keeps count, plus all that lies below it. With
    // keeps 4 over a block summed as count 2, smallest 3, an empty sum becomes count 3, smallest
    // 3.
    into->count = add_saturating(into->count, add_saturating(keeps > 0 ? 1 : 0, below.count));
    fold_smallest(&into->smallest, keeps);
    fold_smallest(&into->smallest, below.smallest);
}

// What reading every attribute of the block adds, as the literal walk would
// count it, each block summed once. A block met again while it is being
// summed (a ring, refused elsewhere) adds nothing more.
data_depth_sum block_depth(data_depth_record *r, block_key start) {
    data_depth_memo &memo = *r->memo;
    auto known = memo.find(start);
    if (known != memo.end()) return known->second;
    std::set<block_key> open{start};
    std::vector<depth_frame> stack;
    stack.push_back(frame_for(start));
    for (;;) {
        depth_frame &top = stack.back();
        if (top.next == top.refs.size()) {
            // Copied out because pop_back destroys the frame that top refers to.
            data_depth_sum done = top.sum;
            block_key key = top.block;
            memo[key] = done;
            open.erase(key);
            stack.pop_back();
            if (stack.empty()) return done;
            add_read(&stack.back().sum, stack.back().pending_keeps, done);
            continue;
        }
        // Advances before any descent, so the parent continues with its next name when the child
        // is done.
        const char *name = top.refs[top.next++];
        block_key block;
        int keeps;
        // Names inside a block are resolved in that block's own context, which can differ from the
        // one the record started with.
        if (!data_read_of(r, top.block.first, name, &block, &keeps)) continue;
        auto found = memo.find(block);
        if (found != memo.end()) {
            add_read(&top.sum, keeps, found->second);
        } else if (open.count(block)) {
            add_read(&top.sum, keeps, data_depth_sum());
        } else {
            // Must be stored before the push, which may move the frames and leave top dangling. It
            // is read back once the child's sum is complete.
            top.pending_keeps = keeps;
            open.insert(block);
            stack.push_back(frame_for(block));
        }
    }
}

}  // namespace

void ref_data_depth_cb(const char *name, void *record) {
    data_depth_record *r = static_cast<data_depth_record *>(record);
    block_key block;
    int keeps;
    if (!data_read_of(r, r->ctx, name, &block, &keeps)) return;
    // Created on first need and held by shared pointer, so copies of the record made afterwards
    // reuse the same sums. Those sums go stale if the blocks' attributes or links change.
    if (!r->memo) r->memo = std::make_shared<data_depth_memo>();
    data_depth_sum total{r->count, r->smallest};
    add_read(&total, keeps, block_depth(r, block));
    r->count = total.count;
    r->smallest = total.smallest;
}

void ref_other_owner_cb(const char *name, void *record) {
    other_owner_record *r = static_cast<other_owner_record *>(record);
    const project_context *in = r->ctx;
    value_decl *v = decl_lookup(in, name);
    // A data value whose source is a bare reference stands for the value it names, so the guard is
    // checked there. The switch of context comes first because the source name belongs to the
    // block's context. One such step is followed, not a chain.
    if (v && v->data_block_ref && v->source_expr && v->source_expr->kind == EXPR_REF) {
        in = v->data_context ? v->data_context : in;
        v = decl_lookup(in, v->source_expr->ref_name);
    }
    if (v && v->guard_ref && v->guard_ref != r->allowed_guard) {
        r->found = v;
        r->found_in = in;
    }
}

void ref_module_used_cb(const char *name, void *record) {
    module_marks *r = static_cast<module_marks *>(record);
    const char *rest = name_after(name, "module.");
    if (!rest) return;
    // Cuts at the first dot or bracket, so "module.net[0].ip" and "module.net.ip" both mark "net".
    size_t len = strcspn(rest, ".[");
    int m = index_find(context_index(r->ctx).modules, std::string_view(rest, len));
    if (m >= 0) r->marks[m] = 1;
}

void ref_foreign_handler_local_cb(const char *name, void *record) {
    foreign_local_record *r = static_cast<foreign_local_record *>(record);
    // Keeps the first non-null answer; later names are not examined.
    if (!r->result) r->result = ref_foreign_handler_local(r->ctx, r->scope, name);
}

bool scope_alias_target_matches(const char *name, alias_record *record) {
    // Compares declarations by address, so target must be the context's own declaration and not a
    // copy of it.
    if (decl_follow_data(record->ctx, record->scope, name) != record->target) return false;
    record->found = 1;
    return true;
}
