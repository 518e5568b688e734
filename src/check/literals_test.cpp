/*
 * Checks literals written for struct fields in two ways. Array lists are handed straight to
 * check_array_field_values as parsed nodes, while field defaults go through a complete check of a
 * small program. Both tests are tables in which column 0 means accepted; otherwise the row gives
 * the column and text of the single report expected. Rows count columns within their own snippet,
 * and the loops turn that into a place in the generated program.
 */
#include "check/assign.h"

#include "check/test_check.h"

namespace {

// One Array field per element kind.
const char lists_struct[] =
    "ability \"enum\" \"Color\" { values = [red, green] }\n"
    "ability \"struct\" \"Point\" { fields = [{ name = \"x\", type = Int }] }\n"
    "ability \"struct\" \"Lists\" {\n"
    "  fields = [\n"
    "    { name = \"ns\", type = Array, of = Int8, size = 2 },\n"
    "    { name = \"ss\", type = Array, of = String, size = 2 },\n"
    "    { name = \"chs\", type = Array, of = Char, size = 2 },\n"
    "    { name = \"fs\", type = Array, of = Float, size = 2 },\n"
    "    { name = \"bs\", type = Array, of = Bool, size = 2 },\n"
    "    { name = \"cs\", type = Array, of = Color, size = 2 },\n"
    "    { name = \"ps\", type = Array, of = Point, size = 2 },\n"
    "  ]\n"
    "}\n";

// Calls the list check directly on nodes that were loaded but not checked, so a report can come
// only from the call under test. Errors about the list as a whole sit at column 1, errors about an
// entry at that entry: in [1, 200] the 200 starts at column 5.
TEST_F(CheckTest, ArrayFieldLists) {
    struct row {
        const char *field;
        std::string expr;
        int column;  // 0 accepts
        const char *error;
    } rows[] = {
        {"ns", "[-128, 127]", 0, ""},
        {"ns", "[]", 0, ""},
        {"ns", "5", 1, "field \"ns\" is an Array; write its values as a list, e.g. [1, 2]"},
        {"ns", "[1, 2, 3]", 1, "field \"ns\" has size 2 but 3 values are given"},
        {"ns", "[1, 200]", 5, "element 2 of field \"ns\" must fit in Int8 (-128 to 127), got 200"},
        {"ns", "[1.5]", 2, "element 1 of field \"ns\" must be an Int: a whole number"},
        {"ss", "[\"a\", \"\"]", 0, ""},
        {"ss", "[\"a\", \"${var.n}\"]", 7, "element 2 of field \"ss\" must be a String in quotes"},
        {"chs", "[\"a\", \"ab\"]", 7, "element 2 of field \"chs\" must be a Char: exactly one character in quotes"},
        {"fs", "[1, 2.5]", 0, ""},
        {"fs", "[true]", 2, "element 1 of field \"fs\" must be a Float: a number such as 3.5"},
        {"bs", "[true, 1]", 8, "element 2 of field \"bs\" must be a Bool: true or false"},
        {"cs", "[Color.green]", 0, ""},
        {"cs", "[Color.red, Direction.up]", 13, "element 2 of field \"cs\" must be Color"},
        {"cs", "[var.n]", 2, "element 1 of field \"cs\" must be Color"},
        {"ps", "[{ x = 1 }, {}]", 0, ""},
        {"ps", "[{ x = 1 }, 3]", 13, "element 2 of field \"ps\" must be { field = value, ... } for struct Point"},
        {"ps", "[{ x = 1.5 }]", 8, "field \"x\" must be an Int: a whole number"},
    };
    // All expressions go into one table block, so a single load serves every row and node i
    // belongs to row i.
    std::vector<std::string> exprs = row_exprs(rows);
    ASSERT_EQ(load_unchecked({{"main.qb", expr_table_block(exprs) + lists_struct + "variable \"n\" { type = Int }\n"}},
                             {tally()}),
              0)
        << errors();
    std::vector<expr_node *> nodes = expr_table_nodes(exprs.size());
    // Lists is the last struct in the loaded text, after Point, so it must stay last for back() to
    // find it.
    const struct_decl &lists = ctx.structs.back();
    for (size_t i = 0; i < nodes.size(); i++) {
        const row &r = rows[i];
        // Drops the reports of the row before, so errors() holds only what this row caused.
        diag_list.clear();
        const value_decl *field = nullptr;
        for (const value_decl &f : lists.fields)
            if (f.name == r.field) field = &f;
        // Stops on a row whose field name is not in Lists, before the null pointer is used.
        ASSERT_NE(field, nullptr) << r.field;
        EXPECT_EQ(check_array_field_values(&ctx, *field, nodes[i]), r.column ? 1 : 0) << r.expr;
        EXPECT_EQ(errors(), expr_table_report(i, r.column, r.error)) << r.expr;
    }
}

// Field defaults are literals of the field's own type; objects for struct
// fields are checked field by field and carry the default's label.
TEST_F(CheckTest, StructFieldDefaults) {
    struct row {
        const char *field;  // the settings of field "f" after its name
        // For "type = Int8, default = 1.5" the value starts at character 24, which is the column
        // given.
        int column;         // of the report in them, from 1; 0 accepts
        const char *error;
    } rows[] = {
        {"type = Int8, default = 1.5", 24, "default for field \"f\" must be an Int8: a whole number"},
        {"type = UInt8, default = 1.5", 25, "default for field \"f\" must be a UInt8: a whole number"},
        {"type = UInt8, default = 256", 25, "default for field \"f\" must fit in UInt8 (0 to 255), got 256"},
        {"type = Int, default = 1.5", 23, "default for field \"f\" must be an Int: a whole number"},
        {"type = Float, default = \"1\"", 25, "default for field \"f\" must be a Float: a number such as 3.5"},
        {"type = Char, default = \"ab\"", 24, "default for field \"f\" must be a Char: exactly one character in quotes"},
        {"type = String, default = 5", 26, "default for field \"f\" must be a String in quotes"},
        {"type = Bool, default = 0", 24, "default for field \"f\" must be a Bool: true or false"},
        {"type = Direction, default = Direction.nope", 29, "default for field \"f\" must be a value of enum Direction"},
        {"type = Point, default = 1", 25, "default for field \"f\" must be { field = value, ... } for struct Point"},
        {"type = Point, default = { x = 1, z = 2 }", 34, "struct Point has no field \"z\""},
        {"type = Point, default = { xx = 1 }", 27, "struct Point has no field \"xx\" [x]"},
        {"type = Point, default = { x = 1, x = 2 }", 34, "field \"x\" is given twice"},
        {"type = Point, default = { x = true }", 31, "default for field \"f\": field \"x\" must be an Int: a whole number"},
        {"type = Array, of = Int, size = 1, default = [1, 2]", 45, "field \"f\" has size 1 but 2 values are given"},
        {"type = Direction, default = Direction.down", 0, ""},
        {"type = Point, default = { x = -3 }", 0, ""},
        {"type = Float64, default = 2", 0, ""},
    };
    for (const row &r : rows) {
        next_case();
        std::string text = "ability \"struct\" \"Point\" { fields = [{ name = \"x\", type = Int }] }\n"
                           "ability \"struct\" \"S\" {\n  fields = [{ name = \"f\", " +
                           std::string(r.field) + " }]\n}\n";
        // Runs the whole check, so an accepted row also shows that no other check objects to the
        // program.
        EXPECT_EQ(check({{"main.qb", text}}, {tally(), core()}), r.column ? 1 : 0) << r.field;
        // Adds the 26 characters before the settings: column 24 in a row is expected as 3:50.
        std::string want = r.column ? "main.qb 3:" + std::to_string(26 + r.column) + " " + r.error + "\n" : "";
        EXPECT_EQ(errors(), want) << r.field;
    }
}

}  // namespace
