/*
 * Checks how abilities and modules may depend on each other and completes their deps. A dep is a
 * node number: with n abilities, 0 to n - 1 are abilities and n + j is module j. The modules'
 * depends_on settings are parsed first, then nesting, same-list links and required enclosing kinds
 * are checked, stopping at the first failure. Only after that are module deps added for what
 * expressions read, and last the ability lists are put in order. The abilities' own deps and
 * run->ability_names have to be filled in before.
 */
#include "check/dependencies.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/diag.h"
#include "check/ability_schema.h"
#include "check/check_run.h"
#include "check/expr_walks.h"
#include "check/module_refs.h"
#include "check/names.h"
#include "check/run_order.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "provider/provider.h"

static int module_depends_on(check_run *run) {
    for (module_decl &m : run->ctx->modules)
        if (m.depends_on)
            if (int rc = depends_on_parse(run->ctx, m.deps, m.depends_on, run->ability_names)) return rc;
    return 0;
}

static int nesting_check(check_run *run) {
    const std::vector<ability_decl> &abilities = run->ctx->abilities;
    size_t n = abilities.size();
    for (size_t i = 0; i < n; i++) {
        int p = abilities[i].parent;
        // The step limit ends a walk that enters a loop without i in it. If the parent of 0 is 1,
        // of 1 is 2 and of 2 is 1, the walk from 0 stops after three steps, and the walk from 1
        // comes back to itself and reports the loop.
        for (size_t step = 0; p >= 0 && (size_t)p < n && step < n; step++) {
            if ((size_t)p == i) {
                diag_error(abilities[i].file, abilities[i].loc, nullptr, "%s is inside itself through ability lists",
                           run->ability_names[i].c_str());
                return 1;
            }
            p = abilities[(size_t)p].parent;
        }
    }
    return 0;
}

static int same_list_check(check_run *run) {
    const project_context *ctx = run->ctx;
    int n = (int)ctx->abilities.size();
    for (int i = 0; i < n; i++) {
        const ability_decl &a = ctx->abilities[(size_t)i];
        for (int d : a.deps) {
            // A module has no parent and no list, so a dep of n or more counts as standing at file
            // level. An ability inside a list therefore cannot wait for a module directly.
            int parent = d < n ? ctx->abilities[(size_t)d].parent : -1;
            const expr_node *list = d < n ? ctx->abilities[(size_t)d].list_expr : nullptr;
            const char *why;
            if (parent != a.parent)
                why = "";
            else if (list != a.list_expr)
                why = " (members of different lists of one ability, such as then and else, cannot wait for each other)";
            else
                continue;
            diag_error(a.file, a.loc, nullptr, "depends_on can only link abilities in the same list; %s and %s are not%s",
                       run->ability_names[(size_t)i].c_str(), node_address(ctx, d).c_str(), why);
            return 1;
        }
    }
    return 0;
}

static int inside_check(check_run *run) {
    const std::vector<ability_decl> &abilities = run->ctx->abilities;
    size_t n = abilities.size();
    for (size_t i = 0; i < n; i++) {
        const ability_type *type = ability_type_of(&abilities[i], run->providers, run->provider_count);
        // A kind that is unknown or names no enclosing kinds may stand anywhere.
        if (!type || type->inside.empty()) continue;
        const std::vector<std::string> &kinds = type->inside;
        bool inside = false;
        int p = abilities[i].parent;
        // Every enclosing ability counts, not just the direct parent, so the required kind may be
        // several levels up.
        for (size_t step = 0; !inside && p >= 0 && (size_t)p < n && step < n; step++) {
            inside = std::find(kinds.begin(), kinds.end(), abilities[(size_t)p].kind) != kinds.end();
            p = abilities[(size_t)p].parent;
        }
        if (inside) continue;
        std::string text;
        for (size_t k = 0; k < kinds.size(); k++) {
            // Three kinds a, b and c are joined as "a, b or c".
            if (k > 0) text += k + 1 == kinds.size() ? " or " : ", ";
            text += kinds[k];
        }
        diag_error(abilities[i].file, abilities[i].loc, nullptr, "%s must be inside a %s", run->ability_names[i].c_str(),
                   text.c_str());
        return 1;
    }
    return 0;
}

namespace {
// One row of module marks per ability, as bits.
struct module_rows {
    // Rounded up to whole 64-bit words: 64 modules take one word per row and 65 take two. Module
    // 70 is bit 6 of word 1.
    size_t words;
    std::vector<uint64_t> bits;
    module_rows(size_t abilities, size_t modules) : words((modules + 63) / 64), bits(abilities * words, 0) {}
    uint64_t *row(size_t i) { return bits.data() + i * words; }
    void mark(size_t i, size_t j) { row(i)[j / 64] |= (uint64_t)1 << (j % 64); }
    bool marked(size_t i, size_t j) { return (row(i)[j / 64] >> (j % 64)) & 1; }
    // Row `to` takes in row `from`; true when it gained a mark.
    bool merge(size_t to, size_t from) {
        // The result tells the caller whether rows that depend on this one have to be looked at
        // again. Merging a row into itself gains nothing, so recursion comes to rest.
        bool gained = false;
        for (size_t w = 0; w < words; w++) {
            uint64_t before = row(to)[w];
            row(to)[w] |= row(from)[w];
            gained |= row(to)[w] != before;
        }
        return gained;
    }
};
}  // namespace

// The top-level ability that holds ability i (i itself at file level).
static size_t top_level_of(const std::vector<ability_decl> &abilities, size_t i) {
    size_t n = abilities.size();
    // At most n steps, so the walk ends even if the parents form a loop.
    for (size_t step = 0; step < n; step++) {
        int p = abilities[i].parent;
        if (p < 0 || (size_t)p >= n) break;
        i = (size_t)p;
    }
    return i;
}

