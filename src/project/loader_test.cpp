/*
 * Checks how project files become records, partly by loading small projects and partly by calling
 * helpers directly. The ProjectTest cases hand load a map of file names to text and then inspect
 * the context it filled; the plain TEST cases build their input by hand. The selected environment,
 * the JSON mode and the diagnostics list are globals, so they have to be set or cleared before the
 * call that depends on them.
 */
#include "project/loader.h"

#include <cstring>

#include "project/decls.h"
#include "project/quillbay_block.h"
#include "project/test_project.h"

// Writes the assignments in list order as one string such as "a=1 b=2 ", so one comparison covers
// values and order. A value that is not a number shows as a question mark.
static std::string assignments(const project_context &ctx) {
    std::string out;
    for (const syntax_attr *a : ctx.var_assignments) {
        out += a->name;
        out += "=";
        out += a->value->kind == EXPR_NUMBER ? a->value->number_text : "?";
        out += " ";
    }
    return out;
}

TEST_F(ProjectTest, EnvironmentFileReplacesVariablesOnlyWhenSelected) {
    std::map<std::string, std::string> files = {
        {"main.qb", "variable \"a\" { type = Int }\n"},
        {"variables.qbvars", "a = 1\nb = 2\nc = 3\n"},
        {"prod.qbvars", "b = 20\n"},  // sorts before variables.qbvars
        {"default.qbvars", "a = 99\n"},
    };
    {
        project_context ctx;
        ASSERT_EQ(load(&ctx, files), 0) << first_error();
        // With no environment selected, neither prod.qbvars nor default.qbvars has an effect: a
        // stays 1, not 99, and b stays 2.
        EXPECT_EQ(assignments(ctx), "a=1 b=2 c=3 ");
    }
    // Has to be set before the second load, which picks its variable files by this name.
    selected_environment = "prod";
    project_context ctx;
    ASSERT_EQ(load(&ctx, files), 0) << first_error();
    // b comes last because a merge removes the old entry and appends the new one.
    EXPECT_EQ(assignments(ctx), "a=1 c=3 b=20 ");
    std::vector<std::string> read(ctx.files.begin(), ctx.files.end());
    // intent.qb is not in the map, so the fixture supplies it. default.qbvars is missing from the
    // list, which shows it was not even opened.
    EXPECT_EQ(read, (std::vector<std::string>{"intent.qb", "main.qb", "prod.qbvars", "variables.qbvars"}));
}

// Covers the name between literals, alone, and next to another expression. Nothing declares x, so
// the successful load also shows that var references are not resolved yet.
TEST_F(ProjectTest, EnvironmentNameSubstitution) {
    selected_environment = "staging";
    project_context ctx;
    ASSERT_EQ(load(&ctx, {{"main.qb", "variable \"log\" {\n  type = String\n  default = \"app-${environment.name}.log\"\n}\n"
                                      "variable \"env\" {\n  type = String\n  default = environment.name\n}\n"
                                      "variable \"mix\" {\n  type = String\n  default = \"${environment.name}-${var.x}\"\n}\n"}}),
              0)
        << first_error();
    ASSERT_EQ(ctx.values.size(), 3u);
    const expr_node *log = ctx.values[0].value;
    // The text before the name, the name and the text after it are joined into one part.
    ASSERT_EQ(log->part_count, 1);
    EXPECT_STREQ(log->parts[0].text, "app-staging.log");
    const expr_node *env = ctx.values[1].value;
    // A bare reference has become a template with a single literal part.
    ASSERT_EQ(env->kind, EXPR_TEMPLATE);
    ASSERT_EQ(env->part_count, 1);
    EXPECT_STREQ(env->parts[0].text, "staging");
    const expr_node *mix = ctx.values[2].value;
    // The name is joined with the dash that follows it, while the var.x interpolation stays a part
    // of its own.
    ASSERT_EQ(mix->part_count, 2);
    EXPECT_STREQ(mix->parts[0].text, "staging-");
    EXPECT_TRUE(mix->parts[1].is_expr);
}

