#include <gtest/gtest.h>

#include <string>

#include "graph/flowchart/flowchart.h"

namespace {

struct result {
    int rc;
    std::string out;
    std::string error;
};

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

TEST(FlowchartRender, PaddingLimits) {
    struct limit_case {
        flowchart_options options;
        bool ok;
    };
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
    strbuf_append_str(&out, "kept");
    char *error = nullptr;
    std::string bad = "graph XY\nA\n";
    EXPECT_EQ(flowchart_render(bad.data(), bad.size(), &options, 0, &out, &error), 1);
    EXPECT_EQ(out.str(), "kept");
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, "unsupported graph direction 'XY'. Supported directions: TD, TB, BT, LR, RL");
    free(error);

    char sentinel = 0;
    error = &sentinel;
    std::string good = "graph TD\nA\n";
    EXPECT_EQ(flowchart_render(good.data(), good.size(), &options, 0, &out, &error), 0);
    EXPECT_EQ(error, &sentinel);
    EXPECT_EQ(out.str().substr(0, 4), "kept");
}

TEST(FlowchartRender, HostileInputsStayBounded) {
    // Deep nesting of groups and links is refused, not recursed into.
    std::string amps = "graph TD\nA";
    for (int i = 0; i < 5000; i++) amps += " & A";
    EXPECT_EQ(render(amps).error, "a line of the flowchart has more than 1000 links");
    // Thousands of unlinked nodes lay out in one long row.
    std::string many = "graph LR\n";
    for (int i = 0; i < 3000; i++) many += "n" + std::to_string(i) + "\n";
    result r = render(many);
    EXPECT_EQ(r.rc, 0) << r.error;
}

}  // namespace
