// Every drawing the engine makes is sound: seeded random flowcharts (plain
// and labelled, with subgraphs, down and across) either draw soundly or
// are refused as too large. QB_FLOWCHART_CASES sets how many are drawn;
// sanitizer builds draw fewer by default.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/test_support.h"
#include "graph/flowchart/flow_internal.h"
#include "graph/flowchart/flow_test_inputs.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define FLOW_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Kept as a nested test because __has_feature(...) joined to the #elif with && would not parse on
// compilers that lack it.
#define FLOW_SANITIZED 1
#endif
#endif
#ifdef FLOW_SANITIZED
const long default_cases = 10000;
#else
const long default_cases = 100000;
#endif

// A linear congruential generator whose state alone fixes the sequence, so a seed can be replayed.
// Adding, dropping or reordering a call to next changes what the later calls yield for the same
// seed.
struct random_source {
    uint64_t state;
    // The bound must be above 0, as the result is a remainder: next(3) gives 0, 1 or 2.
    uint32_t next(uint32_t bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of a generator modulo 2^64 repeat after short periods, so the low 33 are
        // dropped and the remainder is taken from the upper 31.
        return (uint32_t)((state >> 33) % bound);
    }
};

std::string random_word(random_source *r) {
    static const char *const words[] = {"yes", "no", "a", "retry", "go on", "中文", "x", "storage full",
                                        "done", "é", "back two", "loop", "", "next step", "ok"};
    // The 15 must match the number of entries in words. One entry is empty, so the result can be
    // empty, or begin or end with the joining space.
    std::string text = words[r->next(15)];
    if (r->next(6) == 0) text += " " + std::string(words[r->next(15)]);
    return text;
}

std::string node_label(random_source *r) {
    std::string text = random_word(r);
    if (r->next(5) == 0) text += "<br>" + random_word(r);
    if (r->next(12) == 0) text += "\n" + random_word(r);
    return text;
}

std::string edge_label(random_source *r) {
    std::string text = random_word(r);
    // An empty word would leave nothing between the two bars of the edge; node labels keep the
    // empty case.
    if (text.empty()) text = "e";
    // A bracket keeps a line feed inside the statement.
    if (r->next(15) == 0) text += "[\n" + random_word(r) + "]";
    return text;
}

struct random_chart {
    std::string text;
    flowchart_options options;
};

// Makes the chart by a chain of random choices: options, direction, node count, subgraphs, loose
// nodes, then edges. Names run from n0 to n(nodes - 1), and `declared` counts those already
// written inside subgraphs, so that no node is declared twice.
random_chart random_flowchart(uint64_t seed) {
    // The odd factor spreads neighbouring seeds over the 64 bits, and the 1 keeps seed 0 from
    // starting at state 0.
    random_source r = {seed * 0x9E3779B97F4A7C15ull + 1};
    r.next(2);
    static const char *const directions[] = {"TD", "LR", "BT", "RL"};
    static const char *const arrows[] = {"-->", "-.->", "==>", "---", "--o", "--x", "<-->"};
    random_chart chart;
    chart.options = {(int32_t)r.next(2), 0, 0, 0};
    // Three charts in four keep the default sizes. The rest get paddings from 0 to 8 and a border
    // from 0 to 2, where 0 still selects the default.
    if (r.next(4) == 0) {
        chart.options.padding_x = (int32_t)r.next(9);
        chart.options.padding_y = (int32_t)r.next(9);
        chart.options.border = (int32_t)r.next(3);
    }
    std::string &t = chart.text;
    t = std::string("graph ") + directions[r.next(4)] + "\n";
    uint32_t nodes = 1 + r.next(7);
    bool labelled = r.next(3) != 0;
    uint32_t declared = 0;
    // Some nodes are declared inside (possibly nested) subgraphs first.
    if (r.next(3) == 0) {
        uint32_t groups = 1 + r.next(3);
        uint32_t open = 0;
        for (uint32_t g = 0; g < groups && declared < nodes; g++) {
            t += "subgraph s" + std::to_string(g) + "[" + random_word(&r) + "]\n";
            open++;
            for (uint32_t k = 1 + r.next(3); k > 0 && declared < nodes; k--, declared++)
                t += "n" + std::to_string(declared) + "[" + node_label(&r) + "]\n";
            // A group left open here becomes the parent of the next one. With three groups of
            // which s0 stays open and s1 is closed, both s1 and s2 end up inside s0.
            if (r.next(2) == 0 || g + 1 == groups) {
                t += "end\n";
                open--;
            }
        }
        // The loop above can run out of nodes before its last group, which would have been closed
        // for certain, so the groups still open are closed here.
        for (; open > 0; open--) t += "end\n";
    }
    // About half of the remaining nodes get a line of their own. The others enter the chart only
    // if an edge names them.
    for (uint32_t n = declared; n < nodes; n++)
        if (r.next(2)) t += "n" + std::to_string(n) + "[" + node_label(&r) + "]\n";
    // Gives 0 to 2 * nodes + 1 edges, so at most 7 for 3 nodes. The two ends are picked
    // independently, which allows self-loops and repeated links.
    uint32_t edges = r.next(2 * nodes + 2);
    for (uint32_t k = 0; k < edges; k++) {
        t += "n" + std::to_string(r.next(nodes)) + " " + arrows[r.next(7)];
        if (labelled && r.next(3) != 0) t += "|" + edge_label(&r) + "|";
        t += " n" + std::to_string(r.next(nodes)) + "\n";
    }
    return chart;
}

