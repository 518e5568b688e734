/*
 * Pins the exact text of the Mermaid and JSON writers and of the laneflow change marks on one
 * small graph. The tests build the graph afresh, pass marks in directly instead of computing them,
 * and compare whole strings where they can, so a change in key order or spacing shows up as a
 * failure. The laneflow test works on a single JSON node and does not build a full document.
 */
#include "graph/graph_output.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

namespace {

// Three run-order items and one data block, joined by two edges.
rungraph small_graph() {
    // The arrays hold string literals, so the pointers kept in the nodes stay valid after the
    // graph is returned.
    rungraph g;
    const char *addresses[] = {"ability.print.a", "ability.print.b", "module.m", "data.value.d"};
    const char *words[] = {"ability", "ability", "module", "data"};
    const char *kinds[] = {"print", "print", "module", "value"};
    for (int i = 0; i < 4; i++) {
        rungraph_node n;
        n.address = addresses[i];
        n.node_word = words[i];
        n.kind = kinds[i];
        // The data block gets order 0, which the JSON writer turns into null.
        n.order = i < 3 ? i + 1 : 0;
        // The module has no file, so that the null range is covered as well.
        n.file = i == 2 ? nullptr : "main.qb";
        n.place = loc_make((uint32_t)i + 1, 1);
        g.nodes.push_back(n);
    }
    // Splits the four nodes into a1 to a3 and d1, so it must match the number of leading run-order
    // nodes above.
    g.ordered_count = 3;
    g.edges.push_back({0, 1, "next"});
    g.edges.push_back({3, 1, "reads"});
    return g;
}

std::string mermaid(const rungraph &g, const graph_marks &m) {
    strbuf out;
    graph_write_mermaid(&out, &g, m);
    return out.str();
}

// Stands in for the command's range callback and gives only the line number, which keeps the
// expected JSON short.
cJSON *range_of(const char *file, uint64_t loc) {
    if (!file) return cJSON_CreateNull();
    return cJSON_CreateNumber((double)loc_line(loc));
}

// With no view the output must stop after the edges, with no class or comment lines.
TEST(GraphOutput, MermaidWithoutAView) {
    rungraph g = small_graph();
    EXPECT_EQ(mermaid(g, graph_marks()),
              "flowchart TD\n"
              "    a1[\"ability.print.a\"]\n"
              "    a2[\"ability.print.b\"]\n"
              "    a3[\"module.m\"]\n"
              "    d1(\"data.value.d\")\n"
              "    a1 --> a2\n"
              "    d1 -->|reads| a2\n");
}

TEST(GraphOutput, MermaidClassesAndCommentLinesFromMarks) {
    rungraph g = small_graph();
    change_view view;
    view.view = 2;
    view.program_change = 2;
    view.removed = {"ability.print.gone", "ability.print.x\ny%z\x7f"};
    // a: updated and possibly affected (changed wins); b: moved; m: possible;
    // d: directly affected.
    int change[] = {2, 3, 0, 0};
    // The first entry gives node a both an update and a grade, to test which wins. The moved node
    // b has grade 0, since any grade would hide the move.
    int affected[] = {1, 0, 1, 2};
    graph_marks m{&view, change, affected};
    std::string text = mermaid(g, m);
    // Cuts away the node and edge lines, which the test above already covers.
    std::string tail = text.substr(text.find("    classDef"));
    EXPECT_EQ(tail,
              "    classDef changed fill:#fde68a,stroke:#92400e,stroke-width:4px\n"
              "    classDef affected fill:#dbeafe,stroke:#1e40af,stroke-width:2px,stroke-dasharray:6 3\n"
              "    classDef possible fill:#ede9fe,stroke:#5b21b6,stroke-width:2px,stroke-dasharray:1 4\n"
              "    classDef moved fill:#f3f4f6,stroke:#4b5563,stroke-width:2px,stroke-dasharray:6 2 1 2\n"
              "    class a1 changed\n"
              "    class d1 affected\n"
              "    class a3 possible\n"
              "    class a2 moved\n"
              "%% program: replace\n"
              "%% removed: ability.print.gone\n"
              "%% removed: ability.print.x%0Ay%25z%7F\n");
    // Without marks only the comment lines remain; an update program.
    view.program_change = 1;
    view.removed.clear();
    // Null arrays read as 0 for each node, so no class lines appear even though a view is present.
    text = mermaid(g, graph_marks{&view, nullptr, nullptr});
    // The 21 is the length of the searched line with its newline, so the comparison begins right
    // after the last edge.
    EXPECT_EQ(text.substr(text.find("    d1 -->|reads| a2\n") + 21), "%% program: update\n");
}

TEST(GraphOutput, JsonNodesEdgesAndViewKeys) {
    rungraph g = small_graph();
    cJSON *doc = cJSON_CreateObject();
    // The default marks carry no view, so neither per-node change keys nor closing keys may
    // appear.
    graph_json_add(doc, &g, graph_marks(), range_of);
    char *text = cJSON_PrintUnformatted(doc);
    EXPECT_STREQ(text,
                 "{\"nodes\":["
                 "{\"address\":\"ability.print.a\",\"node\":\"ability\",\"kind\":\"print\",\"order\":1,\"range\":1},"
                 "{\"address\":\"ability.print.b\",\"node\":\"ability\",\"kind\":\"print\",\"order\":2,\"range\":2},"
                 "{\"address\":\"module.m\",\"node\":\"module\",\"kind\":\"module\",\"order\":3,\"range\":null},"
                 "{\"address\":\"data.value.d\",\"node\":\"data\",\"kind\":\"value\",\"order\":null,\"range\":4}],"
                 "\"edges\":[{\"from\":\"ability.print.a\",\"to\":\"ability.print.b\",\"type\":\"next\"},"
                 "{\"from\":\"data.value.d\",\"to\":\"ability.print.b\",\"type\":\"reads\"}]}");
    cJSON_free(text);
    cJSON_Delete(doc);

    change_view view;
    view.view = 2;
    view.environment = "staging";
    // The quote and the newline in the address check that cJSON escapes them in the "removed"
    // list.
    view.removed = {"ability.print.x\"\n"};
    // Read with the grades below: node 0 is created with grade 0 and still expects "direct", node
    // 1 is moved and "direct" through grade 2, node 2 is "possible", and node 3 has neither and
    // expects "no".
    int change[] = {1, 3, 0, 0};
    int affected[] = {0, 2, 1, 0};
    doc = cJSON_CreateObject();
    graph_json_add(doc, &g, graph_marks{&view, change, affected}, range_of);
    const char *want_change[] = {"create", "moved", nullptr, nullptr};
    const char *want_affected[] = {"direct", "direct", "possible", "no"};
    cJSON *nodes = cJSON_GetObjectItemCaseSensitive(doc, "nodes");
    for (int i = 0; i < 4; i++) {
        cJSON *n = cJSON_GetArrayItem(nodes, i);
        cJSON *c = cJSON_GetObjectItemCaseSensitive(n, "change");
        // A node without a change must carry an explicit null; a missing key would fail here,
        // since cJSON_IsNull is false for a null pointer.
        if (want_change[i]) EXPECT_STREQ(cJSON_GetStringValue(c), want_change[i]) << i;
        else EXPECT_TRUE(cJSON_IsNull(c)) << i;
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(n, "affected")), want_affected[i]) << i;
    }
    text = cJSON_PrintUnformatted(doc);
    std::string s = text;
    // The match runs to the closing brace, so it also proves that these keys come last and in this
    // order. Program is null because the view leaves program_change unset.
    EXPECT_NE(s.find("\"removed\":[\"ability.print.x\\\"\\n\"],\"view\":\"impact\",\"program\":null,"
                     "\"environment\":\"staging\"}"),
              std::string::npos)
        << s;
    cJSON_free(text);
    cJSON_Delete(doc);
}

