// The impact links: who writes what another item reads, who shares state,
// who uses a declared type, who hands values to a called function.
#include <cstring>
#include <unordered_set>

#include "graph/rungraph_internal.h"
#include "lang/syntax_util.h"

namespace {

// Texts in insertion order, without duplicates.
struct string_set {
    // Walks go over items, so links come out in the order texts were added; the hash set has no
    // fixed order and only answers membership.
    std::vector<std::string> items;
    std::unordered_set<std::string> has;
    void add(const std::string &text) {
        if (has.insert(text).second) items.push_back(text);
    }
    bool contains(const std::string &text) const { return has.count(text) != 0; }
};

// Scratch data for one run of the link pass. The per-ability lists are sized once at the start,
// which keeps references into them valid while the steps run.
struct link_state {
    rungraph_work *w;
    // The own sets hold the variable keys an ability's attributes name; the acc sets also take in
    // those of its descendants after step 6.
    std::vector<string_set> own_read, own_write, acc_read, acc_write;
    // address_taken and pointer_flag meet in step 4, where each ability that goes through a
    // pointer is taken to write every other one whose address is taken. enclosing is -1 when no
    // function was found.
    std::vector<int> address_taken, pointer_flag, self_writer, enclosing;
    // Attribute index and element index of a member in its parent's lists, both -1 when no list
    // names it. Step 10 compares them.
    std::vector<int> member_attr, member_elem;
    std::vector<int> type_declaring;
    // One name can stand for several abilities, for example an enum and a struct of the same name,
    // so each name maps to a list.
    std::unordered_map<std::string, std::vector<int>> type_declaring_by_name;
    std::unordered_map<std::string, std::vector<int>> functions_by_name;
    std::vector<std::vector<int>> children;      // per ability, in ability order
    std::vector<std::vector<int>> members_of;    // per function: abilities it encloses
    std::vector<int> passes_done;                // per callee: its passes list is made
    std::vector<std::vector<int>> passes_members;
    std::unordered_set<std::string> handle_names;
};

// One walked attribute.
struct walk_context {
    // A new context is made for each attribute. Most fields are inputs to the walk; pointer is its
    // result, and address_of_depth rises and falls on the way.
    link_state *s;
    int from;   // the walked item's node
    int item;   // ability index, or A + j for a module block
    int write_attr;
    int side_attr;
    int function;  // enclosing function, -1 for none
    int pointer;
    // Null for a module block, whose inputs give links but no variable keys.
    string_set *read;
    string_set *write;
    int address_of_depth;
    int dependency_attr;
};

void add_all(string_set *set, const string_set &other) {
    for (const std::string &t : other.items) set->add(t);
}

}  // namespace

// A -1 at either end drops the link, so the steps below need not ask whether an item is in the run
// order.
static void link(rungraph_work *w, int from, int to, const char *kind) { rungraph_add_edge(&w->g->links, from, to, kind); }

static void rungraph_add_writes_edge(rungraph_work *w, int from, int to) { link(w, from, to, "writes"); }

int text_has_word(const char *text, const char *word) {
    size_t n = strlen(word);
    // strstr finds an empty word everywhere, so it is turned away first.
    if (n == 0) return 0;
    auto in_word = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    // A hit inside a longer word does not end the search. With "my-net net" and "net", the first
    // hit follows '-' and is passed over, and the second one counts. At the end of the text at[n]
    // is the closing zero, which bounds a word.
    for (const char *at = strstr(text, word); at; at = strstr(at + 1, word)) {
        if (at > text && in_word((unsigned char)at[-1])) continue;
        if (in_word((unsigned char)at[n])) continue;
        return 1;
    }
    return 0;
}

// The type attribute of a body when it is a plain reference, else null.
static const char *type_ref(const syntax_body *body) {
    const syntax_attr *t = body ? body_find_attr(body, "type") : nullptr;
    return t && t->value && t->value->kind == EXPR_REF ? t->value->ref_name : nullptr;
}

