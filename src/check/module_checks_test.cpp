/*
 * Runs the module checks on small projects given as source text and compares the return code and
 * the whole report, line and column included. The table tests build a project around each row, so
 * the layout of the surrounding text fixes the positions expected in the errors. The remaining
 * tests look at what the checks leave behind: values stored on an instance's variables, and the
 * hidden output added for a field of a data read. That last one calls outputs_check directly,
 * because it alters the loaded instance first.
 */
#include "check/module_checks.h"

#include "check/check_run.h"
#include "check/expr_check.h"
#include "check/test_check.h"

namespace {
// Root declarations placed after the module block, so the block's inputs
// start on line 3.
const char *const root_decls =
    "ability \"enum\" \"Color\" {\n  values = [red, green]\n}\n"
    "ability \"enum\" \"Shade\" {\n  values = [dark, light]\n}\n"
    "variable \"i8\" {\n  type = Int8\n  default = 1\n}\n"
    "variable \"n\" {\n  type = Int\n  default = 1\n}\n"
    "variable \"s\" {\n  type = String\n  default = \"a\"\n}\n"
    "ability \"value\" \"v\" {\n  type = Int\n}\n";

// A variable of module calc with a default (or without, when def is "").
std::string variable(const char *name, const char *type, const char *def) {
    // type may carry further attributes: "String\n  size = 4" puts a size line of its own into the
    // block.
    std::string text = std::string("variable \"") + name + "\" {\n  type = " + type + "\n";
    // Without a default line the variable must be set by an input, which the tests for missing
    // inputs rely on.
    if (*def) text += std::string("  default = ") + def + "\n";
    return text + "}\n";
}

// Every kind of variable calc offers, each with a default.
std::string calc_variables() {
    // The defaults keep a row that sets one input from failing over the others. name has size 4,
    // which leaves room for 3 characters and the terminating zero, and x is a UInt8 to give the
    // range rows a limit of 255.
    return variable("limit", "Int", "1") + variable("x", "UInt8", "1") + variable("name", "String\n  size = 4", "\"a\"") +
           variable("color", "Color", "Color.red") + variable("flag", "Bool", "true") + variable("ratio", "Float", "1.5") +
           variable("letter", "Char", "\"c\"") + variable("items", "List\n  of = Int\n  size = 2", "[1]") +
           "constant \"k\" {\n  type = Int\n  default = 1\n}\n" +
           "ability \"value\" \"total\" {\n  type = Int\n}\n";
}
}  // namespace

