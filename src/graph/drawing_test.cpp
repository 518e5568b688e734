/*
 * Checks the drawing from project text to Mermaid and terminal output, and a few model functions
 * directly. The fixture loads a small project, resets the options and installs a propagation stub,
 * so a case can hand out marks without a real comparison behind them. Most cases go in the order
 * load, then marks, depth or annotations, then output, because loading wipes the options. Expected
 * texts are compared exactly where numbering and order matter, and searched for fragments
 * elsewhere.
 */
#include <gtest/gtest.h>

#include "check/test_check.h"
#include "graph/drawing.h"

namespace {

// Per-node marks handed in as the view's propagation: address → change
// mark and affected grade.
struct stub_marks {
    std::vector<std::pair<std::string, std::pair<int, int>>> rows;
};
// The propagation callback has no argument for test data, so the rows reach it through this
// pointer. It points at a local of the running case, which is why TearDown clears it.
stub_marks *current_stub = nullptr;

// Writes only the rows whose address matches; other nodes keep the zeros that drawing_graph_build
// put there. The view's content is ignored, so it is enough that one is passed.
void stub_propagate(const rungraph *g, const change_view *, int *change, int *affected) {
    if (!current_stub) return;
    for (size_t n = 0; n < g->nodes.size(); n++)
        for (const auto &row : current_stub->rows)
            if (g->nodes[n].address == row.first) {
                change[n] = row.second.first;
                affected[n] = row.second.second;
            }
}

// Reloading, default options and the stub are handled here, so a case states only what differs.
class DrawingTest : public CheckTest {
protected:
    graph_options options;

    void TearDown() override {
        current_stub = nullptr;
        CheckTest::TearDown();
    }
    // Call this before setting options, since they are replaced here. A failed ASSERT leaves only
    // this helper, and the calling case goes on.
    void load(const std::string &main_qb) {
        next_case();
        ASSERT_EQ(check({{"main.qb", main_qb}}, {core()}), 0) << errors();
        ASSERT_NE(ctx.root_run_order, nullptr);
        options = graph_options();
        // One empty annotation for each run-order entry, so annotate can assign by node index.
        options.annotations.assign(ctx.root_run_order->size(), std::nullopt);
        options.propagate = stub_propagate;
    }
    std::string flowchart(const change_view *view = nullptr) {
        strbuf out;
        EXPECT_EQ(graph_write_flowchart(&ctx, *ctx.root_run_order, &out, view, options), 0);
        return out.str();
    }
    // Takes the expected return code, so that failing drawings can be checked through the same
    // helper.
    std::string drawing(const change_view *view, int expect_rc = 0) {
        strbuf out;
        EXPECT_EQ(graph_write_drawing(&ctx, *ctx.root_run_order, &out, view, options), expect_rc);
        return out.str();
    }
    // Builds a throwaway graph just to turn an address into a node index. The address should name
    // an ability in the run order, as annotations has slots for those only. An unknown address
    // changes nothing.
    void annotate(const char *address, const char *text) {
        drawing_graph dg;
        drawing_graph_build(&dg, &ctx, *ctx.root_run_order, nullptr, options);
        for (size_t n = 0; n < dg.graph.nodes.size(); n++)
            if (dg.graph.nodes[n].address == address) options.annotations[n] = std::string(text);
        drawing_graph_free(&dg);
    }
};

// Two levels of nesting: the loop holds "one" and the if, and the if holds "three". That gives the
// loop a subtree of 3 and a difference between depths 0, 1 and 2.
const char *const loop_project = R"(ability "print" "first" {
  message = "first"
}
ability "loop" "l" {
  body = [ability.print.one, ability.if.two]
}
ability "print" "one" {
  message = "one"
}
ability "if" "two" {
  condition = true
  then      = [ability.print.three]
}
ability "print" "three" {
  message = "three"
}
ability "print" "last" {
  message = "last"
}
)";

