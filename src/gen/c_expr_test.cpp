/*
 * Checks the C text that the generator writes for expressions, texts with ${...}, locations and
 * initial values, comparing it character by character. Most tests build a small main.qb around a
 * function f, have it checked and generated through load(), then fetch a checked expression by its
 * ability name and hand it to one generator function. The generator reads its settings from the
 * shared gen_context, so a test sets the fields it depends on before a call and puts them back
 * afterwards. Expected texts spell out temporaries such as qb_eval_0, which makes the counter
 * reset before a call part of the result.
 */
#include <gtest/gtest.h>

#include "gen/c_decls.h"
#include "gen/c_expr.h"
#include "gen/expr_queries.h"
#include "gen/gen_context.h"
#include "gen/places.h"
#include "gen/test_gen.h"

namespace {

// Declarations shared by load() and InitialValues. P gives x a default and y none, so a partly
// filled value shows both cases. The macro m uses n twice, so an argument pasted in as it stands
// would be evaluated twice; g is a real function, the kind of call that forces operands into
// temporaries. The array arr has a length known beforehand (4L), while files, a rest parameter,
// has one known only at run time (qv_files_count).
const char declarations[] =
    "ability \"struct\" \"P\" {\n  fields = [{ name = \"x\", type = Int, default = 5 }, { name = \"y\", type = Int }]\n}\n"
    "ability \"macro\" \"m\" {\n  params = [{ name = \"n\", type = Int }]\n  returns = Int\n  value = n + n\n}\n"
    "ability \"function\" \"g\" {\n  params = [{ name = \"n\", type = Int }]\n  returns = Int\n  return = n + 1\n}\n"
    "variable \"arr\" {\n  type = Array\n  of = Int\n  size = 4\n}\n"
    "parameter \"files\" {\n  type = String\n  position = 1\n  rest = true\n}\n";

// Goes between the header and the body of f, so these names are in scope for the expressions and
// appear in C with the prefix ql_. The types cover the cases where the C text differs: UInt8
// arithmetic is cast back because C computes it in int, Int32 needs no cast, and q is a struct by
// value (ql_q.x) where p is a pointer (ql_p->y).
const char params[] =
    "  params = [{ name = \"a\", type = Int }, { name = \"b\", type = Int }, { name = \"c\", type = Int },\n"
    "            { name = \"u\", type = UInt8 }, { name = \"v\", type = UInt8 }, { name = \"i\", type = Int32 },\n"
    "            { name = \"j\", type = Int32 }, { name = \"w\", type = UInt64 }, { name = \"fl\", type = Float },\n"
    "            { name = \"t\", type = String }, { name = \"d\", type = Float64 },\n"
    "            { name = \"p\", type = Pointer, to = P }, { name = \"pi\", type = Pointer, to = Int }]\n"
    "  locals = [{ name = \"q\", type = P }]\n";

// Fixture that places expressions in the scope of f. Call load() before c_of(), which looks f up
// by name.
class CExprTest : public GenTest {
protected:
    // main.qb: the declarations, then function f whose body lists one
    // ability per expression, "e" abilities e000... (or "set" abilities
    // s000... for rows that need a typed target). Returns the line of the
    // first expression.
    int load(const std::vector<std::string> &exprs, const std::vector<std::string> &sets = {"{ y = 2 }"}) {
        // An expression becomes part of f by being listed in its body; the abilities themselves
        // are appended after f, so the body names them before they are declared.
        std::string text = declarations, body;
        for (size_t i = 0; i < exprs.size(); i++) body += strprintf("%sability.e.e%03zu", i ? ", " : "", i);
        // The comma is written unconditionally here, so exprs must hold at least one entry or the
        // list would start with a comma.
        for (size_t i = 0; i < sets.size(); i++) body += strprintf(", ability.set.s%03zu", i);
        text += "ability \"function\" \"f\" {\n" + std::string(params) + "  body = [" + body + "]\n}\n";
        // Lines count from 1 and the text so far ends in a newline, so one plus the number of
        // newlines is the line where e000 will start.
        int first = 1;
        for (char ch : text) first += ch == '\n';
        // One line for each expression, so expression i sits on line first + i. The three digits
        // keep the text before the expression equally wide up to e999, which the column
        // computation in GoldenTexts relies on.
        for (size_t i = 0; i < exprs.size(); i++) text += strprintf("ability \"e\" \"e%03zu\" { x = %s }\n", i, exprs[i].c_str());
        // These take several lines each and therefore come last, where they cannot shift the lines
        // of the expressions.
        for (size_t i = 0; i < sets.size(); i++)
            text += strprintf("ability \"set\" \"s%03zu\" {\n  target = q\n  value  = %s\n}\n", i, sets[i].c_str());
        // A fatal ASSERT_EQ is only allowed in a function returning void, so a failed check is
        // reported here with its errors and the function still runs on.
        EXPECT_EQ(check({{"main.qb", text}}, {core(), expression_kind()}), 0) << errors();
        generate();
        return first;
    }

