/*
 * Runs text_shown over a table of inputs and expected texts.
 */
#include "base/shown.h"

#include <gtest/gtest.h>

namespace {

// The NUL case gives its length, 3, since a plain literal would end at the first zero byte.
TEST(TextShown, ControlBytesBecomeEscapes) {
    struct {
        std::string text, want;
    } cases[] = {
        {"module.m[\"a\"]", "module.m[\"a\"]"},
        {"a\nb", "a\\nb"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("n\0l", 3), "n\\x00l"},
        {"tab\there\r\x7f", "tab\\there\\r\\x7f"},
        {"k\xc3\xa9y\\n", "k\xc3\xa9y\\n"},  // UTF-8 and a written backslash stay
    };
    for (const auto &c : cases) EXPECT_EQ(text_shown(c.text), c.want) << c.want;
}

}  // namespace
