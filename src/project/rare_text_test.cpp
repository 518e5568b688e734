#include "project/rare_text.h"

#include <gtest/gtest.h>
#include <vector>

// Records holding these are copied, moved and grown in vectors: each copy
// owns its text, and an empty text compares equal to "".
TEST(RareText, CopiesOwnTheirTextAndEmptyIsNull) {
    rare_text a;
    EXPECT_TRUE(a.empty());
    EXPECT_STREQ(a.c_str(), "");
    EXPECT_TRUE(a == "");
    a = std::string("qf_calc");
    rare_text b = a;
    a = "other";
    EXPECT_TRUE(b == "qf_calc");
    EXPECT_TRUE(b == std::string("qf_calc"));
    EXPECT_FALSE(b == a);
    EXPECT_EQ(std::string(b), "qf_calc");
    EXPECT_EQ(b.size(), 7u);
    const rare_text &same = b;
    b = same;
    EXPECT_TRUE(b == "qf_calc");
    b = "";
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.p, nullptr);

    std::vector<rare_text> grown;
    for (int i = 0; i < 100; i++) {
        grown.emplace_back();
        grown.back() = std::to_string(i);
    }
    EXPECT_TRUE(grown[42] == "42");
    rare_text moved = std::move(grown[42]);
    EXPECT_TRUE(moved == "42");
    EXPECT_TRUE(grown[42].empty());
    a.clear();
    EXPECT_TRUE(a.empty());
}
