/*
 * Runs guards_check on small configurations written as text and compares the exact report,
 * including its line and column. One test covers where guards and guarded values may be declared,
 * the other where guarded values may be used. Both are table driven, and each case calls next_case
 * before it loads its files. An empty expected report means the configuration must pass.
 */
#include "check/guards.h"

#include "check/phase_test_util.h"
#include "check/test_check.h"

namespace {

class GuardsTest : public CheckTest {
protected:
    int run_guards(const std::map<std::string, std::string> &files, const char *standard = "c11") {
        next_case();
        // A load failure is returned before the check runs. The standard is set on the loaded
        // context, so it has to come after this call and before guards_check, which reads it.
        if (int rc = load_unchecked(files, {builtin_provider("Quillbay/c"), tally()})) return rc;
        ctx.standard = standard;
        return run_linked_for_test(&ctx, guards_check);
    }
};

// Where guards and guarded values may be declared.
TEST_F(GuardsTest, DeclarationsAtRootFileLevel) {
    static const char guard[] = "ability \"guard\" \"lock\" {}\n";
    struct Row {
        const char *text;
        const char *errors;
    } rows[] = {
        {"ability \"function\" \"f\" { body = [ability.guard.lock] }\n",
         "main.qb 1:1 declare an enabled guard at root file level\n"},
        {"ability \"value\" \"s\" {\n  type = String\n  size = 8\n  guarded_by = ability.guard.lock\n}\n",
         "main.qb 5:3 guarded values currently hold numbers, Bool or Blocks of those types\n"},
        {"ability \"value\" \"a\" {\n  type = Atomic\n  of = Int\n  guarded_by = ability.guard.lock\n}\n",
         "main.qb 5:3 guarded_by needs an ordinary value at root file level\n"},
        {"ability \"function\" \"f\" { body = [ability.value.v] }\n"
         "ability \"value\" \"v\" {\n  type = Int\n  guarded_by = ability.guard.lock\n}\n",
         "main.qb 5:3 guarded_by needs an ordinary value at root file level\n"},
        {"ability \"value\" \"cells\" {\n  type = Block\n  of = Float\n  guarded_by = ability.guard.lock\n}\n", ""},
    };
    for (const Row &r : rows) {
        run_guards({{"main.qb", guard + std::string(r.text)}});
        EXPECT_EQ(errors(), r.errors) << r.text;
    }

    // A disabled guard is refused even at root file level. The two runs after it differ in the
    // standard alone: c99 is refused and c17 passes.
    run_guards({{"main.qb", "ability \"guard\" \"lock\" { enabled = false }\n"}});
    EXPECT_EQ(errors(), "main.qb 1:1 declare an enabled guard at root file level\n");
    run_guards({{"main.qb", guard}}, "c99");
    EXPECT_EQ(errors(), "main.qb 1:1 guard needs standard c11 or later\n");
    run_guards({{"main.qb", guard}}, "c17");
    EXPECT_EQ(errors(), "");

    next_case();
    ASSERT_EQ(load_unchecked({{"main.qb", "module \"m\" { source = \"./m\" }\n"}, {"m/main.qb", guard}},
                             {builtin_provider("Quillbay/c")}),
              0);
    // The check is run on the context of the module instance, not on the root, so the same guard
    // text that passes above is refused here.
    EXPECT_EQ(run_linked_for_test(ctx.modules[0].instances[0].get(), guards_check), 1);
    EXPECT_EQ(errors(), "./m/main.qb 1:1 declare an enabled guard at root file level\n");
}

// Guarded values are used only inside locked bodies of their own guard;
// ^ marks where the report lands.
TEST_F(GuardsTest, UsesOutsideTheirLockedBody) {
    // The guard lock comes first, so its number is 1. The data block at the end reads hits
    // directly through `of` and is present in all rows, so the passing row also proves that such a
    // read is accepted.
    static const char declarations[] =
        "ability \"guard\" \"lock\" {}\n"
        "ability \"guard\" \"other\" {}\n"
        "ability \"value\" \"hits\" {\n  type = Int\n  guarded_by = ability.guard.lock\n}\n"
        "ability \"value\" \"n\" { type = Int }\n"
        "ability \"value\" \"name\" {\n  type = String\n  size = 8\n}\n"
        "data \"value\" \"seen\" { of = ability.value.hits }\n";
    // The row's abilities at file level, or the listed one in a locked body.
    enum { file_level, under_lock, under_other };
    struct Row {
        int where;
        const char *text;
        const char *message;
        // Names the ability that the generated locked body lists. The print row overrides it,
        // because its ability has another kind and would otherwise not be in the body.
        const char *listed = "ability.set.s";
    } rows[] = {
        {file_level, "ability \"set\" \"s\" {\n  target = ^ability.value.hits\n  value = 1\n}\n",
         "use hits inside a locked body of ability.guard.lock"},
        {under_lock,
         "ability \"set\" \"s\" {\n  target = ability.value.hits\n  value = ability.value.hits + ability.value.n\n}\n",
         ""},
        {under_other, "ability \"set\" \"s\" {\n  target = ^ability.value.hits\n  value = 2\n}\n",
         "use hits inside a locked body of ability.guard.lock"},
        {file_level, "ability \"print\" \"p\" { message = ^\"${data.value.seen.current}\" }\n",
         "use hits inside a locked body of ability.guard.lock"},
        {file_level, "module \"m\" {\n  source = \"./m\"\n  x = ability.value.hits ^* 2\n}\n",
         "use hits inside a locked body of ability.guard.lock"},
        {under_lock, "^ability \"print\" \"s\" { message = \"in\" }\n",
         "a locked body accepts only set, allocate, resize and release", "ability.print.s"},
        {under_lock, "ability \"set\" \"s\" {\n  target = ability.value.hits\n  ^value = ability.value.name\n}\n",
         "a locked body accepts scalar and Block operands within its ownership scope"},
    };
    for (const Row &r : rows) {
        std::string text = declarations;
        if (r.where != file_level)
            text += std::string("ability \"locked\" \"l\" {\n  guard = ability.guard.") +
                    (r.where == under_lock ? "lock" : "other") + "\n  body = [" + r.listed + "]\n}\n";
        text += r.text;
        // The expected position depends on all lines before the caret, so this runs once the text
        // is complete. It also has to precede loading, since the caret is not part of the
        // configuration.
        std::string expected = marked_report(&text, "main.qb", r.message);
        next_case();
        // The file of module m is supplied for all rows, though just one row declares the module.
        ASSERT_EQ(load_unchecked({{"main.qb", text}, {"m/main.qb", "variable \"x\" { type = Int }\n"}},
                                 {builtin_provider("Quillbay/c")}),
                  0)
            << errors();
        // The print row reads data.value.seen.current. That value is added to the first data block
        // by hand, after loading and before the check that has to follow it back to hits.
        add_data_value(&ctx, 0, "current", "of");
        EXPECT_EQ(run_linked_for_test(&ctx, guards_check), expected.empty() ? 0 : 1) << text;
        EXPECT_EQ(errors(), expected) << text;
        if (expected.empty()) {
            // lock has index 0, so hits gets guard_ref 1, while n has no guarded_by and keeps 0.
            EXPECT_EQ(value_named("hits")->guard_ref, 1);
            EXPECT_EQ(value_named("n")->guard_ref, 0);
        }
    }
}

}  // namespace
