/*
 * Loads small expressions as a project, types each with expr_check and compares the resulting type
 * or the exact report. The fixture writes the expressions and a fixed set of declarations into one
 * source, loads it unchecked, and adds function signatures by hand. Two tests walk tables in which
 * row i belongs to node i; the other two build nodes directly. Reports collect in diag_list across
 * checks, so a test that expects one report at a time must clear it in between.
 */
#include "check/expr_check.h"

#include "check/test_check.h"

namespace {

// Declarations after the expressions of a test.
const char declarations[] =
    "variable \"n\" { type = Int }\n"
    "variable \"i8\" { type = Int8 }\n"
    "variable \"i16\" { type = Int16 }\n"
    "variable \"f\" { type = Float }\n"
    "variable \"s\" { type = String }\n"
    "variable \"c\" { type = Char }\n"
    "variable \"b\" { type = Bool }\n"
    "variable \"arr\" { type = Array of = Int size = 3 }\n"
    "constant \"K\" { type = Int default = 1 }\n"
    "ability \"value\" \"p\" { type = Pointer to = Int }\n"
    "ability \"value\" \"vp\" { type = Pointer to = Void }\n"
    "ability \"value\" \"by\" { type = Bytes size = 4 }\n"
    "ability \"value\" \"blk\" { type = Block of = String size = 8 }\n"
    "ability \"value\" \"fh\" { type = File }\n"
    "ability \"value\" \"name\" { type = String size = 8 }\n"
    "ability \"value\" \"nums\" { type = Array of = Int size = 2 }\n"
    "ability \"value\" \"color\" { type = Color }\n"
    "ability \"enum\" \"Color\" { values = [red, green] }\n"
    "ability \"struct\" \"Grid\" { fields = [{ name = \"n\", type = Int }, { name = \"cells\", type = Array, of = Int, size = 4 }] }\n"
    "ability \"value\" \"g\" { type = Grid }\n"
    "ability \"enum\" \"Shade\" { values = [dark] }\n"
    "ability \"function\" \"twice\" {}\n"
    "ability \"function\" \"pair\" {}\n"
    "ability \"function\" \"nothing\" {}\n"
    "ability \"function\" \"off\" { enabled = false }\n"
    "ability \"function\" \"narrow\" {}\n"
    "ability \"function\" \"show\" {}\n"
    "ability \"function\" \"f\" {}\n";

// Each load replaces the project under test. A test therefore finishes with the nodes of one load
// before it asks for the next.
class ExprCheckTest : public CheckTest {
protected:
    // Null until load_exprs has succeeded, and set again by each load. It is the scope to pass for
    // expressions that name a, q or l.
    ability_decl *scope_f = nullptr;

