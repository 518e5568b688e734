/*
 * Exercises flowchart_render from the outside, comparing return codes, error texts and drawn
 * output for small diagrams. Most tests go through one helper that turns the C-style result into
 * strings; the test of the output and error contract calls the function directly. Several cases
 * render twice, because a drawing that does not fit fails with FLOWCHART_OUTSIDE_MESSAGE and the
 * caller is expected to repeat the call with retry set to 1.
 */
#include <gtest/gtest.h>

#include <string>

#include "graph/flowchart/flowchart.h"

namespace {

struct result {
    int rc;
    std::string out;
    std::string error;
};

// Copies the message and frees the original, so tests have nothing to release; error stays empty
// on success. The all-zero options select the engine's defaults.
result render(const std::string &text, flowchart_options options = {0, 0, 0, 0}, int retry = 0) {
    strbuf out;
    char *error = nullptr;
    result r;
    r.rc = flowchart_render(text.data(), text.size(), &options, retry, &out, &error);
    r.out = out.str();
    if (error) r.error = error;
    free(error);
    return r;
}

TEST(FlowchartRender, DefaultOptionsGiveBorderOneAndPaddingFive) {
    result one = render("graph TD\nA\n");
    ASSERT_EQ(one.rc, 0) << one.error;
    // One box shows the border alone: a blank cell on each side of the letter plus the frame gives
    // five columns and five rows. Padding needs a second box to become visible.
    EXPECT_EQ(one.out,
              "┌───┐\n"
              "│   │\n"
              "│ A │\n"
              "│   │\n"
              "└───┘\n");
    // Two boxes of five lines with a gap of five lines between them.
    result two = render("graph TD\nA --> B\n");
    ASSERT_EQ(two.rc, 0) << two.error;
    EXPECT_EQ(std::count(two.out.begin(), two.out.end(), '\n'), 15);
}

TEST(FlowchartRender, PaddingLimits) {
    struct limit_case {
        flowchart_options options;
        bool ok;
    };
    // The limit itself is accepted and one past it is not. In each failing case the other sizes
    // are zero and take their defaults, so a single field trips the check.
    const limit_case cases[] = {
        {{0, 1000, 1000, 1000}, true}, {{0, 1001, 0, 0}, false}, {{0, 0, -1, 0}, false},
        {{0, 0, 0, 1001}, false},      {{1, -5, 0, 0}, false},
    };
    for (const limit_case &c : cases) {
        result r = render("graph TD\nA --> B\n", c.options);
        if (c.ok) {
            EXPECT_EQ(r.rc, 0) << r.error;
        } else {
            EXPECT_EQ(r.rc, 1);
            EXPECT_EQ(r.error, "a padding is outside 0 to 1000");
        }
    }
}

TEST(FlowchartRender, FailureLeavesOutputAndSuccessLeavesError) {
    flowchart_options options = {0, 0, 0, 0};
    strbuf out;
    // Existing content shows both halves of the contract: a failure adds nothing, and a success
    // appends after it.
    strbuf_append_str(&out, "kept");
    char *error = nullptr;
    std::string bad = "graph XY\nA\n";
    EXPECT_EQ(flowchart_render(bad.data(), bad.size(), &options, 0, &out, &error), 1);
    EXPECT_EQ(out.str(), "kept");
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, "unsupported graph direction 'XY'. Supported directions: TD, TB, BT, LR, RL");
    free(error);

    char sentinel = 0;
    // Points at a local variable, so any write to error on success would be noticed. It must not
    // be freed.
    error = &sentinel;
    std::string good = "graph TD\nA\n";
    EXPECT_EQ(flowchart_render(good.data(), good.size(), &options, 0, &out, &error), 0);
    EXPECT_EQ(error, &sentinel);
    EXPECT_EQ(out.str().substr(0, 4), "kept");
    EXPECT_GT(out.len, 4u);
}