// Each input against the variable it sets: names, types, literal forms,
// ranges, sizes, enum members and references from the declaring context.
TEST_F(CheckTest, ModuleInputs) {
    struct row {
        const char *inputs;  // from line 3
        // The complete expected report, or empty when the inputs must be accepted.
        const char *error;
    } rows[] = {
        {"  limt = 5\n", "main.qb 3:3 module \"calc\" has no variable \"limt\" [limit]\n"},
        {"  total = 1\n", "main.qb 3:3 \"total\" is a value of module \"calc\", not an input; inputs are its variables\n"},
        {"  k = 1\n", "main.qb 3:3 module \"calc\" cannot set constant \"k\"\n"},
        {"  items = [1]\n", "main.qb 3:3 arrays are not supported in module inputs\n"},
        {"  limit = ability.value.v\n", "main.qb 3:11 read a value through a data block: data.value.v.current\n"},
        {"  limit = 1 + ability.value.v\n", "main.qb 3:15 read a value through a data block: data.value.v.current\n"},
        {"  x = 300\n", "main.qb 3:7 input for \"x\" must fit in UInt8 (0 to 255), got 300\n"},
        {"  x = -1\n", "main.qb 3:7 input for \"x\" must fit in UInt8 (0 to 255), got -1\n"},
        {"  x = 2.5\n", "main.qb 3:7 input \"x\" of module \"calc\" must be an Int: a whole number\n"},
        {"  limit = 1 + 2\n", "main.qb 3:13 input \"limit\" of module \"calc\" must be an Int: a whole number\n"},
        {"  flag = 1\n", "main.qb 3:10 input \"flag\" of module \"calc\" must be a Bool: true or false\n"},
        {"  letter = \"ab\"\n",
         "main.qb 3:12 input \"letter\" of module \"calc\" must be a Char: exactly one character in quotes\n"},
        {"  name = \"${var.s}\"\n", "main.qb 3:10 input \"name\" of module \"calc\" must be a String in quotes\n"},
        {"  name = \"abcdef\"\n",
         "main.qb 3:10 input \"abcdef\" has 6 characters but \"name\" has size 4; it needs size 7 or more\n"},
        {"  name = \"abcd\"\n",
         "main.qb 3:10 input \"abcd\" has 4 characters but \"name\" has size 4; it needs size 5 or more\n"},
        {"  color = Shade.dark\n", "main.qb 3:11 input \"color\" of module \"calc\" must be a value of Color, e.g. Color.red\n"},
        {"  color = Color.blue\n", "main.qb 3:11 input \"color\" of module \"calc\" must be a value of Color, e.g. Color.red\n"},
        {"  color = \"red\"\n", "main.qb 3:11 input \"color\" of module \"calc\" must be a value of Color, e.g. Color.red\n"},
        {"  limit = var.i8\n", "main.qb 3:11 input \"limit\" of module \"calc\" is Int8 but needs a Int; convert with int(...)\n"},
        {"  x = var.n\n", "main.qb 3:7 input \"x\" of module \"calc\" is Int but needs a UInt8; convert with uint8(...)\n"},
        {"  limit = var.s\n", "main.qb 3:11 input \"limit\" of module \"calc\" needs a Int, but var.s is String\n"},
        {"  limit = var.nope\n", "main.qb 3:11 undeclared variable \"nope\"\n"},
        // Accepted: fitting literals, a negative whole number, a member of
        // the variable's enum, a plain value of the same type.
        {"  limit = -5\n  x = 255\n  ratio = 2\n  name = \"abc\"\n  color = Color.green\n  letter = \"z\"\n", ""},
        {"  limit = var.n\n  name = var.s\n", ""},
    };
    for (const row &r : rows) {
        next_case();
        std::string main = std::string("module \"calc\" {\n  source = \"./calc\"\n") + r.inputs + "}\n" + root_decls;
        std::string calc = calc_variables();
        int rc = check({{"main.qb", main}, {"calc/main.qb", calc}}, {tally(), core()});
        // A row with an expected error must also make the check return 1, so a report without a
        // failing result does not pass.
        EXPECT_EQ(rc, *r.error ? 1 : 0) << r.inputs;
        EXPECT_EQ(errors(), r.error) << r.inputs;
    }
}

// Follows accepted inputs to the instance: a literal is found in assigned, a reference in
// input_ref, and a variable left at its default has no assigned value.
TEST_F(CheckTest, ModuleInputValuesAreStoredOnTheVariables) {
    // limit and other have no default, so a result of 0 also shows that either kind of input
    // counts as giving the variable a value.
    ASSERT_EQ(check({{"main.qb", "variable \"n\" {\n  type = Int\n  default = 7\n}\nmodule \"calc\" {\n  source = \"./calc\"\n"
                                 "  count = 3\n  limit = count.index\n  other = var.n\n}\n"},
                     {"calc/main.qb", variable("limit", "Int", "") + variable("other", "Int", "") + variable("kept", "Int", "2")}},
                    {tally(), core()}),
              0)
        << errors();
    // count = 3 makes three instances, each with its own variables. The loop below needs all
    // three, so a wrong size must stop the test here.
    ASSERT_EQ(ctx.modules[0].instances.size(), 3u);
    for (int i = 0; i < 3; i++) {
        project_context *in = ctx.modules[0].instances[(size_t)i].get();
        const value_decl *limit = value_named("limit", in);
        ASSERT_NE(limit->assigned, nullptr);
        // count.index has already become a number for each instance, 0, 1 and 2 in turn. It
        // therefore takes the literal path and leaves input_ref null.
        EXPECT_EQ(limit->assigned->int_value, i);
        EXPECT_EQ(limit->input_ref, nullptr);
        const value_decl *other = value_named("other", in);
        EXPECT_EQ(other->assigned, nullptr);
        ASSERT_NE(other->input_ref, nullptr);
        // The reference keeps the name written in the declaring file, because it is to be read
        // there and not inside the module.
        EXPECT_STREQ(other->input_ref->ref_name, "var.n");
        EXPECT_EQ(value_named("kept", in)->assigned, nullptr);
    }

    // A variable without default that no input sets is missing; the error
    // of the second instance stops the check before the third.
    next_case();
    // kept has a default and is passed over, so limit is the one reported. No input exists to
    // point at, so the position is that of the module block, 1:1.
    EXPECT_EQ(check({{"main.qb", "module \"calc\" {\n  source = \"./calc\"\n}\n"},
                     {"calc/main.qb", variable("kept", "Int", "2") + variable("limit", "Int", "")}},
                    {tally(), core()}),
              1);
    EXPECT_EQ(errors(), "main.qb 1:1 module \"calc\" is missing input \"limit\"\n");
    next_case();
    // Size 4 takes "ab" with its terminating zero (3), but "abcdef" needs 7. "abcdefgh" would need
    // 9, and no report for it is expected.
    EXPECT_EQ(check({{"main.qb", "module \"calc\" {\n  source = \"./calc\"\n  for_each = [\"ab\", \"abcdef\", \"abcdefgh\"]\n"
                                 "  name = each.key\n}\n"},
                     {"calc/main.qb", variable("name", "String\n  size = 4", "")}},
                    {tally(), core()}),
              1);
    EXPECT_EQ(errors(), "main.qb 4:10 input \"abcdef\" has 6 characters but \"name\" has size 4; it needs size 7 or more\n");
}