// How a drawing's subgraph frames came out: whether the engine had to move
// a frame side over members or leave a title where growth could not clear
// it; and every box outside its own subgraph's frame or touching the frame
// of a sibling subgraph, and every two sibling frames that meet.
struct frame_view {
    bool crowded = false;
    std::string misplaced;
};

// Treats x + width as a column the box still reaches. In a frame from x0 = 2 to x1 = 10, a box at
// 3 with width 6 reaches 9 and is inside; with width 7 it reaches the frame line at 10 and is not.
bool inside(const flow_block &b, const flow_subgraph &sg) {
    return sg.x0 < b.point.x && b.point.x + b.box.width < sg.x1 && sg.y0 < b.point.y &&
           b.point.y + b.box.height < sg.y1;
}

// Not the opposite of inside: a box that touches the frame line is neither inside nor apart.
bool apart(const flow_block &b, const flow_subgraph &sg) {
    return b.point.x + b.box.width < sg.x0 || b.point.x > sg.x1 || b.point.y + b.box.height < sg.y0 ||
           b.point.y > sg.y1;
}

void look_at_frames(flowchart_engine *e, void *context) {
    frame_view *view = (frame_view *)context;
    view->crowded = e->frames_crowded != 0;
    // A second drawing attempt reuses the same view, so the findings of the first must not linger.
    view->misplaced.clear();
    auto note = [&](const std::string &what) { view->misplaced += what + "\n"; };
    for (int32_t s = 0; s < e->subgraph_count; s++) {
        const flow_subgraph &sg = e->subgraphs[s];
        for (int32_t m = 0; m < sg.member_count; m++)
            if (!inside(e->blocks[sg.members[m]], sg))
                note("box " + std::to_string(sg.members[m]) + " outside frame " + std::to_string(s));
        for (int32_t t = 0; t < e->subgraph_count; t++) {
            const flow_subgraph &other = e->subgraphs[t];
            // Only non-empty frames with the same parent are compared, since a nested frame lies
            // within its parent's and would be reported wrongly.
            if (t == s || !other.member_count || !sg.member_count || other.parent != sg.parent) continue;
            for (int32_t m = 0; m < other.member_count; m++)
                if (!apart(e->blocks[other.members[m]], sg))
                    note("box " + std::to_string(other.members[m]) + " on frame " + std::to_string(s));
            // Asks for at least one free column or row between the frames: with sg.x1 at 10, an
            // other.x0 of 11 is too close and 12 is enough. The test is symmetric, so t > s
            // reports a pair once, while the box check above has to run both ways.
            if (t > s && !(sg.x1 + 1 < other.x0 || other.x1 + 1 < sg.x0 || sg.y1 + 1 < other.y0 ||
                           other.y1 + 1 < sg.y0))
                note("frames " + std::to_string(s) + " and " + std::to_string(t) + " meet");
        }
    }
}