static int type_attr_is_user_type(const syntax_body *body) {
    static const char *const builtin[] = {"Int",    "Int8",    "Int16", "Int32", "Int64", "UInt8", "UInt16", "UInt32",
                                          "UInt64", "Size",    "Float", "Float64", "Bool", "Char",  "String"};
    const char *name = type_ref(body);
    // A missing type, or one that is not a plain reference, counts as built in. A name absent from
    // the list counts as a user type, and that includes Pointer.
    if (!name) return 0;
    for (const char *b : builtin)
        if (strcmp(name, b) == 0) return 0;
    return 1;
}

// The function or macro around an ability (itself when it is one); a
// handler-list member stops at its list's owner.
static int enclosing_function_of(const project_context *ctx, int i) {
    int A = (int)ctx->abilities.size();
    // The step limit ends the climb with -1 should the parent chain ever loop.
    for (int steps = 0; i >= 0 && steps <= A + 1; steps++) {
        const ability_decl &a = ctx->abilities[(size_t)i];
        if (kind_is_function(a)) return i;
        if (a.parent < 0) return -1;
        // The parent is returned here whatever its kind, so callers cannot take the result to be a
        // function or macro.
        if (a.handler_scope != 0) return a.parent;
        i = a.parent;
    }
    return -1;
}

// "Color.Red" gives "Color" and "items[0].x" gives "items"; a text with neither sign is returned
// whole.
static std::string first_segment(const char *ref) { return std::string(ref, strcspn(ref, ".[")); }

static void rungraph_add_pass_edges(link_state *s, int from, int callee);

static void rungraph_ref_cb(const char *ref, void *p) {
    walk_context *c = static_cast<walk_context *>(p);
    rungraph_work *w = c->s->w;
    const project_context *ctx = w->ctx;
    int A = w->A;
    bool item_is_ability = c->item < A;
    if (strncmp(ref, "ability.", 8) == 0) {
        // The reference may go on past the address into a field, so it is cut back to the ability.
        // A reference to the item itself makes no link.
        int target = w->ability_by_cut(ref);
        if (target < 0 || target == c->item) return;
        int d = w->node(target);
        const ability_decl &pa = ctx->abilities[(size_t)target];
        // A write target gets both kinds of link and then leaves, so the rules for plain
        // references below do not apply to it.
        if (c->write_attr) {
            link(w, c->from, d, "writes");
            link(w, c->from, d, "depends_on_rw");
            // The value written to is itself a pointer, so the real target is unknown; step 4
            // spreads the write using this flag.
            const char *t = type_ref(pa.body);
            if (t && strcmp(t, "Pointer") == 0) c->pointer = 1;
            return;
        }
        // Naming a member of its own is how an item lists its children, which is why the rules
        // below leave such references out.
        bool own = item_is_ability && pa.parent == c->item;
        // An ability with a type index counts as written by whoever names it, members of the item
        // aside.
        if (!own && pa.type_index >= 0) link(w, c->from, d, "writes");
        // An argument of a call may be changed by the callee. It counts as written when it stands
        // inside address_of or its declared type is not one of the built-in names.
        if (c->side_attr && (c->address_of_depth > 0 || type_attr_is_user_type(pa.body))) {
            link(w, c->from, d, "writes");
        } else {
            const char *t = type_ref(pa.body);
            // Otherwise a value whose type is among the context's type names counts as written, in
            // any attribute.
            if (t && c->s->handle_names.count(t)) rungraph_add_writes_edge(w, c->from, d);
        }
        // A class gets no dependency link to an interface it names, since step 11 joins the two
        // with a shares link. Its own members are left out as for other items.
        if (item_is_ability && ctx->abilities[(size_t)c->item].kind == "class") {
            if (pa.kind == "interface" || own) return;
        } else if (own) {
            return;
        }
        // The kind follows the attribute: the call attribute and depends_on give depends_on_rw,
        // the others give depends_on. The difference matters, since the direct pass expects a
        // plain depends_on link to a value to bring output.
        link(w, c->from, d, c->dependency_attr ? "depends_on_rw" : "depends_on");
        return;
    }
    if (strncmp(ref, "module.", 7) == 0) {
        // The name ends at the first '.' or '[', so "module.net.out" and "module.net[0]" both give
        // "net".
        std::string name(ref + 7, strcspn(ref + 7, ".["));
        for (int j = 0; j < w->M; j++)
            if (ctx->modules[(size_t)j].name == name && A + j != c->item) link(w, c->from, w->node(A + j), "depends_on");
        return;
    }
    static const char *const inputs[] = {"var.", "const.", "param.", "environment."};
    // The flag goes on the node, so an item outside the run order has nowhere to keep it. The
    // reference runs on from here and stops at the no_key test.
    for (const char *in : inputs)
        if (strncmp(ref, in, strlen(in)) == 0 && c->from >= 0) w->g->nodes[(size_t)c->from].input_flag = 1;
    std::string first = first_segment(ref);
    // A reference such as "Color.Red" uses every type declared under the name Color, except when
    // the item is that declaration itself.
    auto types = c->s->type_declaring_by_name.find(first);
    if (types != c->s->type_declaring_by_name.end())
        for (int t : types->second)
            if (t != c->item) link(w, c->from, w->node(t), "uses_type");
    if (!c->read) return;
    // These words are roots of other address forms and not variables. As keys they would make
    // items that write and read quite different things under one root look like sharers.
    static const char *const no_key[] = {"var", "data", "const", "param", "module", "ability", "environment"};
    for (const char *k : no_key)
        if (first == k) return;
    std::string key = first;
    // Fields of self are kept apart: "self.count.x" gives the key "self.count" where first_segment
    // alone would give "self". Step 7 looks for this "self." prefix.
    if (strncmp(ref, "self.", 5) == 0) key = "self." + first_segment(ref + 5);
    // A written variable goes into the read set as well, so two items that write the same variable
    // are found to share it.
    c->read->add(key);
    if (c->write_attr) c->write->add(key);
    if (c->function >= 0) {
        // Just the first local of that name decides. Naming a pointer local is enough to raise the
        // flag, even outside a write attribute.
        for (const value_decl &v : ctx->abilities[(size_t)c->function].locals)
            if (v.name == key) {
                if (v.code == TYPE_POINTER) c->pointer = 1;
                break;
            }
    }
}

