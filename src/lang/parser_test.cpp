/*
 * Runs short configuration texts through the parser and compares the resulting tree, or the first
 * diagnostic, with a table of expected values. Expression tests go through parse_value_of, which
 * wraps the expression in one attribute, while error tests go through parse_error, which captures
 * the diagnostics and looks at the nesting counter afterwards. Trees are compared by node fields,
 * or by printing them when the grouping of operators is what matters.
 */
#include "lang/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "lang/expr_print.h"
#include "lang/test_support.h"

namespace {

// The prefix "v = " takes four columns, so the expression starts at 1:5, the place that many
// expectations below rely on. Null means either a parse error or a text that gave some other
// number of attributes, so callers assert the result before reading it.
expr_node *parse_value_of(const std::string &expr) {
    syntax_body *b = parse_text("v = " + expr);
    if (!b || b->attr_count != 1) return nullptr;
    return b->attrs[0].value;
}

std::string printed(const expr_node *e) {
    strbuf sb;
    expr_print(&sb, e);
    return sb.str();
}

// The first error of parsing a whole file, as "LINE:COLUMN message".
std::string parse_error(const std::string &text) {
    // The capture has to exist before parse_text runs, because the first error is read back from
    // it.
    diag_capture cap;
    syntax_body *b = parse_text(text);
    // Checked after failures as well as successes: an error path that returned without restoring
    // the counter would leave less nesting for the next parse in this process.
    EXPECT_EQ(parse_depth, 0) << text;
    if (b) return "no error";
    return cap.first();
}

TEST(Parser, BodiesBlocksAndPlaces) {
    syntax_body *b = parse_text("a = 1\nres \"x\" \"y\" {\n  inner {\n  }\n  k = [1,\n    2]\n}\nb = 2\n");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->attr_count, 2);
    EXPECT_STREQ(b->attrs[0].name, "a");
    EXPECT_STREQ(b->attrs[1].name, "b");
    EXPECT_EQ(b->attrs[1].loc, loc_make(8, 1));
    EXPECT_STREQ(b->attrs[0].file, "t.qb");
    ASSERT_EQ(b->block_count, 1);
    const syntax_block &blk = b->blocks[0];
    EXPECT_STREQ(blk.kind, "res");
    EXPECT_EQ(blk.label_count, 2);
    EXPECT_STREQ(blk.label1, "x");
    EXPECT_STREQ(blk.label2, "y");
    EXPECT_EQ(blk.loc, loc_make(2, 1));
    EXPECT_EQ(blk.end_line, 7u);
    ASSERT_EQ(blk.body->block_count, 1);
    EXPECT_EQ(blk.body->blocks[0].label_count, 0);
    EXPECT_EQ(blk.body->blocks[0].label1, nullptr);
    EXPECT_EQ(blk.body->blocks[0].end_line, 4u);
    ASSERT_EQ(blk.body->attr_count, 1);
    const expr_node *list = blk.body->attrs[0].value;
    EXPECT_EQ(list->kind, EXPR_LIST);
    EXPECT_EQ(list->loc, loc_make(5, 7));
    EXPECT_EQ(list->end_line, 6u);
    EXPECT_EQ(list->elements[0]->end_line, 5u);
    EXPECT_EQ(list->elements[1]->end_line, 6u);
    EXPECT_EQ(list->type.code, -1);
    EXPECT_EQ(list->type.target, -1);
    EXPECT_EQ(list->type.index, -1);

    // A text holding just a comment is valid and gives an empty body; null is kept for errors.
    syntax_body *empty = parse_text("# nothing\n");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->attr_count + empty->block_count, 0);
}

