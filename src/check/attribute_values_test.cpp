/*
 * Feeds tables of attribute expressions to check_attribute and compares both the return code and
 * the full report text. Most tests go through run_table, which loads a whole table as the
 * attributes of one ability named t and then checks it row by row, so the rows share one loaded
 * project and the reports are cleared between them. The indexed-write test has its own loop
 * because it adds locals by hand and repeats the rows for two output languages. The last two tests
 * run the full check over source text instead, and look at its reports or at the types and marks
 * it leaves on the tree.
 */
#include "check/attribute_values.h"

#include "check/ability_schema.h"
#include "check/test_check.h"
#include "lang/syntax_util.h"

namespace {

struct attr_row {
    std::string expr;
    // Counted from 1 at the start of expr, not of the source line: in "[1, true]" the word true
    // begins at column 5.
    int column;  // 0 accepts
    // Just the first "%s" is filled in; texts without one are compared as they stand.
    std::string error;  // "%s" stands for the attribute's name
};

class AttributeValuesTest : public CheckTest {
protected:
    // Checks every row's expression, as an attribute of the table ability,
    // against decl (its name set per row) with the given scope; each row's
    // report must be exactly the expected one.
    template <size_t N>
    void run_table(const attr_row (&rows)[N], attribute_decl decl, const std::string &declarations,
                   const char *scope_name = nullptr, const char *intent = nullptr) {
        // Row i becomes attribute i of ability t. The loop below depends on this when it indexes
        // attrs, so the order of the rows must not change between here and there.
        std::vector<std::string> exprs = row_exprs(rows);
        std::map<std::string, std::string> files{{"main.qb", expr_table_block(exprs) + declarations}};
        if (intent) files["intent.qb"] = intent;
        // A failed load leaves run_table at once, so the lookups and the loop below do not run on
        // a half-loaded project.
        ASSERT_EQ(load_unchecked(files, {tally(), core()}), 0) << errors();
        ability_decl *scope = scope_name ? ability_named(scope_name) : nullptr;
        ability_decl *item = ability_named("t");
        for (size_t i = 0; i < exprs.size(); i++) {
            const attr_row &r = rows[i];
            // Without this, the report of an earlier refused row would still be in errors() and
            // make the following rows fail too.
            diag_list.clear();
            const syntax_attr *attr = &item->body->attrs[i];
            // decl was passed by value, so renaming it for each row does not touch the caller's
            // declaration. The name has to match the attribute because the reports quote it.
            decl.name = attr->name;
            EXPECT_EQ(check_attribute(&ctx, item, scope, &decl, attr), r.column ? 1 : 0) << r.expr;
            std::string message = r.error;
            if (size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, attr->name);
            // Accepted rows go through the same comparison with column 0 and an empty message, so
            // a stray report on a row that returns 0 is caught as well.
            EXPECT_EQ(errors(), expr_table_report(i, r.column, message.c_str())) << r.expr;
        }
    }
};

// Fields other than the kind keep their defaults; a test sets the further ones its kind needs,
// such as count, of_code, values or lists.
attribute_decl decl_of(attribute_kind kind) {
    attribute_decl d;
    d.kind = kind;
    return d;
}

// Both ends of the range are tested from both sides: 1 and 1000000 pass, 0 and 1000001 fail. The
// bare word auto passes but the quoted text does not, and an Int variable is refused even though
// its type would fit.
TEST_F(AttributeValuesTest, Lengths) {
    const char *limit = "attribute \"%s\" must be auto or a whole number from 1 to 1000000";
    attr_row rows[] = {
        {"auto", 0, ""},         {"1", 0, ""},           {"1000000", 0, ""},
        {"0", 1, limit},         {"1000001", 1, limit}, {"2.5", 1, limit},
        {"\"auto\"", 1, limit},  {"var.n", 1, limit},
    };
    run_table(rows, decl_of(ATTR_LENGTH), "variable \"n\" { type = Int }\n");
}

TEST_F(AttributeValuesTest, ExpressionLists) {
    attribute_decl d = decl_of(ATTR_EXPRESSION_LIST);
    // A wrong number of entries is reported at the opening bracket, column 1, while a wrong entry
    // is reported at its own column and with its index counted from 0.
    d.count = 2;
    d.of_code = TYPE_INT;
    attr_row rows[] = {
        {"[1, var.n]", 0, ""},
        {"[\"a\", 2]", 2, "entry 0 of attribute \"%s\" must be an Int, got String"},
        {"[1, true]", 5, "entry 1 of attribute \"%s\" must be an Int, got Bool"},
        {"[1]", 1, "attribute \"%s\" must have exactly 2 entries"},
        {"[1, 2, 3]", 1, "attribute \"%s\" must have exactly 2 entries"},
        {"5", 1, "attribute \"%s\" must be a list of expressions, e.g. [5, var.y]"},
        {"[1, ability.value.v]", 5, "read a value through a data block: data.value.v.current"},
        {"[var.p.cells, 1]", 2, "use var.p.cells[i]; an Array field cannot be used whole"},
    };
    // The declarations let the references in the rows resolve, so that the rows fail for the rule
    // under test and not for an unknown name: v is there to be read directly, and p has an Array
    // field to be used whole.
    run_table(rows, d,
              "variable \"n\" { type = Int }\n"
              "ability \"value\" \"v\" { type = Int }\n"
              "ability \"struct\" \"Grid\" { fields = [{ name = \"cells\", type = Array, of = Int, size = 2 }] }\n"
              "variable \"p\" { type = Grid }\n");
}

TEST_F(AttributeValuesTest, KeywordsAsTextOrBareWord) {
    attribute_decl d = decl_of(ATTR_KEYWORD);
    // The order matters here, since the report lists the allowed words in the order they are
    // given.
    d.values = {"after", "before"};
    const char *one_of = "attribute \"%s\" must be one of \"after\", \"before\"";
    // A word is accepted with or without quotes, but it must match as a whole: x.after ends in an
    // allowed word and is still refused, as are an empty text and a text built from a variable.
    attr_row rows[] = {
        {"\"after\"", 0, ""},   {"after", 0, ""},       {"\"before\"", 0, ""}, {"before", 0, ""},
        {"\"later\"", 1, one_of}, {"later", 1, one_of}, {"x.after", 1, one_of}, {"\"\"", 1, one_of},
        {"\"${var.n}\"", 1, one_of},
    };
    run_table(rows, d, "variable \"n\" { type = String }\n");
}

// One component with a field and one without: Point can take values, while Player is a tag that
// accepts nothing but {}.
const char components[] =
    "ability \"component\" \"Point\" { fields = [{ name = \"x\", type = Int }] }\n"
    "ability \"component\" \"Player\" {}\n";

TEST_F(AttributeValuesTest, ComponentLists) {
    const char *form = "attribute \"%s\" must be a list of components, e.g. [Point, Player]";
    attr_row rows[] = {
        {"[Point, Player]", 0, ""},
        {"[]", 1, form},
        {"Point", 1, form},
        {"[Point, var.x]", 9, form},
        {"[Pont]", 2, "unknown component \"Pont\"; declare it with ability \"component\" \"Pont\" [Point]"},
    };
    run_table(rows, decl_of(ATTR_COMPONENT_LIST), components);
}

TEST_F(AttributeValuesTest, ComponentValues) {
    // The column shows which part is blamed. For { Player = { x = 1 } } it is 12, the start of the
    // value; for a repeated Point it is 15, the second name; for an unknown field it is 13, the
    // field name inside the value.
    attr_row rows[] = {
        {"{ Point = { x = 1 }, Player = {} }", 0, ""},
        {"{}", 1,
         "attribute \"%s\" must be { Component = value, ... }, e.g. { Point = { x = 1, y = 2 }, Player = {} }"},
        {"[Point]", 1,
         "attribute \"%s\" must be { Component = value, ... }, e.g. { Point = { x = 1, y = 2 }, Player = {} }"},
        {"{ Player = { x = 1 } }", 12, "Player is a tag without fields; write Player = {}"},
        {"{ Point = {}, Point = { x = 2 } }", 15, "component \"Point\" is given twice"},
        {"{ Pont = {} }", 10,
         "unknown component \"Pont\"; declare it with ability \"component\" \"Pont\" [Point]"},
        {"{ Point = { z = 1 } }", 13, "struct Point has no field \"z\""},
    };
    run_table(rows, decl_of(ATTR_COMPONENT_VALUES), components);
}

TEST_F(AttributeValuesTest, AbilityRefLists) {
    // lists is left at its default, and the expected reports show that this asks for
    // ability.function addresses. An unknown function gets the same report as an ability of
    // another kind.
    attribute_decl functions = decl_of(ATTR_ABILITY_REF_LIST);
    attr_row rows[] = {
        {"[]", 0, ""},
        {"[ability.function.f, ability.function.g]", 0, ""},
        {"[ability.function.f, ability.print.t]", 22, "attribute \"%s\" must be a list like [ability.function.name]"},
        {"[ability.function.nope]", 2, "attribute \"%s\" must be a list like [ability.function.name]"},
        {"ability.function.f", 1, "attribute \"%s\" must be a list like [ability.function.name]"},
    };
    run_table(rows, functions, "ability \"function\" \"f\" {}\nability \"function\" \"g\" {}\n");
}

TEST_F(AttributeValuesTest, InterfaceRefLists) {
    attribute_decl interfaces = decl_of(ATTR_ABILITY_REF_LIST);
    // Changes the accepted kind. Function f is declared below, so its row fails because of the
    // kind and not because the name is missing.
    interfaces.lists = "interface";
    attr_row rows[] = {
        {"[ability.interface.Shape]", 0, ""},
        {"[ability.function.f]", 2, "attribute \"%s\" must be a list like [ability.interface.name]"},
    };
    run_table(rows, interfaces,
              "ability \"function\" \"f\" {}\n"
              "ability \"interface\" \"Shape\" { methods = [{ name = \"area\", returns = Int }] }\n");
}

// Writing one element of a String: C needs a buffer of its own (borrowed
// text may sit in read-only memory); Rust strings are owned.
TEST_F(AttributeValuesTest, IndexedStringWrites) {
    const char *sized = "C indexed String writes require a sized String buffer; borrowed text may be immutable";
    const char *declarations = "ability \"function\" \"f\" {}\n";
    const char *rust_intent = "quillbay {\n  type_app { exec = { lang = \"Rust\" } }\n}\n";
    // The cast gives both list entries the same type; a bare nullptr next to a const char pointer
    // would stop the loop's list type from being deduced. The null entry is the C run.
    for (const char *intent : {(const char *)nullptr, rust_intent}) {
        SCOPED_TRACE(intent ? "Rust" : "C");
        next_case();
        attr_row rows[] = {
            {"buf[0]", 0, ""},
            {"text[0]", intent ? 0 : 1, intent ? "" : sized},
        };
        std::vector<std::string> exprs = row_exprs(rows);
        std::map<std::string, std::string> files{{"main.qb", expr_table_block(exprs) + declarations}};
        if (intent) files["intent.qb"] = intent;
        ASSERT_EQ(load_unchecked(files, {}), 0) << errors();
        ability_decl *f = ability_named("f");
        add_local(f, "buf", "String", false);
        // Must come before text is added, because back() refers to the newest local. With size 8,
        // buf is a buffer that C may write into, while text stays unsized.
        f->locals.back().size = 8;
        add_local(f, "text", "String", false);
        ability_decl *item = ability_named("t");
        for (size_t i = 0; i < exprs.size(); i++) {
            diag_list.clear();
            // Run for both rows, including text[0], which C refuses as soon as a declaration is
            // given.
            EXPECT_EQ(check_attribute(&ctx, item, f, nullptr, &item->body->attrs[i]), 0) << "no declaration: no check";
            attribute_decl d = decl_of(ATTR_VAR_REF);
            d.name = item->body->attrs[i].name;
            EXPECT_EQ(check_attribute(&ctx, item, f, &d, &item->body->attrs[i]), rows[i].column ? 1 : 0);
            EXPECT_EQ(errors(), expr_table_report(i, rows[i].column, rows[i].error.c_str())) << rows[i].expr;
        }
    }
}

TEST_F(AttributeValuesTest, WriteTargets) {
    attribute_decl of_int = decl_of(ATTR_VAR_REF);
    // The type must match exactly: Int8 is refused for an Int target even though it also holds
    // whole numbers.
    of_int.of_code = TYPE_INT;
    attr_row rows[] = {
        {"ability.value.total", 0, ""},
        {"var.n", 1,
         "variables are read-only inputs; store changing data in a value ability and write it with target = "
         "ability.value.<name>"},
        {"const.LIMIT", 1, "cannot write to constant \"LIMIT\""},
        {"param.level", 1, "cannot write to parameter \"level\""},
        {"data.value.total.current", 1, "data blocks are read-only; write the value with target = ability.value.<name>"},
        {"ability.value.name", 1, "attribute \"%s\" needs an Int variable, but \"name\" is String"},
        {"ability.value.small", 1, "attribute \"%s\" needs an Int variable, but \"small\" is Int8"},
        {"ability.value.cells[0]", 1, "%s must be a value, e.g. ability.value.Name"},
        {"5", 1, "attribute \"%s\" must name a value, e.g. ability.value.Name"},
        {"var.nn", 1, "undeclared variable \"nn\" [n]"},
    };
    // The name total is both a value and a data block, so its two rows differ just in the path:
    // ability.value.total can be written, data.value.total.current cannot. The name n is declared
    // so that var.nn has a close match to suggest.
    run_table(rows, of_int,
              "variable \"n\" { type = Int }\n"
              "constant \"LIMIT\" { type = Int default = 3 }\n"
              "parameter \"level\" { type = Int default = 1 }\n"
              "ability \"value\" \"total\" { type = Int }\n"
              "data \"value\" \"total\" { of = ability.value.total }\n"
              "ability \"value\" \"name\" { type = String }\n"
              "ability \"value\" \"small\" { type = Int8 }\n"
              "ability \"value\" \"cells\" { type = Array of = Int size = 2 }\n");
}

}  // namespace

