// The alias checks of address_of in Rust output: while an address into a
// value is held, the rest of the function must not reach that value
// another way.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "check/names.h"
#include "gen/gen_context.h"
#include "gen/model.h"
#include "gen/rust.h"
#include "gen/rust_expr.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "provider/provider.h"

// Rejects Rust output that would reach a value while an address into it is still held.
// rust_check_address_of numbers the function's statements in preorder, finds the one whose
// attribute holds the call, and follows the pointer stored there through plain copies to get a
// live range. It then searches that range for other ways to the same value. The search hands its
// subject to the helpers through the shared gen_context, so the fields it overwrites are put back
// at the end. The call is found by node address, so an equal-looking address_of elsewhere does not
// match.
int expr_contains_node(const expr_node *tree, const expr_node *node) {
    if (!tree) return 0;
    if (tree == node) return 1;
    switch (tree->kind) {
    case EXPR_TEMPLATE:
        for (int i = 0; i < tree->part_count; i++)
            if (tree->parts[i].is_expr && expr_contains_node(tree->parts[i].expr, node)) return 1;
        return 0;
    case EXPR_LIST:
        for (int i = 0; i < tree->element_count; i++)
            if (expr_contains_node(tree->elements[i], node)) return 1;
        return 0;
    case EXPR_BINARY:
    case EXPR_INDEX: return expr_contains_node(tree->left, node) || expr_contains_node(tree->right, node);
    case EXPR_UNARY:
    case EXPR_FIELD: return expr_contains_node(tree->left, node);
    case EXPR_CALL:
        for (int i = 0; i < tree->arg_count; i++)
            if (expr_contains_node(tree->args[i], node)) return 1;
        return 0;
    default: return 0;
    }
}

// Turns a place such as v.a.b into steps that start at the base, here a and then b, although the
// walk meets them in the opposite order. A place_count of 0 stands for the whole value. For
// v.a[i].b with index steps not allowed, b is already stored when [i] is met; it is dropped again
// and the path comes out empty.
void collect_place_path(const expr_node *expr) {
    gen_context_record &g = gen_context;
    gen_place_step steps[16];
    int count = 0;
    for (const expr_node *n = expr; n && (n->kind == EXPR_FIELD || n->kind == EXPR_INDEX); n = n->left) {
        if (n->kind == EXPR_INDEX && !g.index_steps_allowed) {
            count = 0;  // the whole value is borrowed
            break;
        }
        if (count < 16) {
            steps[count].field = n->kind == EXPR_FIELD ? n->field_name : nullptr;
            steps[count].index = n->kind == EXPR_INDEX ? n->right : nullptr;
            count++;
        }
    }
    // Kept innermost first.
    for (int i = 0; i < count; i++) g.place_path[i] = steps[count - 1 - i];
    g.place_count = count;
}

namespace {

// One variable that holds the address. copied_from is the index of its source in the same vector,
// or -1 for the first pointer. A copy is appended after its source, so following copied_from goes
// to ever lower indexes and ends. made_at and last_use are preorder positions, not ability
// indexes.
struct pointer_name {
    std::string name;
    int copied_from = -1;
    int made_at = 0;
    int last_use = 0;
};

const syntax_body *body_of(const ability_decl &a) { return a.body; }

// Overwrites the shared pointer_names list with this one name, because the predicate takes only a
// node and finds the name there. A caller that still needs the list has to save it first.
bool reads_name(const expr_node *e, const std::string &name) {
    gen_context.pointer_names.assign(1, name);
    return expr_any(e, [](const expr_node *n, void *) { return name_in_generated_list(n) != 0; }, nullptr);
}

// Null both for an ability without a body and for an attribute that is not written.
const expr_node *attr_expr(const ability_decl &a, const char *name) {
    const syntax_attr *at = a.body ? body_find_attr(a.body, name) : nullptr;
    return at ? at->value : nullptr;
}

bool is_loop(const ability_decl &a) { return a.kind == "loop" || a.kind == "for" || a.kind == "query"; }

// The report points at the statement that clashes, not at the address_of. Once rust_error is set,
// later conflicts are dropped, so one run gives a single message.
void conflict(const ability_decl &a, const std::string &what) {
    if (gen_context.rust_error) return;
    diag_error(a.file, a.loc, nullptr, "%s is not supported in Rust output yet", what.c_str());
    gen_context.rust_error = 1;
}

}  // namespace

