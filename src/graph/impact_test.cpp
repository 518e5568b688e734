/*
 * Runs impact_propagate on small graphs made by hand and compares the outcome as digit strings.
 * graph_of turns a list of addresses and relation triples into a rungraph, impact_of makes a view
 * from modified addresses, and propagate calls the function and prints both result arrays. A
 * digit's position is the node's position in the address list, so an expected text is read against
 * that list. Relations name their ends by the same positions. The mention tests also need the
 * owner and name tables, which graph_of leaves empty and mention_graph fills in.
 */
#include "graph/impact.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

// from and to are positions in the address list given to graph_of. The kind pointer is stored in
// the graph as it is, so it has to outlive the graph; the tests pass string literals.
struct rel {
    int from;
    const char *kind;
    int to;
};

// Nodes from their addresses: "ability.KIND.NAME", "module.NAME" or
// "data.KIND.NAME"; run-order items must come before data blocks.
rungraph graph_of(const std::vector<std::string> &addresses, const std::vector<rel> &edges,
                  const std::vector<rel> &links = {}) {
    static const char *const words[] = {"ability", "module", "data"};
    rungraph g;
    for (const std::string &a : addresses) {
        rungraph_node n;
        n.address = a;
        // Comparing one character more than the word takes in the dot, so the word has to be the
        // whole first segment.
        for (const char *w : words)
            if (a.compare(0, strlen(w) + 1, std::string(w) + ".") == 0) n.node_word = w;
        // Inserting into a std::set does not move the strings already in it, so kind pointers
        // taken earlier stay valid while later graphs add kinds.
        static std::set<std::string> kinds;  // keeps the borrowed kind texts alive
        if (strcmp(n.node_word, "module") == 0) {
            n.kind = "module";
        } else {
            // For "ability.print.a" start is 8 and the next dot is at 13, so the kind is the five
            // characters "print".
            size_t start = a.find('.') + 1;
            n.kind = kinds.insert(a.substr(start, a.find('.', start) - start)).first->c_str();
        }
        // ordered_count ends up as the number of items that are not data blocks. Node i is run
        // position i only below that count, which is why data blocks have to be listed last.
        if (strcmp(n.node_word, "data") != 0) n.order = ++g.ordered_count;
        g.nodes.push_back(n);
    }
    // Edges and links stay in separate lists because the same kind can act differently in each:
    // the rule table expects output from a depends_on link to a value but none from a depends_on
    // edge.
    for (const rel &e : edges) g.edges.push_back(rungraph_edge{e.from, e.to, e.kind});
    for (const rel &e : links) g.links.push_back(rungraph_edge{e.from, e.to, e.kind});
    return g;
}

// The grades (or marks) as one digit per node.
std::string digits(const std::vector<int> &values, size_t count) {
    std::string s;
    // This works for values 0 to 9, which covers the marks, the grades and the filler 7 used by
    // propagate.
    for (size_t i = 0; i < count; i++) s += char('0' + values[i]);
    return s;
}

struct result {
    std::string marks, grades;
};

result propagate(const rungraph &g, const change_view *view) {
    // 7 is neither a mark nor a grade, so an entry left unwritten by impact_propagate shows up as
    // a 7 in the text. The spare last entry is not printed.
    std::vector<int> change(g.nodes.size() + 1, 7), affected(g.nodes.size() + 1, 7);
    impact_propagate(&g, view, change.data(), affected.data());
    return {digits(change, g.nodes.size()), digits(affected, g.nodes.size())};
}

change_view impact_of(std::vector<std::string> modified) {
    change_view v;
    // The grade tests need view 2; the first test expects view 1 to leave the grades at 0.
    v.view = 2;
    v.modified = std::move(modified);
    return v;
}

TEST(ImpactMarks, PrefixRuleAndPrecedence) {
    rungraph g = graph_of({"ability.print.a", "ability.print.ab", "module.net", "ability.print.c", "data.file.cfg"}, {});
    EXPECT_EQ(propagate(g, nullptr).marks, "00000");
    EXPECT_EQ(propagate(g, nullptr).grades, "00000");

    change_view v;
    v.view = 1;
    // ab: only an exact end matches a node that is not a module block.
    v.moved = {"ability.print.ab", "ability.print.c", "ability.print.a.x"};
    v.added = {"ability.print.c", "module.net[\"k\"].ability.print.p", "data.file.cfg"};
    v.modified = {"ability.print.ab"};
    // A touched address alone leaves no mark: the first digit expected below is 0.
    v.touched = {"ability.print.a"};
    // ab moved then updated: updated; c moved then added: moved; the module
    // block matched through '['; the data block and a.x never.
    result r = propagate(g, &v);
    EXPECT_EQ(r.marks, "02130");
    EXPECT_EQ(r.grades, "00000") << "-changed leaves every grade at 0";

    change_view dotted;
    dotted.view = 1;
    // The first address goes on with '.' after module.net and so belongs to the block; the second
    // goes on with 'w' and does not.
    dotted.added = {"module.net.ability.print.p", "module.network"};
    EXPECT_EQ(propagate(g, &dotted).marks, "00100");
}

