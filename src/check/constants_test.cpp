/*
 * Runs three tables of expressions through const_fit_check, attr_number_fit_check and
 * expr_is_static. Each test joins its rows into one block of source text, loads it, and fetches
 * the parsed nodes back in row order, so node i belongs to row i. A row's expected report is built
 * from that index, its column and its message. The two number tests clear diag_list before each
 * call, so a row is compared with its own report alone. The last test also adds a parameter and
 * data values to ctx by hand, and these must be in place before its rows are evaluated.
 */
#include "check/constants.h"

#include "check/expr_check.h"
#include "check/test_check.h"
#include "lang/syntax_util.h"

namespace {

// 10^39, past a 32-bit float, well inside a double.
const std::string forty_digits = "1" + std::string(39, '0') + ".0";

// The rows sit on the edges of each kind: -128 fits Int8 and -129 does not, and -0 fits UInt8
// because its value is zero. A folded expression fails on its first part out of range, even when
// the total fits: 200 + 100 - 50 is 250, but 200 + 100 is already 300. The product of two
// 18446744073709551615 is about 3.4e38, past the signed 128-bit limit of about 1.7e38, so that
// message gives no value.
TEST_F(CheckTest, NumbersAgainstKinds) {
    struct row {
        std::string expr;
        type_code code;
        int row;
        int result;
        // For a part that is an operation the column is that of its operator: 5 is the + in 200 +
        // 100 - 50. For a literal it is where the literal starts. Rows without a report use 0.
        int column;  // of the report in the expression, from 1
        const char *error;
    } rows[] = {
        {"-128", TYPE_INT, ROW_INT8, 0, 0, ""},
        {"-129", TYPE_INT, ROW_INT8, 1, 1, "-129 does not fit in Int8 (-128 to 127)"},
        {"128", TYPE_INT, ROW_INT8, 1, 1, "128 does not fit in Int8 (-128 to 127)"},
        {"-0", TYPE_INT, ROW_UINT8, 0, 0, ""},
        {"-1", TYPE_INT, ROW_UINT8, 1, 1, "-1 does not fit in UInt8 (0 to 255)"},
        {"-(5)", TYPE_INT, ROW_UINT8, 1, 1, "-5 does not fit in UInt8 (0 to 255)"},
        {"0x1FF", TYPE_INT, ROW_UINT8, 1, 1, "0x1FF does not fit in UInt8 (0 to 255)"},
        {"-(0x10)", TYPE_INT, ROW_UINT8, 1, 1, "-0x10 does not fit in UInt8 (0 to 255)"},
        {"18446744073709551615", TYPE_INT, -1, 1, 1,
         "18446744073709551615 does not fit in Int (-9223372036854775808 to 9223372036854775807)"},
        {"-9223372036854775808", TYPE_INT, -1, 0, 0, ""},
        {"1.5", TYPE_INT, ROW_INT8, -1, 0, ""},
        {forty_digits, TYPE_FLOAT, -1, 1, 1, "1000000000000000000000000000000000000000.0 does not fit in Float (up to 3.4028235e+38)"},
        {forty_digits, TYPE_FLOAT, ROW_FLOAT64, 0, 0, ""},
        {"200 + 100 - 50", TYPE_INT, ROW_UINT8, 1, 5,
         "200 + 100 is 300, which does not fit in UInt8 (0 to 255); every part of 200 + 100 - 50 must fit the kind"},
        {"300 + 1", TYPE_INT, ROW_INT8, 1, 1,
         "300 does not fit in Int8 (-128 to 127); every part of 300 + 1 must fit the kind"},
        {"-(100) * 2", TYPE_INT, ROW_INT8, 1, 8, "-100 * 2 is -200, which does not fit in Int8 (-128 to 127)"},
        {"10 / (5 - 5)", TYPE_INT, ROW_UINT8, 1, 4, "10 / (5 - 5) divides by zero"},
        {"18446744073709551615 * 2", TYPE_INT, ROW_UINT64, 1, 22,
         "18446744073709551615 * 2 is 36893488147419103230, which does not fit in UInt64 (0 to 18446744073709551615)"},
        {"18446744073709551615 * 18446744073709551615", TYPE_INT, ROW_UINT64, 1, 22,
         "18446744073709551615 * 18446744073709551615 is far too large to fit in UInt64 (0 to 18446744073709551615)"},
        {"1 + 2", TYPE_INT, -1, -1, 0, ""},  // plain Int: only literals are checked
        {"var.n + 1", TYPE_INT, ROW_INT8, -1, 0, ""},
        {"100 - 28 * 2", TYPE_INT, ROW_INT8, 0, 0, ""},
        {"7 % -3", TYPE_INT, ROW_INT8, 0, 0, ""},
    };
    std::vector<std::string> exprs = row_exprs(rows);
    // var.n has to be declared for the row that reads it; that row yields -1 because a reference
    // cannot be folded.
    ASSERT_EQ(load_unchecked({{"main.qb", expr_table_block(exprs) + "variable \"n\" { type = Int }\n"}}, {}), 0)
        << errors();
    std::vector<expr_node *> nodes = expr_table_nodes(exprs.size());
    for (size_t i = 0; i < nodes.size(); i++) {
        const row &r = rows[i];
        diag_list.clear();
        EXPECT_EQ(const_fit_check(&ctx, nodes[i], r.code, r.row), r.result) << r.expr;
        EXPECT_EQ(errors(), expr_table_report(i, r.column, r.error)) << r.expr;
        // What fits takes the kind, down to every operand of a folded
        // expression; anything else keeps its type.
        int want = r.result == 0 && (r.row >= 0 || r.code == TYPE_INT) ? r.row : -1;
        EXPECT_EQ(nodes[i]->type.index, want) << r.expr;
        if (r.result == 0) {
            // The predicate is true for a node off the kind, so expr_any must find none. For 100 -
            // 28 * 2 in Int8 that covers the three literals and both operators. Float rows are
            // left to the index check above, since r.code == TYPE_INT is false for them.
            auto other_row = [](const expr_node *n, void *row) {
                return n->type.code != TYPE_INT || n->type.index != *static_cast<int *>(row);
            };
            int row = r.row;
            EXPECT_EQ(r.code == TYPE_INT && expr_any(nodes[i], other_row, &row), false) << r.expr;
        }
    }
}

// A lone literal that does not fit is reported with the caller's label and its own spelling, as in
// "got 0x1FF". A constant expression keeps the wording of const_fit_check: 300 + 1 in Int8 is
// reported for its part 300, without the label. The -1 rows are a sum against plain Int, a Float
// literal against Int, and a number against String.
TEST_F(CheckTest, NumbersAsAttributeValues) {
    struct row {
        std::string expr;
        type_code code;
        int row;
        int result;
        int column;
        const char *error;
    } rows[] = {
        {"0x1FF", TYPE_INT, ROW_UINT8, 1, 1, "value for \"x\" must fit in UInt8 (0 to 255), got 0x1FF"},
        {"9223372036854775808", TYPE_INT, -1, 1, 1,
         "value for \"x\" must fit in Int (-9223372036854775808 to 9223372036854775807), got 9223372036854775808"},
        {forty_digits, TYPE_FLOAT, -1, 1, 1,
         "value for \"x\" must fit in Float (up to 3.4028235e+38), got 1000000000000000000000000000000000000000.0"},
        {forty_digits, TYPE_FLOAT, ROW_FLOAT64, 0, 0, ""},
        {"300 + 1", TYPE_INT, ROW_INT8, 1, 1,
         "300 does not fit in Int8 (-128 to 127); every part of 300 + 1 must fit the kind"},
        {"1 + 1", TYPE_INT, -1, -1, 0, ""},
        {"1.5", TYPE_INT, -1, -1, 0, ""},
        {"1", TYPE_STRING, -1, -1, 0, ""},
    };
    std::vector<std::string> exprs = row_exprs(rows);
    ASSERT_EQ(load_unchecked({{"main.qb", expr_table_block(exprs)}}, {}), 0) << errors();
    std::vector<expr_node *> nodes = expr_table_nodes(exprs.size());
    for (size_t i = 0; i < nodes.size(); i++) {
        const row &r = rows[i];
        diag_list.clear();
        EXPECT_EQ(attr_number_fit_check(&ctx, r.code, r.row, nodes[i], "value for \"x\""), r.result) << r.expr;
        EXPECT_EQ(errors(), expr_table_report(i, r.column, r.error)) << r.expr;
        // Muting must be back at 0 after each call, whatever the result, or it would carry over
        // into the next row.
        EXPECT_EQ(diag_muted, 0);
    }
}

// The answer depends on the scope as well as the expression: -param.port is static at file level
// but not inside f, where the bare parameter a is. Division and remainder are not static even with
// literal operands, as 4 / 2 and 5 % 2 show.
TEST_F(CheckTest, StaticExpressions) {
    struct row {
        const char *expr;
        bool in_f;  // with function f as the scope (parameter a)
        bool is_static;
    } rows[] = {
        {"1 + 2", false, true},
        {"4 / 2", false, false},
        {"5 % 2", false, false},
        {"var.n + 1", false, true},
        {"-param.port", false, true},
        {"-param.port", true, false},  // inside a function only bare names are
        {"-a", true, true},
        {"var.s", false, false},
        {"ability.value.v", false, false},
        {"const.TallyLimit", false, false},
        {"Color.red", false, true},
        {"Direction.up", false, false},  // made from a provider enum
        {"twice(1)", false, false},
        {"data.value.dv.current", false, true},   // a built-in value block over a value
        {"data.value.dv.current", true, false},
        {"data.value.da.current", true, true},    // ... over an atomic value
        {"data.value.dt.current", false, false},  // another kind
    };
    std::vector<std::string> exprs = row_exprs(rows);
    provider builtin;
    builtin.source = "Quillbay/c";
    // dv and da are both value blocks and differ in what they read, a plain Int or an Atomic. dt
    // reads the same ability as dv but has another kind, so each pair isolates one condition.
    ASSERT_EQ(load_unchecked({{"main.qb", expr_table_block(exprs) +
                                              "variable \"n\" { type = Int }\n"
                                              "variable \"s\" { type = String }\n"
                                              "parameter \"port\" { type = Int default = 1 }\n"
                                              "ability \"value\" \"v\" { type = Int }\n"
                                              "ability \"value\" \"at\" { type = Atomic of = Int }\n"
                                              "ability \"enum\" \"Color\" { values = [red] }\n"
                                              "ability \"function\" \"f\" {}\n"
                                              "data \"value\" \"dv\" { of = ability.value.v }\n"
                                              "data \"value\" \"da\" { of = ability.value.at }\n"
                                              "data \"tally\" \"dt\" { of = ability.value.v }\n"}},
                             {tally(), &builtin}),
              0)
        << errors();
    // The source declares f with an empty body, so the parameter that -a names is added here.
    add_local(ability_named("f"), "a", "Int", true);
    // Does by hand what the data rows need from a block check: links each block to a provider and
    // appends one value for it. The value's name has no "data." in front, so data.value.dv.current
    // is stored as value.dv.current.
    for (size_t b = 0; b < ctx.data_blocks.size(); b++) {
        ability_decl &d = ctx.data_blocks[b];
        // Indexes follow the provider list given to the load: tally() is 0 and builtin is 1.
        d.provider_index = d.kind == "value" ? 1 : 0;
        value_decl v;
        v.name = d.kind + "." + d.name + ".current";
        v.code = TYPE_INT;
        // Counted from 1, because 0 means that a value belongs to no data block.
        v.data_block_ref = (int)b + 1;
        v.data_context = &ctx;
        // All three values are TYPE_INT, so the type code cannot tell da from dv; the reference in
        // "of" leads to the atomic ability.
        v.source_expr = body_find_attr(d.body, "of")->value;
        ctx.values.push_back(v);
    }
    std::vector<expr_node *> nodes = expr_table_nodes(exprs.size());
    for (size_t i = 0; i < nodes.size(); i++) {
        const row &r = rows[i];
        // A null scope means file level, outside any function.
        EXPECT_EQ(expr_is_static(&ctx, ctx.providers.data(), (int)ctx.providers.size(), r.in_f ? ability_named("f") : nullptr,
                                 nodes[i]),
                  r.is_static)
            << r.expr << (r.in_f ? " in f" : "");
    }
}

}  // namespace
