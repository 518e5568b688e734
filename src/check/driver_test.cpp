/*
 * Runs whole checks on small projects given as text and compares the result code and the exact
 * text reported. The first two tests go through check; the variable test calls load and
 * project_check itself, because active_test_case has to be set between the two. The last test
 * calls provider_is_builtin directly.
 */
#include "check/check.h"

#include "check/test_check.h"
#include "install/lock_file.h"

// The first failing phase ends the check: a declaration error is never
// followed by reports of later phases, and an error found in the root's
// provider declarations hides one among its values.
TEST_F(CheckTest, OnlyTheFirstFailingPhaseReports) {
    EXPECT_EQ(check({{"main.qb", "variable \"a\" { type = Int }\nvariable \"a\" { type = Int }\n"
                                 "ability \"struct\" \"P\" {\n  fields = [{ name = \"d\", type = Dir }]\n}\n"}},
                    {tally()}),
              1);
    EXPECT_EQ(errors(), "main.qb 4:13 unknown type \"Dir\" for field \"d\" of struct P\n");
}

TEST_F(CheckTest, ModuleInstancesAreCheckedAfterTheRootDeclarations) {
    EXPECT_EQ(check({{"main.qb", "module \"m\" { source = \"./m\" }\n"},
                     {"m/main.qb", "variable \"v\" { type = Int }\nvariable \"v\" { type = Int }\n"}},
                    {tally()}),
              1);
    EXPECT_EQ(errors(), "./m/main.qb 2:1 \"v\" is already declared as a variable on ./m/main.qb line 1\n");
}

TEST_F(CheckTest, TestRunVariablesReplaceThoseOfVariableFiles) {
    ASSERT_EQ(load(&ctx, {{"main.qb", "variable \"a\" { type = Int }\nvariable \"b\" { type = Int }\n"},
                          {"variables.qbvars", "a = 1\nb = 2\n"}}),
              0)
        << errors();
    // The assignment sits at 3:1 and its value at 3:5; the last expectation of this test wants
    // 3:1.
    syntax_attr run[1] = {{"a", expr_new(EXPR_NUMBER, "tests/t.qbtest", loc_make(3, 5)), "tests/t.qbtest", loc_make(3, 1)}};
    run[0].value->number_text = "7";
    run[0].value->int_value = 7;
    test_case_vars vars{run, 1};
    active_test_case = &vars;
    int rc = project_check(&ctx, std::vector<lock_entry>());
    // Cleared before the assertion, which leaves the test on failure and would keep the global
    // pointing at a dead local.
    active_test_case = nullptr;
    ASSERT_EQ(rc, 0) << errors();
    ASSERT_EQ(ctx.var_assignments.size(), 2u);
    EXPECT_STREQ(ctx.var_assignments[0]->name, "b");
    // The file's entry for a is gone and the test's own entry, the same object, comes after b.
    EXPECT_EQ(ctx.var_assignments[1], &run[0]);
    EXPECT_EQ(value_named("a")->assigned, run[0].value);
    EXPECT_EQ(ctx.root_run_order, &ctx.run_order);

    // A test variable that names no variable is reported where the test
    // sets it.
    next_case();
    ASSERT_EQ(load(&ctx, {{"main.qb", "variable \"a\" { type = Int }\n"}}), 0) << errors();
    run[0].name = "b";
    active_test_case = &vars;
    rc = project_check(&ctx, std::vector<lock_entry>());
    active_test_case = nullptr;
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(errors(), "tests/t.qbtest 3:1 undeclared variable \"b\"\n");
}

TEST(ProviderIsBuiltin, OnlyTheTwoLanguageProviders) {
    EXPECT_TRUE(provider_is_builtin("Quillbay/c"));
    EXPECT_TRUE(provider_is_builtin("Quillbay/rust"));
    EXPECT_FALSE(provider_is_builtin("Quillbay/core"));
    EXPECT_FALSE(provider_is_builtin("quillbay/c"));
    EXPECT_FALSE(provider_is_builtin(nullptr));
}
