/*
 * Turns dependency links into an execution order. depends_on_parse resolves written addresses to
 * node numbers, and list_order_by_deps sorts an ability list by the links between its entries and
 * records the result as a group in the context. run_order_compute then places nodes whose
 * dependencies are already placed, using the groups to choose among them, and hands its waiting
 * counts to cycle_report when some node cannot be placed. Links and groups therefore have to be
 * complete before it runs, and the number of abilities must not change once links exist, because
 * modules are numbered after them.
 */
#include "check/run_order.h"

#include <cstdlib>
#include <cstring>
#include <queue>
#include <unordered_map>

#include "base/diag.h"
#include "check/lookup_index.h"
#include "check/names.h"
#include "check/text_util.h"
#include "project/context.h"

// Anything that is not a reference, such as a quoted address, is treated like an address with
// neither prefix. The attribute must have a value.
int depends_on_parse(const project_context *ctx, std::vector<int> &deps, const syntax_attr *attr,
                     const std::vector<std::string> &addresses) {
    const expr_node *list = attr->value;
    if (list->kind != EXPR_LIST) {
        diag_error(list->file, list->loc, nullptr, "depends_on must be a list, e.g. [ability.prompt.Name]");
        return 1;
    }
    int abilities = (int)ctx->abilities.size();
    for (int i = 0; i < list->element_count; i++) {
        const expr_node *entry = list->elements[i];
        const char *text = entry->kind == EXPR_REF ? entry->ref_name : nullptr;
        if (const char *name = text ? name_after(text, "module.") : nullptr) {
            int m = index_find(context_index(ctx).modules, name);
            if (m < 0) {
                std::vector<std::string> names;
                for (const module_decl &d : ctx->modules) names.push_back(d.name);
                diag_error(entry->file, entry->loc, did_you_mean(name, names), "unknown module \"%s\"", text);
                return 1;
            }
            // With 3 abilities, the first module is node 3.
            deps.push_back(abilities + m);
        } else if (text && name_after(text, "ability.")) {
            int a = ability_index_by_address(ctx, text);
            if (a < 0) {
                diag_error(entry->file, entry->loc, did_you_mean(text, addresses), "unknown ability \"%s\"", text);
                return 1;
            }
            deps.push_back(a);
        } else {
            diag_error(entry->file, entry->loc, nullptr, "depends_on entries must look like ability.<type>.<name>");
            return 1;
        }
    }
    return 0;
}

