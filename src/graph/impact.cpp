/*
 * Turns a change view into a change mark and an affected grade per node. Addresses are first
 * matched to run-order nodes and marked; for the impact view, the marked and touched nodes then
 * become seeds. Rules for each kind of relation spread flags from the seeds until nothing changes,
 * and the nodes reached get the direct grade. A last, looser pass follows mentions of names and
 * gives the possible grade to nodes still without one. That order matters, because the possible
 * pass starts from the direct results and must not replace them.
 */
#include "graph/impact.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// The run-order nodes by address, so that marking thousands of addresses
// does not scan every node for each.
struct address_index {
    const rungraph *g;
    std::unordered_map<std::string_view, int> nodes;

    // The keys are views into the graph's own addresses, so the graph must outlive the index and
    // its nodes must not change meanwhile. For duplicate addresses emplace keeps the first node.
    explicit address_index(const rungraph *graph) : g(graph) {
        nodes.reserve(g->ordered_count);
        for (int n = 0; n < g->ordered_count; n++) nodes.emplace(g->nodes[n].address, n);
    }

    // The first run-order node the address belongs to: the node of that
    // exact address, or a module block the address continues with '.' or
    // '['. -1 when none.
    int find(const std::string &address) const {
        auto it = nodes.find(address);
        if (it != nodes.end()) return it->second;
        if (address.compare(0, 7, "module.") != 0) return -1;
        // The search starts after "module.", so "module.m.x" and "module.m[0].x" are both cut to
        // "module.m".
        size_t end = address.find_first_of(".[", 7);
        if (end == std::string::npos) return -1;
        it = nodes.find(std::string_view(address).substr(0, end));
        if (it == nodes.end() || strcmp(g->nodes[it->second].node_word, "module") != 0) return -1;
        return it->second;
    }
};

enum rule_kind : unsigned char {
    RULE_NONE,
    RULE_DEPENDS,     // depends_on, calls, depends_on_rw: the dependent follows its target
    RULE_FEEDS,       // source, reads, shares
    RULE_PASSES,
    RULE_PASSES_TO,
    RULE_WRITES,
    RULE_USES_TYPE,
    RULE_CONTAINS,
};

// Unknown kinds, "next" among them, give RULE_NONE and so carry no impact.
rule_kind rule_of(const char *kind) {
    static const struct {
        const char *name;
        rule_kind rule;
    } table[] = {
        {"depends_on", RULE_DEPENDS}, {"calls", RULE_DEPENDS},    {"depends_on_rw", RULE_DEPENDS},
        {"source", RULE_FEEDS},       {"reads", RULE_FEEDS},      {"shares", RULE_FEEDS},
        {"passes", RULE_PASSES},      {"passes_to", RULE_PASSES_TO}, {"writes", RULE_WRITES},
        {"uses_type", RULE_USES_TYPE}, {"contains", RULE_CONTAINS},
    };
    for (const auto &row : table)
        if (strcmp(kind, row.name) == 0) return row.rule;
    return RULE_NONE;
}

// One relation prepared for the passes: the rule, its ends and, for a
// "depends_on" link, whether the target's output counts (it is not a
// function or macro).
struct relation {
    int from, to;
    rule_kind rule;
    bool output_too;
};

// One byte per node in each vector. While the rules run, flags go only from 0 to 1 and seed stays
// fixed, which is what lets the loop over the rules end.
struct flags {
    std::vector<unsigned char> affected, behaviour, output, type, seed;
};

bool set(std::vector<unsigned char> &flag, int n) {
    if (flag[n]) return false;
    flag[n] = 1;
    return true;
}

// Affected, with its behaviour and output.
bool reach(flags &f, int n) {
    bool changed = set(f.affected, n);
    // Uses |= and not ||, which would skip the remaining flags once one had changed.
    changed |= set(f.behaviour, n);
    changed |= set(f.output, n);
    return changed;
}