// Draws like the graph command (once more on a shifted canvas after the
// one failure that asks for it); returns the faults, empty when sound.
// Crowded frames are a fault; `frames`, when given, gets the whole view.
std::string drawing_faults(const std::string &text, const flowchart_options &options, frame_view *frames = nullptr) {
    strbuf out, problems;
    char *error = nullptr;
    frame_view view;
    int rc = flowchart_render_checked(text.data(), text.size(), &options, 0, &out, &problems, &error,
                                      look_at_frames, &view);
    // The message is read only after a failure, and freed before the second attempt reuses the
    // pointer.
    if (rc && strcmp(error, FLOWCHART_OUTSIDE_MESSAGE) == 0) {
        free(error);
        error = nullptr;
        rc = flowchart_render_checked(text.data(), text.size(), &options, 1, &out, &problems, &error,
                                      look_at_frames, &view);
    }
    if (frames) *frames = view;
    std::string faults;
    if (rc) {
        // A refusal for size returns an empty string and so counts as sound. The prefix lets the
        // fuzz seed loop tell other refusals from bad drawings.
        if (strcmp(error, FLOW_TOO_LARGE) != 0) faults = std::string("refused: ") + error + "\n";
        free(error);
        return faults;
    }
    // Added before `problems` is tested, so that crowding alone makes the drawing faulty.
    // Misplaced boxes are not added; a caller sees them only through `frames`.
    if (view.crowded) strbuf_append_str(&problems, "subgraph frames are crowded\n");
    if (problems.len) faults = problems.str() + out.str();
    return faults;
}

// The spoilers below index into this chart, so it must keep three boxes, a label on the first
// edge, an arrow head on the second and a subgraph with a member.
const char *const sample = "graph TD\nsubgraph S[group]\nB\nend\nA[start] -->|yes| B\nA --> C\n";

void put(flowchart_engine *e, int32_t x, int32_t y, const char *glyph) {
    // Cells lie row by row. The cast widens the product before it can overflow 32 bits; x and y
    // are not checked and must lie on the canvas.
    e->cells[(int64_t)y * e->canvas_width + x] = glyph;
}

// Tests the checker itself: each case damages the laid-out engine through the callback and expects
// a matching finding, with an untouched chart as the control.
TEST(FlowSound, CheckerFindsBrokenDrawings) {
    struct spoil_case {
        const char *name;
        flow_spoil_fn spoil;
        const char *finding;
    };
    const spoil_case cases[] = {
        {"sound", [](flowchart_engine *, void *) {}, ""},
        {"border", [](flowchart_engine *e, void *) { put(e, e->blocks[0].point.x + 1, e->blocks[0].point.y, "x"); },
         "box 0 border at"},
        {"overlap", [](flowchart_engine *e, void *) { e->blocks[2].point = e->blocks[1].point; }, "overlaps box"},
        {"label",
         [](flowchart_engine *e, void *) {
             const flow_glyph &g = e->edges[0].label_shape.glyphs[0];
             put(e, g.x, g.y, "─");
         },
         "edge label 0 is covered"},
        {"head",
         [](flowchart_engine *e, void *) {
             const flow_glyph &g = e->edges[1].markers.glyphs[0];
             put(e, g.x, g.y, "│");
         },
         "arrow head of edge 1 is covered"},
        {"start", [](flowchart_engine *e, void *) { e->edges[1].path[0].x -= 1; }, "edge 1 does not start"},
        {"title",
         [](flowchart_engine *e, void *) {
             flow_subgraph &sg = e->subgraphs[0];
             // Puts the frame's top one row below the top of its member: with the frame at row 0
             // and the box at row 4, down is 5. Both sides move alike, so the height stays.
             int32_t down = e->blocks[e->subgraphs[0].members[0]].point.y + 1 - sg.y0;
             sg.y0 += down;
             sg.y1 += down;
         },
         "subgraph title 0 covers box"},
    };
    for (const spoil_case &c : cases) {
        strbuf out, problems;
        char *error = nullptr;
        flowchart_options options = {};
        // Findings do not make the call fail: a spoiled drawing still returns 0 and shows only in
        // `problems`.
        ASSERT_EQ(flowchart_render_checked(sample, strlen(sample), &options, 0, &out, &problems, &error, c.spoil,
                                           nullptr),
                  0);
        std::string found = problems.str();
        // The empty finding needs its own branch, because searching for an empty string always
        // succeeds and would prove nothing.
        if (!*c.finding)
            EXPECT_EQ(found, "") << c.name;
        else
            EXPECT_NE(found.find(c.finding), std::string::npos) << c.name << ":\n" << found << out.str();
    }
}