// Repeatedly takes the earliest written entry that waits for no unplaced entry, so unlinked
// entries keep their written order. For [x, y, z] where x waits for z, y and z are ready at once
// and x follows z, which gives [y, z, x].
void list_order_by_deps(project_context *ctx, expr_node *list) {
    int size = list->element_count;
    if (size < 2) return;
    std::vector<int> node((size_t)size);
    for (int k = 0; k < size; k++) {
        const expr_node *entry = list->elements[k];
        int a = entry->kind == EXPR_REF ? ability_index_by_address(ctx, entry->ref_name) : -1;
        // One entry that is unknown here or sits at file level gives up the whole list, before
        // anything has been changed.
        if (a < 0 || ctx->abilities[(size_t)a].parent < 0) return;
        node[(size_t)k] = a;
    }
    // Positions of each entry's ability, to count links between entries
    // without comparing every pair.
    std::unordered_map<int, std::vector<int>> positions_of;
    for (int k = 0; k < size; k++) positions_of[node[(size_t)k]].push_back(k);
    // count[k]: links from entry k to other entries; dependents[m]: the
    // entries (once per link) that wait for entry m.
    std::vector<int> count((size_t)size, 0);
    std::vector<std::vector<int>> dependents((size_t)size);
    for (int k = 0; k < size; k++) {
        for (int d : ctx->abilities[(size_t)node[(size_t)k]].deps) {
            auto found = positions_of.find(d);
            // Links to nodes outside the list do not affect its order; run_order_compute still
            // honours them.
            if (found == positions_of.end()) continue;
            for (int m : found->second) {
                // An entry's link to itself is passed over here; run_order_compute counts it and
                // reports the cycle.
                if (m == k) continue;
                count[(size_t)k]++;
                dependents[(size_t)m].push_back(k);
            }
        }
    }
    std::priority_queue<int, std::vector<int>, std::greater<int>> ready;
    for (int k = 0; k < size; k++)
        if (count[(size_t)k] == 0) ready.push(k);
    std::vector<int> order;
    order.reserve((size_t)size);
    std::vector<char> placed((size_t)size, 0);
    while (!ready.empty()) {
        int p = ready.top();
        ready.pop();
        placed[(size_t)p] = 1;
        order.push_back(p);
        for (int a : dependents[(size_t)p])
            if (!placed[(size_t)a] && --count[(size_t)a] == 0) ready.push(a);
    }
    if ((int)order.size() < size) return;  // a cycle among the entries
    list_order_group group;
    group.nodes.reserve((size_t)size);
    bool moved = false;
    for (int k = 0; k < size; k++) {
        group.nodes.push_back(node[(size_t)order[(size_t)k]]);
        if (order[(size_t)k] != k) moved = true;
    }
    // Recorded even if nothing moved, because the written order itself has to reach the ranks.
    ctx->list_groups.push_back(std::move(group));
    if (!moved) return;
    // The old order is copied first, since the loop overwrites the array it would otherwise read
    // from.
    std::vector<expr_node *> entries(list->elements, list->elements + size);
    for (int k = 0; k < size; k++) list->elements[k] = entries[(size_t)order[(size_t)k]];
}

// The sign is right as long as both ranks fit in a non-negative int: 1 minus 3 wraps around as
// unsigned and converts to -2.
int compare_unsigned(const void *a, const void *b) {
    return (int)(*(const uint32_t *)a - *(const uint32_t *)b);
}

std::string node_address(const project_context *ctx, int node) {
    int abilities = (int)ctx->abilities.size();
    if (node < abilities) {
        const ability_decl &a = ctx->abilities[(size_t)node];
        return "ability." + a.kind + "." + a.name;
    }
    return "module." + ctx->modules[(size_t)(node - abilities)].name;
}

// The ranks of the ready nodes: a binary min-heap in one int array.
struct rank_heap {
    std::vector<int> items;
    // Shifts larger parents down and writes the rank once, into the gap that remains. Pushing 1
    // onto [2, 5] moves the 2 to the end and gives [1, 5, 2].
    void push(int rank) {
        items.push_back(rank);
        size_t i = items.size() - 1;
        while (i > 0) {
            size_t parent = (i - 1) / 2;
            if (items[parent] <= rank) break;
            items[i] = items[parent];
            i = parent;
        }
        items[i] = rank;
    }
    // Needs a non-empty heap. The last rank is taken off and the gap at the root sinks along the
    // smaller children until that rank fits: [1, 5, 2] returns 1 and leaves [2, 5].
    int pop() {
        int top = items[0];
        int last = items.back();
        items.pop_back();
        size_t n = items.size(), i = 0;
        if (n == 0) return top;
        for (;;) {
            size_t child = 2 * i + 1;
            if (child >= n) break;
            if (child + 1 < n && items[child + 1] < items[child]) child++;
            if (items[child] >= last) break;
            items[i] = items[child];
            i = child;
        }
        items[i] = last;
        return top;
    }
};

static const std::vector<int> &node_deps(const project_context *ctx, int node) {
    int abilities = (int)ctx->abilities.size();
    if (node < abilities) return ctx->abilities[(size_t)node].deps;
    return ctx->modules[(size_t)(node - abilities)].deps;
}

