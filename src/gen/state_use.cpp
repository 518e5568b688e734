// Which functions need the program state (the C state pointer, the Rust
// provider context, the Rust program state), the reference tests behind
// that, and the Rust place tests of the borrow checks.
#include "gen/state_use.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <tuple>
#include <unordered_map>

#include "check/check.h"
#include "check/expr_walks.h"
#include "check/names.h"
#include "gen/gen_context.h"
#include "gen/model.h"
#include "gen/rust.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "provider/provider.h"

static bool starts_with(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// The text before the last '.', when a '.' comes after the fifth character
// (a member of a value: "ability.value.player.x", "var.p.x").
static bool member_base(const char *name, std::string *base) {
    // The length test keeps name + 5 inside the string. "var.limit" has no '.' from there on and
    // gives no base, while "var.p.x" gives "var.p". A plain address such as "ability.value.score"
    // also passes and gives "ability.value", so both callers look up the full name first and come
    // here when that finds nothing.
    if (strlen(name) <= 5 || !strchr(name + 5, '.')) return false;
    *base = std::string(name, (size_t)(strrchr(name, '.') - name));
    return true;
}

// A provider index counts in the root's provider list, so an ability of a module instance is
// resolved against the root's providers and not against those of ctx.
static const ability_type *type_of(const project_context *ctx, const ability_decl &a) {
    const project_context *root = project_root(ctx);
    return gen_ability_type(ctx, root->providers.data(), &a);
}

// An ability of a provider that keeps a handle in the program state.
static bool provider_typed(const project_context *ctx, const ability_decl &a) {
    // An ability with a handle but no resolvable type does not count. The C state test relies on
    // this for references such as "ability.counter.c", which name the ability itself.
    return !a.produced_handle.empty() && type_of(ctx, a);
}

// Narrower than gen_is_state_value: a variable or other dotted reference does not count for C,
// where just value abilities declared outside functions are kept in the state.
static bool kept_in_c_state(const value_decl &v) {
    return v.is_value_ability && !v.in_function && !v.is_atomic && !v.guard_ref;
}

// The exclusions come first, so a guarded or atomic value answers 0 however it is named. The same
// declaration can then answer differently by reference: "var.limit" gives 1 through its dot, the
// bare "limit" gives 0. A null reference leaves the value ability test alone to decide.
int gen_is_state_value(const value_decl *v, const char *reference) {
    if (!v || v->guard_ref || v->is_atomic || v->is_constant || v->is_enum_member || v->component_ref ||
        v->data_block_ref)
        return 0;
    if (v->is_value_ability && !v->in_function) return 1;
    // The "ability." prefix is excluded because such values were settled by the line above: one
    // that arrives here is declared inside a function or is no value ability, and its dots must
    // not turn it into state.
    return reference && strchr(reference, '.') && !starts_with(reference, "ability.");
}

// The callback returns nothing and so cannot stop the walk that calls it. After the first nonzero
// answer the remaining references pass through without being tested.
void visit_once_callback_data(const char *name, void *data) {
    ref_test_record *r = (ref_test_record *)data;
    if (!r->result) r->result = r->test(r->ctx, name);
}

// Whether some attribute of a data value's block, read in the block's own
// context, holds a reference the test answers 1 for. Answers are kept for
// the outermost call, so shared chains are walked once and a ring ends.
static int data_value_reads(project_context *ctx, const value_decl *v, gen_ref_test test) {
    // The test is part of the key because one block can answer 1 to ref_reads_state and 0 to
    // ref_reads_value_ability. Both statics are shared by all calls, so this must not run on two
    // threads at once.
    static std::map<std::tuple<project_context *, int, gen_ref_test>, int> memo;
    static int depth = 0;
    project_context *owner = v->data_context ? v->data_context : ctx;
    // data_block_ref is the block's position plus one, and 0 means no block, which becomes -1 here
    // and is turned away by the range check.
    int block = v->data_block_ref - 1;
    if (block < 0 || (size_t)block >= owner->data_blocks.size()) return 0;
    auto key = std::make_tuple(owner, block, test);
    auto found = memo.find(key);
    if (found != memo.end()) return found->second;
    // The provisional 0 must be stored before the attributes are walked. A block that leads back
    // to itself then finds this entry and returns, where it would otherwise recurse without end.
    memo[key] = 0;
    depth++;
    ref_test_record r{owner, test};
    const syntax_body *body = owner->data_blocks[(size_t)block].body;
    // The test may call data_value_reads again for a reference to another data value, so a chain
    // of blocks is followed through this loop. It stops at the first attribute that gives a hit.
    for (int i = 0; body && i < body->attr_count && !r.result; i++)
        expr_for_each_dotted_ref(body->attrs[i].value, visit_once_callback_data, &r);
    depth--;
    memo[key] = r.result;
    // The answers hold for one question about one state of the project. Keeping them longer could
    // serve a stale answer, for instance for a new context at the address of a freed one. The
    // returns above come before depth is raised, so they leave it balanced.
    if (depth == 0) memo.clear();
    return r.result;
}

// The address is tried first as a provider's ability, then as a declared value, then as a member
// of one. Once the full name resolves to a value, that answer is final and the member step is not
// reached. For "ability.value.player.x" the full name is no value, so "ability.value.player"
// decides.
int ref_reads_value_ability(project_context *ctx, const char *name) {
    if (starts_with(name, "ability.")) {
        int i = ability_index_by_address(ctx, name);
        if (i >= 0 && provider_typed(ctx, ctx->abilities[(size_t)i])) return 1;
    }
    if (value_decl *v = decl_lookup(ctx, name)) {
        // Passing this same function as the test makes a data value that reads another data value
        // resolve down to the value ability behind it.
        if (v->data_block_ref) return data_value_reads(ctx, v, ref_reads_value_ability);
        return kept_in_c_state(*v);
    }
    std::string base;
    if (!member_base(name, &base)) return 0;
    const value_decl *whole = decl_lookup(ctx, base.c_str());
    return whole && !whole->data_block_ref && kept_in_c_state(*whole);
}

int ref_reads_state(project_context *ctx, const char *name) {
    if (value_decl *v = decl_lookup(ctx, name))
        return v->data_block_ref ? data_value_reads(ctx, v, ref_reads_state) : gen_is_state_value(v, name);
    std::string base;
    if (!member_base(name, &base)) return 0;
    const value_decl *whole = decl_lookup(ctx, base.c_str());
    // The base is passed as the reference, not the full name, since the dot test must judge how
    // the whole value is reached: for "var.p.x" it sees "var.p", which still has a dot.
    return whole && !whole->data_block_ref && gen_is_state_value(whole, base.c_str());
}

// The function or macro of ctx a call or an "ability.KIND.NAME" reference
// names, or -1.
static int function_named(const project_context *ctx, const char *name,
                          const std::unordered_map<std::string, int> *index) {
    if (!name) return -1;
    if (starts_with(name, "ability.")) {
        // An address of another kind gives -1, which walk_calls takes as a sign to hand the
        // reference to its test instead.
        int i = ability_index_by_address(ctx, name);
        return i >= 0 && is_function_or_macro(ctx->abilities[(size_t)i].kind) ? i : -1;
    }
    // With an index, each name costs one lookup; without one, find_function_ability is asked. The
    // two must agree on which of several equal names wins, which function_index sees to.
    if (index) {
        auto found = index->find(name);
        return found == index->end() ? -1 : found->second;
    }
    const ability_decl *a = find_function_ability(ctx, name);
    // The subtraction yields a position because the ability found is an element of ctx->abilities;
    // a pointer to a copy would break it.
    return a ? (int)(a - ctx->abilities.data()) : -1;
}

// One walk over an expression in the order of gen_expr_calls_marked: the
// functions it calls or names go to `called`, and `hit` is set when the test
// answers 1 for one of its other references.
struct call_walk {
    project_context *ctx;
    const std::unordered_map<std::string, int> *index;
    // May be null; then the walk just collects calls and hit stays 0.
    gen_ref_test test;
    // Positions in ctx->abilities, one entry per mention, so a function called twice appears
    // twice.
    std::vector<int> *called;
    int hit = 0;
};

// Visits the whole tree even after a hit, because mark_functions needs the complete list of called
// functions to build its caller lists. Kinds not named in the switch add nothing.
static void walk_calls(const expr_node *e, call_walk *w) {
    if (!e) return;
    switch (e->kind) {
    case EXPR_TEMPLATE:
        for (int i = 0; i < e->part_count; i++)
            if (e->parts[i].is_expr) walk_calls(e->parts[i].expr, w);
        return;
    case EXPR_OBJECT:
        for (int i = 0; i < e->item_count; i++) walk_calls(e->items[i].value, w);
        return;
    case EXPR_LIST:
        for (int i = 0; i < e->element_count; i++) walk_calls(e->elements[i], w);
        return;
    case EXPR_BINARY:
    case EXPR_INDEX:
        walk_calls(e->left, w);
        walk_calls(e->right, w);
        return;
    case EXPR_UNARY:
    case EXPR_FIELD:
        walk_calls(e->left, w);
        return;
    case EXPR_CALL: {
        int f = function_named(w->ctx, e->call_name, w->index);
        if (f >= 0) w->called->push_back(f);
        for (int i = 0; i < e->arg_count; i++) walk_calls(e->args[i], w);
        return;
    }
    case EXPR_REF: {
        // Naming a function counts as calling it: "ability.function.t" as an attribute value adds
        // t to the called list and is not put to the test. Other references go to the test until
        // the first hit.
        int f = starts_with(e->ref_name, "ability.") ? function_named(w->ctx, e->ref_name, w->index) : -1;
        if (f >= 0)
            w->called->push_back(f);
        else if (w->test && !w->hit && w->test(w->ctx, e->ref_name))
            w->hit = 1;
        return;
    }
    default:
        return;
    }
}

// Serves single expressions, so no name index is built. Positions beyond the end of marks count as
// unmarked, which makes an empty table valid: then the test alone decides.
int gen_expr_calls_marked(project_context *ctx, const expr_node *expr, const std::vector<unsigned char> &marks,
                          gen_ref_test test) {
    std::vector<int> called;
    call_walk w{ctx, nullptr, test, &called};
    walk_calls(expr, &w);
    if (w.hit) return 1;
    for (int f : called)
        if ((size_t)f < marks.size() && marks[(size_t)f]) return 1;
    return 0;
}

// The first function or macro of each name, as find_function_ability.
static std::unordered_map<std::string, int> function_index(const project_context *ctx) {
    std::unordered_map<std::string, int> index;
    // Walking from the end lets an earlier ability overwrite a later one of the same name. With
    // "f" at positions 2 and 5, 5 is stored first and then replaced by 2. The condition compares
    // before it decrements, so an empty list ends at once without wrapping.
    for (size_t i = ctx->abilities.size(); i-- > 0;)
        if (is_function_or_macro(ctx->abilities[i].kind)) index[ctx->abilities[i].name] = (int)i;
    return index;
}

void gen_function_calls(project_context *ctx, std::vector<std::vector<int>> *calls) {
    std::unordered_map<std::string, int> index = function_index(ctx);
    calls->assign(ctx->abilities.size(), std::vector<int>());
    for (const ability_decl &a : ctx->abilities) {
        if (!a.enabled) continue;
        const ability_decl *function = gen_enclosing_function(ctx, &a);
        if (!function) continue;
        // The list belongs to the enclosing function, so all abilities inside one function append
        // to the same entry. Entries of other abilities stay empty, and repeated calls are kept as
        // duplicates.
        call_walk w{ctx, &index, nullptr, &(*calls)[(size_t)(function - ctx->abilities.data())]};
        for (int k = 0; a.body && k < a.body->attr_count; k++) walk_calls(a.body->attrs[k].value, &w);
    }
}

// The tables are the one allocation whose failure ends generation with
// status 1.
[[noreturn]] static void tables_out_of_memory() {
    // A new handler that returns is called again by operator new in an endless loop, so this one
    // has to end the process.
    perror("quillbay");
    exit(1);
}

static std::vector<unsigned char> zero_table(size_t n) {
    // The handler is global to the process. It is put back right after this allocation, so that
    // other failures keep their usual behaviour.
    std::new_handler saved = std::set_new_handler(tables_out_of_memory);
    std::vector<unsigned char> table(n, 0);
    std::set_new_handler(saved);
    return table;
}

// Marks the enclosing function of every enabled ability for which `own`
// holds or whose attributes hold a reference the test answers 1 for, then
// every function that calls or names a marked one. The marks are those of
// repeated passes until nothing changes; the callers' lists make it linear.
template <typename Own>
static std::vector<unsigned char> mark_functions(project_context *ctx, Own own, gen_ref_test test) {
    size_t n = ctx->abilities.size();
    // One byte per ability, but bytes are set just at the positions of enclosing functions. An
    // ability inside a marked function keeps 0 itself.
    std::vector<unsigned char> marks = zero_table(n);
    std::unordered_map<std::string, int> index = function_index(ctx);
    std::vector<std::vector<int>> callers(n);
    std::vector<int> queue;
    std::vector<int> called;
    for (size_t i = 0; i < n; i++) {
        const ability_decl &a = ctx->abilities[i];
        if (!a.enabled) continue;
        const ability_decl *function = gen_enclosing_function(ctx, &a);
        if (!function) continue;
        int f = (int)(function - ctx->abilities.data());
        called.clear();
        call_walk w{ctx, &index, test, &called};
        // f is the position of the enclosing function and differs from that of a when a lies
        // inside it. Seed tables are indexed by f, while type and provider questions are asked of
        // a.
        bool direct = own(a, f);
        for (int k = 0; a.body && k < a.body->attr_count; k++) walk_calls(a.body->attrs[k].value, &w);
        if ((direct || w.hit) && !marks[(size_t)f]) {
            marks[(size_t)f] = 1;
            queue.push_back(f);
        }
        // The edges are stored reversed, from callee to caller, since marks spread in that
        // direction. They are recorded for unmarked functions too, because the callee may be
        // marked later in this loop.
        for (int c : called) callers[(size_t)c].push_back(f);
    }
    // A function is marked before it is queued and marked ones are skipped, so each is queued at
    // most once and call cycles end. If h calls g and g is marked, popping g finds h in
    // callers[g], marks it and queues it for its own callers.
    while (!queue.empty()) {
        int c = queue.back();
        queue.pop_back();
        for (int f : callers[(size_t)c])
            if (!marks[(size_t)f]) {
                marks[(size_t)f] = 1;
                queue.push_back(f);
            }
    }
    return marks;
}

// Searches for the exact text "{{state}}"; a placeholder with anything else between the braces
// does not match.
static bool template_uses_state(const ability_type *type) {
    return type && type->main_template && type->main_template->find("{{state}}") != std::string::npos;
}

// Looks at the attributes the type declares, not at those an ability sets, so an ability of such a
// type counts even when it leaves them out.
static bool declares_component_attribute(const ability_type *type) {
    if (!type) return false;
    for (const attribute_decl &d : type->attrs)
        if (d.kind == ATTR_COMPONENT_LIST || d.kind == ATTR_COMPONENT_VALUES || d.kind == ATTR_BIND_LIST) return true;
    return false;
}

// Without a seed, direct marks come from providers that have a context text, and no reference is
// tested. With a seed, its marks are kept and joined by state templates, component attributes and
// references to state values. The providers array must run parallel to the root's list and be at
// least as long, since it is indexed by provider_index.
std::vector<unsigned char> gen_mark_state_users(project_context *ctx, provider *const *providers,
                                                const std::vector<unsigned char> *seed) {
    size_t count = project_root(ctx)->providers.size();
    if (!seed)
        return mark_functions(
            ctx,
            [&](const ability_decl &a, int) {
                return providers && a.provider_index >= 0 && (size_t)a.provider_index < count &&
                       providers[a.provider_index]->context_text.has_value();
            },
            nullptr);
    return mark_functions(
        ctx,
        [&](const ability_decl &a, int f) {
            if ((size_t)f < seed->size() && (*seed)[(size_t)f]) return true;
            const ability_type *type = providers ? gen_ability_type(ctx, providers, &a) : nullptr;
            return template_uses_state(type) || declares_component_attribute(type);
        },
        ref_reads_state);
}

void gen_state_users_compute(project_context *ctx, provider *const *providers) {
    // Just the root clears the list, so the recursive calls for instances append to it. Pointers
    // to records obtained before a new run at the root are no longer valid.
    if (!ctx->parent) gen_context.needs_state_records.clear();
    ctx->needs_state_index = 0;
    needs_state_record record;
    record.ctx = ctx;
    if (!providers) {
        // A "{{state}}" in a template marks nothing when the state has no fields.
        // gen_context.state_has_fields must therefore be set before this runs.
        bool fields = gen_context.state_has_fields != 0;
        record.c_marks = mark_functions(
            ctx, [&](const ability_decl &a, int) { return fields && template_uses_state(type_of(ctx, a)); },
            ref_reads_value_ability);
    } else {
        record.rust_context_marks = gen_mark_state_users(ctx, providers, nullptr);
        bool any_context = false;
        const project_context *root = project_root(ctx);
        for (size_t i = 0; i < root->providers.size(); i++) any_context = any_context || providers[i]->context_text;
        if (!any_context) record.rust_context_marks.assign(record.rust_context_marks.size(), 0);
        // The context table is the seed here and so has to be finished first. Every function that
        // needs the context is then marked in the state table as well.
        record.rust_state_marks = gen_mark_state_users(ctx, providers, &record.rust_context_marks);
    }
    gen_context.needs_state_records.push_back(std::move(record));
    // The index is stored as position plus one, which leaves 0 for a context without a record: the
    // first record gets 1.
    ctx->needs_state_index = (int)gen_context.needs_state_records.size();
    // Parents are stored before their instances, and each instance is marked on its own. A module
    // with count 2 below the root thus leads to three records when it has no modules itself.
    for (module_decl &m : ctx->modules)
        for (auto &instance : m.instances) gen_state_users_compute(instance.get(), providers);
}

// The position comes from the pointer, so the ability must be the element in ctx->abilities; a
// copy or one of another context answers 0. After a Rust run c_marks is empty and the answer is 0
// too.
int gen_symbol_is_marked(const project_context *ctx, const ability_decl *ability) {
    const std::vector<ability_decl> &list = ctx->abilities;
    if (!ability || list.empty() || ability < list.data() || ability >= list.data() + list.size()) return 0;
    const needs_state_record *r = gen_needs_state_of(ctx);
    size_t i = (size_t)(ability - list.data());
    return r && i < r->c_marks.size() && r->c_marks[i];
}

// The data block that owns a data value, or null.
static const ability_decl *owning_block(const project_context *ctx, const value_decl *v) {
    const project_context *owner = v->data_context ? v->data_context : ctx;
    int block = v->data_block_ref - 1;
    if (block < 0 || (size_t)block >= owner->data_blocks.size()) return nullptr;
    return &owner->data_blocks[(size_t)block];
}

// A plain value qualifies once the expression is an Array, the reference names no handle and the
// value is no parameter. A data value qualifies under more conditions: its block is of kind
// "value", its source is a plain reference, and its provider is built in.
int gen_ref_is_value_output(project_context *ctx, const ability_decl *scope, const expr_node *expr) {
    if (!expr || expr->kind != EXPR_REF || expr->type.code != TYPE_ARRAY) return 0;
    if (starts_with(expr->ref_name, "ability.")) {
        int i = ability_index_by_address(ctx, expr->ref_name);
        if (i >= 0 && !ctx->abilities[(size_t)i].produced_handle.empty()) return 0;
    }
    // The lookup goes through the scope, so that a name in a function body finds that function's
    // parameter, which is then refused.
    const value_decl *v = scope_lookup(ctx, scope, expr->ref_name);
    if (!v || v->is_parameter) return 0;
    if (!v->data_block_ref) return 1;
    const ability_decl *block = owning_block(ctx, v);
    if (!block || block->kind != "value" || !v->source_expr || v->source_expr->kind != EXPR_REF) return 0;
    const project_context *root = project_root(ctx);
    if (block->provider_index < 0 || (size_t)block->provider_index >= root->providers.size()) return 0;
    return provider_is_builtin(root->providers[(size_t)block->provider_index]->source.c_str());
}

// The closing braces are part of the searched text, so the name must match in full: "buf" is not
// found in "&{{buffer+expr}}".
int template_takes_expr_address(const char *template_text, const char *name) {
    if (!template_text || !name) return 0;
    std::string plain = std::string("&{{") + name + "+expr}}";
    std::string starred = std::string("&*{{") + name + "+expr}}";
    return strstr(template_text, plain.c_str()) || strstr(template_text, starred.c_str());
}

// --- Rust place tests ---

// The reference expression of a data block's "of" attribute, or null.
static const expr_node *block_of_ref(const project_context *ctx, const value_decl *v) {
    const ability_decl *block = owning_block(ctx, v);
    const syntax_attr *of = block && block->body ? body_find_attr(block->body, "of") : nullptr;
    return of && of->value && of->value->kind == EXPR_REF ? of->value : nullptr;
}

// Works in two modes. With tracked_value set, declarations are compared by identity, so an equal
// name in another scope does not match. Without it, the names are compared as text. In both, a
// data value also matches when its "of" names the tracked value directly; longer chains of blocks
// are not followed.
int ref_is_tracked_value(const expr_node *expr) {
    if (!expr || expr->kind != EXPR_REF) return 0;
    const gen_context_record &g = gen_context;
    const char *name = expr->ref_name;
    if (g.tracked_value) {
        if (!g.walk_ctx) return 0;
        const value_decl *v = scope_lookup(g.walk_ctx, g.walk_scope, name);
        if (!v) return 0;
        if (!v->data_block_ref) return v == g.tracked_value;
        const expr_node *of = block_of_ref(g.walk_ctx, v);
        if (!of || !strchr(of->ref_name, '.')) return 0;
        // The "of" text was written in the block's context, so it is looked up there rather than
        // in the context being walked.
        const project_context *owner = v->data_context ? v->data_context : g.walk_ctx;
        return decl_lookup(owner, of->ref_name) == g.tracked_value;
    }
    if (g.tracked_name == name) return 1;
    if (!starts_with(name, "data.") || !g.walk_ctx) return 0;
    const value_decl *v = scope_lookup(g.walk_ctx, g.walk_scope, name);
    const expr_node *of = v && v->data_block_ref ? block_of_ref(g.walk_ctx, v) : nullptr;
    return of && g.tracked_name == of->ref_name;
}

static bool whole_literal(const expr_node *e) { return e && e->kind == EXPR_NUMBER && !e->is_fraction; }

static bool node_uses_state(const expr_node *node, void *) { return expr_uses_state(node) != 0; }

// Answers whether the expression may touch the tracked place, which is the tracked value plus the
// steps in place_path. The first loop takes apart everything that is not a field or index access
// and recurses into the parts; what follows compares one place with the tracked one.
int expr_uses_state(const expr_node *expr) {
    const gen_context_record &g = gen_context;
    while (expr && expr->kind != EXPR_FIELD && expr->kind != EXPR_INDEX) {
        if (ref_is_tracked_value(expr)) return 1;
        switch (expr->kind) {
        case EXPR_TEMPLATE:
            for (int i = 0; i < expr->part_count; i++)
                if (expr->parts[i].is_expr && expr_uses_state(expr->parts[i].expr)) return 1;
            return 0;
        case EXPR_OBJECT:
            for (int i = 0; i < expr->item_count; i++)
                if (expr_uses_state(expr->items[i].value)) return 1;
            return 0;
        case EXPR_LIST:
            for (int i = 0; i < expr->element_count; i++)
                if (expr_uses_state(expr->elements[i])) return 1;
            return 0;
        case EXPR_CALL:
            for (int i = 0; i < expr->arg_count; i++)
                if (expr_uses_state(expr->args[i])) return 1;
            return 0;
        case EXPR_BINARY:
            if (expr_uses_state(expr->left)) return 1;
            // The right operand is handled by going round the loop again instead of recursing, so
            // a chain that nests to the right adds no stack depth here.
            expr = expr->right;
            break;
        case EXPR_UNARY:
            expr = expr->left;
            break;
        default:
            return 0;
        }
    }
    if (!expr) return 0;

    // The place's steps, collected from the outside in.
    gen_place_step steps[16];
    int count = 0;
    bool collecting = true;
    const expr_node *base = expr;
    while (base->kind == EXPR_FIELD || base->kind == EXPR_INDEX) {
        if (collecting) {
            // Without index steps, a single index in the place discards what was collected and
            // stops collecting. The count of 0 then matches any path, so a.b[1] is treated as all
            // of a.
            if (base->kind == EXPR_INDEX && !g.index_steps_allowed) {
                count = 0;
                collecting = false;
            } else if (count < 16) {
                steps[count].field = base->kind == EXPR_FIELD ? base->field_name : nullptr;
                steps[count].index = base->kind == EXPR_INDEX ? base->right : nullptr;
                count++;
            }
        }
        base = base->left;
        if (!base) return 0;
    }
    // place_path starts next to the base, so the collected steps are turned round: a.b[1] was
    // gathered as [1], .b and becomes .b, [1].
    for (int i = 0, j = count - 1; i < j; i++, j--) std::swap(steps[i], steps[j]);

    if (ref_is_tracked_value(base)) {
        bool all = true;
        // Comparing stops at the shorter path, because a place overlaps both what contains it and
        // what it contains: a.b matches the tracked a.b[0].
        for (int i = 0; i < count && i < g.place_count && all; i++) {
            const gen_place_step &a = steps[i], &b = g.place_path[i];
            // Fields must have equal names, and a field against an index is a mismatch. Two
            // indexes are told apart just when both are whole literals with different values: [1]
            // differs from [0], but [i] might equal 0 and counts as a match.
            if (a.field || b.field)
                all = a.field && b.field && strcmp(a.field, b.field) == 0;
            else
                all = !(whole_literal(a.index) && whole_literal(b.index) && a.index->int_value != b.index->int_value);
        }
        if (all) return 1;
        // A place apart from the tracked one can still read it inside an index: in a.c[a.b[0]] the
        // field c rules out the outer place, and the index expression then gives 1.
        if (g.index_steps_allowed) {
            for (int i = 0; i < count; i++)
                if (steps[i].index && expr_uses_state(steps[i].index)) return 1;
            return 0;
        }
    } else if (expr_any(expr->left, node_uses_state, nullptr)) {
        return 1;
    }
    // Reached when the base is not the tracked value, or when index steps are off and the fields
    // differ. For z[a] the base z gives nothing and the index gives 1.
    return expr->kind == EXPR_INDEX && expr_any(expr->right, node_uses_state, nullptr);
}

int name_in_generated_list(const expr_node *node) {
    if (!node || node->kind != EXPR_REF) return 0;
    for (const std::string &name : gen_context.pointer_names)
        if (name == node->ref_name) return 1;
    return 0;
}

// Besides answering, a hit leaves the called function in gen_context.found_function. A miss does
// not reset that field, so it is meaningful just after an answer of 1.
int rs_expr_calls_marked_function(const expr_node *node) {
    project_context *ctx = gen_context.rust_ctx;
    if (!node || node->kind != EXPR_CALL || !ctx || !gen_context.rc_mode) return 0;
    int f = function_named(ctx, node->call_name, nullptr);
    if (f < 0) return 0;
    const needs_state_record *r = gen_needs_state_of(ctx);
    if (!r || (size_t)f >= r->rust_state_marks.size() || !r->rust_state_marks[(size_t)f]) return 0;
    gen_context.found_function = &ctx->abilities[(size_t)f];
    return 1;
}

// The answer depends on the reference as well as the value, since gen_is_state_value looks for a
// dot in it.
int rust_value_is_state_field(const value_decl *value, const char *reference) {
    return value && !value->data_block_ref && gen_is_state_value(value, reference);
}
