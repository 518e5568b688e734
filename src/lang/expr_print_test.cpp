/*
 * Checks printed expressions by parsing source text, printing the resulting tree and comparing it
 * with the expected form. Each printed form is then parsed and printed again, which catches text
 * that reads back as something else. Escaping, and nodes built without any source text, are tested
 * directly on a buffer.
 */
#include "lang/expr_print.h"

#include <gtest/gtest.h>

#include <string>

#include "lang/test_support.h"

namespace {

// A parse failure comes back as text starting with "error", so it shows up as a mismatch carrying
// the first diagnostic instead of a null access.
std::string print_value(const std::string &expr) {
    diag_capture cap;
    // The expression is made the value of a single attribute, which is why the first attribute is
    // the one printed.
    std::string text = "v = " + expr;
    syntax_body *b = parse_text(text);
    if (!b) return "error " + cap.first();
    strbuf sb;
    expr_print(&sb, b->attrs[0].value);
    return sb.str();
}

TEST(ExprPrint, PrintedForms) {
    struct Case {
        const char *written;
        const char *printed;
    } cases[] = {
        {"1 - 2 - 3", "1 - 2 - 3"},
        {"1 - (2 - 3)", "1 - (2 - 3)"},
        {"(1 + 2) * 3", "(1 + 2) * 3"},
        {"1+2*3", "1 + 2 * 3"},
        {"(a || b) && c", "(a || b) && c"},
        {"a || (b && c)", "a || b && c"},
        {"(a == b) == c", "a == b == c"},
        {"!x == y", "!x == y"},
        {"-(a + b)", "-(a + b)"},
        {"-a * b", "-a * b"},
        {"!(!x)", "!(!x)"},
        {"- 5", "-5"},
        {"-(-5)", "-(-5)"},
        {"- - 5", "-(-5)"},
        {"!-5", "!(-5)"},
        {"a - -5", "a - -5"},
        {"{ a = 1, b = [1, 2] }", "{ a = 1, b = [1, 2] }"},
        {"{a=1 b=2,}", "{ a = 1, b = 2 }"},
        {"{}", "{ }"},
        {"[1 2 3]", "[1, 2, 3]"},
        {"[ ]", "[]"},
        {"0x1F", "0x1F"},
        {"-0b1_0", "-0b1_0"},
        {"1.50", "1.50"},
        {"true", "true"},
        {"f( x , y, )", "f(x, y)"},
        {"(a + b)[0]", "(a + b)[0]"},
        {"f(x)[i].name", "f(x)[i].name"},
        {"module.w[0].out", "module.w[0].out"},
        {"module.w[i + 1]", "module.w[i + 1]"},
        {"\"a\\\"b\\t\"", "\"a\\\"b\\t\""},
        {"\"\\${x} $ \\\\\"", "\"\\${x} $ \\\\\""},
        {"\"x ${ a + 1 }!\"", "\"x ${a + 1}!\""},
        {"\"${f(c\\\"x\\\")}\"", "\"${f(c\\\"x\\\")}\""},
        {"\"${ \\\"in ${ y }\\\" }\"", "\"${\\\"in ${y}\\\"}\""},
        {"c\"a\\\"b\\n\"", "c\"a\\\"b\\n\""},
        // Parentheses that keep a field or index from joining a name.
        {"(a).b", "(a).b"},
        {"(f(x).a).b", "(f(x).a).b"},
        {"(module.w)[0]", "(module.w)[0]"},
        {"(module.w)[\"k\"]", "(module.w)[\"k\"]"},
        {"(\"s\").len", "(\"s\").len"},
        {"[1, 2].len", "[1, 2].len"},
    };
    // Parentheses vanish where grouping is unchanged, as in "a || (b && c)", and stay where it
    // would change, as in "1 - (2 - 3)".
    for (const Case &c : cases) {
        std::string once = print_value(c.written);
        EXPECT_EQ(once, c.printed) << c.written;
        // Printing is stable: the printed text parses to the same print.
        EXPECT_EQ(print_value(once), once) << c.written;
    }
}

TEST(ExprPrint, QbTextEscapes) {
    strbuf sb;
    // The carriage return, the control byte and the two bytes above 0x7f must pass through
    // unchanged, and "$g" gains no backslash because no '{' follows.
    strbuf_append_qb_text(&sb, "a\"b\tc\nd\\e${f}$g\r\x01\xc3\xa9");
    EXPECT_EQ(sb.str(), "a\\\"b\\tc\\nd\\\\e\\${f}$g\r\x01\xc3\xa9");
}

TEST(ExprPrint, NodesMadeByLaterStages) {
    // Neither number text is set on this node, so the printer has to fall back to int_value, sign
    // included.
    expr_node *n = expr_new(EXPR_NUMBER, "t.qb", 0);
    n->int_value = -12;
    expr_node *native = expr_new(EXPR_NATIVE_STRING, "t.qb", 0);
    native->native_text = "qb_eval_1";
    strbuf sb;
    expr_print(&sb, n);
    strbuf_append_char(&sb, ' ');
    expr_print(&sb, native);
    EXPECT_EQ(sb.str(), "-12 \"qb_eval_1\"");
}

}  // namespace