namespace {

// A function's set keeps an address in the file-level Pointer value `keep`:
// only addresses of program state outlive the call.
TEST_F(CheckTest, KeptAddressesByPlace) {
    // Function f has a pointer of each origin: pp and pi come in as parameters, lp and li are
    // locals. Parameters may also point at the caller's storage, which is why their reports
    // mention the caller.
    const char *declarations =
        "ability \"struct\" \"P\" { fields = [{ name = \"x\", type = Int }] }\n"
        "ability \"value\" \"keep\" { type = Pointer to = Int }\n"
        "ability \"value\" \"count\" { type = Int initial = 0 }\n"
        "ability \"value\" \"sp\" { type = Pointer to = P }\n"
        "ability \"function\" \"f\" {\n"
        "  params = [{ name = \"pp\", type = Pointer, to = P }, { name = \"pi\", type = Pointer, to = Int }]\n"
        "  locals = [{ name = \"n\", type = Int }, { name = \"lp\", type = Pointer, to = P }, "
        "{ name = \"li\", type = Pointer, to = Int }]\n"
        "  body   = [ability.set.s]\n"
        "}\n";
    const char *keeps = "\"ability.value.keep\" keeps an address after the function returns, but ";
    const char *instead = "; keep the address of a value instead (address_of(ability.value.<name>))";
    struct row {
        const char *value;  // on line 3 from column 12
        const char *reason;  // null accepts
    } rows[] = {
        {"address_of(ability.value.count)", nullptr},
        {"address_of(ability.value.sp.x)", nullptr},
        {"pi", "the pointer \"pi\" may point at storage of this function or its caller"},
        {"li", "the pointer \"li\" may point at storage of this function"},
        {"address_of(n)", "\"n\" belongs to this function"},
        {"address_of(lp.x)", "\"lp.x\" is reached through the local pointer \"lp\", which may point at storage of this function"},
        {"address_of(pp.x)",
         "\"pp.x\" is reached through the pointer parameter \"pp\", which may point at storage of this function or its "
         "caller"},
    };
    for (const row &r : rows) {
        next_case();
        std::string text = std::string("ability \"set\" \"s\" {\n  target = ability.value.keep\n  value  = ") + r.value +
                           "\n}\n" + declarations;
        EXPECT_EQ(check({{"main.qb", text}}, {core()}), r.reason ? 1 : 0) << r.value;
        EXPECT_EQ(errors(), r.reason ? std::string("main.qb 3:12 ") + keeps + r.reason + instead + "\n" : "") << r.value;
    }
}

// What checking leaves for generation: a define's one-byte text is a Char;
// a printed enum is marked; a List target is typed as an Array; a bytes(...)
// call carries its target's size and reference.
TEST_F(CheckTest, AttributeRecordsForGeneration) {
    ASSERT_EQ(check({{"main.qb",
                      "ability \"define\" \"L\" { value = \"q\" }\n"
                      "ability \"define\" \"W\" { value = \"word\" }\n"
                      "ability \"enum\" \"Color\" { values = [red] }\n"
                      "ability \"enum\" \"Unused\" { values = [x] }\n"
                      "variable \"c\" { type = Color default = Color.red }\n"
                      "ability \"print\" \"p\" { message = \"${var.c}\" }\n"
                      "ability \"value\" \"xs\" { type = List of = Int8 size = 4 }\n"
                      "ability \"push\" \"x\" {\n  target = ability.value.xs\n  value  = 1\n}\n"
                      "ability \"value\" \"buf\" { type = Bytes size = 4 }\n"
                      "ability \"set\" \"b\" {\n  target = ability.value.buf\n  value  = bytes(\"abcd\")\n}\n"}},
                    {core()}),
              0)
        << errors();
    EXPECT_EQ(type_text(attr_value("L", "value")->type), type_text({TYPE_CHAR, -1, -1}));
    EXPECT_EQ(type_text(attr_value("W", "value")->type), type_text({TYPE_STRING, -1, -1}));
    // The enums are found in the order of their declaration: Color is printed through var.c in the
    // message, Unused is not.
    EXPECT_EQ(ctx.enums[0].printed, 1);
    EXPECT_EQ(ctx.enums[1].printed, 0);
    // The element type is recorded as Int with the Int8 row beside it, and the pushed literal 1
    // takes over the same row from the target.
    EXPECT_EQ(type_text(attr_value("x", "target")->type), type_text({TYPE_ARRAY, TYPE_INT, ROW_INT8}));
    EXPECT_EQ(type_text(attr_value("x", "value")->type), type_text({TYPE_INT, -1, ROW_INT8}));
    const expr_node *call = attr_value("b", "value");
    EXPECT_EQ(call->int_value, 4);
    ASSERT_NE(call->ref_name, nullptr);
    EXPECT_STREQ(call->ref_name, "ability.value.buf");
    // The target's address goes into ref_name, so the call still carries its own name.
    EXPECT_STREQ(call->call_name, "bytes");
}

}  // namespace