void rust_check_address_of(project_context *ctx, const ability_decl *scope, const expr_node *call) {
    gen_context_record &g = gen_context;
    if (!scope || g.rust_error || call->arg_count != 1) return;
    const expr_node *arg = call->args[0], *base = arg;
    while (base && (base->kind == EXPR_FIELD || base->kind == EXPR_INDEX)) base = base->left;
    if (!base || base->kind != EXPR_REF) return;
    const value_decl *v = scope_lookup(ctx, scope, base->ref_name);
    // Only a value ability declared outside functions and not tied to a data block is tracked; for
    // the others the function returns without a report.
    if (!v || !v->is_value_ability || v->in_function || v->data_block_ref) return;
    for (const value_decl &local : scope->locals)
        if (&local == v) return;
    // The index comes from pointer arithmetic, so scope has to be an element of ctx->abilities;
    // the range test turns away a scope from elsewhere.
    int scope_index = (int)(scope - ctx->abilities.data());
    if (scope_index < 0 || (size_t)scope_index >= ctx->abilities.size()) return;

    // order maps a preorder position to an ability index. ends is indexed by ability and holds the
    // position just past that ability's last descendant.
    std::vector<int> order, ends;
    number_abilities_preorder(ctx, scope_index, &order, &ends);
    int taking = -1;
    for (size_t p = 0; p < order.size() && taking < 0; p++) {
        const syntax_body *b = body_of(ctx->abilities[(size_t)order[p]]);
        for (int i = 0; b && i < b->attr_count && taking < 0; i++)
            if (expr_contains_node(b->attrs[i].value, call)) taking = (int)p;
    }
    if (taking < 0) return;
    const ability_decl &taker = ctx->abilities[(size_t)order[(size_t)taking]];
    std::vector<pointer_name> pointers;
    // Only a set with a plain name as its target keeps the address. Any other statement holds it
    // just while it runs, so no later use is searched for and the range stays at that one
    // position.
    const expr_node *target = taker.kind == "set" ? attr_expr(taker, "target") : nullptr;
    if (target && target->kind == EXPR_REF) pointers.push_back(pointer_name{target->ref_name, -1, taking, taking});
    bool stored = !pointers.empty();

    // Uses of the pointer and its copies after the taking statement.
    std::vector<std::pair<int, int>> uses;  // position, pointer
    int range_end = taking;
    // reads_name replaces this list on every call, so it is saved around the whole scan.
    std::vector<std::string> saved_names = g.pointer_names;
    for (int p = taking + 1; p < (int)order.size() && stored; p++) {
        const ability_decl &a = ctx->abilities[(size_t)order[(size_t)p]];
        const syntax_body *b = a.body;
        bool reads = false;
        int last_read = -1;
        for (size_t k = 0; k < pointers.size(); k++) {
            bool used = false;
            for (int i = 0; b && i < b->attr_count && !used; i++) used = reads_name(b->attrs[i].value, pointers[k].name);
            if (!used) continue;
            uses.emplace_back(p, (int)k);
            reads = true;
            // Only a set whose value is the bare pointer name makes a copy. An expression that
            // merely contains the name is a use and nothing more.
            const expr_node *value = a.kind == "set" ? attr_expr(a, "value") : nullptr;
            if (value && value->kind == EXPR_REF && pointers[k].name == value->ref_name) last_read = (int)k;
        }
        if (!reads) continue;
        range_end = std::max(range_end, p);
        const expr_node *t = a.kind == "set" ? attr_expr(a, "target") : nullptr;
        // The copy is added after the inner loop, so the statement that makes it does not count as
        // a use of the copy. The list stops growing at 32 names.
        if (last_read >= 0 && t && t->kind == EXPR_REF && t->type.code == TYPE_POINTER && pointers.size() < 32)
            pointers.push_back(pointer_name{t->ref_name, last_read, p, p});
        // A use inside a loop that began after the address was taken keeps
        // the borrow to the loop's end.
        for (int up = a.parent; up >= 0 && up != scope_index; up = ctx->abilities[(size_t)up].parent) {
            const ability_decl &l = ctx->abilities[(size_t)up];
            if (!is_loop(l)) continue;
            auto at = std::find(order.begin(), order.end(), up);
            if (at == order.end()) continue;
            // With the address taken at 3 and a loop at 5 whose end is 9, a use at 6 stretches the
            // range to 8, since the next pass may run the loop's later statements before that use
            // comes round again. A loop that also contains the taking statement is left out,
            // because each pass takes the address anew.
            int start = (int)(at - order.begin()), end = ends[(size_t)up];
            if (start > taking || end <= taking) range_end = std::max(range_end, end - 1);
        }
    }
    g.pointer_names = saved_names;
    // A use of a copy also counts as a use of each pointer it came from, so last_use covers the
    // whole chain.
    for (const auto &u : uses)
        for (int k = u.second; k >= 0; k = pointers[(size_t)k].copied_from)
            pointers[(size_t)k].last_use = std::max(pointers[(size_t)k].last_use, u.first);
    // A pointer used after a copy of it was made, while the copy lives on.
    for (const auto &u : uses)
        for (size_t c = 0; c < pointers.size(); c++) {
            const pointer_name &copy = pointers[c];
            // Take q copied from p at 4, p used at 6 and q used at 8: 6 lies after 4 and before 8,
            // so p is reported. The copying statement itself reads p at 4 and is let through by
            // the <= test. The return that follows needs no restoring, as the shared walk fields
            // are saved only below.
            if (copy.copied_from != u.second || u.first <= copy.made_at || copy.last_use <= u.first) continue;
            const ability_decl &a = ctx->abilities[(size_t)order[(size_t)u.first]];
            const ability_decl &maker = ctx->abilities[(size_t)order[(size_t)copy.made_at]];
            conflict(a, strprintf("ability.%s.%s using the pointer '%s' while its copy '%s' (made on line %u) is still "
                                  "used",
                                  a.kind.c_str(), a.name.c_str(), pointers[(size_t)u.second].name.c_str(),
                                  copy.name.c_str(), loc_line(maker.loc)));
            return;
        }

    // Statements in the live range that reach the borrowed value.
    const value_decl *saved_value = g.tracked_value;
    std::string saved_name = g.tracked_name;
    project_context *saved_ctx = g.walk_ctx, *saved_rust = g.rust_ctx;
    const ability_decl *saved_scope = g.walk_scope;
    // The value is tracked by its reference name alone here, with the declaration left null. The
    // predicates called below take only an expression, so name, place path, context and scope must
    // all be set before the loop.
    g.tracked_value = nullptr;
    g.tracked_name = base->ref_name;
    g.walk_ctx = ctx;
    g.walk_scope = scope;
    g.rust_ctx = ctx;
    collect_place_path(arg);
    std::string held = stored ? strprintf("the pointer '%s' into %s (taken on line %u) is still used",
                                          pointers[0].name.c_str(), base->ref_name, loc_line(taker.loc))
                              : strprintf("it passes an address into %s", base->ref_name);
    const needs_state_record *r = gen_needs_state_of(ctx);
    // A stored pointer is checked from the statement after the taking one, and without later uses
    // the loop does not run at all. An address that is only passed on has its own statement
    // checked and no other.
    for (int p = stored ? taking + 1 : taking; p <= range_end && !g.rust_error; p++) {
        const ability_decl &a = ctx->abilities[(size_t)order[(size_t)p]];
        const syntax_body *b = a.body;
        const ability_type *type = gen_ability_type(ctx, g.providers, &a);
        for (int i = 0; b && i < b->attr_count && !g.rust_error; i++) {
            const syntax_attr &at = b->attrs[i];
            const expr_node *e = at.value;
            // A list value is not examined as an expression of this statement.
            if (!e || e->kind == EXPR_LIST) continue;
            std::string what;
            if (a.kind == "call" && strcmp(at.name, "function") == 0 && e->kind == EXPR_REF) {
                // The closing dot keeps a longer name that merely begins with the value's name
                // from matching; only a function reached through the value itself does.
                std::string member = std::string(base->ref_name) + ".";
                const ability_decl *f = find_function_ability(ctx, e->ref_name);
                // The prefix is 17 characters long, so the lookup is repeated with the bare
                // function name.
                if (strncmp(e->ref_name, "ability.function.", 17) == 0)
                    f = find_function_ability(ctx, e->ref_name + 17);
                if (strncmp(e->ref_name, member.c_str(), member.size()) == 0) {
                    what = strprintf("ability.%s.%s using %s while %s", a.kind.c_str(), a.name.c_str(), base->ref_name,
                                     held.c_str());
                } else if (f && g.rc_mode && r && (size_t)(f - ctx->abilities.data()) < r->rust_state_marks.size() &&
                           r->rust_state_marks[(size_t)(f - ctx->abilities.data())]) {
                    what = strprintf("ability.%s.%s calling function %s, which uses the program's values, while %s",
                                     a.kind.c_str(), a.name.c_str(), f->name.c_str(), held.c_str());
                }
            } else if (p != taking && expr_uses_state(e)) {
                // The taking statement is exempt from this test and the next, since its own
                // address_of names the value and would count as a conflict with itself.
                what = strprintf("ability.%s.%s using %s while %s", a.kind.c_str(), a.name.c_str(), base->ref_name,
                                 held.c_str());
            } else if (p != taking &&
                       expr_any(e, [](const expr_node *n, void *) { return rs_expr_calls_marked_function(n) != 0; },
                                nullptr)) {
                what = strprintf("ability.%s.%s calling function %s, which uses the program's values, while %s",
                                 a.kind.c_str(), a.name.c_str(),
                                 g.found_function ? g.found_function->name.c_str() : "", held.c_str());
            } else if (type) {
                // This comes last, so a handler attribute gets the callback message only when none
                // of the more exact messages applies.
                for (const attribute_decl &d : type->attrs)
                    if (d.handler && d.name == at.name)
                        what = strprintf("ability.%s.%s running a callback, which uses the program's values, while %s",
                                         a.kind.c_str(), a.name.c_str(), held.c_str());
            }
            if (!what.empty()) conflict(a, what);
        }
    }
    // The saved fields go back so that an enclosing walk continues with its own subject. The place
    // path is emptied rather than restored.
    g.tracked_value = saved_value;
    g.tracked_name = saved_name;
    g.walk_ctx = saved_ctx;
    g.walk_scope = saved_scope;
    g.rust_ctx = saved_rust;
    g.place_count = 0;
}