// Depth 0 folds the loop, depth 1 opens it but folds the if, and depth 2 opens both. The arrow n2
// --> n3 comes before n1 --> n2 in the opened forms because a frame's inner links are made while
// it is expanded, before it is linked to its predecessor.
TEST_F(DrawingTest, LoopClosedOrOpenedByDepth) {
    struct row {
        int depth;
        const char *mermaid;
    } rows[] = {
        {0, "graph TD\n"
            "    n1[\"print.first\"]\n"
            "    n2[\"loop.l (3 abilities)\"]\n"
            "    n3[\"print.last\"]\n"
            "    n1 --> n2\n"
            "    n2 --> n3\n"},
        {1, "graph TD\n"
            "    n1[\"print.first\"]\n"
            "    subgraph s1[\"loop.l\"]\n"
            "        n2[\"print.one\"]\n"
            "        n3[\"if.two (1 ability)\"]\n"
            "    end\n"
            "    n4[\"print.last\"]\n"
            "    n2 --> n3\n"
            "    n1 --> n2\n"
            "    n3 --> n4\n"},
        {2, "graph TD\n"
            "    n1[\"print.first\"]\n"
            "    subgraph s1[\"loop.l\"]\n"
            "        n2[\"print.one\"]\n"
            "        subgraph s2[\"if.two\"]\n"
            "            n3[\"print.three\"]\n"
            "        end\n"
            "    end\n"
            "    n4[\"print.last\"]\n"
            "    n2 --> n3\n"
            "    n1 --> n2\n"
            "    n3 --> n4\n"},
    };
    // The depth is set after load, which would otherwise reset it.
    for (const row &r : rows) {
        load(loop_project);
        options.depth = r.depth;
        EXPECT_EQ(flowchart(), r.mermaid) << "depth " << r.depth;
    }
}

TEST_F(DrawingTest, ClosedBoxCarriesLowestMarkOfItsSubtree) {
    load(loop_project);
    // The pairs are change and affected: {0, 1} becomes mark 4 '?', {2, 0} mark 2 '~' and {3, 0}
    // mark 5 '>'. The closed loop covers marks 2 and 4 and so shows '~'.
    stub_marks marks{{{"ability.print.three", {0, 1}}, {"ability.print.one", {2, 0}}, {"ability.print.last", {3, 0}}}};
    current_stub = &marks;
    change_view view;
    view.view = 2;
    EXPECT_EQ(flowchart(&view), "graph TD\n"
                                "    n1[\"print.first\"]\n"
                                "    n2[\"~ loop.l (3 abilities)\"]:::changed\n"
                                "    n3[\"> print.last\"]:::moved\n"
                                "    n1 --> n2\n"
                                "    n2 --> n3\n"
                                "    classDef changed color:#cdcd00\n"
                                "    classDef moved color:#7f7f7f\n");
    // Opened, each member shows its own mark and the frame none.
    options.depth = 2;
    EXPECT_EQ(flowchart(&view), "graph TD\n"
                                "    n1[\"print.first\"]\n"
                                "    subgraph s1[\"loop.l\"]\n"
                                "        n2[\"~ print.one\"]:::changed\n"
                                "        subgraph s2[\"if.two\"]\n"
                                "            n3[\"? print.three\"]:::possible\n"
                                "        end\n"
                                "    end\n"
                                "    n4[\"> print.last\"]:::moved\n"
                                "    n2 --> n3\n"
                                "    n1 --> n2\n"
                                "    n3 --> n4\n"
                                "    classDef changed color:#cdcd00\n"
                                "    classDef possible color:#cd00cd\n"
                                "    classDef moved color:#7f7f7f\n");
}

// The two cases and the default are separate listings, so each gets its own frame inside the
// switch. The second case has two members, which shows where a fall-through arrow leaves a longer
// branch.
TEST_F(DrawingTest, SwitchBranchFramesAndFallThrough) {
    load(R"(ability "define" "LETTER" {
  value = "q"
}
ability "switch" "pick" {
  value   = const.LETTER
  case    = [{ value = "q", run = [ability.print.q] }, { value = "z", run = [ability.print.z, ability.print.zz], fallthrough = true }]
  default = [ability.print.other]
}
ability "print" "q" {
  message = "q"
}
ability "print" "z" {
  message = "z"
}
ability "print" "zz" {
  message = "zz"
}
ability "print" "other" {
  message = "other"
}
)");
    options.depth = 1;
    std::string m = flowchart();
    // Box numbers start at n2 here because the define is drawn first, as n1. The double quotes of
    // the case values turn into single ones in the labels.
    EXPECT_NE(m.find("    subgraph s1[\"switch.pick\"]\n"
                     "        subgraph s2[\"case 'q'\"]\n"
                     "            n2[\"print.q\"]\n"
                     "        end\n"
                     "        subgraph s3[\"case 'z'\"]\n"
                     "            n3[\"print.z\"]\n"
                     "            n4[\"print.zz\"]\n"
                     "        end\n"
                     "        subgraph s4[\"default\"]\n"
                     "            n5[\"print.other\"]\n"
                     "        end\n"
                     "    end\n"),
              std::string::npos)
        << m;
    EXPECT_NE(m.find("    n3 --> n4\n"), std::string::npos) << m;
    // The arrow leaves the last box of the 'z' case. That case is the last element of its list, so
    // the target is the default branch.
    EXPECT_NE(m.find("    n4 -->|falls through| n5\n"), std::string::npos) << m;
    // The first case does not fall through.
    EXPECT_EQ(m.find("n2 -->|falls through|"), std::string::npos) << m;
}