static void rungraph_call_cb(const char *name, walk_context *c) {
    auto it = c->s->functions_by_name.find(name);
    if (it == c->s->functions_by_name.end()) return;
    // Functions are found by bare name, so all functions and macros of that name are linked. An
    // item that calls itself gets no link.
    for (int f : it->second) {
        if (f == c->item) continue;
        link(c->s->w, c->from, c->s->w->node(f), "depends_on");
        rungraph_add_pass_edges(c->s, c->from, f);
    }
}

static void rungraph_expr_walk(const expr_node *e, walk_context *c) {
    if (!e) return;
    switch (e->kind) {
    case EXPR_TEMPLATE:
        // Literal parts of a template hold no references, so just the expression parts are walked.
        for (int i = 0; i < e->part_count; i++)
            if (e->parts[i].is_expr) rungraph_expr_walk(e->parts[i].expr, c);
        break;
    case EXPR_REF:
        if (e->ref_name) rungraph_ref_cb(e->ref_name, c);
        break;
    case EXPR_OBJECT:
        for (int i = 0; i < e->item_count; i++) rungraph_expr_walk(e->items[i].value, c);
        break;
    case EXPR_LIST:
        for (int i = 0; i < e->element_count; i++) rungraph_expr_walk(e->elements[i], c);
        break;
    case EXPR_BINARY:
    case EXPR_INDEX:
        rungraph_expr_walk(e->left, c);
        rungraph_expr_walk(e->right, c);
        break;
    case EXPR_UNARY:
        rungraph_expr_walk(e->left, c);
        break;
    case EXPR_CALL: {
        const char *name = e->call_name ? e->call_name : "";
        // The call is linked before its arguments are walked, and a name that matches no function
        // still has its arguments walked.
        rungraph_call_cb(name, c);
        int raise = strcmp(name, "address_of") == 0;
        // The depth is raised for the arguments alone and lowered after them. In address_of(f(x))
        // it is 1 while x is visited, so x counts as having its address taken although f stands
        // between.
        c->address_of_depth += raise;
        for (int i = 0; i < e->arg_count; i++) rungraph_expr_walk(e->args[i], c);
        c->address_of_depth -= raise;
        break;
    }
    case EXPR_FIELD:
        // A field of self can arrive as a tree node and not as one reference text. Joining it to
        // "self.NAME" gives both forms the same key; for other fields just the left side is
        // walked.
        if (e->left && e->left->kind == EXPR_REF && e->left->ref_name && strcmp(e->left->ref_name, "self") == 0) {
            std::string ref = std::string("self.") + (e->field_name ? e->field_name : "");
            rungraph_ref_cb(ref.c_str(), c);
        } else {
            rungraph_expr_walk(e->left, c);
        }
        break;
    default:
        break;
    }
}