// Applies one relation; true when a flag changed.
bool apply_rule(const relation &r, flags &f) {
    int from = r.from, to = r.to;
    bool changed = false;
    switch (r.rule) {
    case RULE_DEPENDS:
        if (!f.affected[to]) break;
        changed |= set(f.affected, from);
        changed |= set(f.behaviour, from);
        // The dependent's output is marked only when output_too is set, so a "calls" relation
        // passes on behaviour but stops there for rules that need output.
        if (r.output_too) changed |= set(f.output, from);
        break;
    case RULE_FEEDS:
        if (f.affected[from]) changed |= reach(f, to);
        break;
    case RULE_WRITES:
        if (f.behaviour[from]) changed |= reach(f, to);
        break;
    case RULE_PASSES:
        if (f.output[from]) changed |= reach(f, to);
        break;
    case RULE_PASSES_TO:
        if (!f.output[from]) break;
        changed |= set(f.affected, to);
        changed |= set(f.output, to);
        // Behaviour is handed on only from a seed; a node that was merely reached passes on its
        // output and no more.
        if (f.seed[from]) changed |= set(f.behaviour, to);
        break;
    case RULE_USES_TYPE:
        if (!f.type[to]) break;
        // Marks the user's type as well, so the change travels along chains of types that use one
        // another.
        changed |= reach(f, from);
        changed |= set(f.type, from);
        break;
    case RULE_CONTAINS:
        // A block whose behaviour changed reaches its member. The other way round, an affected
        // member marks the block's affected and output flags but not its behaviour, so this rule
        // does not carry one member's change to its siblings.
        if (f.behaviour[from]) {
            changed |= reach(f, to);
        } else if (!f.affected[to]) {
            break;
        }
        changed |= set(f.affected, from);
        changed |= set(f.output, from);
        break;
    case RULE_NONE:
        break;
    }
    return changed;
}

bool is_function_kind(const char *kind) { return strcmp(kind, "function") == 0 || strcmp(kind, "macro") == 0; }

// The edges, then the links, as relations; "next" and unknown kinds drop out.
std::vector<relation> relations_of(const rungraph *g) {
    std::vector<relation> out;
    out.reserve(g->edges.size() + g->links.size());
    for (int list = 0; list < 2; list++) {
        const std::vector<rungraph_edge> &edges = list == 0 ? g->edges : g->links;
        for (const rungraph_edge &e : edges) {
            rule_kind rule = rule_of(e.kind);
            if (rule == RULE_NONE) continue;
            // Only a "depends_on" from the links can count the target's output; the same kind
            // among the edges does not.
            bool output_too = list == 1 && strcmp(e.kind, "depends_on") == 0 && !is_function_kind(g->nodes[e.to].kind);
            out.push_back(relation{e.from, e.to, rule, output_too});
        }
    }
    return out;
}

// Owners and names reached through the mention index from what is already
// marked, to a fixed point.
void spread_mentions(const rungraph *g, std::vector<unsigned char> &owner_marked, std::vector<unsigned char> &name_marked) {
    for (bool changed = true; changed;) {
        changed = false;
        for (int o = 0; o < g->owner_count; o++) {
            int own = g->owner_name[o];
            // The two differ, so one of them is marked; an owner and its own name are brought
            // level here.
            if (own >= 0 && name_marked[own] != owner_marked[o]) {
                owner_marked[o] = name_marked[own] = 1;
                changed = true;
            }
            const std::vector<int> &mentions = g->owner_mentions[o];
            // Marks run both ways: one marked name marks an owner that mentions it, and a marked
            // owner marks all the names it mentions. If A and B both mention x, marking A marks x
            // and then B. The outer loop repeats because a name marked late may reach an owner
            // already passed.
            if (!owner_marked[o]) {
                bool reached = false;
                for (int name : mentions)
                    if (name_marked[name]) reached = true;
                if (!reached) continue;
                owner_marked[o] = 1;
                changed = true;
                if (own >= 0 && !name_marked[own]) name_marked[own] = 1;
            }
            for (int name : mentions)
                if (!name_marked[name]) {
                    name_marked[name] = 1;
                    changed = true;
                }
        }
    }
}