    // Loads the expressions as a table (see expr_table_block) with the
    // declarations after them, and gives the functions their parameters,
    // locals and results.
    std::vector<expr_node *> load_exprs(const std::vector<std::string> &exprs, const char *intent = nullptr) {
        next_case();
        // The expressions come first in the file, so adding a declaration does not move the
        // positions that the tables expect.
        std::map<std::string, std::string> files{{"main.qb", expr_table_block(exprs) + declarations}};
        if (intent) files["intent.qb"] = intent;
        // ADD_FAILURE records the failure without stopping the test. The empty result then trips
        // the size assertion in the tests that check it, before a row is paired with a missing
        // node.
        if (load_unchecked(files, {tally()}) != 0) {
            ADD_FAILURE() << errors();
            return {};
        }
        // The declarations give these functions empty bodies, so what a call is checked against
        // comes from this table. A returns of -1 marks a function without a result, which makes
        // nothing() a refusal inside an expression.
        struct fn {
            const char *name;
            std::vector<std::pair<const char *, const char *>> params;
            type_code returns;
        } fns[] = {
            {"twice", {{"x", "Int"}}, TYPE_INT},     {"pair", {{"x", "Int"}, {"y", "Int"}}, TYPE_INT},
            {"nothing", {}, -1},                     {"off", {}, TYPE_INT},
            {"narrow", {{"x", "Int8"}}, TYPE_INT},   {"show", {{"t", "String"}}, TYPE_INT},
            {"f", {{"a", "Int8"}, {"q", "Pointer to Int"}}, TYPE_INT},
        };
        for (const fn &d : fns) {
            // The result is used without a null test, so a name in the table must also be declared
            // as an ability above.
            ability_decl *a = ability_named(d.name);
            // The last argument tells a parameter (true) from a local (false).
            for (const auto &p : d.params) add_local(a, p.first, p.second, true);
            a->return_code = d.returns;
        }
        scope_f = ability_named("f");
        // A local with the same name as the Int8 parameter, on purpose: the Types row "a + 1"
        // expects Int8, which shows that the parameter is found first.
        add_local(scope_f, "a", "Int16", false);
        add_local(scope_f, "l", "Int", false);
        return expr_table_nodes(exprs.size());
    }
    // Null when the load failed; load_exprs has recorded the failure by then.
    expr_node *load_expr(const std::string &expr) {
        std::vector<expr_node *> nodes = load_exprs({expr});
        return nodes.empty() ? nullptr : nodes[0];
    }
};

// Switches the target language to Rust, which check_native compares against before it accepts C
// text.
const char rust_intent[] = "quillbay {\n  type_app { exec = { lang = \"Rust\", standard = \"2021\" } }\n}\n";

// Each refusal of the operator and built-in rules, with its place.
TEST_F(ExprCheckTest, Refusals) {
    // An empty error marks an expression that must be accepted, with column 0. The column tells
    // which node reports: "var.i8 + var.i16" fails at 8, the operator, because neither side can
    // adapt, while "var.i8 - 300" fails at 10, the literal that does not fit.
    struct row {
        const char *expr;
        int column;  // of the report in the expression, from 1
        const char *error;
        // Rows that name a parameter or local of f need this; the others are typed with a null
        // scope.
        bool in_f = false;  // typed in function f (parameters a, q; locals a, l)
    } rows[] = {
        {"var.b || 1", 7, "|| needs Bool operands, got Bool and Int"},
        {"var.s == 1", 7, "cannot compare String with Int"},
        {"var.s < 1", 7, "cannot compare String with Int"},
        {"ability.value.fh < 1", 18, "cannot compare File with Int"},
        {"var.s < var.s", 7, "cannot order Strings"},
        {"var.c <= var.c", 7, "Char values can be compared with == and != only"},
        {"ability.value.p > ability.value.p",
         17, "cannot order Pointer to Int; Pointers can be compared with == and !="},
        {"ability.value.p == ability.value.vp", 0, ""},
        {"var.s + var.s", 7, "cannot add String and String; use append or ${} in a String"},
        {"var.b * var.b", 7, "cannot multiply Bool and Bool"},
        {"2.5 % 2", 5, "% needs whole-number operands, got Float and Int"},
        {"var.i8 + var.i16", 8, "cannot add Int8 and Int16; convert one with int8(...) or int16(...)"},
        {"var.i8 - 300", 10, "300 does not fit in Int8 (-128 to 127)"},
        {"Color.red == Shade.dark", 11, "cannot compare Color with Shade"},
        {"Color.red == ability.value.color", 0, ""},
        {"Color.red < Color.red", 11, "cannot order Color"},
        {"ability.value.fh == ability.value.fh", 18, "cannot compare File with File"},
        {"ability.value.by + 1", 18, "cannot add Bytes and Int"},
        {"var.c == \"a\"", 0, ""},
        {"var.c == \"ab\"", 7, "cannot compare Char with String"},
        {"!1", 1, "! needs a Bool, got Int"},
        {"-var.s", 1, "- needs a number, got String"},
        {"[1, 2]", 1, "a list or object is not a value here"},
        {"\"v=${ability.value.by}\"", 1, "Bytes cannot be printed directly; use ${text(...)}"},
        {"\"${c\\\"x\\\"}\"", 1, "native expression has no type; set it into a variable before using it in ${}"},
        {"c\"x\"", 1, "a native expression is not allowed here"},
        // address_of
        {"address_of()", 1, "address_of needs a value or an array element"},
        {"address_of(1)", 1, "address_of needs a value or an array element"},
        {"address_of(var.n)",
         1, "variables are read-only inputs; take the address of a value: address_of(ability.value.<name>)"},
        {"address_of(var.arr[0])",
         1, "variables are read-only inputs; take the address of a value: address_of(ability.value.<name>)"},
        {"address_of(const.K)", 1, "\"K\" is a constant; address_of needs a value"},
        {"address_of(a)", 1, "\"a\" is a parameter; address_of needs a value", true},
        {"address_of(q)", 0, "", true},
        {"address_of(l)", 0, "", true},
        {"address_of(ability.value.name)",
         1, "\"name\" is a String buffer; address_of does not take one; pass the String itself"},
        {"address_of(ability.value.nums)", 1, "address_of on an array is not supported yet"},
        {"address_of(ability.value.blk[0])",
         1, "address_of does not take a Block or an element of a Block; index the Block where the element is used"},
        {"address_of(data.value.x.current)",
         1, "data blocks are read-only; take the address of a value: address_of(ability.value.<name>)"},
        // value_at, length, bytes, text, conversions
        {"value_at(1, 2)", 1, "value_at needs one argument"},
        {"value_at(var.n)", 1, "value_at needs a Pointer, got Int"},
        {"value_at(ability.value.vp)", 1, "value_at: pointer to Void has no value type"},
        {"length()", 1, "length needs one argument"},
        {"length(var.n)", 1, "length needs a String, got Int"},
        {"length(ability.value.blk)", 0, ""},
        {"bytes(1)", 1, "bytes needs a String, got Int"},
        {"text(var.s)", 1, "text needs Bytes, got String"},
        {"int8()", 1, "int8 needs one argument"},
        {"int8(var.s)", 1, "int8 needs a number, got String"},
        {"float(var.b)", 1, "float needs a number, got Bool; only int(x) takes a Bool (1 or 0)"},
        {"int(var.b)", 0, ""},
        // max, min, bit functions, shifts, byte order
        {"min(1)", 1, "min needs two arguments"},
        {"max(1, var.s)", 8, "max needs numbers, got String"},
        {"max(var.i8, var.i16)",
         1, "cannot compare Int8 and Int16; convert one with int8(...) or int16(...)"},
        {"bit_and(1)", 1, "bit_and needs two arguments"},
        {"bit_or(var.i8, var.i16)", 1, "bit_or needs two whole numbers of the same kind, got Int8 and Int16"},
        {"bit_xor(var.i8, 300)", 17, "300 does not fit in Int8 (-128 to 127)"},
        {"bit_not(1, 2)", 1, "bit_not needs one argument"},
        {"bit_not(1.5)", 1, "bit_not needs a whole number, got Float"},
        {"shift_left(1)", 1, "shift_left needs two arguments"},
        {"shift_left(var.s, 1)", 1, "shift_left needs a whole number, got String"},
        {"shift_left(1, var.b)", 1, "shift_left needs a whole-number amount, got Bool"},
        {"shift_left(var.i8, 8)", 1, "shift_left by 8 on an Int8: the amount must be 0 to 7"},
        {"shift_left(var.i8, 7)", 0, ""},
        {"shift_left(var.i8, -0)", 0, ""},
        {"shift_left(var.i8, -1)", 1, "shift_left by -1 on an Int8: the amount must be 0 to 7"},
        {"shift_right(var.n, -(2))", 1, "shift_right by -2 on an Int: the amount must be 0 to 63"},
        {"int16_big(ability.value.by)", 1, "int16_big needs two arguments"},
        {"uint16_little(var.s, 0)", 1, "uint16_little needs Bytes, got String"},
        {"int32_big(ability.value.by, 1.5)", 1, "int32_big needs a whole-number position, got Float"},
        {"int8_big(ability.value.by, 0)", 1, "unknown function \"int8_big\""},
        // Blocks of Strings: compared and measured directly, copied before passing
        {"ability.value.blk[0] == \"x\"", 0, ""},
        {"show(ability.value.blk[0])",
         6, "copy a Block text element into a sized String before passing or retaining it"},
        // indexing
        {"var.arr[3]", 9, "index 3 is outside arr[0..2]"},
        {"var.arr[2]", 0, ""},
        {"var.arr[1.5]", 9, "index must be Int, got Float"},
        {"var.n[0]", 1, "cannot index Int"},
        {"(1 + 2)[0]", 4, "only a variable or a field can be indexed"},
        {"ability.value.g.cells[4]", 23, "index 4 is outside ability.value.g.cells[0..3]"},
        {"ability.value.g.cells[3]", 0, ""},
        {"ability.value.g.n[0]", 1, "cannot index Int"},
        // user functions
        {"nope()", 1, "unknown function \"nope\""},
        {"off()", 1, "ability.function.off is disabled but used in an expression"},
        {"nothing()", 1, "nothing returns nothing and cannot be used in an expression; use call"},
        {"twice(1, 2)", 1, "twice takes 1 argument, got 2"},
        {"pair(1)", 1, "pair takes 2 arguments, got 1"},
        {"twice(var.s)", 7, "call twice: argument 1 is String, params want Int"},
        {"narrow(var.i16)", 8, "call narrow: argument 1 is Int16 but params want Int8; convert with int8(...)"},
        {"narrow(300)", 8, "300 does not fit in Int8 (-128 to 127)"},
        {"show(c\"x\")", 0, ""},
    };
    // Keeps the row order, so nodes[i] can be judged by rows[i].
    std::vector<std::string> exprs = row_exprs(rows);
    std::vector<expr_node *> nodes = load_exprs(exprs);
    // Must stop the test rather than only note a failure, since the pairing of nodes and rows
    // below depends on equal counts.
    ASSERT_EQ(nodes.size(), exprs.size());
    for (size_t i = 0; i < nodes.size(); i++) {
        const row &r = rows[i];
        // Reports accumulate. Without this, errors() would still hold the text of earlier rows and
        // each row after the first refusal would fail.
        diag_list.clear();
        int rc = expr_check(&ctx, r.in_f ? scope_f : nullptr, nodes[i], 0);
        // Compares the whole report with its place, so a second error after the first would show
        // up here.
        EXPECT_EQ(errors(), expr_table_report(i, r.column, r.error)) << r.expr;
        // Checks the return value on its own: a refusal that reports but returns 0, or one that
        // returns 1 silently, fails one of the two expectations.
        EXPECT_EQ(rc, r.error[0] ? 1 : 0) << r.expr;
    }

    // Native C text passed to a user function cannot be built as Rust.
    nodes = load_exprs({"show(c\"x\")"}, rust_intent);
    ASSERT_EQ(nodes.size(), 1u);
    // The last row of the table accepts this same call under the default target, so only the
    // intent differs. Column 6 is the native argument, not the call.
    EXPECT_EQ(expr_check(&ctx, nullptr, nodes[0], 0), 1);
    EXPECT_EQ(errors(), expr_table_report(0, 6, "native C (c\"...\") cannot be built as Rust; write it as an expression"));
}

// What generation reads: the types of accepted expressions, with fitted
// literals re-typed to the row they meet.
TEST_F(ExprCheckTest, Types) {
    // The type is written as code, target, index. Index is the width row, with -1 for a plain Int
    // or Float: 9223372036854775807 still fits a signed 64-bit value and keeps -1, while
    // 18446744073709551615 needs ROW_UINT64. For a Pointer the target is the code it points to, so
    // address_of(q) is a Pointer to a Pointer.
    struct row {
        const char *expr;
        expr_type type;
        bool in_f = false;
    } rows[] = {
        {"var.i8 + 1", {TYPE_INT, -1, ROW_INT8}},
        {"1 + 2.5", {TYPE_FLOAT, -1, -1}},
        {"a + 1", {TYPE_INT, -1, ROW_INT8}, true},  // the parameter, not the Int16 local
        {"var.c == \"a\"", {TYPE_BOOL, -1, -1}},
        {"address_of(q)", {TYPE_POINTER, TYPE_POINTER, -1}, true},
        {"value_at(ability.value.p)", {TYPE_INT, -1, -1}},
        {"uint32_big(ability.value.by, 0)", {TYPE_INT, -1, ROW_UINT32}},
        {"int64_little(ability.value.by, 0)", {TYPE_INT, -1, -1}},
        {"ability.value.by[0]", {TYPE_INT, -1, ROW_UINT8}},
        {"var.s[0]", {TYPE_CHAR, -1, -1}},
        {"max(var.i8, 2)", {TYPE_INT, -1, ROW_INT8}},
        {"min(1, 2.5)", {TYPE_FLOAT, -1, -1}},
        {"size(1)", {TYPE_INT, -1, ROW_SIZE}},
        {"float64(1)", {TYPE_FLOAT, -1, ROW_FLOAT64}},
        {"bit_and(var.i8, 3)", {TYPE_INT, -1, ROW_INT8}},
        {"\"${var.n}\"", {TYPE_STRING, -1, -1}},
        {"show(c\"x\")", {TYPE_INT, -1, -1}},
        {"18446744073709551615", {TYPE_INT, -1, ROW_UINT64}},
        {"9223372036854775807", {TYPE_INT, -1, -1}},
        {"-9223372036854775808", {TYPE_INT, -1, -1}},
    };
    std::vector<std::string> exprs = row_exprs(rows);
    std::vector<expr_node *> nodes = load_exprs(exprs);
    ASSERT_EQ(nodes.size(), exprs.size());
    for (size_t i = 0; i < nodes.size(); i++) {
        // Each row has to pass, so the test ends at the first refusal and prints its report;
        // diag_list needs no clearing between rows.
        ASSERT_EQ(expr_check(&ctx, rows[i].in_f ? scope_f : nullptr, nodes[i], 0), 0) << rows[i].expr << ": " << errors();
        // Both sides go through type_text, so a mismatch is shown as two readable types.
        EXPECT_EQ(type_text(nodes[i]->type), type_text(rows[i].type)) << rows[i].expr;
    }
    // The fitted literal itself carries the row, not only the sum.
    expr_node *sum = load_expr("var.i8 + 1");
    // The sum takes its row from the left operand, which is Int8 in any case. Only the right node
    // shows that the literal went from row -1 to ROW_INT8.
    ASSERT_EQ(expr_check(&ctx, nullptr, sum, 0), 0);
    EXPECT_EQ(sum->right->type.index, ROW_INT8);
    // The one-byte text met as a Char is typed Char.
    expr_node *cmp = load_expr("var.c == \"a\"");
    // The comparison itself is a Bool, so the change made by char_meets_text has to be read from
    // the operand.
    ASSERT_EQ(expr_check(&ctx, nullptr, cmp, 0), 0);
    EXPECT_EQ(cmp->right->type.code, TYPE_CHAR);
}

// Nodes that only later stages make: native text of another language, and
// a unary operator in a binary node.
TEST_F(ExprCheckTest, NodesOtherStagesMake) {
    // Loaded only to have a project in ctx; the node it returns is not used.
    load_exprs({"1"});
    expr_node *native = expr_new(EXPR_NATIVE_STRING, "main.qb", loc_make(4, 2));
    native->native_text = "x";
    native->native_prefix = "rs";
    // allow_native is 1 so that the check gets past its first refusal and reaches the prefix test.
    // With 0 the report would be "a native expression is not allowed here".
    EXPECT_EQ(expr_check(&ctx, nullptr, native, 1), 1);
    expr_node *binary = expr_new(EXPR_BINARY, "main.qb", loc_make(5, 3));
    // OP_NOT matches no case in check_binary's switch, so it ends in the default branch.
    binary->op = OP_NOT;
    // One node can stand on both sides, because typing a Bool literal twice gives the same type.
    // The operands must pass, or their error would replace the one expected here.
    binary->left = binary->right = expr_new(EXPR_BOOL, "main.qb", loc_make(5, 1));
    EXPECT_EQ(expr_check(&ctx, nullptr, binary, 0), 1);
    // Nothing is cleared between the two checks, so both reports are expected, in the order they
    // were made.
    EXPECT_EQ(errors(), "main.qb 4:2 native \"rs\" is not the provider language (c)\n"
                        "main.qb 5:3 internal: unary operator in a binary node\n");
}

// Literals past 64 bits: the loader refuses them as it reads them, and
// expression typing refuses any such node it is given.
TEST_F(ExprCheckTest, NumbersOutOfRange) {
    // Each value is one step past a limit: 18446744073709551615 is the largest unsigned 64-bit
    // number and -9223372036854775808 the smallest signed one.
    for (const char *text : {"18446744073709551616", "-9223372036854775809"}) {
        next_case();
        EXPECT_NE(load_unchecked({{"main.qb", std::string("ability \"print\" \"t\" {\n  e = ") + text + "\n}\n"}}, {}), 0);
        EXPECT_EQ(errors(), std::string("main.qb 2:7 number ") + text + " is out of range\n");
        // Drops the loader's report so that the next comparison sees only the one from expression
        // typing.
        diag_list.clear();
        // Placed at 2:7 like the literal in the source, so both stages are held to the same
        // report.
        expr_node *n = expr_new(EXPR_NUMBER, "main.qb", loc_make(2, 7));
        n->number_text = text;
        // The load has just failed, but check_number works from the node alone and does not read
        // ctx.
        EXPECT_EQ(expr_check(&ctx, nullptr, n, 0), 1);
        EXPECT_EQ(errors(), std::string("main.qb 2:7 number ") + text + " is out of range\n");
    }
}

}  // namespace