// Covers precedence and left association: "1 - 2 - 3" has to group as (1 - 2) - 3. The space in "-
// 5" also matters, as it makes a unary node over 5, whereas "-5" is a single negative number and
// so gets no parentheses.
TEST(Parser, OperatorShapes) {
    struct Case {
        const char *expr;
        const char *shape;  // fully parenthesised
    } cases[] = {
        {"1 - 2 - 3", "((1 - 2) - 3)"},
        {"1 + 2 * 3", "(1 + (2 * 3))"},
        {"!x == y", "((!x) == y)"},
        {"a < b < c", "((a < b) < c)"},
        {"a || b && c == d", "(a || (b && (c == d)))"},
        {"-a * b", "((-a) * b)"},
        {"- 5", "(-5)"},
        {"-5", "-5"},
        {"!-x", "(!(-x))"},
        {"a % b / c", "((a % b) / c)"},
    };
    // Puts parentheses around each unary and binary node so that the tree's grouping shows in the
    // text. It recurses through those two kinds alone and hands other nodes to expr_print whole.
    struct shape {
        static std::string of(const expr_node *e) {
            if (e->kind == EXPR_BINARY)
                return "(" + of(e->left) + " " + expr_op_text[e->op] + " " + of(e->right) + ")";
            if (e->kind == EXPR_UNARY) return std::string("(") + expr_op_text[e->op] + of(e->left) + ")";
            return printed(e);
        }
    };
    for (const Case &c : cases) {
        const expr_node *e = parse_value_of(c.expr);
        ASSERT_NE(e, nullptr) << c.expr;
        EXPECT_EQ(shape::of(e), c.shape) << c.expr;
    }
}

// Shows where a name token ends. A '-' without spaces belongs to the name, so "x-1" is one
// reference and "x - 1" a subtraction. A constant index is absorbed after a module path, but a
// variable index, or an index on the plain name w, gives separate nodes. A closing parenthesis
// ends the name, so "(x)-1" subtracts.
TEST(Parser, OneReference) {
    struct Case {
        const char *expr;
        bool one_ref;
    } cases[] = {
        {"x-1", true},
        {"module.w[0].out", true},
        {"module.n[\"eu\"].addr", true},
        {"var.count", true},
        {"x - 1", false},
        {"module.w[i].out", false},
        {"w[0].out", false},
        {"(x)-1", false},
    };
    for (const Case &c : cases) {
        const expr_node *e = parse_value_of(c.expr);
        ASSERT_NE(e, nullptr) << c.expr;
        EXPECT_EQ(e->kind == EXPR_REF, c.one_ref) << c.expr;
        if (c.one_ref) {
            EXPECT_STREQ(e->ref_name, c.expr);
        }
    }
}

// Integers may use all 64 bits: 18446744073709551615 is 2^64 - 1, whose bits read as -1 in
// int_value. Negative numbers stop at INT64_MIN. Hex and binary spellings are converted to decimal
// in number_text and kept as written in number_source, which is null for decimal input. A fraction
// keeps its digits, including the last zero of "1.50", and has int_value 0.
TEST(Parser, Numbers) {
    struct Case {
        const char *text;
        const char *number_text;
        const char *number_source;
        int64_t value;
        bool fraction;
    } cases[] = {
        {"42", "42", nullptr, 42, false},
        {"-7", "-7", nullptr, -7, false},
        {"1.50", "1.50", nullptr, 0, true},
        {"0x1F", "31", "0x1F", 31, false},
        {"-0b1010", "-10", "-0b1010", -10, false},
        {"0xFFFF_FFFF_FFFF_FFFF", "18446744073709551615", "0xFFFF_FFFF_FFFF_FFFF", -1, false},
        {"18446744073709551615", "18446744073709551615", nullptr, -1, false},
        {"-9223372036854775808", "-9223372036854775808", nullptr, INT64_MIN, false},
        {"-0x8000_0000_0000_0000", "-9223372036854775808", "-0x8000_0000_0000_0000", INT64_MIN, false},
    };
    for (const Case &c : cases) {
        const expr_node *e = parse_value_of(c.text);
        ASSERT_NE(e, nullptr) << c.text;
        ASSERT_EQ(e->kind, EXPR_NUMBER);
        EXPECT_STREQ(e->number_text, c.number_text) << c.text;
        if (c.number_source) {
            EXPECT_STREQ(e->number_source, c.number_source);
        } else {
            EXPECT_EQ(e->number_source, nullptr) << c.text;
        }
        EXPECT_EQ(e->int_value, c.value) << c.text;
        EXPECT_EQ(e->is_fraction != 0, c.fraction) << c.text;
    }
}