// "twice" is joined to two drawn abilities and gets a box with both arrows. "unused" reads only
// "inner", which has no box while the loop is closed at the default depth.
TEST_F(DrawingTest, DataBlocksOnlyWhenADrawnItemTouchesThem) {
    load(R"(ability "value" "total" {
  type    = Int
  initial = 1
}
data "value" "twice" {
  of = ability.value.total
}
ability "loop" "l" {
  while = false
  body  = [ability.value.inner]
}
ability "value" "inner" {
  type    = Int
  initial = 2
}
data "value" "unused" {
  of = ability.value.inner
}
ability "print" "reader" {
  message = "${data.value.twice.current}"
}
)");
    std::string m = flowchart();
    EXPECT_NE(m.find("[\"data.value.twice\"]"), std::string::npos) << m;
    EXPECT_NE(m.find("-->|reads|"), std::string::npos) << m;
    EXPECT_NE(m.find("-->|source|"), std::string::npos) << m;
    EXPECT_EQ(m.find("data.value.unused"), std::string::npos) << m;
}

TEST_F(DrawingTest, AnnotationBoxSharedByItsUsers) {
    load(R"(ability "print" "a" {
  message = "a"
}
ability "print" "b" {
  message = "b"
}
)");
    // Both texts are equal, so one box is expected. It is n3, since annotation boxes are added
    // after the abilities, and its double quotes show as single ones.
    annotate("ability.print.a", "library \"z\"");
    annotate("ability.print.b", "library \"z\"");
    EXPECT_EQ(flowchart(), "graph TD\n"
                           "    n1[\"print.a\"]\n"
                           "    n2[\"print.b\"]\n"
                           "    n3[\"library 'z'\"]\n"
                           "    n1 --> n2\n"
                           "    n1 -->|uses| n3\n"
                           "    n2 -->|uses| n3\n");
}

// Works on a bare graph and model with no project loaded, as adding nodes and edges needs neither.
TEST_F(DrawingTest, EdgesAreNotRepeated) {
    drawing_graph dg;
    drawing_model model;
    int a = drawing_add_node(&dg, &model, "say \"hi\"", -1, 0);
    int b = drawing_add_node(&dg, &model, "b", -1, 3);
    EXPECT_EQ(model.nodes[(size_t)a].label, "say 'hi'");
    EXPECT_EQ(model.nodes[(size_t)b].label, "! b");
    EXPECT_TRUE(dg.marks_used[3]);
    // Six calls leave four edges. The second and the last repeat an earlier one; a different
    // dotted flag, label or end makes an edge of its own.
    drawing_add_edge(&model, a, b, "calls", 1);
    drawing_add_edge(&model, a, b, "calls", 1);
    drawing_add_edge(&model, a, b, "calls", 0);
    drawing_add_edge(&model, a, b, "depends on", 1);
    drawing_add_edge(&model, a, a, "calls", 1);
    drawing_add_edge(&model, a, a, "calls", 1);
    EXPECT_EQ(model.edges.size(), 4u);
}

