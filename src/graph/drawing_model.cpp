/*
 * Turns the run graph of a project into boxes, nested frames and the arrows between them. The
 * graph step gives each node a mark, a parent and a member list; the model step then walks the top
 * items, opening frames down to the depth in the options and folding deeper ones into one counted
 * box. During that walk the maps record, per node, the boxes where arrows enter and leave. The
 * passes over edges, data blocks and annotations read those maps, so they have to come after the
 * walk. A node without a box keeps entry -1, and its arrows are dropped.
 */
#include <algorithm>
#include <cstring>
#include <map>

#include "base/shown.h"
#include "graph/drawing.h"
#include "lang/syntax.h"
#include "project/context.h"

// Indexed by mark, so the order has to stay in step with mark_of and with the writer's style
// table.
const char drawing_mark_chars[DRAWING_MARK_COUNT + 1] = " +~!?>";

static bool is_function_kind(const char *kind) { return strcmp(kind, "function") == 0 || strcmp(kind, "macro") == 0; }

// Change 1 or 2 hides any affected grade, and an affected grade hides change 3. Grade 2 becomes
// mark 3 and grade 1 mark 4, so grade 2 wins in drawing_frame_mark, where the lower mark ranks
// first.
static int mark_of(int change, int affected) {
    if (change == 1 || change == 2) return change;
    if (affected == 1) return 4;
    if (affected == 2) return 3;
    if (change == 3) return 5;
    return 0;
}

// Keeps pointers to root, run_order and options, so all three must outlive dg. Without a view
// every mark stays 0.
void drawing_graph_build(drawing_graph *dg, project_context *root, const std::vector<int> &run_order,
                         const change_view *view, const graph_options &options) {
    *dg = drawing_graph();
    dg->root = root;
    dg->run_order = &run_order;
    dg->options = &options;
    rungraph_build(root, run_order, &dg->graph, 1);
    const rungraph &g = dg->graph;
    size_t count = g.nodes.size();
    dg->mark.assign(count, 0);
    if (view) {
        // The extra slot keeps data() pointing at real storage even when the graph has no nodes.
        dg->change.assign(count + 1, 0);
        dg->affected.assign(count + 1, 0);
        if (options.propagate) options.propagate(&g, view, dg->change.data(), dg->affected.data());
        for (size_t n = 0; n < count; n++) dg->mark[n] = mark_of(dg->change[n], dg->affected[n]);
    }
    dg->parent.assign(count, -1);
    for (const rungraph_edge &e : g.edges)
        if (strcmp(e.kind, "contains") == 0) dg->parent[(size_t)e.to] = e.from;
    dg->members.assign(count, {});
    // Going up by index keeps members and top in run order. Nodes from ordered_count on join
    // neither list. A function kind without a parent is left out of top, so it gets no place in
    // the sequence and is drawn on its own later.
    for (int n = 0; n < g.ordered_count; n++) {
        int p = dg->parent[(size_t)n];
        if (p >= 0) dg->members[(size_t)p].push_back(n);
        else if (!is_function_kind(g.nodes[(size_t)n].kind)) dg->top.push_back(n);
    }
}

void drawing_graph_free(drawing_graph *dg) {
    rungraph_free(&dg->graph);
    *dg = drawing_graph();
}

// Counts the whole subtree without the node itself: a loop holding a print and an if with one
// print inside gives 1 + (1 + 1) = 3.
int drawing_count_members(const drawing_graph *dg, int node) {
    int total = 0;
    for (int m : dg->members[(size_t)node]) total += 1 + drawing_count_members(dg, m);
    return total;
}

// The lowest nonzero mark of the node and its subtree, or 0 when nothing is marked. Marks 0, 2 and
// 4 give 2; testing for 0 first keeps an unmarked item from winning.
int drawing_frame_mark(const drawing_graph *dg, int node) {
    int lowest = dg->mark[(size_t)node];
    for (int m : dg->members[(size_t)node]) {
        int inner = drawing_frame_mark(dg, m);
        if (inner && (!lowest || inner < lowest)) lowest = inner;
    }
    return lowest;
}

// A label as the drawing shows it: no double quote (it would end the
// Mermaid label) and no control byte (a key with a line feed would break
// the line, an escape would reach the terminal).
static std::string no_double_quotes(std::string text) {
    std::replace(text.begin(), text.end(), '"', '\'');
    return text_shown(text);
}

// "%c %s" of the mark character and the text, marking the mark as used;
// the text alone without a mark.
static std::string marked_label(drawing_graph *dg, const std::string &text, int mark) {
    if (mark <= 0) return no_double_quotes(text);
    // The legend is built from these flags, so it lists just the marks that reached a label.
    dg->marks_used[mark] = 1;
    return no_double_quotes(strprintf("%c %s", drawing_mark_chars[mark], text.c_str()));
}