    // The C text of e in the scope of f. Without temps nothing can be hoisted and calls stay
    // inline; with temps, the declarations of the temporaries collect there for the caller to
    // compare.
    std::string c_of(const expr_node *e, gen_temps *temps = nullptr) {
        strbuf out;
        // Restarts the numbering, so the expected texts can begin at qb_eval_0 whatever was
        // generated before.
        gen_context.eval_counter = 0;
        gen_context.c_temps = temps;
        gen_c_expr(&out, &ctx, ability_named("f"), e);
        // temps usually lives in the caller's loop body, so the global must not keep pointing at
        // it.
        gen_context.c_temps = nullptr;
        return out.str();
    }
};

// Stands for the text load() writes before any expression; only its length matters, so e000 serves
// for the other rows too. It must change together with the format string in load().
const char prefix[] = "ability \"e\" \"e000\" { x = ";

}  // namespace

// The C text of each kind of node, exactly; "@" in the expected text is
// the location literal of the row's `at` text.
TEST_F(CExprTest, GoldenTexts) {
    // PLAIN generates without temporaries and TEMPS with them. IN_MACRO also passes temporaries
    // but marks them as inside a macro, where the argument of m(a) stays in place. DEFINE sets
    // define_value, under which 1.5 loses its f suffix. In the || row the assignments sit in a
    // comma expression on the right side, so g(b) still runs only when a > b is false.
    enum { PLAIN, TEMPS, IN_MACRO, DEFINE };
    struct row {
        const char *expr, *at;
        int mode;
        const char *want, *decls;
    } rows[] = {
        {"a / b", "/", PLAIN, "qb_div_i64(ql_a, ql_b, @)", ""},
        {"u / v", "/", PLAIN, "qb_div_u8(ql_u, ql_v, @)", ""},
        {"-9223372036854775808", "", PLAIN, "(-9223372036854775807 - 1)", ""},
        {"-(9223372036854775808)", "", PLAIN, "(-9223372036854775807 - 1)", ""},
        {"w + 18446744073709551615", "", PLAIN, "ql_w + 18446744073709551615ULL", ""},
        {"w + 5", "", PLAIN, "ql_w + 5", ""},
        {"fl + 1.5", "", PLAIN, "ql_fl + 1.5f", ""},
        {"fl + 1.5", "", DEFINE, "ql_fl + 1.5", ""},
        {"a - (b - c)", "", PLAIN, "ql_a - (ql_b - ql_c)", ""},
        {"(a - b) - c", "", PLAIN, "ql_a - ql_b - ql_c", ""},
        {"a * (b + c)", "", PLAIN, "ql_a * (ql_b + ql_c)", ""},
        {"!(a < b || c > a)", "", PLAIN, "!(ql_a < ql_b || ql_c > ql_a)", ""},
        {"u + v", "", PLAIN, "((uint8_t)(ql_u + ql_v))", ""},
        {"-u", "", PLAIN, "((uint8_t)(-ql_u))", ""},
        {"i + j", "", PLAIN, "ql_i + ql_j", ""},
        {"g(a) + g(b)", "", TEMPS, "(qb_eval_0 = qf_g(ql_a), qb_eval_1 = qf_g(ql_b), qb_eval_0 + qb_eval_1)",
         "long qb_eval_0;\nlong qb_eval_1;\n"},
        {"g(a) + g(b)", "", PLAIN, "qf_g(ql_a) + qf_g(ql_b)", ""},
        {"a > b || g(b) > 0", "", TEMPS, "ql_a > ql_b || (qb_eval_0 = qf_g(ql_b), qb_eval_1 = 0, qb_eval_0 > qb_eval_1)",
         "long qb_eval_0;\nlong qb_eval_1;\n"},
        {"m(a)", "", TEMPS, "(qb_eval_0 = ql_a, (long)qf_m(qb_eval_0))", "long qb_eval_0;\n"},
        {"m(a)", "", IN_MACRO, "(long)qf_m(ql_a)", ""},
        {"length(t)", "", PLAIN, "(long)strlen(ql_t)", ""},
        {"length(var.arr)", "", PLAIN, "4L", ""},
        {"length(param.files)", "", PLAIN, "qv_files_count", ""},
        {"int(2.7)", "", PLAIN, "qb_to_i64(2.7f)", ""},
        {"int(true)", "", PLAIN, "(long)1", ""},
        {"int8(fl)", "", PLAIN, "qb_to_i8(ql_fl)", ""},
        {"int32(a)", "", PLAIN, "((int32_t)(ql_a))", ""},
        {"length(\"${a}\") > 3", "", PLAIN,
         "((int )qb_text_close_ll((qb_text_open(), (long long)((long)strlen(qb_text_push(\"%ld\", ql_a)) > 3))))", ""},
        {"max(a, b)", "", PLAIN, "(ql_a > ql_b ? ql_a : ql_b)", ""},
        {"min(a + b, c)", "", PLAIN, "(ql_a + ql_b < ql_c ? ql_a + ql_b : ql_c)", ""},
        {"max(g(a), b)", "", PLAIN, "qb_max_l(qf_g(ql_a), ql_b)", ""},
        {"max(uint64(g(1)), w)", "", PLAIN, "qb_max_u64(((uint64_t)(qf_g(1))), ql_w)", ""},
        {"shift_left(u, 3)", "", PLAIN, "qb_shl_u8(ql_u, (long long)(3))", ""},
        {"bit_and(a, b + 1)", "", PLAIN, "(ql_a & (ql_b + 1))", ""},
        {"bit_not(u)", "", PLAIN, "((uint8_t)~ql_u)", ""},
        {"t[a]", "", PLAIN, "(*((char *)qb_at(ql_a, (const void *)(ql_t), sizeof(char), -1, @)))", ""},
        {"var.arr[g(a)]", "", TEMPS,
         "(*((long *)(qb_eval_0 = qf_g(ql_a), qb_at(qb_eval_0, (const void *)(qv_arr), sizeof(long), 4L, @))))",
         "long qb_eval_0;\n"},
        {"t == \"x\"", "", PLAIN, "strcmp(ql_t, \"x\") == 0", ""},
        {"\"say \\\"hi\\\"\"", "", PLAIN, "\"say \\\"hi\\\"\"", ""},
        // A C provider's Float constant is a double: plain Float arithmetic
        // with it runs in double and is cut back once.
        {"const.Ratio", "", PLAIN, "((float)Ratio)", ""},
        {"fl * const.Ratio + float(a)", "", PLAIN, "(float)(ql_fl * Ratio + (float)ql_a)", ""},
        {"1.5 * const.Ratio", "", PLAIN, "(float)(1.5 * Ratio)", ""},
        {"-const.Ratio * fl", "", PLAIN, "(float)(-Ratio * ql_fl)", ""},
        {"q.x + p.y", "", PLAIN, "ql_q.x + ql_p->y", ""},
        {"value_at(pi) * 2", "", PLAIN, "*ql_pi * 2", ""},
    };
    // Row order decides the ability name and the source line, so row n is e followed by n in three
    // digits, on line first + n.
    std::vector<std::string> exprs;
    for (const row &r : rows) exprs.push_back(r.expr);
    int first = load(exprs, {"{ y = 2, x = 1 }", "{ y = 2 }"});
    for (size_t n = 0; n < sizeof rows / sizeof rows[0]; n++) {
        const row &r = rows[n];
        std::string want = r.want;
        size_t at = want.find('@');
        // sizeof counts the closing NUL, which makes it the 1-based column of the expression's
        // first character, here 26. In "a / b" the slash is at offset 2, giving column 28. An
        // empty `at` is found at offset 0 and so means the start of the expression, as for t[a].
        // Only one "@" is replaced per row.
        if (at != std::string::npos)
            want.replace(at, 1, strprintf("\"main.qb:%d:%zu\"", first + (int)n,
                                          sizeof prefix + std::string(r.expr).find(r.at)));
        // Fresh for each row, so decls holds that row's temporaries alone; it stays empty in the
        // modes that pass no temps.
        gen_temps temps;
        temps.in_macro = r.mode == IN_MACRO;
        gen_context.define_value = r.mode == DEFINE;
        std::string got = c_of(attr_value(strprintf("e%03zu", n).c_str(), "x"), r.mode == PLAIN || r.mode == DEFINE ? nullptr : &temps);
        gen_context.define_value = 0;
        EXPECT_EQ(got, want) << r.expr;
        EXPECT_EQ(temps.decls.str(), r.decls) << r.expr;
    }
    // Members come out in the order of the struct, not of the source: { y = 2, x = 1 } becomes 1,
    // 2. In the next one x is left out and takes its default, 5.
    EXPECT_EQ(c_of(attr_value("s000", "value")), "(P){ 1, 2 }");
    EXPECT_EQ(c_of(attr_value("s001", "value")), "(P){ 5, 2 }");
}