// Modules fed by other modules are checked after them; a ring of modules
// feeding each other is refused where it closes.
TEST_F(CheckTest, ModulesFeedingModules) {
    // in has a default and is passed straight to out, so this module passes the check by itself
    // and can be linked into chains and rings.
    const std::string m = variable("in", "Int", "1") + "output \"out\" {\n  value = var.in\n}\n";
    struct row {
        const char *main;
        const char *error;
    } rows[] = {
        {"module \"a\" {\n  source = \"./m\"\n  in = module.b.out\n}\nmodule \"b\" {\n  source = \"./m\"\n  in = module.a.out\n}\n",
         "main.qb 5:1 dependency cycle involving module.b and module.a: each is fed by the other's output\n"},
        {"module \"a\" {\n  source = \"./m\"\n  in = module.a.out\n}\n",
         "main.qb 1:1 dependency cycle involving module.a and module.a: each is fed by the other's output\n"},
        // b feeds a, so b's instance is checked (and fails) first.
        {"module \"a\" {\n  source = \"./bad_a\"\n  in = module.b.out\n}\nmodule \"b\" {\n  source = \"./bad_b\"\n}\n",
         "main.qb 5:1 module \"b\" is missing input \"in\"\n"},
        {"module \"a\" {\n  source = \"./m\"\n  in = module.b.out\n}\nmodule \"b\" {\n  source = \"./m\"\n}\n", ""},
    };
    for (const row &r : rows) {
        next_case();
        // in has no default here, so a module using this source fails unless in is set.
        std::string bad = variable("in", "Int", "") + "output \"out\" {\n  value = var.in\n}\n";
        // bad_a also lacks a value for more. If a were checked before b, the report would name
        // more in module a, so the expected error about b proves the order.
        int rc = check({{"main.qb", r.main}, {"m/main.qb", m}, {"bad_a/main.qb", bad + variable("more", "Int", "")},
                        {"bad_b/main.qb", bad}},
                       {tally(), core()});
        EXPECT_EQ(rc, *r.error ? 1 : 0) << r.main;
        EXPECT_EQ(errors(), r.error) << r.main;
    }
}