// The model is filled by hand as {label, parent, mark} and {label, frame, mark}. No node sits in
// "empty", so it is not written, yet it keeps its number and "inner" stays s3. Going from "b" to
// "c" closes "outer" before "other" opens.
TEST_F(DrawingTest, MermaidClosesFramesAndSkipsEmptyOnes) {
    drawing_model model;
    model.frames = {{"outer", -1, 0}, {"empty", 0, 0}, {"inner", 0, 0}, {"other", -1, 0}};
    model.nodes = {{"a", 2, 0}, {"b", 0, 0}, {"c", 3, 0}, {"d", -1, 1}};
    model.edges = {{0, 3, "", 1}, {1, 2, "falls through", 0}};
    strbuf out;
    drawing_write_mermaid(&model, &out);
    EXPECT_EQ(out.str(), "graph TD\n"
                         "    subgraph s1[\"outer\"]\n"
                         "        subgraph s3[\"inner\"]\n"
                         "            n1[\"a\"]\n"
                         "        end\n"
                         "        n2[\"b\"]\n"
                         "    end\n"
                         "    subgraph s4[\"other\"]\n"
                         "        n3[\"c\"]\n"
                         "    end\n"
                         "    n4[\"d\"]:::new\n"
                         "    n1 -.-> n4\n"
                         "    n2 -->|falls through| n3\n"
                         "    classDef new color:#cdcd00\n");
}

// Without boxes the Mermaid text is only its header, while the drawing says so in words. The view
// lines still follow, after a blank line.
TEST_F(DrawingTest, EmptyConfiguration) {
    load("");
    EXPECT_EQ(flowchart(), "graph TD\n");
    EXPECT_EQ(drawing(nullptr), "(no abilities)\n");
    change_view view;
    view.view = 1;
    view.program_change = 1;
    EXPECT_EQ(drawing(&view), "(no abilities)\n\nprogram: update\n");
}

const char *const two_prints = R"(ability "print" "x" {
  message = "x"
}
ability "print" "y" {
  message = "y"
}
)";

TEST_F(DrawingTest, ViewLinesFollowTheDrawing) {
    load(two_prints);
    // x is new, mark 1. y has affected grade 2, mark 3, so the legend lists '+' and then '!'.
    stub_marks marks{{{"ability.print.x", {1, 0}}, {"ability.print.y", {0, 2}}}};
    current_stub = &marks;
    change_view view;
    view.view = 2;
    view.program_change = 2;
    view.removed = {"ability.print.gone", "ability.print.caf\xc3\xa9%\n"};
    std::string text = drawing(&view);
    // Removed addresses are escaped byte by byte: the two bytes of the accented letter give
    // %C3%A9, the percent sign %25 and the line feed %0A.
    std::string tail = "\n\n+ new   ! affected\n"
                       "program: replace\n"
                       "removed: ability.print.gone\n"
                       "removed: ability.print.caf%C3%A9%25%0A\n";
    // Stops the case when the text is shorter than the tail; the subtraction below would wrap
    // round and substr would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    EXPECT_NE(text.find("+ print.x"), std::string::npos) << text;
    // No line ends in a blank, and the drawing has no colour off a terminal.
    EXPECT_EQ(text.find(" \n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
}

// Only x is marked, so exactly one coloured stretch is expected. The legend's "~ changed" stays
// plain although it starts with the same mark character.
TEST_F(DrawingTest, TerminalColoursMarkedLabelsOnly) {
    load(two_prints);
    stub_marks marks{{{"ability.print.x", {2, 0}}}};
    current_stub = &marks;
    change_view view;
    view.view = 1;
    options.colour = 1;
    std::string text = drawing(&view);
    EXPECT_NE(text.find("\x1b[33m~ print.x\x1b[0m"), std::string::npos) << text;
    EXPECT_EQ(text.find("\x1b[33m~ changed"), std::string::npos) << text;
    EXPECT_NE(text.find("\n~ changed\n"), std::string::npos) << text;
    // Searches on from the first reset, so a second coloured label would be found.
    EXPECT_EQ(text.find("\x1b[33m", text.find("\x1b[0m")), std::string::npos) << "one label coloured: " << text;
}

TEST_F(DrawingTest, TextThatCannotBeDrawnIsReported) {
    load(R"(ability "print" "x" {
  message = "x"
}
)");
    // The byte 0xFF occurs in no valid UTF-8 text, so drawing must return 1, write nothing and
    // report an error.
    annotate("ability.print.x", "library \xff");
    EXPECT_EQ(drawing(nullptr, 1), "");
    EXPECT_NE(errors().find("flowchart: the text is not valid UTF-8"), std::string::npos) << errors();
}

}  // namespace