// Marks every ability a reference names inside an address_of call.
static void expr_mark_referenced_abilities(const expr_node *e, const rungraph_work *w, std::vector<int> *marks,
                                           int inside) {
    if (!e) return;
    switch (e->kind) {
    case EXPR_TEMPLATE:
        for (int i = 0; i < e->part_count; i++)
            if (e->parts[i].is_expr) expr_mark_referenced_abilities(e->parts[i].expr, w, marks, inside);
        break;
    case EXPR_REF:
        if (inside && e->ref_name) {
            // Cut like other references, so address_of on a field marks the ability that holds the
            // field.
            int i = w->ability_by_cut(e->ref_name);
            if (i >= 0) (*marks)[(size_t)i] = 1;
        }
        break;
    case EXPR_OBJECT:
        for (int i = 0; i < e->item_count; i++) expr_mark_referenced_abilities(e->items[i].value, w, marks, inside);
        break;
    case EXPR_LIST:
        for (int i = 0; i < e->element_count; i++) expr_mark_referenced_abilities(e->elements[i], w, marks, inside);
        break;
    case EXPR_BINARY:
    case EXPR_INDEX:
        expr_mark_referenced_abilities(e->left, w, marks, inside);
        expr_mark_referenced_abilities(e->right, w, marks, inside);
        break;
    case EXPR_UNARY:
    case EXPR_FIELD:
        expr_mark_referenced_abilities(e->left, w, marks, inside);
        break;
    case EXPR_CALL: {
        // Once set, inside stays set for nested calls, which matches the depth counter in
        // rungraph_expr_walk.
        int in = inside || (e->call_name && strcmp(e->call_name, "address_of") == 0);
        for (int i = 0; i < e->arg_count; i++) expr_mark_referenced_abilities(e->args[i], w, marks, in);
        break;
    }
    default:
        break;
    }
}

// The members of a function that use a parameter or self, made once per
// callee.
static const std::vector<int> &pass_members(link_state *s, int callee) {
    if (s->passes_done[(size_t)callee]) return s->passes_members[(size_t)callee];
    // The flag is set apart from the list, so a callee with no matching member is not searched
    // again at its next call.
    s->passes_done[(size_t)callee] = 1;
    const ability_decl &f = s->w->ctx->abilities[(size_t)callee];
    std::vector<const char *> words;
    // The first param_count locals are taken as the parameters; the second test guards against a
    // shorter list.
    for (int k = 0; k < f.param_count && k < (int)f.locals.size(); k++) words.push_back(f.locals[(size_t)k].name.c_str());
    for (int i : s->members_of[(size_t)callee]) {
        // The search is on printed text, so a parameter counts wherever its name stands as a whole
        // word in the value.
        for (const std::string &text : s->w->printed_attrs(i)) {
            bool match = false;
            for (const char *word : words)
                if (text_has_word(text.c_str(), word)) {
                    match = true;
                    break;
                }
            if (!match) match = text_has_word(text.c_str(), "self");
            if (match) {
                s->passes_members[(size_t)callee].push_back(i);
                // One matching attribute is enough. Leaving here keeps each member in the list
                // once.
                break;
            }
        }
    }
    return s->passes_members[(size_t)callee];
}