TEST(Parser, Templates) {
    const expr_node *e = parse_value_of("\"x ${ a + 1 }!\"");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->kind, EXPR_TEMPLATE);
    ASSERT_EQ(e->part_count, 3);
    EXPECT_FALSE(e->parts[0].is_expr);
    EXPECT_STREQ(e->parts[0].text, "x ");
    EXPECT_TRUE(e->parts[1].is_expr);
    EXPECT_STREQ(e->parts[1].text, "a + 1");
    EXPECT_EQ(e->parts[1].expr->kind, EXPR_BINARY);
    // Places inside an interpolation count from the opening quote (1:5).
    EXPECT_EQ(e->parts[1].expr->left->loc, loc_make(1, 5));
    EXPECT_STREQ(e->parts[2].text, "!");

    e = parse_value_of("\"\\\\\\${a}\\n\\t\\\"\"");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->part_count, 1);
    EXPECT_STREQ(e->parts[0].text, "\\${a}\n\t\"");

    // An empty string has no parts at all, not one part with empty text.
    e = parse_value_of("\"\"");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->part_count, 0);

    // Escapes inside an interpolation are resolved before its expression is parsed, so \"q\"
    // becomes a nested string argument. Two interpolations side by side have no empty literal part
    // between them.
    e = parse_value_of("\"${f(\\\"q\\\")}${x}\"");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->part_count, 2);
    EXPECT_STREQ(e->parts[0].text, "f(\"q\")");
    EXPECT_EQ(e->parts[0].expr->kind, EXPR_CALL);
    EXPECT_EQ(e->parts[0].expr->args[0]->kind, EXPR_TEMPLATE);

    // A native string is not split into parts: ${x} stays in native_text as plain characters,
    // though \" is still resolved.
    e = parse_value_of("c\"printf(\\\"${x}\\\")\"");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->kind, EXPR_NATIVE_STRING);
    EXPECT_STREQ(e->native_prefix, "c");
    EXPECT_STREQ(e->native_text, "printf(\"${x}\")");
}

// Postfix forms wrap what stands before them, so the last one written is the root: field over
// index over call. All three take the place of the called name, column 5. The comma before ')'
// adds no argument.
TEST(Parser, PostfixForms) {
    const expr_node *e = parse_value_of("f(a, b,)[0].c");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->kind, EXPR_FIELD);
    EXPECT_STREQ(e->field_name, "c");
    ASSERT_EQ(e->left->kind, EXPR_INDEX);
    EXPECT_EQ(e->loc, loc_make(1, 5));
    const expr_node *call = e->left->left;
    ASSERT_EQ(call->kind, EXPR_CALL);
    EXPECT_STREQ(call->call_name, "f");
    EXPECT_EQ(call->arg_count, 2);
    // Commas between object items and list elements may be left out; call arguments do need them,
    // as the "f(a b)" error case shows.
    const expr_node *obj = parse_value_of("{ a = 1 b = 2, }");
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->item_count, 2);
    EXPECT_EQ(obj->items[1].loc, loc_make(1, 13));
    const expr_node *list = parse_value_of("[1 2 3]");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->element_count, 3);
}

