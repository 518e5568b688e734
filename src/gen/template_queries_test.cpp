/*
 * Checks the pure queries on hand-built input, without loading a project. The first test feeds
 * texts and expression nodes to text_last_line_indent and expr_plain_word, the second one
 * value_decl to value_is_scalar_pointer.
 */
#include <gtest/gtest.h>

#include "gen/templates.h"
#include "project/context.h"

TEST(TemplateQueries, LastLineIndentAndPlainWords) {
    // A null indent in a row means that the query must answer null, which differs from "", the
    // indent of an empty last line.
    struct row {
        const char *text, *indent;
    } rows[] = {{"", ""}, {"a\n    ", "    "}, {"    ", "    "}, {"a\n", ""}, {"a\n  x", nullptr}, {"\t", nullptr}};
    for (const row &r : rows) {
        const char *got = text_last_line_indent(r.text);
        if (r.indent)
            EXPECT_STREQ(got, r.indent) << r.text;
        else
            EXPECT_EQ(got, nullptr) << r.text;
    }
    EXPECT_EQ(text_last_line_indent(nullptr), nullptr);

    expr_node *bare = expr_new(EXPR_REF, nullptr, 0), *dotted = expr_new(EXPR_REF, nullptr, 0);
    bare->ref_name = "fast";
    dotted->ref_name = "Mode.fast";
    // Two literal parts give no plain word even though both are text, because the query accepts
    // exactly one part.
    template_part one[] = {{0, "slow", nullptr}}, two[] = {{0, "a", nullptr}, {0, "b", nullptr}};
    expr_node *literal = expr_new(EXPR_TEMPLATE, nullptr, 0), *split = expr_new(EXPR_TEMPLATE, nullptr, 0);
    literal->parts = one;
    literal->part_count = 1;
    split->parts = two;
    split->part_count = 2;
    EXPECT_STREQ(expr_plain_word(bare), "fast");
    EXPECT_STREQ(expr_plain_word(literal), "slow");
    EXPECT_EQ(expr_plain_word(dotted), nullptr);
    EXPECT_EQ(expr_plain_word(split), nullptr);
    EXPECT_EQ(expr_plain_word(nullptr), nullptr);
}

TEST(TemplateQueries, ScalarPointerValues) {
    value_decl v;
    v.is_value_ability = 1;
    v.code = TYPE_POINTER;
    for (type_code t : {TYPE_CHAR, TYPE_INT, TYPE_BOOL, TYPE_FLOAT}) {
        v.target = t;
        EXPECT_TRUE(value_is_scalar_pointer(&v)) << t;
    }
    // From here one condition is broken at a time and restored before the next, so each refusal
    // has a single cause.
    v.target = TYPE_STRING;
    EXPECT_FALSE(value_is_scalar_pointer(&v));
    v.target = TYPE_INT;
    v.in_function = 1;
    EXPECT_FALSE(value_is_scalar_pointer(&v));
    v.in_function = 0;
    v.data_block_ref = 1;
    EXPECT_FALSE(value_is_scalar_pointer(&v));
    v.data_block_ref = 0;
    v.is_value_ability = 0;
    EXPECT_FALSE(value_is_scalar_pointer(&v));
    EXPECT_FALSE(value_is_scalar_pointer(nullptr));
}