// One row per rule of the direct pass. Seeds are the modified items; the
// expected text holds each node's grade.
struct direct_row {
    const char *name;
    std::vector<std::string> nodes;
    std::vector<rel> edges, links;
    std::vector<std::string> modified;
    const char *grades;
};

TEST(ImpactDirect, RuleTable) {
    const std::string a = "ability.print.a", b = "ability.print.b", c = "ability.print.c", d = "ability.print.d";
    const std::string f = "ability.function.f", v = "ability.value.v", cfg = "data.file.cfg";
    // The columns are name, nodes, edges, links, modified addresses and grades. In the first row
    // the edge from 0 to 1 says that a calls f, so the seed f also reaches a and the text is "22".
    // The second row keeps the edge but seeds a, and f stays at 0.
    const direct_row rows[] = {
        {"calls: the caller follows a changed callee", {a, f}, {{0, "calls", 1}}, {}, {f}, "22"},
        {"calls: not the other way", {a, f}, {{0, "calls", 1}}, {}, {a}, "20"},
        {"depends_on edge", {a, b}, {{0, "depends_on", 1}}, {}, {b}, "22"},
        {"depends_on_rw link", {a, b}, {}, {{0, "depends_on_rw", 1}}, {b}, "22"},
        // A depends_on link to a value gives output, so a passes link fires.
        {"depends_on link to a non-function gives output", {a, v, c}, {}, {{0, "depends_on", 1}, {0, "passes", 2}},
         {v}, "222"},
        {"depends_on link to a function gives no output", {a, f, c}, {}, {{0, "depends_on", 1}, {0, "passes", 2}},
         {f}, "220"},
        {"depends_on edge gives no output", {a, v, c}, {{0, "depends_on", 1}}, {{0, "passes", 2}}, {v}, "220"},
        {"source feeds the data block", {a, cfg}, {{0, "source", 1}}, {}, {a}, "22"},
        {"reads feeds the reader", {a, b, cfg}, {{2, "reads", 1}}, {{0, "writes", 2}}, {a}, "222"},
        {"shares: the reader follows the writer only", {a, b}, {}, {{0, "shares", 1}}, {b}, "02"},
        {"passes needs output, not just affected", {a, f, c}, {{0, "calls", 1}}, {{0, "passes", 2}}, {f}, "220"},
        {"passes_to from a seed gives behaviour", {a, f, c}, {}, {{0, "passes_to", 1}, {1, "writes", 2}}, {a}, "222"},
        {"passes_to from a non-seed gives no behaviour", {a, v, f, c}, {},
         {{0, "depends_on", 1}, {0, "passes_to", 2}, {2, "writes", 3}}, {v}, "2220"},
        {"writes needs behaviour", {f, a, b, c}, {{0, "contains", 1}}, {{0, "writes", 2}, {1, "writes", 3}},
         {a}, "2202"},
        {"uses_type spreads type to users and their users", {a, b, "ability.enum.Color"}, {},
         {{0, "uses_type", 2}, {1, "uses_type", 0}}, {"ability.enum.Color"}, "222"},
        {"uses_type needs type, not just affected", {a, "ability.enum.Color", c}, {{1, "calls", 2}},
         {{0, "uses_type", 1}}, {c}, "022"},
        {"contains: a changed parent reaches its members", {f, a, b}, {{0, "contains", 1}, {0, "contains", 2}}, {},
         {f}, "222"},
        {"contains: a changed member reaches its parent, not its siblings", {f, a, b},
         {{0, "contains", 1}, {0, "contains", 2}}, {}, {a}, "220"},
        {"next carries nothing", {a, b}, {{0, "next", 1}}, {}, {a}, "20"},
        {"a fixed point over relations listed backwards", {a, b, c}, {{0, "calls", 1}, {1, "calls", 2}}, {}, {c},
         "222"},
    };
    // Graph and view are made anew for each row, and EXPECT_EQ goes on after a failure, so one run
    // reports all the failing rows by name.
    for (const direct_row &row : rows) {
        rungraph g = graph_of(row.nodes, row.edges, row.links);
        change_view view = impact_of(row.modified);
        EXPECT_EQ(propagate(g, &view).grades, row.grades) << row.name;
    }
}