// A text with ${...} as a printf format and its arguments; parts that a
// later call could change are computed first, in order.
TEST_F(CExprTest, TextFormats) {
    // `want` is the format with its arguments, `pre` the statements that must run before it.
    // Number a is simply assigned to a temporary ahead of g(b), whereas the String t is pushed as
    // a copy, since the call could change the characters behind the pointer. With hoist_all and no
    // later call, t is assigned without a copy. The last row is no text at all and still gets a
    // format of its own.
    struct row {
        const char *expr, *suffix;
        bool temps, hoist_all;
        const char *want, *pre;
    } rows[] = {
        {"\"100% of ${a}\"", "", false, false, "\"100%% of %ld\", ql_a", ""},
        {"\"say \\\"${t}\\\"\\n\"", "", false, false, "\"say \\\"%s\\\"\\n\", ql_t", ""},
        {"\"\"", "", false, false, "\"\"", ""},
        {"\"x${a}\"", "\\n", false, false, "\"x%ld\\n\", ql_a", ""},
        {"\"${u}/${fl}\"", "", false, false, "\"%lu/%s\", (unsigned long)ql_u, qb_ftext((char[400]){0}, ql_fl)", ""},
        {"\"${a > b}\"", "", false, false, "\"%s\", ql_a > ql_b ? \"true\" : \"false\"", ""},
        {"\"${2 + 3} ${a + 3}\"", "", false, false, "\"%ld %ld\", (long)(2L + 3L), ql_a + 3", ""},
        {"\"${a} ${g(b)}\"", "", true, false, "\"%ld %ld\", qb_eval_0, qb_eval_1",
         "qb_eval_0 = ql_a;\nqb_eval_1 = qf_g(ql_b);\n"},
        {"\"${t} ${g(b)}\"", "", true, false, "\"%s %ld\", qb_eval_0, qb_eval_1",
         "qb_eval_0 = qb_text_push(\"%s\", ql_t);\nqb_eval_1 = qf_g(ql_b);\n"},
        {"\"${t} ${g(b)}\"", "", false, false, "\"%s %ld\", ql_t, qf_g(ql_b)", ""},
        {"\"${t}\"", "", true, true, "\"%s\", qb_eval_0", "qb_eval_0 = ql_t;\n"},
        {"a + 1", "", true, true, "\"%ld\", qb_eval_0", "qb_eval_0 = ql_a + 1;\n"},
    };
    std::vector<std::string> exprs;
    for (const row &r : rows) exprs.push_back(r.expr);
    load(exprs);
    for (size_t n = 0; n < sizeof rows / sizeof rows[0]; n++) {
        const row &r = rows[n];
        gen_temps temps;
        gen_context.eval_counter = 0;
        // With no temporaries to write to, parts stay inline even when a call follows, as the
        // second "${t} ${g(b)}" row shows.
        gen_context.c_temps = r.temps ? &temps : nullptr;
        strbuf out;
        gen_c_text_format(&out, &ctx, ability_named("f"), attr_value(strprintf("e%03zu", n).c_str(), "x"), r.suffix,
                          r.hoist_all);
        gen_context.c_temps = nullptr;
        EXPECT_EQ(out.str(), r.want) << r.expr;
        EXPECT_EQ(temps.pre.str(), r.pre) << r.expr;
    }
}