TEST_F(CheckTest, ModuleOutputs) {
    struct row {
        // "  value = " takes ten columns, which is why the expected errors stand at column 11.
        const char *value;  // on line 2 of output "total", from column 11
        const char *error;
    } rows[] = {
        {"5", "./m/main.qb 2:11 output \"total\" must be var.<name>, const.<name>, a data read "
              "(data.<kind>.<name>.<attr>) or a field of one\n"},
        {"\"text\"", "./m/main.qb 2:11 output \"total\" must be var.<name>, const.<name>, a data read "
                     "(data.<kind>.<name>.<attr>) or a field of one\n"},
        {"module.x.out", "./m/main.qb 2:11 output \"total\" must be var.<name>, const.<name>, a data read "
                         "(data.<kind>.<name>.<attr>) or a field of one\n"},
        {"ability.value.count", "./m/main.qb 2:11 read a value through a data block: data.value.count.current\n"},
        {"ability.value.count.x", "./m/main.qb 2:11 read a value through a data block: data.value.count.current\n"},
        {"var.y", "./m/main.qb 2:11 undeclared variable \"y\"\n"},
        {"var.list", "./m/main.qb 2:11 arrays are not supported in outputs\n"},
        {"const.k", ""},
        {"var.n", ""},
    };
    for (const row &r : rows) {
        next_case();
        std::string m = std::string("output \"total\" {\n  value = ") + r.value + "\n}\n" +
                        variable("list", "List\n  of = Int\n  size = 2", "[1]") + variable("n", "Int", "1") +
                        "constant \"k\" {\n  type = Int\n  default = 1\n}\nability \"value\" \"count\" {\n  type = Int\n}\n";
        int rc = check({{"main.qb", "module \"m\" {\n  source = \"./m\"\n}\n"}, {"m/main.qb", m}}, {tally(), core()});
        EXPECT_EQ(rc, *r.error ? 1 : 0) << r.value;
        // The path in these reports is the module's own file, ./m/main.qb, because the outputs are
        // checked in the module's context and not at the root.
        EXPECT_EQ(errors(), r.error) << r.value;
    }
}

// An output that is a field of a data read gets a hidden NAME#base output,
// through which the root reads the field.
TEST_F(CheckTest, OutputFieldOfADataRead) {
    // Loads without checking, because the data read's value has to be added by hand before
    // outputs_check can resolve it.
    ASSERT_EQ(load_unchecked({{"main.qb", "ability \"struct\" \"P\" {\n  fields = [{ name = \"x\", type = Int8 }]\n}\n"
                                          "module \"m\" {\n  source = \"./m\"\n}\n"},
                              {"m/main.qb", "output \"total\" {\n  value = data.value.g.current.x\n}\n"
                                            "output \"plain\" {\n  value = data.value.g.current\n}\n"
                                            "data \"value\" \"g\" {\n  of = 1\n}\n"}},
                             {tally(), core()}),
              0)
        << errors();
    project_context *in = ctx.modules[0].instances[0].get();
    // Adds the value current for data block 0. The next two lines retype the value just added, so
    // they must follow directly: as struct 0, which is P, it has a field x to read.
    add_data_value(in, 0, "current", "of");
    in->values.back().code = TYPE_STRUCT;
    in->values.back().index = 0;
    // The run is built around the instance, so the outputs checked are those of module m and not
    // the root's.
    check_run run{in, &ctx, ctx.providers.data(), (int)ctx.providers.size(), {}};
    ASSERT_EQ(outputs_check(&run), 0) << errors();
    // Two outputs are declared and one is added: total reads a field and gets a hidden partner,
    // while plain reads the whole value and gets none.
    ASSERT_EQ(in->outputs.size(), 3u);
    EXPECT_EQ(in->outputs[2].name, "total#base");
    ASSERT_EQ(in->outputs[2].value->kind, EXPR_REF);
    EXPECT_STREQ(in->outputs[2].value->ref_name, "data.value.g.current");
    // The declared output's own node was rewritten from a reference into a field expression, while
    // its base remains a plain reference.
    EXPECT_EQ(in->outputs[0].value->kind, EXPR_FIELD);
    EXPECT_EQ(in->outputs[1].value->kind, EXPR_REF);

    // Must come after outputs_check, which adds total#base. The node is built by hand, so its
    // position matches nothing in the source.
    expr_node *read = expr_new(EXPR_REF, "main.qb", loc_make(9, 1));
    read->ref_name = "module.m.total";
    ASSERT_EQ(expr_check(&ctx, nullptr, read, 0), 0) << errors();
    // The read has an integer type, as field x does, and not the struct type of the data read
    // behind it.
    EXPECT_EQ(type_text(read->type), type_text(expr_type{TYPE_INT, -1, 0}));
}
