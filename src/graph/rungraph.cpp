/*
 * Builds the run graph in steps that lean on each other: position and address tables, call
 * targets, nodes, then the typed edges and, on request, the impact links and mention index. An
 * item number below A is an ability and A + j is module block j; rungraph_work turns item numbers
 * into nodes and addresses into abilities. A node's index is its run position, with the data
 * blocks after the last one. The graph borrows kind and file texts from the root context, so that
 * context has to outlive it, unmoved and unchanged.
 */
#include "graph/rungraph.h"

#include <cstring>

#include "base/mem.h"
#include "check/names.h"
#include "graph/rungraph_internal.h"
#include "lang/expr_print.h"
#include "lang/syntax_util.h"

void rungraph_add_edge(std::vector<rungraph_edge> *list, int from, int to, const char *kind) {
    // An end is -1 when its item is not in the run order or nothing was resolved. Dropping such an
    // edge here lets callers pass the result of node() unchecked.
    if (from < 0 || to < 0) return;
    list->push_back(rungraph_edge{from, to, kind});
}

std::string expr_text(const expr_node *e) {
    strbuf sb;
    if (e) expr_print(&sb, e);
    return sb.str();
}

int rungraph_work::ability_at(const std::string &text) const {
    auto it = by_address.find(text);
    return it == by_address.end() ? -1 : it->second;
}

int rungraph_work::ability_by_cut(const char *ref) const {
    std::string text = ref;
    // The longest prefix that is an address wins. For "ability.print.a.output.x" the whole text is
    // tried, then "ability.print.a.output", then "ability.print.a". When no dot is left, the
    // answer is -1.
    for (;;) {
        int i = ability_at(text);
        if (i >= 0) return i;
        size_t dot = text.rfind('.');
        if (dot == std::string::npos) return -1;
        text.resize(dot);
    }
}

const std::vector<std::string> &rungraph_work::printed_attrs(int i) {
    if (!printed_done[(size_t)i]) {
        // The flag, not an empty list, tells that the work is done, since an ability without
        // attributes has an empty list too. The returned reference stays good because
        // rungraph_build sizes printed once and does not resize it later.
        printed_done[(size_t)i] = 1;
        const syntax_body *body = ctx->abilities[(size_t)i].body;
        if (body)
            for (int k = 0; k < body->attr_count; k++) printed[(size_t)i].push_back(expr_text(body->attrs[k].value));
    }
    return printed[(size_t)i];
}

static std::string ability_address(const ability_decl &a) { return "ability." + a.kind + "." + a.name; }

// The call target, with a lookup of ability addresses (null: a scan).
static int call_target_with(project_context *ctx, int item, const rungraph_work *w) {
    // A module block's item number is at least the ability count, so it gives -1 here, as a
    // negative one does.
    if (item < 0 || item >= (int)ctx->abilities.size()) return -1;
    ability_decl &a = ctx->abilities[(size_t)item];
    if (a.calls_attr.empty() || !a.body) return -1;
    // Just a plain reference is followed; a call attribute holding another kind of expression has
    // no known target.
    const syntax_attr *attr = body_find_attr(a.body, a.calls_attr.c_str());
    if (!attr || !attr->value || attr->value->kind != EXPR_REF || !attr->value->ref_name) return -1;
    const char *ref = attr->value->ref_name;
    // 17 is the length of the prefix. The reference must equal an address exactly, and nothing is
    // cut off its end.
    if (strncmp(ref, "ability.function.", 17) == 0) {
        // Table and scan agree on duplicate addresses: by_address keeps the first ability
        // inserted, and the scan returns the first match.
        if (w) return w->ability_at(ref);
        for (size_t i = 0; i < ctx->abilities.size(); i++)
            if (ability_address(ctx->abilities[i]) == ref) return (int)i;
        return -1;
    }
    expr_node *receiver = nullptr;
    ability_decl *method = nullptr;
    // The check passed, so nothing should be reported; stay quiet anyway.
    diag_muted++;
    // diag_muted is a counter, so the decrement straight after the call leaves in force any muting
    // set further out.
    int found = member_resolve(ctx, &a, ref, &receiver, &method);
    diag_muted--;
    // For result 2 with a receiver of interface type the target is the ability that declares the
    // interface. The type index counts in the root context's interface list, so its range is
    // checked there.
    if (found == 2) {
        if (!receiver || receiver->type.code != TYPE_INTERFACE) return -1;
        int index = receiver->type.index;
        project_context *root = project_root(ctx);
        if (index < 0 || index >= (int)root->interfaces.size()) return -1;
        std::string address = "ability.interface." + root->interfaces[(size_t)index].name;
        if (w) return w->ability_at(address);
        for (size_t i = 0; i < ctx->abilities.size(); i++)
            if (ability_address(ctx->abilities[i]) == address) return (int)i;
        return -1;
    }
    // The method pointer becomes an index by its distance from the start of the ability array. A
    // method stored elsewhere has no index here and gives -1.
    if (found == 1 && method && !ctx->abilities.empty() && method >= ctx->abilities.data() &&
        method < ctx->abilities.data() + ctx->abilities.size())
        return (int)(method - ctx->abilities.data());
    return -1;
}

