// The mention index: which owners' texts name which configuration names,
// for the "possibly affected" grade of the impact view.
#include <algorithm>
#include <cstring>

#include "graph/rungraph_internal.h"

// Binary search over g->names, which must already be sorted by strcmp and free of duplicates. The
// result is the name's position, or -1 when it is not listed; positions only mean something once
// the list is final.
int rungraph_name_index(const rungraph *g, const char *name) {
    auto it = std::lower_bound(g->names.begin(), g->names.end(), name,
                               [](const std::string &a, const char *b) { return strcmp(a.c_str(), b) < 0; });
    if (it == g->names.end() || strcmp(it->c_str(), name) != 0) return -1;
    return (int)(it - g->names.begin());
}

// Bytes from 0x80 up count as word bytes, so a UTF-8 character is never split. A dot does not
// count, so "ability.set.w" is read as three words: "ability", "set" and "w".
static bool word_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c >= 0x80;
}

// Appends to out without clearing it and may append the same name more than once; callers remove
// duplicates. A hyphenated word is looked up whole and then in parts, because the text alone
// doesn't tell whether a hyphen belongs to a name or joins two of them.
void rungraph_match_names(const rungraph *g, const char *text, std::vector<int> *out) {
    const char *p = text;
    while (*p) {
        if (!word_byte((unsigned char)*p)) {
            p++;
            continue;
        }
        const char *start = p;
        while (*p && word_byte((unsigned char)*p)) p++;
        std::string word(start, (size_t)(p - start));
        int whole = rungraph_name_index(g, word.c_str());
        if (whole >= 0) out->push_back(whole);
        if (word.find('-') == std::string::npos) continue;
        // Every run of hyphen-separated parts other than the whole word.
        std::vector<size_t> starts{0}, ends;
        // For "a-b-c" this gives starts 0, 2, 4 and ends 1, 3, 5. The pairs below then look up
        // "a", "a-b", "b", "b-c" and "c".
        for (size_t i = 0; i < word.size(); i++)
            if (word[i] == '-') {
                ends.push_back(i);
                starts.push_back(i + 1);
            }
        ends.push_back(word.size());
        for (size_t s : starts)
            for (size_t e : ends) {
                // Skips pairs whose end lies before their start, and the whole word, which was
                // looked up above. Doubled or outer hyphens give empty parts, which match nothing
                // because empty names are never listed.
                if (e < s || (s == 0 && e == word.size())) continue;
                int k = rungraph_name_index(g, word.substr(s, e - s).c_str());
                if (k >= 0) out->push_back(k);
            }
    }
}

namespace {
// Collects (owner, name index) pairs while texts are scanned. Pairs stay unsorted and may repeat
// until the last step of rungraph_mention_index. The found buffer is reused between calls, so
// text() clears it first.
struct mention_scan {
    rungraph_work *w;
    std::vector<std::pair<int, int>> pairs;
    std::vector<int> found;

    void text(const std::string &t, int owner) {
        found.clear();
        rungraph_match_names(w->g, t.c_str(), &found);
        for (int k : found) pairs.push_back({owner, k});
    }
    void expr(const expr_node *e, int owner) {
        if (e) text(expr_text(e), owner);
    }
    // Looks up the exact name only, without splitting it at hyphens as text() does.
    void name(const std::string &n, int owner) {
        int k = rungraph_name_index(w->g, n.c_str());
        if (k >= 0) pairs.push_back({owner, k});
    }
};
}  // namespace

// Attribute values of a body, then its nested blocks' bodies.
static void rungraph_scan_block(mention_scan *m, const syntax_body *body, int owner) {
    if (!body) return;
    for (int k = 0; k < body->attr_count; k++) m->expr(body->attrs[k].value, owner);
    for (int k = 0; k < body->block_count; k++) rungraph_scan_block(m, body->blocks[k].body, owner);
}