TEST(FlowchartRender, TextNeedNotEndInNul) {
    std::string text = "graph TD\nA --> B\nC";
    result whole = render(text);
    // The two characters removed are the line break and C, so the drawings differ only if the
    // unterminated last line was read.
    result cut = render(text.substr(0, text.size() - 2));  // ends with "\n"
    ASSERT_EQ(whole.rc, 0);
    ASSERT_EQ(cut.rc, 0);
    EXPECT_NE(whole.out, cut.out);
}

// Where the first attempt already succeeds, setting retry must not change the picture.
TEST(FlowchartRender, RetryDrawsTheSameLayoutOnTheWholeGrid) {
    for (const char *text : {"graph TD\nA --> B\nA --> C\n", "graph LR\nA -->|x| B\n",
                             "graph TD\nsubgraph one\nA --> B\nend\nB --> C\n"}) {
        result first = render(text);
        result second = render(text, {0, 0, 0, 0}, 1);
        ASSERT_EQ(first.rc, 0) << first.error;
        ASSERT_EQ(second.rc, 0) << second.error;
        EXPECT_EQ(first.out, second.out) << text;
    }
}

TEST(FlowchartRender, RetryMakesRoomForLinesOfAShiftedDrawing) {
    // The frame's title moves everything down; without the retry the canvas
    // is the unshifted grid, and B's loop runs below it.
    std::string text = "graph TD\nsubgraph s\nA\nend\nB --> B\n";
    result first = render(text);
    // The first attempt has to fail here, otherwise the second would prove nothing about retry.
    ASSERT_EQ(first.rc, 1);
    EXPECT_EQ(first.error, FLOWCHART_OUTSIDE_MESSAGE);
    EXPECT_EQ(first.out, "");
    result second = render(text, {0, 0, 0, 0}, 1);
    ASSERT_EQ(second.rc, 0) << second.error;
    EXPECT_EQ(std::count(second.out.begin(), second.out.end(), '\n'), 11);
}

TEST(FlowchartRender, FanOutLabelLeftOfTheDrawingShiftsIt) {
    result r = render("graph TD\nA -->|a rather long label| B\nA -->|another long label| C\n");
    ASSERT_EQ(r.rc, 0) << r.error;
    // The leading line break pins the label to column 0 of its row, while the check below wants
    // the top row indented by at least seven spaces. Together they show that the boxes moved right
    // to make room.
    EXPECT_NE(r.out.find("\na rather long label  another long label "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(0, 7), "       ");
}

TEST(FlowchartRender, RepeatedSelfLoopsDraw) {
    // A second and third loop on one node would start and end on the same
    // cell; they must still be drawn, wherever the node stands.
    for (const char *text : {"graph TD\nA --> A\nA --> A\nA --> A\n", "graph TD\nB --> A\nA --> A\nA --> A\nA --> A\n",
                             "graph TD\nX\nB --> A\nA -->|1| A\nA -->|2| A\nA -->|3| A\n",
                             "graph LR\nA --> A\nA --> A\nA --> A\n"}) {
        for (int32_t ascii = 0; ascii < 2; ascii++) {
            result r = render(text, {ascii, 0, 0, 0});
            // Only the outside message earns a second attempt; any other failure reaches the check
            // below unchanged.
            if (r.rc && r.error == FLOWCHART_OUTSIDE_MESSAGE) r = render(text, {ascii, 0, 0, 0}, 1);
            EXPECT_EQ(r.rc, 0) << text << r.error;
        }
    }
}

TEST(FlowchartRender, HostileInputsStayBounded) {
    // Deep nesting of groups and links is refused, not recursed into.
    std::string amps = "graph TD\nA";
    // Gives 5001 names on one line, far beyond the limit of 1000.
    for (int i = 0; i < 5000; i++) amps += " & A";
    EXPECT_EQ(render(amps).error, "a line of the flowchart has more than 1000 links");
    // Thousands of unlinked nodes lay out in one long row.
    std::string many = "graph LR\n";
    for (int i = 0; i < 3000; i++) many += "n" + std::to_string(i) + "\n";
    result r = render(many);
    // Size alone is no reason to refuse: 3000 separate nodes must still render.
    EXPECT_EQ(r.rc, 0) << r.error;
}

}  // namespace
