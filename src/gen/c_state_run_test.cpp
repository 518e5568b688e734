// The declarations built into small programs and run in every standard.
#include <gtest/gtest.h>

#include "gen/c_decls.h"
#include "gen/gen_context.h"
#include "gen/state_use.h"
#include "gen/test_gen.h"

class CStateRunTest : public GenTest {};

// Both passes must line up: three counted values make five structure members, since each of the
// two Lists adds a length.
TEST_F(CStateRunTest, StateStructureAndItsInitialiser) {
    ASSERT_EQ(check({{"main.qb", "ability \"value\" \"xs\" {\n  type = List\n  of = Int\n  size = 4\n  initial = [1, 2]\n}\n"
                                 "ability \"value\" \"f\" {\n  type = Float\n  initial = 2\n}\n"
                                 "ability \"value\" \"e\" {\n  type = List\n  of = Int\n  size = 2\n}\n"}},
                    {core()}),
              0)
        << errors();
    strbuf fields, init;
    int count = 0;
    gen_c_state_struct(&fields, &ctx, ctx.run_order, 0, &count);
    EXPECT_EQ(count, 3);
    // A count left at 3 would make the second pass begin with a comma.
    count = 0;
    gen_c_state_struct(&init, &ctx, ctx.run_order, 1, &count);
    // The List without an initial value gets { 0 } and length 0, not its capacity of 2, and the
    // Float's 2 is written as 2.0.
    EXPECT_EQ(init.str(), "{ 1, 2 }, 2, 2.0, { 0 }, 0");
    std::string text = "#include <stdio.h>\nstruct qb_state {\n" + fields.str() +
                       "};\nint main(void) {\n    struct qb_state qb_s = { " + init.str() +
                       " };\n    printf(\"%ld %ld %ld %g %ld\\n\", qb_s.xs[0], qb_s.xs[1], qb_s.xs_length, qb_s.f, "
                       "qb_s.e_length);\n    return 0;\n}\n";
    c_expect expect;
    // An initialiser out of step with the members would compile in many cases but print other
    // numbers, which is why the program is run as well as compared.
    expect.out = "1 2 2 2 0\n";
    EXPECT_EQ(c_build_and_run(text, expect), "") << text;
}

// Goes through gen_c_globals, so the heading and the declaration order are checked along with each
// declaration.
TEST_F(CStateRunTest, StaticDeclarations) {
    ASSERT_EQ(check({{"main.qb", "variable \"ratio\" {\n  type    = Float\n  default = 2\n}\n"
                                 "variable \"cs\" {\n  type = Array\n  of = Char\n  size = 3\n}\n"
                                 "variable \"ys\" {\n  type    = List\n  of      = Int\n  size    = 4\n"
                                 "  default = [1, 2]\n}\n"
                                 "variable \"zs\" {\n  type    = Array\n  of      = Int\n  size    = 2\n"
                                 "  default = [5, 6]\n}\n"}},
                    {core()}),
              0)
        << errors();
    strbuf out;
    int printed = 0;
    gen_c_globals(&out, &ctx, ctx.run_order, 0, &printed);
    // Of the two types with items, only the List ys gets a length variable; the Array zs does not.
    // The Char array has no default and so holds a single '\0'.
    EXPECT_EQ(out.str(),
              "\n/* variables */\n"
              "__attribute__((unused)) static float qv_ratio = 2.0;\n"
              "__attribute__((unused)) static char qv_cs[3] = { '\\0' };\n"
              "__attribute__((unused)) static long qv_ys[4] = { 1, 2 };\n"
              "__attribute__((unused)) static long qv_ys_length = 2;\n"
              "__attribute__((unused)) static long qv_zs[2] = { 5, 6 };\n");
    std::string text = "#include <stdio.h>\n" + out.str() +
                       "int main(void) {\n    printf(\"%g %d %ld %ld %ld\\n\", qv_ratio, qv_cs[0], qv_ys[1], "
                       "qv_ys_length, qv_zs[1]);\n    return 0;\n}\n";
    c_expect expect;
    // In order: the ratio, the first char printed as a number, the second item of ys, its length,
    // and the second item of zs.
    expect.out = "2 0 2 2 6\n";
    EXPECT_EQ(c_build_and_run(text, expect), "") << text;
}

// The root declares no constant itself, so the heading has to come from what the instances hold.
TEST_F(CStateRunTest, ConstantsOnlyInModuleInstances) {
    ASSERT_EQ(check({{"main.qb", "module \"m\" {\n  source = \"./m\"\n  count = 2\n}\n"},
                     {"m/main.qb", "constant \"limit\" {\n  type    = Int\n  default = 3\n}\n"}},
                    {core()}),
              0)
        << errors();
    std::string text = generate();
    // Each instance gets its own copy, told apart by the index in its name: count = 2 gives m_0
    // and m_1.
    EXPECT_NE(text.find("\n/* constants */\n"
                        "__attribute__((unused)) static const long qv_m_0_limit = 3;\n"
                        "__attribute__((unused)) static const long qv_m_1_limit = 3;\n"),
              std::string::npos)
        << text;
    // Equal first and last positions mean the heading is written once, not once per instance.
    EXPECT_EQ(text.find("/* constants */"), text.rfind("/* constants */"));
    EXPECT_EQ(text.find("/* variables */"), std::string::npos);
    EXPECT_EQ(c_build_and_run(text), "") << text;
}

// The body names the value greeting, which makes it a local of f after the declared local n.
TEST_F(CStateRunTest, SizedStringLocalIsAStaticBufferFilledEachTime) {
    ASSERT_EQ(check({{"main.qb", "ability \"function\" \"f\" {\n"
                                 "  locals = [{ name = \"n\", type = Int }]\n"
                                 "  body = [ability.value.greeting]\n}\n"
                                 "ability \"value\" \"greeting\" {\n  type = String\n  size = 16\n  initial = \"hi\"\n}\n"}},
                    {core()}),
              0)
        << errors();
    // Starts at -1 so that the check below passes only if generate sets it to 0.
    int status = -1;
    generate(&status);
    EXPECT_EQ(status, 0) << errors();
    ability_decl *f = ability_named("f");
    ASSERT_NE(f, nullptr);
    strbuf head, locals;
    gen_c_signature(&head, &ctx, f);
    // f has no parameters, so the range starts at 0 and covers both n and greeting.
    gen_c_locals(&locals, &ctx, f, f->param_count, (int)f->locals.size(), "    ");
    EXPECT_EQ(head.str(), "void qf_f(void)");
    // The first line carries no indentation of its own; the program text below supplies its four
    // spaces.
    EXPECT_EQ(locals.str(), "__attribute__((unused)) long ql_n = 0;\n    static char ql_greeting[16];\n    snprintf(ql_greeting, 16, \"%s\", \"hi\");");
    // Each call fills the buffer again, after the last call changed it.
    std::string text = "#include <stdio.h>\n#include <string.h>\nstatic " + head.str() + " {\n    " + locals.str() +
                       "\n    printf(\"%s %ld\\n\", ql_greeting, ql_n);\n    strcpy(ql_greeting, \"changed\");\n}\n"
                       "int main(void) {\n    qf_f();\n    qf_f();\n    return 0;\n}\n";
    c_expect expect;
    // The second "hi" is the proof: with an initialiser in place of snprintf, the second call
    // would print "changed".
    expect.out = "hi 0\nhi 0\n";
    EXPECT_EQ(c_build_and_run(text, expect), "") << text;
}
