/*
 * Feeds small .qb configurations to the checker and compares its return code and the complete
 * error output with what is expected, down to line and column. It covers parameter positions,
 * Block values and their elements, .qbvars assignments, and the defaults or initial values a
 * declaration may carry. The table tests call next_case, then check, then errors() for every row,
 * in that order, because errors() is compared as a whole. AssignedMoreThanOnce and
 * HandleValuesStartEmpty load without checking, set up by hand a state that loading does not give,
 * and call one check function directly.
 */
#include "check/declared_inputs.h"

#include "check/assign.h"
#include "check/check_run.h"
#include "check/test_check.h"
#include "lang/syntax_util.h"
#include "project/usertypes.h"

namespace {

// A parameter block on one line.
std::string param(const char *name, const char *settings) {
    return "parameter \"" + std::string(name) + "\" { " + settings + " }\n";
}

TEST_F(CheckTest, CommandLineParameters) {
    struct row {
        std::string text;
        // Empty when the text must pass, otherwise the whole expected output including its
        // newline.
        const char *error;
    } rows[] = {
        {param("a", "type = String position = 1") + param("b", "type = Int position = 2 default = 1") +
             param("rest", "type = String position = 3 rest = true") + param("v", "type = Bool default = false"),
         ""},
        // Positions run in order of position, not of declaration.
        {param("b", "type = Int position = 2") + param("a", "type = String position = 1"), ""},
        {param("f", "type = Bool position = 1 default = true"), "main.qb 1:1 Bool parameters are flags; drop position\n"},
        {param("f", "type = Bool"), "main.qb 1:1 named parameter \"f\" needs a default\n"},
        {param("r", "type = String rest = true"), "main.qb 1:1 rest parameter \"r\" needs a position\n"},
        {param("r", "type = Int position = 1 rest = true"), "main.qb 1:1 rest parameters are Strings\n"},
        {param("r", "type = String position = 1 rest = true default = \"x\""),
         "main.qb 1:66 rest parameters have no default; they may be empty\n"},
        {param("a", "type = String position = 1") + param("b", "type = String position = 1"),
         "main.qb 2:1 position 1 is used twice\n"},
        {param("a", "type = String position = 1") + param("c", "type = String position = 5") +
             param("b", "type = String position = 3"),
         "main.qb 2:1 position 5 has no position 2 before it\n"},
        {param("big", "type = String position = 9223372036854775807"),
         "main.qb 1:1 position 9223372036854775807 has no position 1 before it\n"},
        {param("r", "type = String position = 1 rest = true") + param("b", "type = String position = 2"),
         "main.qb 1:1 rest parameter \"r\" must have the last position\n"},
        {param("a", "type = Int position = 1 default = 1") + param("b", "type = Int position = 2"),
         "main.qb 1:1 optional \"a\" cannot come before required \"b\"\n"},
        {param("a", "type = Int position = 1 default = 1") + param("r", "type = String position = 2 rest = true"), ""},
    };
    for (const row &r : rows) {
        next_case();
        // The first character of the expected text decides the return code: an empty string starts
        // with its terminating zero, so the row expects 0, and a non-empty one expects 1.
        EXPECT_EQ(check({{"main.qb", r.text}}, {}), *r.error ? 1 : 0) << r.text;
        EXPECT_EQ(errors(), r.error) << r.text;
    }
}

// A provider offering the three Block kinds, with or without checked faults.
provider block_provider(const char *source, int fault_path, bool all_kinds) {
    provider p;
    p.source = source;
    p.lang = "C";
    // The number marks the provider as a whole, not single abilities: in the tests below 0 stands
    // for unchecked faults and 1 for checked ones.
    p.fault_path = fault_path;
    for (const char *kind : {"allocate", "resize", "release"}) {
        // Leaving out release alone gives a provider with allocate and resize, the incomplete
        // case.
        if (!all_kinds && std::string(kind) == "release") continue;
        ability_type t;
        t.name = kind;
        p.abilities.push_back(t);
    }
    return p;
}

// The failing rows are no provider, the tally fixture alone, all three kinds with unchecked
// faults, and checked faults without release. The last row passes although an unchecked provider
// comes before the checked one, so the search must not give up at the first provider that has the
// kinds.
TEST_F(CheckTest, BlockValuesNeedCheckedBlockKinds) {
    provider unchecked = block_provider("Test/unchecked", 0, true);
    provider partial = block_provider("Test/partial", 1, false);
    provider checked = block_provider("Test/checked", 1, true);
    struct row {
        // These point to the locals above or to fixtures, so the providers have to live until the
        // loop is done.
        std::vector<provider *> providers;
        bool passes;
    } rows[] = {
        {{}, false},
        {{tally()}, false},
        {{&unchecked}, false},
        {{&partial}, false},
        {{tally(), &unchecked, &checked, core_without_block_kinds()}, true},
    };
    for (const row &r : rows) {
        next_case();
        EXPECT_EQ(check({{"main.qb", "ability \"value\" \"b\" {\n  type = Block\n  of   = Int\n}\n"}}, r.providers),
                  r.passes ? 0 : 1);
        EXPECT_EQ(errors(), r.passes ? ""
                                     : "main.qb 1:1 Block values need a provider with checked allocate, resize and "
                                       "release abilities (Quillbay/c or Quillbay/rust 2.3.0)\n")
            << r.providers.size();
    }
}

// Both the kind and the size of an element are checked. The size limit is inclusive: 1048576 bytes
// pass and 1048577 fail. Outer has no String field of its own; it fails because of tags in its
// field of type Inner, and the message still names Outer.
TEST_F(CheckTest, BlockElements) {
    provider checked = block_provider("Test/checked", 1, true);
    const char *structs =
        "ability \"struct\" \"Inner\" { fields = [{ name = \"tags\", type = Array, of = String, size = 2 }] }\n"
        "ability \"struct\" \"Outer\" { fields = [{ name = \"n\", type = Int }, { name = \"in\", type = Inner }] }\n"
        "ability \"struct\" \"Flat\" { fields = [{ name = \"n\", type = Int32 }, { name = \"c\", type = Char }] }\n";
    struct row {
        const char *of;  // the value's element settings, on line 4 from column 10
        // Where the error lies, counted from 1 at the start of the row's settings; 0 marks a row
        // that must pass.
        int column;
        const char *error;
    } rows[] = {
        {"of = Direction", 0, ""},
        {"of = Flat", 0, ""},
        {"of = String size = 1048576", 0, ""},
        {"of = String size = 1048577", 6, "an element of a Block holds at most 1048576 bytes; String is 1048577 bytes"},
        {"of = Counter", 6,
         "a Block cannot hold Counter; its elements are numbers, Char, Bool, enums, Strings with size or structs of those"},
        {"of = Outer", 6, "a Block element cannot hold the String field \"tags\" of Outer"},
    };
    for (const row &r : rows) {
        next_case();
        std::string text = std::string(structs) + "ability \"value\" \"b\" { type = Block " + r.of + " }\n";
        EXPECT_EQ(check({{"main.qb", text}}, {tally(), &checked, core_without_block_kinds()}), r.column ? 1 : 0) << r.of;
        // The text before r.of on that line is 35 characters long, so its first character is at
        // column 36. A column of 6 gives 35 + 6 = 41, the first letter of the type name after "of
        // = ".
        std::string want = r.column ? "main.qb 4:" + std::to_string(35 + r.column) + " " + r.error + "\n" : "";
        EXPECT_EQ(errors(), want) << r.of;
    }
    // An element named after a provider enum becomes that enum.
    next_case();
    // A failed check ends the test here, because the lookups below need a finished context.
    ASSERT_EQ(check({{"main.qb", "ability \"value\" \"b\" { type = Block of = Direction }\n"}}, {tally(), &checked, core_without_block_kinds()}), 0)
        << errors();
    const value_decl *b = value_named("b");
    // For a Block the element type is in target, while index picks the enum in ctx.enums.
    EXPECT_EQ(b->target, TYPE_ENUM);
    EXPECT_EQ(ctx.enums[(size_t)b->index].name, "Direction");
}

// The constant title has no default, so the passing row has to assign it. The rows about other
// names leave it out and still expect only their own error, so a wrong assignment must be reported
// before a constant without a value. Errors about a name point at column 1, and the one about a
// value at column 9, where the 5 of "title = 5" stands.
TEST_F(CheckTest, VariableAssignments) {
    // The names limit and LIMIT differ only in case and are two separate values, a variable and a
    // define. The misspelt limt must suggest the first.
    const char *declarations =
        "variable \"limit\" { type = Int default = 1 }\n"
        "variable \"sizes\" { type = Array of = Int size = 2 }\n"
        "constant \"title\" { type = String }\n"
        "parameter \"port\" { type = Int default = 80 }\n"
        "ability \"value\" \"count\" { type = Int }\n"
        "ability \"define\" \"LIMIT\" { value = 10 }\n";
    struct row {
        const char *vars;
        const char *error;
    } rows[] = {
        {"limit = 5\ntitle = \"hi\"\n", ""},
        {"port = 8080\n", "variables.qbvars 1:1 \"port\" is a parameter; it comes from the command line\n"},
        {"sizes = [1]\n", "variables.qbvars 1:1 arrays cannot be set in a .qbvars file\n"},
        {"TallyLimit = 5\n", "variables.qbvars 1:1 \"TallyLimit\" is a provider constant; it comes from provider Fixture/tally\n"},
        {"LIMIT = 5\n", "variables.qbvars 1:1 \"LIMIT\" is a define; set its value in ability.define.LIMIT\n"},
        {"limt = 5\n", "variables.qbvars 1:1 undeclared variable \"limt\" [limit]\n"},
        // Value abilities are never set from .qbvars files.
        {"count = 5\n", "variables.qbvars 1:1 undeclared variable \"count\"\n"},
        {"title = 5\n", "variables.qbvars 1:9 value for constant \"title\" must be a String in quotes\n"},
    };
    for (const row &r : rows) {
        next_case();
        EXPECT_EQ(check({{"main.qb", declarations}, {"variables.qbvars", r.vars}}, {tally(), core()}), *r.error ? 1 : 0)
            << r.vars;
        EXPECT_EQ(errors(), r.error) << r.vars;
    }
    // Checked once more, since the last row of the loop fails and its context is of no use for the
    // lookups below.
    next_case();
    ASSERT_EQ(check({{"main.qb", declarations}, {"variables.qbvars", "limit = 5\ntitle = \"hi\"\n"}}, {tally(), core()}), 0);
    // These compare pointers: the declaration refers to the very expression node of the
    // assignment, not to a copy. The assignments stand in file order, limit at 0 and title at 1,
    // and a value that no assignment names keeps a null pointer.
    EXPECT_EQ(value_named("limit")->assigned, ctx.var_assignments[0]->value);
    EXPECT_EQ(value_named("title")->assigned, ctx.var_assignments[1]->value);
    EXPECT_EQ(value_named("sizes")->assigned, nullptr);
}

// The loader keeps one assignment per name, so only a list made by hand
// can name a value twice.
TEST_F(CheckTest, AssignedMoreThanOnce) {
    // The second assignment starts out as other, which no declaration has. Loading accepts it,
    // since names are compared with the declarations only by the check.
    ASSERT_EQ(load_unchecked({{"main.qb", "variable \"limit\" { type = Int }\n"},
                              {"variables.qbvars", "limit = 1\nother = 2\n"}},
                             {}),
              0)
        << errors();
    // Only the name changes. The entry keeps its location, so the error is expected at 2:1, on the
    // later of the two.
    ctx.var_assignments[1]->name = "limit";
    // One context fills both context slots, and the provider list is null with a count of 0.
    check_run run{&ctx, &ctx, nullptr, 0, {}};
    EXPECT_EQ(var_assignments_check(&run), 1);
    EXPECT_EQ(errors(), "variables.qbvars 2:1 \"limit\" is assigned more than once\n");
}

// Errors in a value point at that value, such as column 38 for the default 200 of constant c,
// while a constant without a value is reported at its declaration, 3:1. Elements of a list are
// counted from 1. A String needs one place more than it has characters, so "abcd" with size 4 asks
// for size 5. A default is checked even when an assignment replaces it, which is why c = 1 does
// not rescue a default of 200.
TEST_F(CheckTest, InitialValues) {
    struct row {
        const char *decl;  // on line 3 of main.qb
        const char *vars;  // variables.qbvars, or null
        const char *error;
    } rows[] = {
        {"variable \"p\" { type = Pointer to = Int default = 0 }", nullptr,
         "main.qb 3:50 \"p\" is a Pointer, which starts empty; remove default, set it with an ability\n"},
        {"ability \"value\" \"p\" { type = Pointer to = Int initial = 0 }", nullptr,
         "main.qb 3:57 ability.value.p is a Pointer, which starts empty; remove initial, set it with an ability\n"},
        {"variable \"p\" { type = Pointer to = Int }", "p = 0\n",
         "variables.qbvars 1:5 \"p\" is a Pointer, which starts empty; remove the value, set it with an ability\n"},
        {"variable \"f\" { type = File }", "f = 1\n",
         "variables.qbvars 1:5 \"f\" is a File, which starts empty; remove default, open sets it\n"},
        {"constant \"c\" { type = Int }", nullptr, "main.qb 3:1 constant \"c\" has no value; set it in a .qbvars file\n"},
        {"constant \"c\" { type = Int }", "c = 2\n", ""},
        // A default and an assignment are both checked, each with its word.
        {"constant \"c\" { type = Int8 default = 1 }", "c = 200\n",
         "variables.qbvars 1:5 value for \"c\" must fit in Int8 (-128 to 127), got 200\n"},
        {"constant \"c\" { type = Int8 default = 200 }", "c = 1\n",
         "main.qb 3:38 default value for \"c\" must fit in Int8 (-128 to 127), got 200\n"},
        {"variable \"x\" { type = Int8 default = 1.5 }", nullptr,
         "main.qb 3:38 default value for variable \"x\" must be an Int: a whole number\n"},
        {"constant \"c\" { type = Char default = \"ab\" }", nullptr,
         "main.qb 3:38 default value for constant \"c\" must be a Char: exactly one character in quotes\n"},
        {"parameter \"s\" { type = String default = 1 }", nullptr,
         "main.qb 3:41 default value for parameter \"s\" must be a String in quotes\n"},
        {"variable \"b\" { type = Bytes size = 4 default = \"ab\" }", nullptr,
         "main.qb 3:48 default value for variable \"b\" must be Bytes\n"},
        {"ability \"value\" \"v\" { type = Int initial = \"1\" }", nullptr,
         "main.qb 3:44 initial for ability.value.v must be an Int: a whole number\n"},
        {"ability \"value\" \"v\" { type = String size = 4 initial = \"abcd\" }", nullptr,
         "main.qb 3:56 initial \"abcd\" has 4 characters but ability.value.v has size 4; it needs size 5 or more\n"},
        {"variable \"v\" { type = String size = 4 default = \"abcd\" }", nullptr,
         "main.qb 3:49 default \"abcd\" has 4 characters but \"v\" has size 4; it needs size 5 or more\n"},
        {"variable \"m\" { type = Color default = Direction.up }", nullptr,
         "main.qb 3:39 default value of \"m\" must be a value of Color, e.g. Color.red\n"},
        {"variable \"m\" { type = Color }", "m = Color.green\n", ""},
        {"variable \"pt\" { type = Point default = 1 }", nullptr,
         "main.qb 3:40 default value must be { field = value, ... } for struct Point\n"},
        {"variable \"pt\" { type = Point default = { x = 1.5 } }", nullptr,
         "main.qb 3:46 field \"x\" must be an Int: a whole number\n"},
        {"variable \"a\" { type = Array of = Int size = 2 default = 1 }", nullptr,
         "main.qb 3:57 default for array \"a\" must be a list, e.g. [1, 2]\n"},
        {"variable \"a\" { type = Array of = Int8 size = 2 default = [1, 300] }", nullptr,
         "main.qb 3:62 default for \"a\" must fit in Int8 (-128 to 127), got 300\n"},
        {"variable \"a\" { type = Array of = String size = 2 default = [\"a\", 1] }", nullptr,
         "main.qb 3:66 element 2 of default for array \"a\" must be a String in quotes\n"},
        {"variable \"a\" { type = Array of = Color size = 2 default = [Color.red, Direction.up] }", nullptr,
         "main.qb 3:71 element 2 of default for array \"a\" must be Color\n"},
        {"variable \"a\" { type = Array of = Point size = 2 default = [{ x = 1 }, 2] }", nullptr,
         "main.qb 3:71 element 2 of default for array \"a\" must be { field = value, ... } for struct Point\n"},
        {"ability \"value\" \"a\" { type = List of = Bool size = 2 initial = [true, 1] }", nullptr,
         "main.qb 3:71 element 2 of initial for array ability.value.a must be a Bool: true or false\n"},
    };
    for (const row &r : rows) {
        next_case();
        std::map<std::string, std::string> files{
            {"main.qb", std::string("ability \"enum\" \"Color\" { values = [red, green] }\n"
                                    "ability \"struct\" \"Point\" { fields = [{ name = \"x\", type = Int }] }\n") +
                            r.decl + "\n"}};
        // With null there is no variables.qbvars in the project at all, rather than an empty one.
        if (r.vars) files["variables.qbvars"] = r.vars;
        EXPECT_EQ(check(files, {tally(), core()}), *r.error ? 1 : 0) << r.decl;
        EXPECT_EQ(errors(), r.error) << r.decl;
    }
}

// What later stages read: objects typed as their struct and number literals
// carrying the width they were fitted to.
TEST_F(CheckTest, InitialValuesAreTyped) {
    // The value pt has both a default and an assignment, and both expressions must come out typed.
    // The number 4000000000 is above 2147483647, the largest Int32, but below the UInt32 limit of
    // 4294967295, so w passes only when it is fitted to its own width.
    ASSERT_EQ(check({{"main.qb", "ability \"struct\" \"Point\" { fields = [{ name = \"x\", type = Int16 }] }\n"
                                 "variable \"pt\" { type = Point default = { x = 7 } }\n"
                                 "ability \"value\" \"w\" { type = UInt32 initial = 4000000000 }\n"},
                     {"variables.qbvars", "pt = { x = -7 }\n"}},
                    {tally(), core()}),
              0)
        << errors();
    const value_decl *pt = value_named("pt");
    EXPECT_EQ(type_text(pt->value->type), type_text({TYPE_STRUCT, -1, 0}));
    EXPECT_EQ(type_text(pt->assigned->type), type_text({TYPE_STRUCT, -1, 0}));
    // The width comes from the field x, not from the literal: -7 would fit in Int8 as well, yet
    // the node carries Int16.
    EXPECT_EQ(type_text(pt->assigned->items[0].value->type), type_text({TYPE_INT, -1, ROW_INT16}));
    EXPECT_EQ(type_text(value_named("w")->value->type), type_text({TYPE_INT, -1, ROW_UINT32}));
}

// A handle value cannot be given a value by loading; the check still names
// the handle type.
TEST_F(CheckTest, HandleValuesStartEmpty) {
    // The loaded text supplies one thing only, an expression node for the literal 1, used below as
    // the value that is refused.
    ASSERT_EQ(load_unchecked({{"main.qb", expr_table_block({"1"})}}, {}), 0) << errors();
    value_decl v;
    v.name = "w";
    v.is_value_ability = 1;
    v.code = TYPE_HANDLE;
    // The type name is registered in the context first, so that the message can turn the index
    // back into Window.
    v.index = handle_type_intern(&ctx, "Window");
    // The last argument is the word for the setting, and it returns in the message as "remove
    // initial".
    EXPECT_EQ(initial_value_check(&ctx, v, expr_table_nodes(1)[0], "initial"), 1);
    EXPECT_EQ(errors(),
              expr_table_report(0, 1, "ability.value.w is a Window, which starts empty; remove initial, an ability sets it"));
}

}  // namespace