TEST_F(CExprTest, ATextInsideAnOpenWrapperIsNotWrappedAgain) {
    load({"length(\"${a}\") > 3", "length(\"${a}\")"});
    // Pretends that an enclosing expression has already opened the text stack. The same expression
    // gets its own qb_text_open and qb_text_close_ll in GoldenTexts; here the outer wrapper would
    // free the pushed text.
    gen_context.text_close_open = 1;
    gen_context.text_pushed = 0;
    EXPECT_EQ(c_of(attr_value("e000", "x")), "(long)strlen(qb_text_push(\"%ld\", ql_a)) > 3");
    EXPECT_EQ(gen_context.text_pushed, 0);
    // Ends the pretended wrapper, so the next expression has to open and close its own.
    gen_context.text_close_open = 0;
    // An Int gets the long long carrier and is freed as soon as it is known.
    EXPECT_EQ(c_of(attr_value("e001", "x")),
              "((long )qb_text_close_ll((qb_text_open(), (long long)((long)strlen(qb_text_push(\"%ld\", ql_a))))))");
    EXPECT_EQ(gen_context.text_pushed, 0);
    EXPECT_EQ(gen_context.text_stack_used, 1);
}

TEST_F(CExprTest, LocationLiteralsAndKeys) {
    struct row {
        const char *file;
        int rust;
        const char *want;
    } rows[] = {
        {nullptr, 0, "\"source:3:9\""},
        {"a\"b\\c.qb", 0, "\"a\\\"b\\\\c.qb:3:9\""},
        {"a\001.qb", 0, "\"a\\001.qb:3:9\""},
        {"a\001.qb", 1, "\"a\\u{1}.qb:3:9\""},
    };
    for (const row &r : rows) {
        strbuf out;
        gen_context.is_rust = r.rust;
        gen_location_literal(&out, r.file, loc_make(3, 9));
        gen_context.is_rust = 0;
        EXPECT_EQ(out.str(), r.want) << r.want;
    }
    strbuf literal;
    gen_string_literal(&literal, "x\"\n");
    EXPECT_EQ(literal.str(), "\"x\\\"\\n\"");

    load({"a", "w"});
    const expr_node *a = attr_value("e000", "x");
    // The place in the key comes from the arguments, not from the node, so 7:12 appears although
    // the expression stands elsewhere. What follows the bar depends on the expression: a variable
    // gives its name, the struct value of s000 gives "bytes".
    EXPECT_EQ(gen_location_key(&ctx, ability_named("f"), a, "main.qb", loc_make(7, 12)), "main.qb:7:12|a");
    EXPECT_EQ(gen_location_key(&ctx, ability_named("f"), attr_value("s000", "value"), nullptr, loc_make(1, 2)),
              "source:1:2|bytes");
    // Both calls append to one buffer, so the expected text is the two results run together. The
    // signed Int goes through long long and the UInt64 through unsigned long long, which keeps
    // values above the signed range intact.
    strbuf whole;
    gen_whole(&whole, &ctx, ability_named("f"), a);
    gen_whole(&whole, &ctx, ability_named("f"), attr_value("e001", "x"));
    EXPECT_EQ(whole.str(), "qb_whole_s((long long)(ql_a))qb_whole_u((unsigned long long)(ql_w))");
}