// Everything inside a module instance, including nested modules, is charged to the one owner
// passed in. The depth limit ends the recursion on very deep nesting; content below it adds no
// mentions.
static void rungraph_scan_instance(mention_scan *m, const project_context *inst, int owner, int depth) {
    if (depth > 64) return;
    for (const ability_decl &a : inst->abilities) rungraph_scan_block(m, a.body, owner);
    for (const ability_decl &d : inst->data_blocks) rungraph_scan_block(m, d.body, owner);
    for (const value_decl &v : inst->values) {
        m->expr(v.value, owner);
        m->expr(v.assigned, owner);
    }
    for (const output_decl &o : inst->outputs) m->expr(o.value, owner);
    for (const module_decl &md : inst->modules) {
        for (const syntax_attr *in : md.inputs) m->expr(in->value, owner);
        for (const auto &sub : md.instances)
            if (sub) rungraph_scan_instance(m, sub.get(), owner, depth + 1);
    }
}

// Kinds that get an owner of their own when declared at top level. Top-level abilities of other
// kinds stay with owner 0, the main flow.
static bool owns_its_members(const std::string &kind) {
    static const char *const kinds[] = {"function",  "macro", "enum",      "struct", "class",
                                        "interface", "type",  "component", "value",  "define"};
    for (const char *k : kinds)
        if (kind == k) return true;
    return false;
}