static int add_frame(drawing_graph *dg, drawing_model *model, const std::string &text, int parent, int mark) {
    model->frames.push_back(drawing_frame{marked_label(dg, text, mark), parent, mark});
    return (int)model->frames.size() - 1;
}

// The returned index is the box number that edges and maps use. Frame -1 puts the box outside all
// frames.
int drawing_add_node(drawing_graph *dg, drawing_model *model, const std::string &label, int frame, int mark) {
    model->nodes.push_back(drawing_node{marked_label(dg, label, mark), frame, mark});
    return (int)model->nodes.size() - 1;
}

// Adds an edge unless one with the same ends, label and dotted flag is there. The label pointer is
// stored as it is, so it must outlive the model; the callers here pass literals.
void drawing_add_edge(drawing_model *model, int from, int to, const char *label, int dotted) {
    // Both ends packed into one key. The cast through uint32_t stops a negative "to" from
    // spreading its sign bits over "from".
    std::vector<int> &same_ends = model->edges_between[(uint64_t)(uint32_t)from << 32 | (uint32_t)to];
    for (int i : same_ends) {
        const drawing_edge &e = model->edges[(size_t)i];
        if (e.dotted == dotted && strcmp(e.label, label) == 0) return;
    }
    same_ends.push_back((int)model->edges.size());
    model->edges.push_back(drawing_edge{from, to, label, dotted});
}

static void link_all(drawing_model *model, const std::vector<int> &from, const std::vector<int> &to,
                     const char *label, int dotted) {
    for (int f : from)
        for (int t : to) drawing_add_edge(model, f, t, label, dotted);
}

// For a node drawn as one box, arrows enter, start and leave at that same box.
static void set_single(drawing_maps *maps, int node, int box) {
    maps->entry[(size_t)node] = box;
    maps->heads[(size_t)node] = {box};
    maps->tails[(size_t)node] = {box};
}

// Where a listing expression stands in its parent's body.
struct listing_place {
    int attr = -1;     // attribute index, -1 when found nowhere
    int element = -1;  // element of a list attribute, -1 for the attribute's own value
    const char *key = nullptr;
};

// Matches by pointer, not by content, so two equal lists written in different places stay apart.
// It looks at attribute values and at the items of objects directly inside a list attribute, no
// deeper.
static listing_place find_listing(const syntax_body *body, const expr_node *list) {
    listing_place at;
    if (!body || !list) return at;
    for (int i = 0; i < body->attr_count; i++) {
        const expr_node *v = body->attrs[i].value;
        if (v == list) {
            at.attr = i;
            return at;
        }
        if (!v || v->kind != EXPR_LIST) continue;
        for (int k = 0; k < v->element_count; k++) {
            const expr_node *el = v->elements[k];
            if (!el || el->kind != EXPR_OBJECT) continue;
            for (int j = 0; j < el->item_count; j++)
                if (el->items[j].value == list) {
                    at.attr = i;
                    at.element = k;
                    at.key = el->items[j].key;
                    return at;
                }
        }
    }
    return at;
}

// Sort key in body order: element 0 of attribute 1 gives 1000001, element 1 gives 1000002, and
// attribute 2 itself 2000000. Listings found nowhere get -1 and come first.
static long listing_key(const listing_place &at) {
    if (at.attr < 0) return -1;
    return (long)at.attr * 1000000 + (at.element < 0 ? 0 : at.element + 1);
}

static const expr_node *object_item(const expr_node *obj, const char *key) {
    if (!obj || obj->kind != EXPR_OBJECT) return nullptr;
    for (int j = 0; j < obj->item_count; j++)
        if (obj->items[j].key && strcmp(obj->items[j].key, key) == 0) return obj->items[j].value;
    return nullptr;
}

// A short plain string as a branch value, or "" when it is not one.
static std::string plain_short_string(const expr_node *v) {
    // Accepts 1 to 20 bytes of printable ASCII in a single literal part. The quotes added at the
    // end become single quotes once the label passes no_double_quotes.
    if (v->kind != EXPR_TEMPLATE || v->part_count != 1 || v->parts[0].is_expr || !v->parts[0].text) return "";
    const char *t = v->parts[0].text;
    size_t n = strlen(t);
    if (n < 1 || n > 20) return "";
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)t[i];
        if (c < 32 || c > 126 || c == '"' || c == '\\' || c == '<') return "";
    }
    return strprintf("\"%s\"", t);
}