static void rungraph_add_pass_edges(link_state *s, int from, int callee) {
    rungraph_work *w = s->w;
    // The target can be an interface ability, whose body is not known here. It then gets one
    // passes link in place of a link per member.
    if (!kind_is_function(w->ctx->abilities[(size_t)callee])) {
        link(w, from, w->node(callee), "passes");
        return;
    }
    // passes_to goes to the function itself, and the members that use a parameter or self get
    // passes, so a change in the arguments reaches just the members that read them.
    link(w, from, w->node(callee), "passes_to");
    for (int i : pass_members(s, callee)) link(w, from, w->node(i), "passes");
}

static bool is_type_declaring(const std::string &kind) {
    return kind == "enum" || kind == "struct" || kind == "class" || kind == "interface" || kind == "type" ||
           kind == "component";
}

// Whether reads holds a text of writes (with self_only, a "self." one).
static bool sets_meet(const string_set &writes, const string_set &reads, bool self_only) {
    // For writes {"n", "self.x"} and reads {"n"} this holds, but not with self_only, because
    // "self.x" is then the one text looked up.
    for (const std::string &t : writes.items)
        if ((!self_only || t.compare(0, 5, "self.") == 0) && reads.contains(t)) return true;
    return false;
}

void rungraph_link_pass(rungraph_work *w) {
    project_context *ctx = w->ctx;
    int A = w->A;
    link_state s;
    s.w = w;
    s.own_read.resize((size_t)A);
    s.own_write.resize((size_t)A);
    s.acc_read.resize((size_t)A);
    s.acc_write.resize((size_t)A);
    s.address_taken.assign((size_t)A, 0);
    s.pointer_flag.assign((size_t)A, 0);
    s.self_writer.assign((size_t)A, 0);
    s.member_attr.assign((size_t)A, -1);
    s.member_elem.assign((size_t)A, -1);
    s.children.resize((size_t)A);
    s.members_of.resize((size_t)A);
    s.passes_done.assign((size_t)A, 0);
    s.passes_members.resize((size_t)A);
    // The list may hold null entries, and building a std::string from one would be undefined.
    for (const char *h : ctx->type_names)
        if (h) s.handle_names.insert(h);
    s.enclosing.resize((size_t)A);
    for (int i = 0; i < A; i++) {
        const ability_decl &a = ctx->abilities[(size_t)i];
        s.enclosing[(size_t)i] = enclosing_function_of(ctx, i);
        // i rises, so each child list is in ascending order. The merge in step 10 needs that.
        if (a.parent >= 0 && a.parent < A) s.children[(size_t)a.parent].push_back(i);
        int f = s.enclosing[(size_t)i];
        // A function encloses itself by enclosing_function_of, and the test keeps it out of its
        // own member list.
        if (f >= 0 && f != i) s.members_of[(size_t)f].push_back(i);
        if (kind_is_function(a)) s.functions_by_name[a.name].push_back(i);
    }

    // 1. Type-declaring list and address-taken marks.
    for (int i = 0; i < A; i++)
        if (is_type_declaring(ctx->abilities[(size_t)i].kind)) {
            s.type_declaring.push_back(i);
            s.type_declaring_by_name[ctx->abilities[(size_t)i].name].push_back(i);
        }
    // The marks are gathered from all abilities, data blocks and module blocks before step 4 uses
    // them, because an address taken anywhere makes the ability reachable through a pointer.
    auto mark_body = [&](const syntax_body *body) {
        if (!body) return;
        for (int k = 0; k < body->attr_count; k++)
            expr_mark_referenced_abilities(body->attrs[k].value, w, &s.address_taken, 0);
    };
    for (const ability_decl &a : ctx->abilities) mark_body(a.body);
    for (const ability_decl &d : ctx->data_blocks) mark_body(d.body);
    for (const module_decl &m : ctx->modules)
        for (const syntax_attr *in : m.inputs) expr_mark_referenced_abilities(in->value, w, &s.address_taken, 0);

    // 2. Every ability's attributes.
    for (int i = 0; i < A; i++) {
        const ability_decl &a = ctx->abilities[(size_t)i];
        if (a.body)
            for (int k = 0; k < a.body->attr_count; k++) {
                const syntax_attr &attr = a.body->attrs[k];
                // The braces zero everything, so fields not set below mean no. For an ability
                // outside the run order from is -1: its links drop out, but its read and write
                // sets are still filled.
                walk_context c{};
                c.s = &s;
                c.from = w->node(i);
                c.item = i;
                for (const std::string &n : a.var_ref_attrs)
                    if (n == attr.name) c.write_attr = 1;
                bool is_call_attr = !a.calls_attr.empty() && a.calls_attr == attr.name;
                // True for the other attributes of a calling ability, which are treated as its
                // arguments.
                c.side_attr = !a.calls_attr.empty() && !is_call_attr;
                c.function = s.enclosing[(size_t)i];
                c.read = &s.own_read[(size_t)i];
                c.write = &s.own_write[(size_t)i];
                c.dependency_attr = is_call_attr || strcmp(attr.name, "depends_on") == 0;
                rungraph_expr_walk(attr.value, &c);
                // Attributes are walked one by one, so the flag is gathered with an or across
                // them.
                s.pointer_flag[(size_t)i] |= c.pointer;
            }
        // Each accumulated set starts as a copy of the item's own; step 6 then adds the
        // descendants.
        add_all(&s.acc_read[(size_t)i], s.own_read[(size_t)i]);
        add_all(&s.acc_write[(size_t)i], s.own_write[(size_t)i]);
    }
    // 3. Module blocks.
    for (int j = 0; j < w->M; j++) {
        int node = w->node(A + j);
        // Module blocks are flagged as input readers whatever their inputs name.
        if (node >= 0) w->g->nodes[(size_t)node].input_flag = 1;
        for (const syntax_attr *in : ctx->modules[(size_t)j].inputs) {
            walk_context c{};
            c.s = &s;
            c.from = node;
            c.item = A + j;
            // read and write stay null and there is no function, so rungraph_ref_cb returns before
            // it handles variable keys.
            c.function = -1;
            rungraph_expr_walk(in->value, &c);
        }
    }
    // 4. Writes through pointers.
    for (int m = 0; m < A; m++)
        if (s.pointer_flag[(size_t)m])
            for (int u = 0; u < A; u++)
                if (u != m && s.address_taken[(size_t)u]) rungraph_add_writes_edge(w, w->node(m), w->node(u));
    // 5. Jumps: a return is read by the siblings of every level up to its
    // function.
    for (int v = 0; v < A; v++) {
        if (ctx->abilities[(size_t)v].kind != "return") continue;
        // The index makes the key unique to one return, such as "@jump:7", so two returns do not
        // look like one shared variable.
        std::string jump = "@jump:" + std::to_string(v);
        s.own_write[(size_t)v].add(jump);
        s.acc_write[(size_t)v].add(jump);
        int o = v;
        for (int level = 0; level < A && o >= 0; level++) {
            const ability_decl &oa = ctx->abilities[(size_t)o];
            if (oa.parent < 0) break;
            // The siblings at each level read the key, and step 6 puts its write into the
            // ancestors. For a return inside a block, step 10 then links the return to its
            // siblings and the block to the block's siblings, which may not run once the return is
            // taken.
            for (int q : s.children[(size_t)oa.parent])
                if (q != o && ctx->abilities[(size_t)q].handler_scope == oa.handler_scope) {
                    // Both sets need the key: the acc sets were copied in step 2, and step 6 hands
                    // just the own sets upwards.
                    s.own_read[(size_t)q].add(jump);
                    s.acc_read[(size_t)q].add(jump);
                }
            if (kind_is_function(oa)) break;
            o = oa.parent;
        }
    }
    // 6. Own sets into every ancestor's accumulated sets.
    for (int i = 0; i < A; i++) {
        int up = ctx->abilities[(size_t)i].parent;
        // Own sets are carried to each ancestor in turn, so the result does not depend on whether
        // a parent comes before or after its child. The step limit stops a looping parent chain.
        for (int steps = 0; up >= 0 && up < A && steps < A; steps++) {
            add_all(&s.acc_read[(size_t)up], s.own_read[(size_t)i]);
            add_all(&s.acc_write[(size_t)up], s.own_write[(size_t)i]);
            up = ctx->abilities[(size_t)up].parent;
        }
    }
    // 7. Self writers, spread from called methods to calling methods.
    for (int i = 0; i < A; i++)
        for (const std::string &t : s.acc_write[(size_t)i].items)
            if (t.compare(0, 5, "self.") == 0) {
                s.self_writer[(size_t)i] = 1;
                break;
            }
    // Repeats until a round sets nothing new. If a calls b, b calls c and c writes self.n, then b
    // is set first and a in the same or the next round. Flags just go from 0 to 1, so the loop
    // ends.
    for (bool changed = true; changed;) {
        changed = false;
        for (int b = 0; b < A; b++) {
            int t = w->call_target[(size_t)b];
            int f = s.enclosing[(size_t)b];
            // t is the method called and f the function around the call. Without both there is
            // nothing to spread.
            if (t < 0 || !s.self_writer[(size_t)t] || f < 0) continue;
            // Just functions that belong to a class take over the flag; a free function that calls
            // such a method does not become a self writer.
            if (ctx->abilities[(size_t)f].class_index >= 0 && !s.self_writer[(size_t)f]) {
                s.self_writer[(size_t)f] = 1;
                changed = true;
            }
        }
    }
    // 8. Calls: values handed over, and writes through a method's object.
    for (int i = 0; i < A; i++) {
        const ability_decl &a = ctx->abilities[(size_t)i];
        int t = w->call_target[(size_t)i];
        // The target may have been found through an interface, so rungraph_add_pass_edges decides
        // which links fit.
        if (t >= 0) rungraph_add_pass_edges(&s, w->node(i), t);
        if (a.calls_attr.empty() || !a.body) continue;
        const syntax_attr *attr = body_find_attr(a.body, a.calls_attr.c_str());
        if (!attr || !attr->value || attr->value->kind != EXPR_REF || !attr->value->ref_name) continue;
        // 14 is the length of the prefix. From here on only calls made through a value matter,
        // such as "ability.value.v.push", whose object is v.
        if (strncmp(attr->value->ref_name, "ability.value.", 14) != 0) continue;
        int q = w->ability_by_cut(attr->value->ref_name);
        // An unknown target is assumed to write its object; a known one writes it only when step 7
        // marked it as a self writer.
        if (q >= 0 && (t < 0 || s.self_writer[(size_t)t])) rungraph_add_writes_edge(w, w->node(i), w->node(q));
    }
    // 9. Member positions: where each member stands in its parent's lists.
    for (int parent = 0; parent < A; parent++) {
        if (s.children[(size_t)parent].empty()) continue;
        const syntax_body *body = ctx->abilities[(size_t)parent].body;
        if (!body) continue;
        // Keyed by reference text, as (attribute, element). A member named more than once keeps
        // its last place.
        std::unordered_map<std::string, std::pair<int, int>> last;
        for (int k = 0; k < body->attr_count; k++) {
            const expr_node *list = body->attrs[k].value;
            if (!list || list->kind != EXPR_LIST) continue;
            for (int e = 0; e < list->element_count; e++) {
                const expr_node *el = list->elements[e];
                if (el && el->kind == EXPR_REF && el->ref_name) last[el->ref_name] = {k, e};
            }
        }
        for (int u : s.children[(size_t)parent]) {
            // The whole address has to match, so an element that goes on into a field gives the
            // member no position.
            auto it = last.find(w->address[(size_t)u]);
            if (it == last.end()) continue;
            s.member_attr[(size_t)u] = it->second.first;
            s.member_elem[(size_t)u] = it->second.second;
        }
    }
    // 10. Shares: siblings, and methods of one class. Only abilities with the
    // same parent or the same class are visited, in ability order.
    std::unordered_map<int, std::vector<int>> methods_of_class;
    for (int i = 0; i < A; i++) {
        const ability_decl &a = ctx->abilities[(size_t)i];
        // Filled in rising i, so each class's list is ascending, as the merge below needs.
        if (a.class_index >= 0 && kind_is_function(a)) methods_of_class[a.class_index].push_back(i);
    }
    static const std::vector<int> none;
    for (int a = 0; a < A; a++) {
        const ability_decl &aa = ctx->abilities[(size_t)a];
        // A share starts at a writer, so an item that writes nothing, nor do its descendants,
        // cannot start one.
        if (s.acc_write[(size_t)a].items.empty()) continue;
        const std::vector<int> &sib = aa.parent >= 0 ? s.children[(size_t)aa.parent] : none;
        const std::vector<int> *meth = &none;
        if (aa.class_index >= 0 && kind_is_function(aa)) meth = &methods_of_class[aa.class_index];
        bool parent_is_function = aa.parent >= 0 && kind_is_function(ctx->abilities[(size_t)aa.parent]);
        size_t x = 0, y = 0;
        // Merges two ascending lists and visits an ability found in both just once: siblings 2 and
        // 5 with methods 5 and 7 give 2, 5, 7.
        while (x < sib.size() || y < meth->size()) {
            int v;
            if (y >= meth->size() || (x < sib.size() && sib[x] <= (*meth)[y])) {
                v = sib[x++];
                if (y < meth->size() && (*meth)[y] == v) y++;
            } else {
                v = (*meth)[y++];
            }
            if (v == a) continue;
            const ability_decl &va = ctx->abilities[(size_t)v];
            // Siblings share when one writes, itself or through its descendants, a key the other
            // reads, and both hang in the same handler list.
            if (aa.parent >= 0 && va.parent == aa.parent && va.handler_scope == aa.handler_scope &&
                sets_meet(s.acc_write[(size_t)a], s.acc_read[(size_t)v], false)) {
                // Inside a function, a member listed before the writer in the same list has
                // already run and gets no link. With the writer at element 3, a reader at element
                // 1 is left out and one at 4 is linked. When either member has no position, the
                // link is made.
                bool earlier_in_list = parent_is_function && s.member_attr[(size_t)a] >= 0 &&
                                       s.member_attr[(size_t)a] == s.member_attr[(size_t)v] &&
                                       s.member_elem[(size_t)v] < s.member_elem[(size_t)a];
                if (!earlier_in_list) link(w, w->node(a), w->node(v), "shares");
            }
            // Methods of a class meet through fields alone, since their plain variable names
            // belong to different functions. Hence self_only is true here.
            if (aa.class_index >= 0 && va.class_index == aa.class_index && kind_is_function(aa) &&
                kind_is_function(va) && sets_meet(s.acc_write[(size_t)a], s.acc_read[(size_t)v], true))
                link(w, w->node(a), w->node(v), "shares");
        }
    }
    // 11. A class shares with the interfaces it implements.
    for (const struct_decl &st : ctx->structs) {
        if (!st.is_class || st.ability_index < 0 || st.ability_index >= A) continue;
        for (int k : st.implements) {
            // The interface index is checked against the context's own list before its name is
            // used to find the declaring ability.
            if (k < 0 || k >= (int)ctx->interfaces.size()) continue;
            int it = w->ability_at("ability.interface." + ctx->interfaces[(size_t)k].name);
            if (it >= 0 && it != st.ability_index) link(w, w->node(st.ability_index), w->node(it), "shares");
        }
    }
    // 12. Components: users use the type and share with each other.
    for (const component_decl &comp : ctx->components) {
        // Without a matching component ability the owner stays -1. Its uses_type links are then
        // left out, but the users still share with each other.
        int owner = -1;
        for (int i = 0; i < A; i++)
            if (ctx->abilities[(size_t)i].kind == "component" && ctx->abilities[(size_t)i].name == comp.name) owner = i;
        std::vector<int> users;
        for (int i = 0; i < A; i++) {
            if (i == owner) continue;
            // Users are found by the component's name as a whole word in a printed attribute. The
            // break lists each user once.
            for (const std::string &text : w->printed_attrs(i))
                if (text_has_word(text.c_str(), comp.name.c_str())) {
                    users.push_back(i);
                    break;
                }
        }
        for (int u : users) {
            if (owner >= 0) link(w, w->node(u), w->node(owner), "uses_type");
            // Sharing goes both ways, so each ordered pair gets a link: three users make six.
            for (int other : users)
                if (other != u) link(w, w->node(u), w->node(other), "shares");
        }
    }
}