// Names and owner_name are appended to without being cleared, so both must be empty on entry. The
// steps depend on their order: names must be sorted before any index is taken, and owners numbered
// before nodes or mentions refer to them.
void rungraph_mention_index(rungraph_work *w) {
    rungraph *g = w->g;
    const project_context *ctx = w->ctx;
    int A = w->A;
    // 1. Names.
    std::vector<std::string> &names = g->names;
    auto add = [&](const std::string &n) {
        if (!n.empty()) names.push_back(n);
    };
    for (const ability_decl &a : ctx->abilities) add(a.name);
    for (const ability_decl &d : ctx->data_blocks) add(d.name);
    for (const module_decl &m : ctx->modules) add(m.name);
    for (const value_decl &v : ctx->values) add(v.name);
    for (const enum_decl &e : ctx->enums) add(e.name);
    for (const struct_decl &s : ctx->structs) add(s.name);
    for (const type_alias &t : ctx->type_aliases) add(t.name);
    for (const component_decl &c : ctx->components) add(c.name);
    for (const interface_decl &i : ctx->interfaces) add(i.name);
    for (const char *h : ctx->type_names)
        if (h) add(h);
    // Always listed, so the lookup in step 4 can't return -1 and its pairs can be added without a
    // check.
    add("process");
    // The order must match the strcmp search in rungraph_name_index. Sorting also puts equal names
    // side by side, which std::unique needs.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) { return strcmp(a.c_str(), b.c_str()) < 0; });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    g->name_count = (int)names.size();

    // 2. Owners: the main flow, then declaring abilities, module blocks and
    // data blocks; every other ability takes its top-level ancestor's.
    std::vector<int> ability_owner((size_t)A, 0);
    // Owner 0 is the main flow and has no name. With one top-level function, one module and one
    // data block, the owners become 0 main flow, 1 function, 2 module, 3 data block, so
    // module_owner0 is 2 and data_owner0 is 3.
    g->owner_name.push_back(-1);
    for (int i = 0; i < A; i++) {
        const ability_decl &a = ctx->abilities[(size_t)i];
        if (a.parent < 0 && owns_its_members(a.kind)) {
            ability_owner[(size_t)i] = (int)g->owner_name.size();
            g->owner_name.push_back(rungraph_name_index(g, a.name.c_str()));
        }
    }
    int module_owner0 = (int)g->owner_name.size();
    for (const module_decl &m : ctx->modules) g->owner_name.push_back(rungraph_name_index(g, m.name.c_str()));
    int data_owner0 = (int)g->owner_name.size();
    for (const ability_decl &d : ctx->data_blocks) g->owner_name.push_back(rungraph_name_index(g, d.name.c_str()));
    g->owner_count = (int)g->owner_name.size();
    for (int i = 0; i < A; i++) {
        int top = i;
        // The step limit ends the walk even if the parent links form a loop. Updating
        // ability_owner in place works because a top-level ability is its own top, so its entry
        // keeps the value set above.
        for (int steps = 0; ctx->abilities[(size_t)top].parent >= 0 && steps <= A; steps++)
            top = ctx->abilities[(size_t)top].parent;
        ability_owner[(size_t)i] = ability_owner[(size_t)top];
    }

    // 3. Node owners and names.
    g->node_owner.assign(g->nodes.size(), 0);
    g->node_name.assign(g->nodes.size(), -1);
    for (size_t j = 0; j < ctx->data_blocks.size(); j++) {
        // Data block nodes sit right after the ordered nodes, in declaration order.
        size_t n = (size_t)g->ordered_count + j;
        g->node_owner[n] = data_owner0 + (int)j;
        g->node_name[n] = rungraph_name_index(g, ctx->data_blocks[j].name.c_str());
    }
    // Items number the abilities first, from 0 to A - 1, and then the modules from A on. An item
    // without a node keeps no entry here.
    for (int item = 0; item < A + w->M; item++) {
        int n = w->node(item);
        if (n < 0) continue;
        if (item < A) {
            g->node_owner[(size_t)n] = ability_owner[(size_t)item];
            g->node_name[(size_t)n] = rungraph_name_index(g, ctx->abilities[(size_t)item].name.c_str());
        } else {
            g->node_owner[(size_t)n] = module_owner0 + (item - A);
            g->node_name[(size_t)n] = rungraph_name_index(g, ctx->modules[(size_t)(item - A)].name.c_str());
        }
    }

    // 4. Mentions.
    mention_scan m{w, {}, {}};
    int process = rungraph_name_index(g, "process");
    // Added directly, whether or not a text says "process"; each module owner below gets the same
    // pair.
    m.pairs.push_back({0, process});
    for (int i = 0; i < A; i++) {
        const ability_decl &a = ctx->abilities[(size_t)i];
        int owner = ability_owner[(size_t)i];
        rungraph_scan_block(&m, a.body, owner);
        // The class is held as an index, so its name is added here even when the body's text
        // doesn't spell it out.
        if (a.class_index >= 0 && a.class_index < (int)ctx->structs.size())
            m.name(ctx->structs[(size_t)a.class_index].name, owner);
    }
    for (const struct_decl &st : ctx->structs) {
        // The class's own ability decides which owner mentions its interfaces, so a struct without
        // a valid ability index is left out.
        if (!st.is_class || st.ability_index < 0 || st.ability_index >= A) continue;
        for (int k : st.implements)
            if (k >= 0 && k < (int)ctx->interfaces.size())
                m.name(ctx->interfaces[(size_t)k].name, ability_owner[(size_t)st.ability_index]);
    }
    for (size_t j = 0; j < ctx->data_blocks.size(); j++)
        rungraph_scan_block(&m, ctx->data_blocks[j].body, data_owner0 + (int)j);
    for (size_t j = 0; j < ctx->modules.size(); j++) {
        const module_decl &md = ctx->modules[j];
        int owner = module_owner0 + (int)j;
        m.pairs.push_back({owner, process});
        for (const syntax_attr *in : md.inputs) m.expr(in->value, owner);
        if (md.depends_on) m.expr(md.depends_on->value, owner);
        for (const auto &inst : md.instances)
            if (inst) rungraph_scan_instance(&m, inst.get(), owner, 0);
    }

    // 5. Per owner, ascending and unique.
    std::sort(m.pairs.begin(), m.pairs.end());
    m.pairs.erase(std::unique(m.pairs.begin(), m.pairs.end()), m.pairs.end());
    g->owner_mentions.assign((size_t)g->owner_count, {});
    for (const auto &pr : m.pairs) g->owner_mentions[(size_t)pr.first].push_back(pr.second);
}