// Each row gives a mark, a grade and the whole node expected afterwards. Row {1, 2} shows that a
// created node ignores its grade and keeps its sublabel, and row {3, 0} that a move alone adds
// nothing.
TEST(GraphOutput, LaneflowMarks) {
    struct Row {
        int mark, grade;
        const char *want;
    } rows[] = {
        {0, 0, "{\"sublabel\":\"ability.print\"}"},
        {1, 2, "{\"sublabel\":\"ability.print\",\"change\":\"added\",\"emphasis\":true}"},
        {2, 0, "{\"sublabel\":\"ability.print\",\"change\":\"modified\",\"emphasis\":true}"},
        {0, 2, "{\"sublabel\":\"ability.print (affected)\",\"change\":\"modified\",\"emphasis\":true}"},
        {0, 1, "{\"sublabel\":\"ability.print (possible)\",\"change\":\"modified\"}"},
        {3, 0, "{\"sublabel\":\"ability.print\"}"},
    };
    for (const Row &r : rows) {
        cJSON *node = cJSON_CreateObject();
        // Set before the call, because a grade is added to the end of the existing sublabel.
        cJSON_AddStringToObject(node, "sublabel", "ability.print");
        laneflow_mark_change(node, r.mark, r.grade);
        char *text = cJSON_PrintUnformatted(node);
        EXPECT_STREQ(text, r.want) << r.mark << " " << r.grade;
        cJSON_free(text);
        cJSON_Delete(node);
    }
}

}  // namespace