TEST(ImpactDirect, ProgramWideChanges) {
    const std::string a = "ability.print.a", b = "ability.print.b", c = "ability.print.c";
    rungraph g = graph_of({a, b, c, "data.file.cfg"}, {{0, "next", 1}, {1, "next", 2}});
    // graph_of leaves input_flag at 0. In a built graph the link pass sets it.
    g.nodes[1].input_flag = 1;

    change_view tainted = impact_of({});
    tainted.program_change = 2;
    EXPECT_EQ(propagate(g, &tainted).grades, "2222");

    change_view inputs = impact_of({});
    // Value 1 is expected to grade just node 1, the flagged one. Once inputs_changed is set too,
    // all four nodes get 2, as with value 2 above.
    inputs.program_change = 1;
    EXPECT_EQ(propagate(g, &inputs).grades, "0200") << "only items that read inputs";
    inputs.inputs_changed = 1;
    EXPECT_EQ(propagate(g, &inputs).grades, "2222");

    change_view touched = impact_of({});
    touched.touched = {"ability.print.c"};
    result r = propagate(g, &touched);
    EXPECT_EQ(r.grades, "0020");
    EXPECT_EQ(r.marks, "0000") << "touched items are seeds, not changes";
}

TEST(ImpactLite, NeverAppliedShowsCreatedItemsAndTheDataTheyFeed) {
    const std::string a = "ability.print.a", f = "ability.function.f";
    rungraph g = graph_of({a, f, "ability.print.b", "data.file.cfg", "data.file.other"},
                          {{0, "calls", 1}, {0, "source", 3}, {2, "source", 4}}, {{0, "shares", 2}});
    change_view v = impact_of({});
    v.no_program = 1;
    v.added = {a};
    result r = propagate(g, &v);
    EXPECT_EQ(r.marks, "10000");
    // Node 0 is the created a and node 3 is cfg, which a feeds through its source edge. Node 2
    // stays at 0 although a has a shares link to it, and so does the block that node 2 feeds.
    EXPECT_EQ(r.grades, "20020");
    v.program_change = 2;
    EXPECT_EQ(propagate(g, &v).grades, "22222");
}

// Owners: 0 main flow (a, b), 1 function f (f, its member m), 2 module net,
// 3 data block cfg. Names: cfg, f, net, process, unused.
rungraph mention_graph() {
    rungraph g = graph_of({"ability.print.a", "ability.function.f", "ability.print.m", "module.net",
                           "ability.print.b", "data.file.cfg"},
                          {});
    // The list must be in strcmp order, as rungraph.h asks. The numbers in node_name, owner_name
    // and owner_mentions are positions in it.
    g.names = {"cfg", "f", "net", "process", "unused"};
    g.name_count = 5;
    g.owner_count = 4;
    g.node_owner = {0, 1, 1, 2, 0, 3};
    g.node_name = {-1, 1, -1, 2, -1, 0};
    g.owner_name = {-1, 1, 2, 0};
    // Owner 0 mentions process, f mentions cfg, net mentions process, and cfg mentions nothing.
    g.owner_mentions = {{3}, {0}, {3}, {}};
    return g;
}

TEST(ImpactPossible, MentionIndex) {
    rungraph g = mention_graph();
    struct row {
        const char *name;
        std::vector<std::string> modified, touched, reordered, old_texts;
        int flow_touched;
        const char *grades;
    };
    // A 1 here is GRADE_POSSIBLE, reached through mentions, and a 2 is a direct grade. In "100110"
    // the nodes a, net and b are possible. In "100120" b is itself the seed and keeps the stronger
    // 2.
    const row rows[] = {
        // Owner 0 mentions process, which every module block mentions.
        {"an unmentioned removal reaches the main flow and every module", {}, {}, {}, {}, 1, "100110"},
        // f's name marks its owner, whose mention of cfg marks the data block.
        {"an old text naming a function", {}, {}, {}, {"call(f) + unused"}, 0, "011001"},
        {"a reordered member marks its owner", {}, {}, {"ability.print.m"}, {}, 0, "011001"},
        {"a data block is never a seed by address", {"data.file.cfg"}, {}, {}, {}, 0, "000000"},
        {"a seed in the main flow", {}, {"ability.print.b"}, {}, {}, 0, "100120"},
        // cfg is mentioned by f: the unmarked owner is reached through it.
        {"a marked name reaches the owners that mention it", {}, {}, {}, {"cfg.path"}, 0, "011001"},
    };
    for (const row &r : rows) {
        change_view v = impact_of(r.modified);
        v.touched = r.touched;
        v.reordered = r.reordered;
        v.old_texts = r.old_texts;
        v.flow_touched = r.flow_touched;
        EXPECT_EQ(propagate(g, &v).grades, r.grades) << r.name;
    }
}

}  // namespace