// Values with and without a default. The list for ints may stop after two of three elements
// because C zeroes the rest, but texts is filled up with "", since C would leave null pointers
// there. An enum without a default takes its first value, and point combines the default of x with
// zero for y.
TEST_F(CExprTest, InitialValues) {
    struct row {
        const char *name, *want;
    } rows[] = {
        {"s", "\"a\\\"b\""},       {"ch", "'\\n'"},       {"n", "-3"},
        {"yes", "true"},           {"no", "false"},       {"whole", "2.0"},
        {"part", "2.5"},           {"unset", "0.0"},      {"chars", "{ '\\0' }"},
        {"ints", "{ 1, 2 }"},      {"texts", "{ \"x\", \"\", \"\" }"},
        {"first", "Color_red"},    {"second", "Color_green"},
        {"point", "{ 5, 0 }"},     {"ptr", "NULL"},       {"buf", "{ 0 }"},
    };
    // Builds its own program instead of using load(), as it needs declarations rather than
    // expressions. The check is fatal because the loop below reads v->value straight from the
    // lookup.
    ASSERT_EQ(check({{"main.qb",
                      std::string(declarations) +
                          "ability \"enum\" \"Color\" { values = [red, green] }\n"
                          "constant \"s\" {\n  type = String\n  default = \"a\\\"b\"\n}\n"
                          "constant \"ch\" {\n  type = Char\n  default = \"\\n\"\n}\n"
                          "constant \"n\" {\n  type = Int\n  default = -3\n}\n"
                          "constant \"yes\" {\n  type = Bool\n  default = true\n}\n"
                          "variable \"no\" { type = Bool }\n"
                          "constant \"whole\" {\n  type = Float\n  default = 2\n}\n"
                          "constant \"part\" {\n  type = Float\n  default = 2.5\n}\n"
                          "variable \"unset\" { type = Float }\n"
                          "variable \"chars\" {\n  type = Array\n  of = Char\n  size = 4\n}\n"
                          "variable \"ints\" {\n  type = Array\n  of = Int\n  size = 3\n  default = [1, 2]\n}\n"
                          "variable \"texts\" {\n  type = Array\n  of = String\n  size = 3\n  default = [\"x\"]\n}\n"
                          "variable \"first\" { type = Color }\n"
                          "constant \"second\" {\n  type = Color\n  default = Color.green\n}\n"
                          "variable \"point\" { type = P }\n"
                          "variable \"ptr\" {\n  type = Pointer\n  to = Int\n}\n"
                          "variable \"buf\" {\n  type = Bytes\n  size = 4\n}\n"}},
                    {core(), expression_kind()}),
              0)
        << errors();
    for (const row &r : rows) {
        const value_decl *v = value_named(r.name);
        strbuf out;
        gen_c_initial_value(&out, &ctx, v, v->value);
        EXPECT_EQ(out.str(), r.want) << r.name;
    }
}

// A result of 1 takes more than the absence of calls: a is a variable and 1.5 is no integer, so
// both give 0. Built-ins such as max and bit_xor are accepted as long as their arguments qualify,
// which is why min(1, a) fails while max(1, 2 * 3) passes.
TEST_F(CExprTest, CallFreeIntegerConstants) {
    struct row {
        const char *expr;
        int call_free;
    } rows[] = {
        {"a", 0}, {"1.5", 0}, {"max(1, 2 * 3)", 1}, {"-(4 % 3) + bit_xor(1, 2)", 1}, {"g(1)", 0}, {"min(1, a)", 0},
    };
    std::vector<std::string> exprs;
    for (const row &r : rows) exprs.push_back(r.expr);
    load(exprs);
    for (size_t n = 0; n < sizeof rows / sizeof rows[0]; n++)
        EXPECT_EQ(expr_is_call_free(attr_value(strprintf("e%03zu", n).c_str(), "x")), rows[n].call_free) << rows[n].expr;
}