int rungraph_call_target(project_context *ctx, int item) { return call_target_with(ctx, item, nullptr); }

namespace {
struct prefix_match {
    const char *prefix;
    size_t len;
    int found;
};
}  // namespace

static void prefix_match_callback(const char *name, void *p) {
    prefix_match *m = static_cast<prefix_match *>(p);
    // found is set and not cleared again, so later references in the same value cannot undo a hit.
    if (strncmp(name, m->prefix, m->len) == 0) m->found = 1;
}

// The attribute values an item's settings are read from: an ability's
// attributes or a module block's inputs.
template <typename F>
static void item_settings(const project_context *ctx, int item, F each) {
    // each returns false to stop the walk. An ability without a body, or an item past the last
    // module block, makes no call at all.
    int A = (int)ctx->abilities.size();
    if (item < A) {
        const syntax_body *body = ctx->abilities[(size_t)item].body;
        if (!body) return;
        for (int k = 0; k < body->attr_count; k++)
            if (!each(body->attrs[k].value)) return;
    } else if (item - A < (int)ctx->modules.size()) {
        for (const syntax_attr *in : ctx->modules[(size_t)(item - A)].inputs)
            if (!each(in->value)) return;
    }
}

int rungraph_reads_data(const project_context *ctx, int item, const char *kind, const char *name) {
    // The closing dot demands a field: "data.file.cfg.path" matches, while "data.file.cfg" alone
    // and "data.file.cfg2.path" do not.
    std::string prefix = std::string("data.") + kind + "." + name + ".";
    prefix_match m{prefix.c_str(), prefix.size(), 0};
    item_settings(ctx, item, [&](const expr_node *value) {
        if (value) expr_for_each_dotted_ref(value, prefix_match_callback, &m);
        return !m.found;
    });
    return m.found;
}

namespace {
// "source": the abilities a data block names exactly, once each.
struct ability_ref_collect {
    const rungraph_work *w;
    std::vector<int> found;
};
// "reads": the data blocks an item reads a field of.
struct data_read_collect {
    const std::unordered_map<std::string, std::vector<int>> *blocks;
    std::vector<int> *found;
};
}  // namespace

static void rungraph_collect_ability_ref(const char *name, void *p) {
    ability_ref_collect *c = static_cast<ability_ref_collect *>(p);
    // No cutting here: "ability.print.a" is a source, but "ability.print.a.output" is not found.
    int i = c->w->ability_at(name);
    if (i < 0) return;
    for (int f : c->found)
        if (f == i) return;
    c->found.push_back(i);
}

// data.KIND.NAME followed by a dot: the blocks of that address.
static void collect_data_read(const char *name, void *p) {
    data_read_collect *c = static_cast<data_read_collect *>(p);
    // For "data.file.cfg.path" name_end is the dot after cfg, so the key is "data.file.cfg".
    // Without that dot no field is read and the reference is passed over.
    if (strncmp(name, "data.", 5) != 0) return;
    const char *kind_end = strchr(name + 5, '.');
    if (!kind_end) return;
    const char *name_end = strchr(kind_end + 1, '.');
    if (!name_end) return;
    auto it = c->blocks->find(std::string(name, (size_t)(name_end - name)));
    if (it == c->blocks->end()) return;
    for (int b : it->second) c->found->push_back(b);
}