// An error carries the place of the offending token, or the opening quote for a bad escape or an
// unclosed interpolation. Inside "${a b}" columns count from the quote at 5, so b, two characters
// into the inner text, is reported at 1:7. The end of the inner text counts as end of file, which
// is why "${}" gives that message.
TEST(Parser, SyntaxErrors) {
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"b \"x\" \"y\" \"z\" { }", "1:11 block \"b\" has more than two labels"},
        {"name 5", "1:6 expected '=' or '{' after \"name\", found number"},
        {"name \"v\" 5", "1:10 expected '{' after \"name\", found number"},
        {"name \"v\"", "1:9 expected '{' after \"name\", found end of file"},
        {"a = ", "1:5 expected an operand, found end of file"},
        {"a = }", "1:5 expected an operand, found '}'"},
        {"x = 1\n}", "2:1 expected a block or attribute name, found '}'"},
        {"\"s\" = 1", "1:1 expected a block or attribute name, found string"},
        {"b {\n  5\n}", "2:3 expected a block or attribute name, or '}', found number"},
        {"b {\n", "2:1 expected a block or attribute name, or '}', found end of file"},
        {"v = { a 1 }", "1:9 expected '=' after \"a\", found number"},
        {"v = { \"a\" = 1 }", "1:7 expected a setting name or '}', found string"},
        {"v = (1 2)", "1:8 expected ')' or an operator, found number"},
        {"v = a[1 2]", "1:9 expected ']', found number"},
        {"v = [1, 2", "1:10 expected an operand, found end of file"},
        {"v = f(x)(y)", "1:9 only a function name can be called"},
        {"v = a.b(c)", "1:8 only a function name can be called"},
        {"v = f(a b)", "1:9 expected ',' or ')', found name \"b\""},
        {"v = f(a).1", "1:10 expected a field name after '.', found number"},
        {"v = f(a).b.c", "1:10 expected a field name after '.', found name \"b.c\""},
        {"v = \"ab\\q\"", "1:5 unknown escape \"\\q\" in string"},
        {"v = c\"\\e\"", "1:5 unknown escape \"\\e\" in string"},
        {"v = \"x${a\"", "1:5 unterminated \"${\" in string"},
        {"v = \"${a b}\"", "1:7 expected an operator, found name \"b\""},
        {"v = \"${}\"", "1:5 expected an operand, found end of file"},
        {"v = 99999999999999999999", "1:5 number 99999999999999999999 is out of range"},
        {"v = 0x1_0000_0000_0000_0000", "1:5 number 0x1_0000_0000_0000_0000 is out of range"},
        {"v = -9223372036854775809", "1:5 number -9223372036854775809 is out of range"},
        {"v = -0xFFFF_FFFF_FFFF_FFFF", "1:5 number -0xFFFF_FFFF_FFFF_FFFF is out of range"},
        {"v = 1\nw = x & y", "2:7 unexpected character '&'; did you mean &&"},
    };
    // Place and message are compared in full, so rewording a diagnostic means changing its row
    // here.
    for (const Case &c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(Parser, NestingLimits) {
    auto repeat = [](const char *s, int n) {
        std::string out;
        for (int i = 0; i < n; i++) out += s;
        return out;
    };
    // Builds a deep tree from flat source. Sums lean left, so with n terms the first one lies n -
    // 1 levels below the root: 512 terms reach level 511 and pass, 513 reach level 512 and fail.
    auto sum = [](int terms) {
        std::string out = "v = 1";
        for (int i = 1; i < terms; i++) out += " + 1";
        return out;
    };
    // The two messages separate the two limits: "source" for constructs nested in the text,
    // "expression" for a tree that grew too deep without such nesting. The count is not simply one
    // for each bracket: 400 nested blocks pass, while 300 parentheses in an interpolation do not.
    struct Case {
        std::string text;
        const char *error;
    } cases[] = {
        {"v = " + repeat("(", 600) + "1" + repeat(")", 600), "source exceeds nesting limit (512)"},
        {"v = " + repeat("(", 200) + "1" + repeat(")", 200), "no error"},
        {"v = " + repeat("[", 600) + repeat("]", 600), "source exceeds nesting limit (512)"},
        {"v = " + repeat("!", 600) + "x", "source exceeds nesting limit (512)"},
        {repeat("b {\n", 600) + repeat("}\n", 600), "source exceeds nesting limit (512)"},
        {repeat("b {\n", 400) + repeat("}\n", 400), "no error"},
        {"v = \"${" + repeat("(", 300) + "1" + repeat(")", 300) + "}\"", "source exceeds nesting limit (512)"},
        {sum(600), "expression exceeds nesting limit (512)"},
        {sum(513), "expression exceeds nesting limit (512)"},
        {sum(512), "no error"},
    };
    for (const Case &c : cases) {
        std::string got = parse_error(c.text);
        // Searches for the message alone because the place differs from case to case. Only the
        // first 40 characters of the text are shown on failure, as the inputs run to thousands.
        EXPECT_NE(got.find(c.error), std::string::npos) << c.text.substr(0, 40) << ": " << got;
    }
}

}  // namespace