// Reports the cycle among the nodes left unplaced (each still waits for one).
static void cycle_report(const project_context *ctx, const std::vector<int> &in_degree) {
    int n = (int)in_degree.size();
    int start = 0;
    while (start < n && in_degree[(size_t)start] == 0) start++;
    std::vector<int> path;
    std::vector<int> position((size_t)n, -1);
    int at = start;
    while (position[(size_t)at] < 0) {
        position[(size_t)at] = (int)path.size();
        path.push_back(at);
        int next = at;
        for (int d : node_deps(ctx, at)) {
            // A self link is skipped in favour of another unplaced dependency. If there is none,
            // next remains at and the walk ends with a cycle of one node.
            if (d != at && d >= 0 && d < n && in_degree[(size_t)d] > 0) {
                next = d;
                break;
            }
        }
        at = next;
    }
    size_t first = (size_t)position[(size_t)at];
    std::string text;
    for (size_t i = first; i < path.size(); i++) {
        if (i > first) text += i + 1 == path.size() ? " and " : ", ";
        text += node_address(ctx, path[i]);
    }
    int head = path[first];
    int abilities = (int)ctx->abilities.size();
    const char *file;
    source_loc loc;
    if (head < abilities) {
        file = ctx->abilities[(size_t)head].file;
        loc = ctx->abilities[(size_t)head].loc;
    } else {
        file = ctx->modules[(size_t)(head - abilities)].file;
        loc = ctx->modules[(size_t)(head - abilities)].loc;
    }
    diag_error(file, loc, nullptr, "dependency cycle involving %s", text.c_str());
}

int run_order_compute(project_context *ctx) {
    int n = (int)(ctx->abilities.size() + ctx->modules.size());
    ctx->run_order.clear();
    ctx->run_order.reserve((size_t)n);
    std::vector<int> rank((size_t)n);
    for (int i = 0; i < n; i++) rank[(size_t)i] = i;
    std::vector<uint32_t> ranks;
    for (const list_order_group &g : ctx->list_groups) {
        ranks.clear();
        for (int node : g.nodes) ranks.push_back((uint32_t)rank[(size_t)node]);
        qsort(ranks.data(), ranks.size(), sizeof(uint32_t), compare_unsigned);
        // Deals the group's own ranks out in list order and leaves other nodes' ranks alone. On
        // untouched ranks, a group [4, 1] gives node 4 rank 1 and node 1 rank 4. A later group
        // starts from the ranks this one leaves.
        for (size_t k = 0; k < g.nodes.size(); k++) rank[(size_t)g.nodes[k]] = (int)ranks[k];
    }
    // Lets the heap hold bare ranks. The lookup relies on a rank belonging to one node.
    std::vector<int> node_of_rank((size_t)n);
    for (int i = 0; i < n; i++) node_of_rank[(size_t)rank[(size_t)i]] = i;

    std::vector<int> in_degree((size_t)n, 0);
    std::vector<std::vector<int>> dependents((size_t)n);
    for (int i = 0; i < n; i++) {
        for (int d : node_deps(ctx, i)) {
            if (d < 0 || d >= n) continue;
            // A repeated link is counted twice and listed twice in dependents, so it is also
            // released twice.
            in_degree[(size_t)i]++;
            dependents[(size_t)d].push_back(i);
        }
    }
    rank_heap heap;
    heap.items.reserve((size_t)n);
    for (int i = 0; i < n; i++)
        if (in_degree[(size_t)i] == 0) heap.push(rank[(size_t)i]);
    while (!heap.items.empty()) {
        int node = node_of_rank[(size_t)heap.pop()];
        ctx->run_order.push_back(node);
        for (int d : dependents[(size_t)node])
            if (--in_degree[(size_t)d] == 0) heap.push(rank[(size_t)d]);
    }
    if ((int)ctx->run_order.size() < n) {
        cycle_report(ctx, in_degree);
        return 1;
    }
    // An instance is a context with its own node numbers and links, so it is ordered separately,
    // after its parent succeeded.
    for (module_decl &m : ctx->modules)
        for (auto &instance : m.instances)
            if (int rc = run_order_compute(instance.get())) return rc;
    return 0;
}