// Declares A ahead of B and Color, which it uses, so the load succeeds only if structs wait until
// the rest of the file is known.
TEST_F(ProjectTest, DeclarationRecords) {
    project_context ctx;
    ASSERT_EQ(load(&ctx, {{"main.qb",
                           "ability \"struct\" \"A\" {\n  fields = [{ name = \"b\", type = B }, { name = \"cs\", type = Array, of = Color, size = 3 }]\n}\n"
                           "ability \"struct\" \"B\" {\n  fields = [{ name = \"n\", type = Int32 }]\n}\n"
                           "ability \"enum\" \"Color\" {\n  values = [red, dark-green]\n}\n"
                           "ability \"define\" \"ONE\" { value = \"x\" }\n"
                           "ability \"define\" \"TWO\" { value = \"xy\" }\n"
                           "ability \"define\" \"HALF\" { value = 1.5 }\n"
                           "ability \"define\" \"ON\" { value = true }\n"
                           "ability \"value\" \"hits\" {\n  type = Atomic\n  of = Int8\n}\n"
                           "variable \"gadget\" { type = Gadget }\n"}}),
              0)
        << first_error();
    // B is read first even though A comes first in the file.
    ASSERT_EQ(ctx.structs.size(), 2u);
    EXPECT_EQ(ctx.structs[0].name, "B");
    EXPECT_EQ(ctx.structs[1].name, "A");
    EXPECT_EQ(ctx.structs[1].fields[0].code, TYPE_STRUCT);
    // The index is B's position in structs, which is 0 because B was read first.
    EXPECT_EQ(ctx.structs[1].fields[0].index, 0);
    EXPECT_EQ(ctx.structs[1].fields[1].target, TYPE_ENUM);
    EXPECT_EQ(ctx.structs[1].fields[1].size, 3);
    // A's ability depends on B's and Color's declarations.
    EXPECT_EQ(ctx.abilities[0].deps, (std::vector<int>{1, 2}));
    // Ability indexes follow the source, A 0, B 1 and Color 2, even though A is second in structs.
    EXPECT_EQ(ctx.structs[1].ability_index, 0);

    ASSERT_EQ(ctx.enums.size(), 1u);
    EXPECT_EQ(ctx.enums[0].members[0].c_name, "Color_red");
    // A dash cannot stand in a C name, so it turns into an underscore.
    EXPECT_EQ(ctx.enums[0].members[1].c_name, "Color_dark_green");
    EXPECT_EQ(ctx.enums[0].members[1].index, 0);

    // Expected records for the four defines, the value ability and the variable, in that order.
    // One character of text makes a char and two make a string. The Atomic value has the code and
    // row of its Int8 and sets the flag, and Gadget, which nothing declares, becomes a handle.
    struct Want {
        const char *name;
        type_code code;
        int index;
        int atomic;
    } want[] = {{"ONE", TYPE_CHAR, -1, 0}, {"TWO", TYPE_STRING, -1, 0}, {"HALF", TYPE_FLOAT, -1, 0},
                {"ON", TYPE_BOOL, -1, 0},  {"hits", TYPE_INT, ROW_INT8, 1}, {"gadget", TYPE_HANDLE, 0, 0}};
    ASSERT_EQ(ctx.values.size(), 6u);
    for (size_t i = 0; i < 6; i++) {
        EXPECT_EQ(ctx.values[i].name, want[i].name);
        EXPECT_EQ(ctx.values[i].code, want[i].code) << want[i].name;
        EXPECT_EQ(ctx.values[i].index, want[i].index) << want[i].name;
        EXPECT_EQ(ctx.values[i].is_atomic, want[i].atomic) << want[i].name;
    }
    // The index 0 expected for gadget above is the place of its type name in this list.
    ASSERT_EQ(ctx.type_names.size(), 1u);
    EXPECT_STREQ(ctx.type_names[0], "Gadget");
}

// Types that contain each other have no valid reading order, so the load must fail. In the first
// case C holds B only through an array, which counts as containing it; in the second the cycle
// runs through a struct and a class.
TEST_F(ProjectTest, StructCycleNamesAStructOnTheCycle) {
    struct Case {
        const char *text;
        const char *want;
    } cases[] = {
        // A only leads into the cycle B -> C -> B.
        {"ability \"struct\" \"A\" { fields = [{ name = \"b\", type = B }] }\n"
         "ability \"struct\" \"B\" { fields = [{ name = \"c\", type = C }] }\n"
         "ability \"struct\" \"C\" { fields = [{ name = \"b\", type = Array, of = B, size = 2 }] }\n",
         "2:1 struct \"B\" contains \"C\", which contains it back (directly or through other types)"},
        {"ability \"struct\" \"A\" { fields = [{ name = \"b\", type = B }] }\n"
         "ability \"class\" \"B\" { fields = [{ name = \"a\", type = A }] }\n",
         "1:1 struct \"A\" contains \"B\", which contains it back (directly or through other types)"},
    };
    for (const Case &c : cases) {
        // Without this, first_error could return the message of the previous case.
        diag_list.clear();
        project_context ctx;
        EXPECT_EQ(load(&ctx, {{"main.qb", c.text}}), 1);
        EXPECT_EQ(first_error(), c.want);
    }
}