// Grade 1 for every node not directly affected whose owner or own name the
// possible pass marks.
void possible_pass(const rungraph *g, const change_view *view, const flags &f, int *affected) {
    std::vector<unsigned char> owner_marked(g->owner_count), name_marked(g->name_count);
    auto mark_owner = [&](int n) {
        if (n < 0 || n >= (int)g->node_owner.size()) return;
        int owner = g->node_owner[n];
        if (owner >= 0 && owner < g->owner_count) owner_marked[owner] = 1;
    };
    address_index index(g);
    for (const std::string &address : view->reordered) mark_owner(index.find(address));
    if (view->flow_touched && g->owner_count > 0) owner_marked[0] = 1;
    std::vector<int> found;
    for (const std::string &text : view->old_texts) rungraph_match_names(g, text.c_str(), &found);
    for (int name : found)
        if (name >= 0 && name < g->name_count) name_marked[name] = 1;
    int count = (int)g->nodes.size();
    for (int n = 0; n < count; n++) {
        // Starts from the rule results as well as the seeds, so f must be final by now.
        if (!f.seed[n] && !f.affected[n]) continue;
        mark_owner(n);
        if (n < (int)g->node_name.size() && g->node_name[n] >= 0) name_marked[g->node_name[n]] = 1;
    }
    spread_mentions(g, owner_marked, name_marked);
    for (int n = 0; n < count; n++) {
        // A direct grade is never lowered to possible.
        if (affected[n] == GRADE_DIRECT || n >= (int)g->node_owner.size()) continue;
        int owner = g->node_owner[n], name = g->node_name[n];
        if ((owner >= 0 && owner < g->owner_count && owner_marked[owner]) || (name >= 0 && name_marked[name]))
            affected[n] = GRADE_POSSIBLE;
    }
}

}  // namespace

// An update overwrites any mark, while other values fill only unmarked nodes, so the order of
// calls decides between those. The array must be set beforehand, since its old values are read.
void rungraph_mark_nodes(const rungraph *g, int *marks, int value, const std::vector<std::string> &addresses) {
    address_index index(g);
    for (const std::string &address : addresses) {
        int n = index.find(address);
        if (n >= 0 && (value == MARK_UPDATED || marks[n] == MARK_NONE)) marks[n] = value;
    }
}

void impact_propagate(const rungraph *g, const change_view *view, int *change, int *affected) {
    int count = (int)g->nodes.size();
    for (int n = 0; n < count; n++) change[n] = affected[n] = 0;
    if (!view) return;
    // Moved goes before created, so an address in both lists stays moved; one that is also in
    // modified ends as updated.
    rungraph_mark_nodes(g, change, MARK_MOVED, view->moved);
    rungraph_mark_nodes(g, change, MARK_CREATED, view->added);
    rungraph_mark_nodes(g, change, MARK_UPDATED, view->modified);
    if (view->view != 2) return;

    std::vector<unsigned char> seed(count);
    address_index index(g);
    // Touched nodes become seeds without getting a change mark.
    for (const std::string &address : view->touched) {
        int n = index.find(address);
        if (n >= 0) seed[n] = 1;
    }
    for (int n = 0; n < count; n++) {
        if (change[n] == MARK_CREATED || change[n] == MARK_UPDATED) seed[n] = 1;
        // For a program update, changed inputs seed every node; otherwise only nodes with
        // input_flag are added.
        if (view->program_change == 1 && (view->inputs_changed || g->nodes[n].input_flag)) seed[n] = 1;
    }

    // Here the relation rules and the possible pass are not used: only "source" edges carry a hit
    // onward, and a program replacement makes every node direct.
    if (view->no_program) {
        // Nothing was built yet: what is created and the data it feeds.
        std::vector<unsigned char> hit(count);
        for (int n = 0; n < count; n++) hit[n] = change[n] == MARK_CREATED || change[n] == MARK_UPDATED;
        for (const rungraph_edge &e : g->edges)
            if (strcmp(e.kind, "source") == 0 && hit[e.from]) hit[e.to] = 1;
        for (int n = 0; n < count; n++)
            if (hit[n] || view->program_change == 2) affected[n] = GRADE_DIRECT;
        return;
    }

    flags f;
    f.seed = seed;
    // The seeds start with all four flags, so each rule can begin from them.
    f.affected = f.behaviour = f.output = f.type = seed;
    const std::vector<relation> relations = relations_of(g);
    // Repeats until a full round changes nothing, since a relation late in the list may set a flag
    // that an earlier one needs. It ends because flags are never cleared.
    for (bool changed = true; changed;) {
        changed = false;
        for (const relation &r : relations) changed |= apply_rule(r, f);
    }
    // Set after the rules have run; all nodes become direct, which leaves the possible pass
    // nothing to grade.
    if (view->program_change == 2) f.affected.assign(count, 1);
    for (int n = 0; n < count; n++)
        if (f.affected[n]) affected[n] = GRADE_DIRECT;
    possible_pass(g, view, f, affected);
}