static std::string branch_label(const syntax_body *body, const listing_place &at) {
    if (at.attr < 0) return "list";
    std::string name = body->attrs[at.attr].name;
    if (at.element < 0) return name;
    // Names one element of a plural attribute: "cases" gives "case". A one-letter name is kept, so
    // the label never loses its name.
    if (name.size() > 1 && name.back() == 's') name.pop_back();
    const expr_node *el = body->attrs[at.attr].value->elements[at.element];
    const expr_node *v = object_item(el, "value");
    std::string value;
    if (v && v->kind == EXPR_REF && v->ref_name) value = v->ref_name;
    else if (v && v->kind == EXPR_NUMBER) value = v->number_source ? v->number_source : v->number_text;
    else if (v) value = plain_short_string(v);
    // With no value fit to show, the position counted from 1 tells the branches apart.
    if (value.empty()) value = strprintf("%d", at.element + 1);
    return name + " " + value;
}

// The value a falling-through element hands over to: the same key of the
// next element, else the parent's "default".
static const expr_node *fallthrough_target(const syntax_body *body, const listing_place &at) {
    // Only an element of a list attribute can fall through, and only when its "fallthrough" is a
    // literal true. A null result means no arrow.
    if (at.element < 0) return nullptr;
    const expr_node *list = body->attrs[at.attr].value;
    const expr_node *ft = object_item(list->elements[at.element], "fallthrough");
    if (!ft || ft->kind != EXPR_BOOL || !ft->bool_value) return nullptr;
    if (at.element + 1 < list->element_count) {
        const expr_node *next = object_item(list->elements[at.element + 1], at.key);
        if (next) return next;
    }
    for (int i = 0; i < body->attr_count; i++)
        if (strcmp(body->attrs[i].name, "default") == 0) return body->attrs[i].value;
    return nullptr;
}

static std::string node_text(const rungraph_node &n) {
    if (n.address.compare(0, 8, "ability.") == 0) return n.address.substr(8);
    return n.address;
}

// Draws one node inside the given frame and fills its entry, heads and tails. The maps must
// already have a slot for every node. Each member is expanded before its results are read, so the
// recursion runs depth first and the boxes of one frame stay together in model->nodes.
void drawing_expand_frame(drawing_graph *dg, drawing_model *model, drawing_maps *maps, int node, int depth,
                          int frame) {
    const std::string text = node_text(dg->graph.nodes[(size_t)node]);
    const std::vector<int> &members = dg->members[(size_t)node];
    if (members.empty()) {
        set_single(maps, node, drawing_add_node(dg, model, text, frame, dg->mark[(size_t)node]));
        return;
    }
    // A closed frame shows its subtree's count and lowest mark. Its members get no box, so their
    // entries stay -1 and edges to them vanish.
    if (depth >= dg->options->depth) {
        int n = drawing_count_members(dg, node);
        std::string label = strprintf("%s (%d %s)", text.c_str(), n, n == 1 ? "ability" : "abilities");
        set_single(maps, node, drawing_add_node(dg, model, label, frame, drawing_frame_mark(dg, node)));
        return;
    }
    int own = add_frame(dg, model, text, frame, dg->mark[(size_t)node]);

    const project_context *root = dg->root;
    auto listing_of = [&](int n) -> const expr_node * {
        // The run order holds indexes into root->abilities; an entry outside that range has no
        // listing.
        int item = (*dg->run_order)[(size_t)n];
        if (item < 0 || item >= (int)root->abilities.size()) return nullptr;
        return root->abilities[(size_t)item].list_expr;
    };
    int item = (*dg->run_order)[(size_t)node];
    const syntax_body *body =
        item >= 0 && item < (int)root->abilities.size() ? root->abilities[(size_t)item].body : nullptr;

    std::vector<int> sorted = members;
    // When all members come from one listing, as in a loop body, no branch frames are needed and
    // run order stands.
    bool one_group = true;
    for (int m : members)
        if (listing_of(m) != listing_of(members[0])) one_group = false;
    if (!one_group) {
        // Stable, so members of one listing keep their run order while the branches follow the
        // body.
        std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
            return listing_key(find_listing(body, listing_of(a))) < listing_key(find_listing(body, listing_of(b)));
        });
    }
    // Groups: consecutive members with one listing expression.
    struct group {
        size_t first, last;  // in sorted
        const expr_node *listing;
    };
    std::vector<group> groups;
    for (size_t i = 0; i < sorted.size(); i++) {
        // With one group the listing is left null, which puts every member into the same group.
        const expr_node *l = one_group ? nullptr : listing_of(sorted[i]);
        if (groups.empty() || groups.back().listing != l) groups.push_back(group{i, i, l});
        else groups.back().last = i;
    }
    maps->heads[(size_t)node].clear();
    maps->tails[(size_t)node].clear();
    for (const group &gr : groups) {
        int inner = own;
        if (!one_group) inner = add_frame(dg, model, branch_label(body, find_listing(body, gr.listing)), own, 0);
        for (size_t i = gr.first; i <= gr.last; i++) {
            drawing_expand_frame(dg, model, maps, sorted[i], depth + 1, inner);
            // Only members of the same group run one after another; separate branches get no plain
            // arrow between them.
            if (i > gr.first)
                link_all(model, maps->tails[(size_t)sorted[i - 1]], maps->heads[(size_t)sorted[i]], "", 0);
        }
        const std::vector<int> &h = maps->heads[(size_t)sorted[gr.first]];
        const std::vector<int> &t = maps->tails[(size_t)sorted[gr.last]];
        // The frame gathers the ends of all its groups, so an arrow into a switch reaches the
        // start of each branch and the next item is reached from the end of each.
        maps->heads[(size_t)node].insert(maps->heads[(size_t)node].end(), h.begin(), h.end());
        maps->tails[(size_t)node].insert(maps->tails[(size_t)node].end(), t.begin(), t.end());
    }
    // Runs after all groups are expanded, because the target's heads are known only then.
    if (!one_group) {
        for (const group &from : groups) {
            const expr_node *target = fallthrough_target(body, find_listing(body, from.listing));
            if (!target) continue;
            for (const group &to : groups)
                if (to.listing == target)
                    link_all(model, maps->tails[(size_t)sorted[from.last]], maps->heads[(size_t)sorted[to.first]],
                             "falls through", 0);
        }
    }
    // An edge that starts at an opened frame is drawn from the first box inside it.
    maps->entry[(size_t)node] = maps->entry[(size_t)sorted[0]];
}