// The old list has a twice, and both entries must go. Results are compared by address, because the
// merge moves pointers and does not copy attributes.
TEST(VarAssignments, MergeReplacesAndAppends) {
    expr_node values[4] = {};
    syntax_attr old_list[3] = {{"a", &values[0], "v", 0}, {"b", &values[1], "v", 0}, {"a", &values[2], "v", 0}};
    syntax_attr fresh[1] = {{"a", &values[3], "t", 0}};
    project_context ctx;
    for (syntax_attr &a : old_list) ctx.var_assignments.push_back(&a);
    var_assignments_merge(&ctx, fresh, 1);
    ASSERT_EQ(ctx.var_assignments.size(), 2u);
    EXPECT_EQ(ctx.var_assignments[0], &old_list[1]);
    EXPECT_EQ(ctx.var_assignments[1], &fresh[0]);
}

// A source needs one slash with text on both sides. The accepted rows use letters, digits, a dash
// and an underscore, while spaces, punctuation such as an exclamation mark and letters outside
// ASCII fail.
TEST(ProviderSource, Shapes) {
    struct Case {
        const char *text;
        bool ok;
    } cases[] = {{"Team/widgets", true}, {"Team/io-c_2", true}, {"Team/widgets/extra", false}, {"/widgets", false},
                 {"Team/", false},       {"Team/wid gets!", false}, {"widgets", false},       {"Tëam/x", false}};
    for (const Case &c : cases) EXPECT_EQ(is_provider_source(c.text), c.ok) << c.text;
}

// With other = 1 the project switches language, so C in the third row ends as Rust. An entry with
// a Rust source resolves to that source under Rust, as Team/io-c does to Team/io-rs. The two Team
// entries without one resolve under C but give portable = 0.
TEST(ProvidersResolve, FamiliesPairsAndPortability) {
    auto entry = [](const char *source, const char *rust = "") {
        lib_provider_entry e;
        e.source = source;
        e.version = "@latest";
        e.rust_source = rust;
        return e;
    };
    struct Case {
        const char *lang;
        int other;
        std::vector<lib_provider_entry> entries;
        int rc;
        const char *want_lang;
        std::vector<std::string> sources;
        int portable;
    } cases[] = {
        {"C", 0, {}, 0, "C", {"Quillbay/c"}, 1},
        {"Rust", 0, {}, 0, "Rust", {"Quillbay/rust"}, 1},
        {"C", 1, {}, 0, "Rust", {"Quillbay/rust"}, 1},
        {"Rust", 1, {entry("Quillbay/gui")}, 0, "C", {"Quillbay/gtk3"}, 1},
        {"Rust", 0, {entry("Quillbay/game"), entry("Team/io-c", "Team/io-rs")}, 0, "Rust", {"Quillbay/bracket-lib", "Team/io-rs"}, 1},
        {"C", 0, {entry("Team/a"), entry("Team/b")}, 0, "C", {"Team/a", "Team/b"}, 0},
        {"C", 0, {entry("Quillbay/gui"), entry("Team/widgets")}, 1, "C", {}, 0},
        {"Rust", 0, {entry("Quillbay/core"), entry("Team/io-c", "Quillbay/rust")}, 1, "Rust", {}, 0},
        {"C", 0, {entry("Team/io", "Team/io")}, 1, "C", {}, 0},
    };
    for (const Case &c : cases) {
        json_mode = true;
        diag_list.clear();
        project_context ctx;
        ctx.lang = c.lang;
        ctx.lib_providers = c.entries;
        EXPECT_EQ(providers_resolve(&ctx, c.other), c.rc) << c.lang << " " << c.entries.size();
        EXPECT_EQ(ctx.lang, c.want_lang);
        // After a failure only the return code and the language are compared, not the provider
        // list or portable.
        if (c.rc == 0) {
            std::vector<std::string> got;
            for (const auto &e : ctx.lib_providers) got.push_back(e.source);
            EXPECT_EQ(got, c.sources);
            EXPECT_EQ(ctx.portable, c.portable);
        }
        // Put back for later tests, as a plain TEST has no fixture to do it. EXPECT macros do not
        // return, so these lines are reached even after a mismatch.
        json_mode = false;
        diag_list.clear();
    }
}