static void append_once(std::vector<int> &deps, int node) {
    // Existing deps keep their order, and one already written in depends_on is not added again.
    if (std::find(deps.begin(), deps.end(), node) == deps.end()) deps.push_back(node);
}

static void ability_module_deps(project_context *ctx) {
    size_t n = ctx->abilities.size(), m = ctx->modules.size();
    module_rows rows(n, m);
    call_pair_list calls{ctx, -1, {}};
    // The same vector that expr_collect_calls fills, so calls in expressions and those of call
    // abilities end up in one list.
    std::vector<std::pair<int, int>> &pairs = calls.pairs;
    std::vector<uint8_t> used(m);
    for (size_t i = 0; i < n; i++) {
        const ability_decl &a = ctx->abilities[i];
        if (!a.body) continue;
        // Reads and calls of a nested ability are booked on the top-level ability around it, since
        // only nodes at file level can be linked to modules.
        size_t t = top_level_of(ctx->abilities, i);
        calls.caller = (int)t;
        for (int k = 0; k < a.body->attr_count; k++) {
            const syntax_attr &attr = a.body->attrs[k];
            // The names in depends_on are links, not values that are read, so they give no marks
            // here.
            if (strcmp(attr.name, "depends_on") == 0) continue;
            std::fill(used.begin(), used.end(), 0);
            modules_read_by(ctx, attr.value, used);
            for (size_t j = 0; j < m; j++)
                if (used[j]) rows.mark(t, j);
            expr_collect_calls(&calls, attr.value);
            // A call ability names its target by a plain reference in its function attribute, not
            // by a call expression, so the pair is added here.
            if (a.kind == "call" && strcmp(attr.name, "function") == 0 && attr.value->kind == EXPR_REF) {
                int f = ability_index_by_address(ctx, attr.value->ref_name);
                if (f >= 0 && (ctx->abilities[(size_t)f].kind == "function" || ctx->abilities[(size_t)f].kind == "macro"))
                    pairs.emplace_back((int)t, f);
            }
        }
    }
    // Callers take in the marks of what they call until nothing changes.
    std::vector<std::vector<int>> callers(n);
    // Turned round from caller to callee into a list of callers per callee, because marks travel
    // from what is called to what calls it.
    for (auto [t, f] : pairs) callers[(size_t)f].push_back(t);
    std::vector<int> work;
    for (size_t f = 0; f < n; f++)
        if (!callers[f].empty()) work.push_back((int)f);
    while (!work.empty()) {
        size_t f = (size_t)work.back();
        work.pop_back();
        // If a calls f, f calls g and g reads a module, g passes the mark to f, and f goes back on
        // the list and passes it to a. Marks are only ever added, so the loop ends, even when
        // functions call each other.
        for (int t : callers[f])
            if (rows.merge((size_t)t, f) && !callers[(size_t)t].empty()) work.push_back(t);
    }
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < m; j++)
            if (rows.marked(i, j)) append_once(ctx->abilities[i].deps, (int)(n + j));
}

static void module_module_deps(project_context *ctx) {
    size_t n = ctx->abilities.size(), m = ctx->modules.size();
    std::vector<uint8_t> used(m);
    for (module_decl &d : ctx->modules) {
        std::fill(used.begin(), used.end(), 0);
        // A module waits for the modules its inputs read, next to those its depends_on names.
        for (const syntax_attr *input : d.inputs) modules_read_by(ctx, input->value, used);
        for (size_t j = 0; j < m; j++)
            if (used[j]) append_once(d.deps, (int)(n + j));
    }
}

static void lists_order(check_run *run) {
    project_context *ctx = run->ctx;
    for (size_t i = 0; i < ctx->abilities.size(); i++) {
        const ability_decl &a = ctx->abilities[i];
        const ability_type *type = ability_type_of(&a, run->providers, run->provider_count);
        if (!type || !a.body) continue;
        for (int k = 0; k < a.body->attr_count; k++) {
            const syntax_attr &attr = a.body->attrs[k];
            // Only lists written out in place can be reordered; other expressions are left alone.
            if (attr.value->kind != EXPR_LIST) continue;
            const attribute_decl *decl = attribute_decl_find(type, attr.name);
            if (!decl) continue;
            if (decl->kind == ATTR_ABILITY_LIST) {
                list_order_by_deps(ctx, attr.value);
            } else if (decl->kind == ATTR_CASE_LIST) {
                // Each case has its own run list, and each is ordered by itself, since abilities
                // of different lists cannot wait for each other.
                for (int e = 0; e < attr.value->element_count; e++) {
                    const expr_node *entry = attr.value->elements[e];
                    if (entry->kind != EXPR_OBJECT) continue;
                    for (int it = 0; it < entry->item_count; it++)
                        if (strcmp(entry->items[it].key, "run") == 0 && entry->items[it].value->kind == EXPR_LIST)
                            list_order_by_deps(ctx, entry->items[it].value);
                }
            }
        }
    }
}

int dependencies_check(check_run *run) {
    if (int rc = module_depends_on(run)) return rc;
    if (int rc = nesting_check(run)) return rc;
    if (int rc = same_list_check(run)) return rc;
    if (int rc = inside_check(run)) return rc;
    // Without modules there is nothing to mark, and the deps of the abilities are already
    // complete.
    if (!run->ctx->modules.empty()) {
        ability_module_deps(run->ctx);
        module_module_deps(run->ctx);
    }
    // This comes after same_list_check, so a dep between abilities is known to stay within one
    // list.
    lists_order(run);
    return 0;
}
