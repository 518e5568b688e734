/*
 * Calls assign_check, scan_targets_check and string_literal_fits directly on parsed expressions
 * and compares the result and the exact report with a table. Each test writes its expressions into
 * one block, loads that block unchecked with the declarations they read, then takes the parsed
 * nodes back by index, so the order of the rows ties source, node and expected report together.
 * The checks write to the shared diag_list, which errors() turns into text; the table tests clear
 * it before each row. Values that the load alone does not supply, such as a data block's current
 * value or a function's local, are added between the load and the checks.
 */
#include "check/assign.h"

#include "check/test_check.h"
#include "lang/syntax_util.h"

namespace {

// Values the expressions of these tables read.
const char declarations[] =
    "variable \"i8\" { type = Int8 }\n"
    "variable \"n\" { type = Int }\n"
    "variable \"f\" { type = Float }\n"
    "variable \"s\" { type = String }\n"
    "variable \"ip\" { type = Pointer to = Int }\n"
    "variable \"rect\" { type = Rect }\n"
    "constant \"c\" { type = Int default = 1 }\n"
    "parameter \"p\" { type = Int default = 1 }\n"
    "ability \"value\" \"vn\" { type = Int }\n"
    "ability \"value\" \"vi8\" { type = Int8 }\n"
    "ability \"value\" \"vu64\" { type = UInt64 }\n"
    "ability \"value\" \"vsize\" { type = Size }\n"
    "ability \"value\" \"vf\" { type = Float64 }\n"
    "ability \"value\" \"vch\" { type = Char }\n"
    "ability \"value\" \"vs\" { type = String }\n"
    "ability \"value\" \"vbuf\" { type = String size = 16 }\n"
    "ability \"value\" \"vb\" { type = Bool }\n"
    "ability \"value\" \"vp\" { type = Pointer to = Int }\n"
    "ability \"value\" \"va\" { type = Array of = Int size = 2 }\n"
    "ability \"value\" \"vfile\" { type = File }\n"
    "ability \"value\" \"vrect\" { type = Rect }\n"
    "ability \"value\" \"vcounter\" { type = Counter }\n"
    "ability \"value\" \"vcolor\" { type = Color }\n"
    "ability \"value\" \"vbytes\" { type = Bytes size = 4 }\n"
    "ability \"value\" \"vblock\" { type = Block of = Int }\n"
    "ability \"enum\" \"Color\" { values = [red, green] }\n"
    "ability \"struct\" \"Rect\" {\n"
    "  fields = [{ name = \"left\", type = Int16 }, { name = \"cells\", type = Array, of = Int, size = 2 }]\n"
    "}\n"
    "data \"value\" \"d\" { of = ability.value.vn }\n";

// Goes through the accepted and refused pairs of value and target. Sized and plain numbers are
// kept apart: Int8 into Int16 or into plain Int needs a conversion call, while Int into Float and
// Int8 into Float64 pass and the node keeps its own integer type. A bare 5 is fitted instead and
// takes the target's row, and 70000 is refused because Int16 ends at 32767.
TEST_F(CheckTest, AssignmentsIntoTypedPlaces) {
    // Used by the row for var.f, where no target is compared and the node is just typed, here as
    // Float.
    const int any = ASSIGN_ANY;
    struct row {
        std::string expr;
        type_code code, target;
        // For the object rows this is a struct index instead of a number row: 0 is Rect, the one
        // struct in declarations.
        int row;
        // With null the message speaks of "the target", or says "must be"; a given reason takes
        // that place. Int into String reads "x must be a String, got Int" without one and "x is
        // Int but the message is String" with one.
        const char *reason;
        // For an object the report lands on the item at fault, not on the object: in { left =
        // var.f } the text before the value takes nine columns, so the mismatch is expected at 10,
        // while the unknown field lft is reported at its name in column 3.
        int column;  // of the report in the expression, from 1; 0 accepts
        const char *error;
        expr_type typed;  // what an accepted node ends up as
    } rows[] = {
        {"var.i8", TYPE_INT, -1, ROW_INT16, nullptr, 1, "x is Int8 but the target is Int16; convert with int16(...)", {}},
        {"var.i8", TYPE_INT, -1, ROW_INT16, "field \"w\" is Int16", 1,
         "x is Int8 but field \"w\" is Int16; convert with int16(...)", {}},
        {"5", TYPE_INT, -1, ROW_INT16, nullptr, 0, "", {TYPE_INT, -1, ROW_INT16}},
        {"70000", TYPE_INT, -1, ROW_INT16, nullptr, 1, "70000 does not fit in Int16 (-32768 to 32767)", {}},
        {"var.i8", TYPE_INT, -1, -1, nullptr, 1, "x is Int8 but the target is Int; convert with int(...)", {}},
        {"var.n", TYPE_FLOAT, -1, -1, nullptr, 0, "", {TYPE_INT, -1, -1}},
        {"var.i8", TYPE_FLOAT, -1, ROW_FLOAT64, nullptr, 0, "", {TYPE_INT, -1, ROW_INT8}},
        {"var.f", TYPE_INT, -1, -1, nullptr, 1, "x must be an Int, got Float", {}},
        {"var.f", TYPE_INT, -1, ROW_INT32, nullptr, 1, "x is Float but the target is Int32; convert with int32(...)", {}},
        {"var.f", TYPE_FLOAT, -1, ROW_FLOAT64, nullptr, 1,
         "x is Float but the target is Float64; convert with float64(...)", {}},
        {"\"abc\"", TYPE_INT, -1, -1, nullptr, 1,
         "attribute \"x\" must be an expression, not a string in quotes; remove the quotes", {}},
        {"\"\"", TYPE_BOOL, -1, -1, nullptr, 1,
         "attribute \"x\" must be an expression, not a string in quotes; remove the quotes", {}},
        {"\"ab\"", TYPE_CHAR, -1, -1, nullptr, 1,
         "attribute \"x\" must be an expression, not a string in quotes; remove the quotes", {}},
        {"\"a\"", TYPE_CHAR, -1, -1, nullptr, 0, "", {TYPE_CHAR, -1, -1}},
        {"\"a\"", TYPE_STRING, -1, -1, nullptr, 0, "", {TYPE_STRING, -1, -1}},
        {"\"${var.n}\"", TYPE_INT, -1, -1, nullptr, 1, "x must be an Int, got String", {}},
        {"\"abc\"", TYPE_BYTES, -1, -1, nullptr, 1, "x is text but the target is Bytes; convert with bytes(...)", {}},
        {"var.s", TYPE_BYTES, -1, -1, "ability.value.b is Bytes", 1,
         "x is String but ability.value.b is Bytes; convert with bytes(...)", {}},
        {"ability.value.vbytes", TYPE_BYTES, -1, -1, nullptr, 0, "", {TYPE_BYTES, -1, -1}},
        {"var.n", TYPE_BYTES, -1, -1, nullptr, 1, "x must be a Bytes, got Int", {}},
        {"var.n", TYPE_BOOL, -1, -1, nullptr, 1, "x must be Bool, got Int; write var.n != 0", {}},
        {"var.n", TYPE_STRING, -1, -1, nullptr, 1, "x must be a String, got Int", {}},
        {"var.n", TYPE_STRING, -1, -1, "the message is String", 1, "x is Int but the message is String", {}},
        {"var.ip", TYPE_POINTER, -1, -1, nullptr, 0, "", {TYPE_POINTER, TYPE_INT, -1}},
        {"var.ip", TYPE_POINTER, TYPE_FLOAT, -1, nullptr, 1, "x must be a Pointer to Float, got Pointer to Int", {}},
        {"var.rect.cells", TYPE_INT, -1, -1, nullptr, 1, "use var.rect.cells[i]; an Array field cannot be used whole", {}},
        {"var.rect.left", TYPE_INT, -1, ROW_INT16, nullptr, 0, "", {TYPE_INT, -1, ROW_INT16}},
        {"c\"getpid()\"", TYPE_INT, -1, -1, nullptr, 0, "", {}},
        {"var.f", any, -1, -1, nullptr, 0, "", {TYPE_FLOAT, -1, -1}},
        {"{ left = 3 }", TYPE_STRUCT, -1, 0, nullptr, 0, "", {TYPE_STRUCT, -1, 0}},
        {"{ lft = 3 }", TYPE_STRUCT, -1, 0, nullptr, 3, "struct Rect has no field \"lft\" [left]", {}},
        {"{ left = var.f }", TYPE_STRUCT, -1, 0, nullptr, 10,
         "left is Float but field \"left\" is Int16; convert with int16(...)", {}},
        {"{ cells = [1, 2, 3] }", TYPE_STRUCT, -1, 0, nullptr, 11, "field \"cells\" has size 2 but 3 values are given",
         {}},
        {"{ left = 1 }", TYPE_INT, -1, -1, nullptr, 1, "a list or object is not a value here", {}},
    };
    // Keeps the order of rows, so index i below means the same row in the table, in the loaded
    // block and in the node list.
    std::vector<std::string> exprs = row_exprs(rows);
    // The block of expressions comes before declarations, so a declaration can be added without
    // moving the positions that expr_table_report works out from the row index.
    ASSERT_EQ(load_unchecked({{"main.qb", expr_table_block(exprs) + declarations}}, {tally()}), 0) << errors();
    std::vector<expr_node *> nodes = expr_table_nodes(exprs.size());
    for (size_t i = 0; i < nodes.size(); i++) {
        const row &r = rows[i];
        // Without this, errors() would still hold the reports of earlier rows and an accepted row
        // after a refused one would fail.
        diag_list.clear();
        // The scope is null, so these expressions use full addresses such as var.n and no function
        // locals. A nonzero column doubles as the sign that the row must be refused.
        EXPECT_EQ(assign_check(&ctx, nullptr, nodes[i], "x", r.code, r.target, r.row, r.reason), r.column ? 1 : 0)
            << r.expr;
        EXPECT_EQ(errors(), expr_table_report(i, r.column, r.error)) << r.expr;
        // The type is compared for accepted rows alone; a refused node may already have been typed
        // in part, so its row leaves typed empty.
        if (!r.column) {
            EXPECT_EQ(type_text(nodes[i]->type), type_text(r.typed)) << r.expr;
        }
    }
}

// Each format goes through as a whole attribute. The accepted row mixes all the kinds a scan can
// fill; the refusals then cover text that is not a template, a part that is not a plain value,
// read-only sources, and types that cannot be scanned. The last row has a good target before a bad
// one, which shows that the check goes on past an accepted part.
TEST_F(CheckTest, ScanTargets) {
    struct row {
        const char *format;
        // Counted from the start of the expression inside ${...}, not from the opening quote. In
        // ability.value.vn + 1 the name takes sixteen columns and a space follows, so the report
        // at 18 is on the plus sign; the second target of the last row is again at 1.
        int column;
        const char *error;
    } rows[] = {
        {"\"${ability.value.vn} ${ability.value.vch} ${ability.value.vf} ${ability.value.vbuf} ${ability.value.vbytes} ${ability.value.vblock}\"",
         0,
         ""},
        {"\"${vn}\"", 0, ""},  // a local of the scope function
        {"ability.value.vn", 1, "attribute \"x\" must be a string with ${var.x} targets"},
        {"\"n: ${ability.value.vn + 1}\"", 18, "scan targets must be plain values, e.g. ${ability.value.n}"},
        {"\"${ability.value.nope}\"", 1, "unknown name \"ability.value.nope\""},
        {"\"${var.n}\"", 1,
         "variables are read-only inputs; store changing data in a value ability and write it with target = "
         "ability.value.<name>"},
        {"\"${data.value.d.current}\"", 1, "data blocks are read-only; write the value with target = ability.value.<name>"},
        {"\"${param.p}\"", 1, "cannot scan into parameter \"p\""},
        {"\"${const.c}\"", 1, "cannot scan into constant \"c\""},
        {"\"${ability.value.vs}\"", 1, "scan target ability.value.vs needs a size"},
        {"\"${ability.value.vi8}\"", 1,
         "cannot scan into Int8 ability.value.vi8; scan into an Int value and convert with int8(...)"},
        {"\"${ability.value.vsize}\"", 1,
         "cannot scan into Size ability.value.vsize; scan into an Int value and convert with size(...)"},
        {"\"${ability.value.vb}\"", 1, "cannot scan a Bool"},
        {"\"${ability.value.vp}\"", 1, "cannot scan into Pointer to Int"},
        {"\"${ability.value.va}\"", 1, "cannot scan into Array of Int"},
        {"\"${ability.value.vfile}\"", 1, "cannot scan into File"},
        {"\"${ability.value.vrect}\"", 1, "cannot scan into Rect"},
        {"\"${ability.value.vcounter}\"", 1, "cannot scan into Counter"},
        {"\"${ability.value.vcolor}\"", 1, "cannot scan into Color ability.value.vcolor"},
        {"\"${ability.value.vn} ${ability.value.vb}\"", 1, "cannot scan a Bool"},  // the first refusal
    };
    // Row i becomes attribute i of the loaded block, which the loop below relies on.
    std::vector<std::string> exprs;
    for (const row &r : rows) exprs.push_back(r.format);
    // fn is written last, after the declarations, so it does not move the rows. Its body is empty;
    // the local it needs is added by hand below.
    ASSERT_EQ(load_unchecked({{"main.qb", expr_table_block(exprs) + declarations + "ability \"function\" \"fn\" {}\n"}},
                             {tally()}),
              0)
        << errors();
    // Data block 0 is d, the only one declared. It gets its value here so that the row reading
    // data.value.d.current reaches the read-only rule with a name that resolves.
    add_data_value(&ctx, 0, "current", "of");
    ability_decl *fn = ability_named("fn");
    // Gives the bare name vn something to resolve to in the scope of fn; the other rows use full
    // addresses.
    add_local(fn, "vn", "Int", false);
    // t is the ability that holds the table's expressions as its attributes.
    const ability_decl *t = ability_named("t");
    for (size_t i = 0; i < exprs.size(); i++) {
        const row &r = rows[i];
        diag_list.clear();
        // A copy, so the rename to x leaves the loaded body as it was. The new name shows up in
        // the message for a format that is not a string; the value node is still the loaded one,
        // with its position.
        syntax_attr attr = t->body->attrs[i];
        attr.name = "x";
        EXPECT_EQ(scan_targets_check(&ctx, fn, &attr), r.column ? 1 : 0) << r.format;
        EXPECT_EQ(errors(), expr_table_report(i, r.column, r.error)) << r.format;
    }
}

// The terminating zero counts towards the size: "abc" needs 3 + 1 = 4 and just fits in size 4,
// "abcd" needs 4 + 1 = 5 and is refused with that number in the message. The empty text needs 1.
TEST_F(CheckTest, QuotedTextAgainstAStringSize) {
    ASSERT_EQ(load_unchecked({{"main.qb", expr_table_block({"\"abc\"", "\"abcd\"", "\"\""}) +
                                              "variable \"name\" { type = String size = 4 }\n"}},
                             {}),
              0)
        << errors();
    std::vector<expr_node *> nodes = expr_table_nodes(3);
    const value_decl &name = *value_named("name");
    EXPECT_EQ(string_literal_fits(name, nodes[0], "default"), 0);
    EXPECT_EQ(string_literal_fits(name, nodes[2], "default"), 0);
    // Nothing clears diag_list in this test, so both accepted texts are tried first and the list
    // is seen to be empty before the refused one adds its report.
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(string_literal_fits(name, nodes[1], "default"), 1);
    // The row index is 1 because "abcd" stands second in the block, though it is checked last.
    EXPECT_EQ(errors(), expr_table_report(1, 1, "default \"abcd\" has 4 characters but \"name\" has size 4; it needs size 5 "
                                                "or more"));
}

}  // namespace