TEST(FlowSound, LineFeedInEdgeLabelBreaksTheLine) {
    // The bracket keeps the line feed inside the statement.
    const std::string text = "graph TD\nA -->|one[\ntwo]| B\n";
    for (int32_t ascii = 0; ascii < 2; ascii++) {
        std::string drawing;
        {
            strbuf out, problems;
            char *error = nullptr;
            flowchart_options options = {ascii, 0, 0, 0};
            ASSERT_EQ(flowchart_render_checked(text.data(), text.size(), &options, 0, &out, &problems, &error), 0);
            EXPECT_EQ(problems.str(), "");
            drawing = out.str();
        }
        // Every row as wide as the first, and the two lines one under the other.
        size_t first = drawing.find('\n'), row_start = 0, one = std::string::npos, two = std::string::npos;
        int32_t width = text_display_width(drawing.data(), first);
        // The walk relies on a line feed after each row, the last one included.
        for (size_t at = 0; at < drawing.size();) {
            size_t end = drawing.find('\n', at);
            std::string row = drawing.substr(at, end - at);
            EXPECT_EQ(text_display_width(row.data(), row.size()), width) << drawing;
            if (row.find("one[") != std::string::npos) one = row_start;
            if (row.find("two]") != std::string::npos) two = row_start;
            row_start++;
            at = end + 1;
        }
        // Must come first: a missing `one[` leaves npos, and npos + 1 wraps to 0, which `two]` on
        // row 0 would match.
        ASSERT_NE(one, std::string::npos) << drawing;
        EXPECT_EQ(two, one + 1) << drawing;
    }
}

TEST(FlowSound, SiblingSubgraphsGetFramesOfTheirOwn) {
    // In each chart the first placement puts a member of one subgraph among
    // the members of its sibling (n3 lands beside n1, inside "one"), or sets
    // two sibling frames side by side with titles wider than their members.
    const std::string two_groups = "subgraph s0[one]\nn0\nn1\nend\nsubgraph s1[two]\nn3\nn2\nend\n";
    const std::string links = "n0 --> n3\nn0 --> n1\nn3 --> n2\n";
    struct frame_case {
        const char *name;
        std::string text;
        flowchart_options options;
    };
    const frame_case cases[] = {
        {"down", "graph TD\n" + two_groups + links, {0, 0, 0, 0}},
        {"up, ascii", "graph BT\n" + two_groups + links, {1, 0, 0, 0}},
        {"across", "graph LR\n" + two_groups + links, {0, 0, 0, 0}},
        {"nested", "graph TD\nsubgraph p[outer]\n" + two_groups + "end\nn4 --> n0\n" + links, {0, 2, 1, 0}},
        {"wide titles",
         "graph TD\nsubgraph p[outer]\nn0\nsubgraph s1[a rather wide title]\nn1\nend\n"
         "subgraph s2[another wide title]\nn2\nend\nend\nn0 --> n1\nn0 --> n2\n",
         {0, 1, 1, 1}},
    };
    for (const frame_case &c : cases) {
        frame_view view;
        EXPECT_EQ(drawing_faults(c.text, c.options, &view), "") << c.name;
        EXPECT_EQ(view.misplaced, "") << c.name;
    }
}

TEST(FlowSound, GoldenCasesAndFuzzSeedsDrawSoundly) {
    int drawn = 0;
    for (const flow_test_input &input : flow_golden_inputs()) {
        // A golden chart that is refused for anything but its size fails here, unlike a fuzz seed.
        EXPECT_EQ(drawing_faults(input.text, input.options), "") << input.name;
        drawn++;
    }
    for (const flow_test_input &input : flow_seed_inputs()) {
        std::string faults = drawing_faults(input.text, input.options);
        // Seeds that are not flowcharts are refused; that is no fault here.
        if (faults.rfind("refused: ", 0) == 0) continue;
        EXPECT_EQ(faults, "") << input.name;
        drawn++;
    }
    EXPECT_GT(drawn, 0);
}

TEST(FlowSound, RandomFlowchartsDrawSoundly) {
    long cases = default_cases;
    if (const char *v = getenv("QB_FLOWCHART_CASES")) cases = strtol(v, nullptr, 10);
    long failed = 0;
    for (long i = 0; i < cases; i++) {
        // The case number is the seed, so the number in a failure message is enough to rebuild the
        // chart.
        random_chart chart = random_flowchart((uint64_t)i);
        std::string faults = drawing_faults(chart.text, chart.options);
        if (faults.empty()) continue;
        // Each failure is counted, but only the first three print their chart, which keeps a broad
        // breakage readable.
        if (++failed <= 3)
            ADD_FAILURE() << "case " << i << " (ascii " << chart.options.ascii << ", padding "
                          << chart.options.padding_x << "/" << chart.options.padding_y << ", border "
                          << chart.options.border << ")\n"
                          << chart.text << "---\n"
                          << faults;
    }
    EXPECT_EQ(failed, 0) << "of " << cases;
}

}  // namespace