void drawing_model_build(drawing_graph *dg, drawing_model *model, const std::vector<int> &parent,
                         const std::vector<int> &top, int top_count) {
    (void)parent;  // the graph's own parents; members already follow them
    const rungraph &g = dg->graph;
    size_t count = g.nodes.size();
    drawing_maps maps;
    maps.entry.assign(count, -1);
    maps.heads.assign(count, {});
    maps.tails.assign(count, {});

    for (int i = 0; i < top_count; i++) {
        drawing_expand_frame(dg, model, &maps, top[(size_t)i], 0, -1);
        if (i > 0) link_all(model, maps.tails[(size_t)top[(size_t)i - 1]], maps.heads[(size_t)top[(size_t)i]], "", 0);
    }
    // Functions stand outside the sequence: no plain arrow leads to them, only edges such as
    // calls.
    for (int n = 0; n < g.ordered_count; n++)
        if (dg->parent[(size_t)n] < 0 && is_function_kind(g.nodes[(size_t)n].kind))
            drawing_expand_frame(dg, model, &maps, n, 0, -1);

    // Data blocks that a drawn item sources or reads.
    for (size_t d = (size_t)g.ordered_count; d < count; d++) {
        // A block is drawn only if an edge joins it to an ordered node that has an entry. One read
        // solely inside a closed frame is left out.
        bool touched = false;
        for (const rungraph_edge &e : g.edges) {
            int other = e.from == (int)d ? e.to : e.to == (int)d ? e.from : -1;
            if (other >= 0 && other < g.ordered_count && maps.entry[(size_t)other] >= 0) touched = true;
        }
        if (touched) set_single(&maps, (int)d, drawing_add_node(dg, model, g.nodes[d].address, -1, dg->mark[d]));
    }

    for (const rungraph_edge &e : g.edges) {
        // Calls and dependencies point at all heads of the target, source and reads at its entry
        // box alone. Edge kinds not named below, such as "contains", draw no arrow.
        int from = maps.entry[(size_t)e.from], to = maps.entry[(size_t)e.to];
        if (from < 0 || to < 0) continue;
        if (strcmp(e.kind, "calls") == 0) link_all(model, {from}, maps.heads[(size_t)e.to], "calls", 1);
        else if (strcmp(e.kind, "depends_on") == 0)
            link_all(model, {from}, maps.heads[(size_t)e.to], "depends on", 1);
        else if (strcmp(e.kind, "source") == 0) drawing_add_edge(model, from, to, "source", 0);
        else if (strcmp(e.kind, "reads") == 0) drawing_add_edge(model, from, to, "reads", 0);
    }

    // One box per distinct annotation, shared by its users.
    std::map<std::string, int> boxes;
    const auto &notes = dg->options->annotations;
    for (int n = 0; n < g.ordered_count && n < (int)notes.size(); n++) {
        if (!notes[(size_t)n] || maps.entry[(size_t)n] < 0) continue;
        // Keyed by the cleaned label, so two notes that differ only in the kind of quote share one
        // box.
        std::string label = no_double_quotes(*notes[(size_t)n]);
        auto it = boxes.find(label);
        int box = it != boxes.end() ? it->second : -1;
        if (box < 0) {
            box = drawing_add_node(dg, model, label, -1, 0);
            boxes[label] = box;
        }
        drawing_add_edge(model, maps.entry[(size_t)n], box, "uses", 0);
    }
}
