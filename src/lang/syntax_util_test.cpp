/*
 * Tests the lookups and the walk on small parsed texts. The walk tests print or count the nodes
 * that expr_any hands to the predicate, so they fix the visiting order as well as the result.
 */
#include "lang/syntax_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/expr_print.h"
#include "lang/test_support.h"

namespace {

TEST(SyntaxUtil, Lookups) {
    // Both a and x occur twice with different values, which shows that the first match wins.
    syntax_body *b = parse_text("a = 1\nb = { x = 1, y = 2, x = 3 }\na = 2\n");
    ASSERT_NE(b, nullptr);
    syntax_attr *a = body_find_attr(b, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, &b->attrs[0]);
    EXPECT_EQ(body_find_attr(b, "A"), nullptr);
    const expr_node *obj = body_find_attr(b, "b")->value;
    object_item *x = object_find_item(obj, "x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value->int_value, 1);
    EXPECT_EQ(object_find_item(obj, "z"), nullptr);
    // The value of a is the number 1, not an object, so the lookup must answer null.
    EXPECT_EQ(object_find_item(a->value, "x"), nullptr);
}

TEST(SyntaxUtil, WalkOrderAndDottedRefs) {
    syntax_body *b = parse_text(
        "v = [var.a + f(count.index, x), { k = \"${param.p}\" }, -g.h[i.j].f, (m.n).o]\n"
        "w = var.a + f(count.index, x)\n");
    ASSERT_NE(b, nullptr);
    std::vector<std::string> seen;
    expr_any(
        b->attrs[0].value,
        [](const expr_node *e, void *ctx) {
            strbuf sb;
            expr_print(&sb, e);
            ((std::vector<std::string> *)ctx)->push_back(sb.str());
            return false;
        },
        &seen);
    // A parent comes before its children: -g.h[i.j].f is seen whole, then without the minus, then
    // without .f, and last as its base g.h and its index i.j.
    std::vector<std::string> order = {
        "[var.a + f(count.index, x), { k = \"${param.p}\" }, -g.h[i.j].f, (m.n).o]",
        "var.a + f(count.index, x)", "var.a", "f(count.index, x)", "count.index", "x",
        "{ k = \"${param.p}\" }", "\"${param.p}\"", "param.p",
        "-g.h[i.j].f", "g.h[i.j].f", "g.h[i.j]", "g.h", "i.j",
        "(m.n).o", "m.n",
    };
    EXPECT_EQ(seen, order);

    auto dotted = [](const expr_node *e) {
        std::vector<std::string> names;
        expr_for_each_dotted_ref(
            e, [](const char *name, void *ctx) { ((std::vector<std::string> *)ctx)->push_back(name); }, &names);
        return names;
    };
    EXPECT_EQ(dotted(b->attrs[1].value), (std::vector<std::string>{"var.a", "count.index"}));
    EXPECT_EQ(dotted(b->attrs[0].value),
              (std::vector<std::string>{"var.a", "count.index", "param.p", "g.h", "i.j", "m.n"}));

    // The walk stops at the first match.
    int visits = 0;
    EXPECT_TRUE(expr_any(
        b->attrs[1].value,
        [](const expr_node *e, void *ctx) {
            ++*(int *)ctx;
            return e->kind == EXPR_REF;
        },
        &visits));
    // The sum itself is visit one and no reference; its left side var.a is visit two and matches,
    // so the call on the right is not reached.
    EXPECT_EQ(visits, 2);
}

}  // namespace