void rungraph_build(project_context *root, const std::vector<int> &run_order, rungraph *g, int with_links) {
    rungraph_free(g);
    rungraph_work w;
    w.ctx = root;
    w.g = g;
    w.A = (int)root->abilities.size();
    w.M = (int)root->modules.size();
    int A = w.A;
    int items = A + w.M;
    // 1. Position table.
    w.pos.assign((size_t)items + 1, 0);
    // Positions are stored plus one so that 0 can mean absent; node() takes the one off again and
    // gives -1. Were an item listed twice, its later position would stay.
    for (size_t p = 0; p < run_order.size(); p++) {
        int item = run_order[p];
        if (item >= 0 && item < items) w.pos[(size_t)item] = (int)p + 1;
    }
    w.address.resize((size_t)A);
    for (int i = 0; i < A; i++) {
        w.address[(size_t)i] = ability_address(root->abilities[(size_t)i]);
        // emplace leaves an existing entry alone, so the first ability of a duplicate address
        // keeps it.
        w.by_address.emplace(w.address[(size_t)i], i);
    }
    w.printed.resize((size_t)A);
    w.printed_done.assign((size_t)A, 0);
    w.call_target.assign((size_t)A, -1);
    // This has to come after by_address is filled, because the targets are looked up through w.
    for (int i = 0; i < A; i++)
        if (!root->abilities[(size_t)i].calls_attr.empty()) w.call_target[(size_t)i] = call_target_with(root, i, &w);

    // 2. Nodes.
    for (size_t p = 0; p < run_order.size(); p++) {
        // An item number outside the range still gets a node, with an empty address, so that node
        // index and run position stay equal.
        int item = run_order[p];
        rungraph_node n;
        n.order = (int)p + 1;
        if (item >= 0 && item < A) {
            const ability_decl &a = root->abilities[(size_t)item];
            n.address = w.address[(size_t)item];
            n.node_word = "ability";
            n.kind = a.kind.c_str();
            n.file = a.file;
            n.place = a.loc;
        } else if (item >= A && item < items) {
            n.address = "module." + root->modules[(size_t)(item - A)].name;
            n.node_word = "module";
            n.kind = "module";
        }
        g->nodes.push_back(std::move(n));
    }
    g->ordered_count = (int)g->nodes.size();
    // Block j becomes node ordered_count + j, which step 7 relies on. Its order stays 0.
    for (const ability_decl &d : root->data_blocks) {
        rungraph_node n;
        n.address = "data." + d.kind + "." + d.name;
        n.node_word = "data";
        n.kind = d.kind.c_str();
        n.file = d.file;
        n.place = d.loc;
        g->nodes.push_back(std::move(n));
    }

    int P = (int)run_order.size();
    auto item_at = [&](int p) { return run_order[(size_t)p]; };
    auto is_ability = [&](int item) { return item >= 0 && item < A; };
    // 3. "next" between top-level items that are not functions or macros.
    int previous = -1;
    for (int p = 0; p < P; p++) {
        int item = item_at(p);
        if (is_ability(item)) {
            // A skipped item does not touch previous, so the chain closes over it: with a, a
            // function and b in run order, the edge goes from a to b.
            const ability_decl &a = root->abilities[(size_t)item];
            if (a.parent >= 0 || kind_is_function(a)) continue;
        }
        if (previous >= 0) rungraph_add_edge(&g->edges, previous, p, "next");
        previous = p;
    }
    // 4. "contains".
    for (int p = 0; p < P; p++) {
        int item = item_at(p);
        if (is_ability(item) && root->abilities[(size_t)item].parent >= 0)
            rungraph_add_edge(&g->edges, w.node(root->abilities[(size_t)item].parent), p, "contains");
    }
    // 5. "calls".
    for (int p = 0; p < P; p++) {
        int item = item_at(p);
        if (is_ability(item) && w.call_target[(size_t)item] >= 0)
            rungraph_add_edge(&g->edges, p, w.node(w.call_target[(size_t)item]), "calls");
    }
    // 6. "depends_on".
    for (int p = 0; p < P; p++) {
        int item = item_at(p);
        const std::vector<int> *deps = nullptr;
        if (is_ability(item)) deps = &root->abilities[(size_t)item].deps;
        else if (item >= A && item < items) deps = &root->modules[(size_t)(item - A)].deps;
        // A dependency missing from the run order has node -1 and adds no edge.
        if (deps)
            for (int d : *deps) rungraph_add_edge(&g->edges, p, w.node(d), "depends_on");
    }
    // 7. Per data block: "source", then "reads". Each item's data reads are
    // collected once, so the blocks are not matched against every item.
    std::unordered_map<std::string, std::vector<int>> block_at;
    // The value is a list because data blocks may share an address; a read then counts for all of
    // them.
    for (size_t j = 0; j < root->data_blocks.size(); j++)
        block_at[g->nodes[(size_t)g->ordered_count + j].address].push_back((int)j);
    std::vector<std::vector<int>> readers(root->data_blocks.size());
    for (int p = 0; p < P; p++) {
        std::vector<int> found;
        data_read_collect c{&block_at, &found};
        item_settings(root, item_at(p), [&](const expr_node *value) {
            if (value) expr_for_each_dotted_ref(value, collect_data_read, &c);
            return true;
        });
        for (size_t k = 0; k < found.size(); k++) {
            std::vector<int> &r = readers[(size_t)found[k]];
            // Items are visited in rising p, so a repeated read by the same item can only be the
            // last entry. Looking at back() is enough to keep readers unique.
            if (r.empty() || r.back() != p) r.push_back(p);
        }
    }
    for (size_t j = 0; j < root->data_blocks.size(); j++) {
        int data_node = g->ordered_count + (int)j;
        // A fresh collector per block gives one source edge per named ability, in the order of
        // first mention.
        ability_ref_collect c{&w, {}};
        const syntax_body *body = root->data_blocks[j].body;
        if (body)
            for (int k = 0; k < body->attr_count; k++)
                if (body->attrs[k].value)
                    expr_for_each_dotted_ref(body->attrs[k].value, rungraph_collect_ability_ref, &c);
        for (int a : c.found) rungraph_add_edge(&g->edges, w.node(a), data_node, "source");
        for (int p : readers[j]) rungraph_add_edge(&g->edges, data_node, p, "reads");
    }
    if (!with_links) return;
    // The link pass writes input_flag into nodes and reads call_target, so both must be complete
    // by now.
    rungraph_link_pass(&w);
    rungraph_mention_index(&w);
}

// Assigning a default graph puts back the counts and empties the lists, so the same object can be
// built again.
void rungraph_free(rungraph *g) { *g = rungraph(); }
