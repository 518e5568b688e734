// Waits for the template engine and the expression emitter: added to
// gen_tests (src/gen/CMakeLists.txt) when they land.
// Statements the generator writes itself, in whole generated programs.
#include <gtest/gtest.h>

#include "gen/gen_context.h"
#include "gen/program.h"
#include "gen/test_gen.h"

// Both helpers check a one-file project named main.qb against the builtin provider and then
// generate from it. The check uses EXPECT, so a failed check is recorded with its errors and
// generation still runs.
class AbilityFormsTest : public GenTest {
protected:
    std::string program(const std::string &main_qb) {
        EXPECT_EQ(check({{"main.qb", main_qb}}, {builtin_provider("Quillbay/c")}), 0) << errors();
        return generate();
    }
    int generate_status(const std::string &main_qb) {
        EXPECT_EQ(check({{"main.qb", main_qb}}, {builtin_provider("Quillbay/c")}), 0) << errors();
        int status = 0;
        generate(&status);
        return status;
    }
};

static const char *const int_value_x =
    "ability \"value\" \"x\" {\n  type    = Int\n  initial = 0\n}\n"
    "data \"value\" \"x\" {\n  of = ability.value.x\n}\n";

// The same call f() stands in two set statements, one at the outer level and one run from a switch
// case. The numbering of temporaries goes on from the first to the second, hence qb_eval_0 and
// then qb_eval_1.
TEST_F(AbilityFormsTest, TemporariesStandBeforeTheCommentAndAfterACaseLabel) {
    std::string text = program(std::string(int_value_x) +
                               "ability \"function\" \"f\" {\n  returns = Int\n  return  = 7\n}\n"
                               "ability \"set\" \"s\" {\n  target = ability.value.x\n  value  = f()\n}\n"
                               "ability \"switch\" \"pick\" {\n  value = 1\n"
                               "  case  = [{ value = 1, run = [ability.set.t] }]\n  depends_on = [ability.set.s]\n}\n"
                               "ability \"set\" \"t\" {\n  target = ability.value.x\n"
                               "  value  = f() + data.value.x.current\n}\n");
    // The declaration comes before the statement's comment and the assignment after it, so the
    // comment stays next to the code that does the work.
    EXPECT_NE(text.find("    long qb_eval_0;\n    /* ability.set.s */\n    qb_eval_0 = qf_f();\n"
                        "    qb->x = qb_eval_0;\n"),
              std::string::npos)
        << text;
    // The lone semicolon matters: before C23 a case label must be followed by a statement, and a
    // declaration is not one. Without it the temporary could not be declared right after the
    // label.
    EXPECT_NE(text.find("        case 1:\n            ;\n            long qb_eval_1;\n"), std::string::npos) << text;
    EXPECT_EQ(c_build_and_run(text), "");
}

// In g, the return sits in a switch inside a loop inside an open, so it leaves all three but has
// one file to close. In h, a return without a value leaves an open directly.
TEST_F(AbilityFormsTest, LeavingStatementsCloseTheFilesTheyLeave) {
    std::string text = program(
        "ability \"value\" \"f\" {\n  type = File\n}\n"
        "ability \"function\" \"g\" {\n  returns = Int\n  body    = [ability.open.o]\n}\n"
        "ability \"open\" \"o\" {\n  file = ability.value.f\n  path = \"/dev/null\"\n  mode = write\n"
        "  body = [ability.loop.l]\n}\n"
        "ability \"loop\" \"l\" {\n  body = [ability.switch.sw]\n}\n"
        "ability \"switch\" \"sw\" {\n  value = 1\n"
        "  case  = [{ value = 1, run = [ability.break.b] }]\n"
        "  default = [ability.return.r]\n}\n"
        "ability \"break\" \"b\" {}\n"
        "ability \"return\" \"r\" {\n  value = 2\n}\n"
        "ability \"function\" \"h\" {\n  body = [ability.open.p]\n}\n"
        "ability \"open\" \"p\" {\n  file = ability.value.f\n  path = \"/dev/null\"\n  mode = write\n"
        "  body = [ability.return.bare]\n}\n"
        "ability \"return\" \"bare\" {}\n");
    // A break in a switch leaves only the switch.
    EXPECT_NE(text.find("/* ability.break.b */\n                    break;\n"), std::string::npos) << text;
    // The value is stored in qb_return before the close, so it is computed while the file is still
    // open. The braces keep that local to this one statement. The position 8:1 is where
    // ability.open.o starts, after three lines for the value and four for g.
    EXPECT_NE(text.find("/* ability.return.r */\n                    {\n                    long qb_return = 2;\n"
                        "                    qb_file_close(&qb->f, \"main.qb:8:1\");\n"
                        "                    return qb_return;\n                    }\n"),
              std::string::npos)
        << text;
    // Without a value the close comes just before the provider's return.
    EXPECT_NE(text.find("/* ability.return.bare */\n        qb_file_close(&qb->f, \"main.qb:29:1\");\n        return;\n"),
              std::string::npos)
        << text;
}

// Covers two places where helper code surrounds an expression: temporaries needed by a function's
// return value, and text built for a String argument.
TEST_F(AbilityFormsTest, FunctionTemporariesAndTextStackBrackets) {
    std::string text = program(std::string(int_value_x) +
                               "ability \"function\" \"f\" {\n  returns = Int\n  return  = 7\n}\n"
                               "ability \"function\" \"g\" {\n  returns = Int\n  return  = f() + 1\n}\n"
                               "ability \"function\" \"n\" {\n  params  = [{ name = \"s\", type = String }]\n"
                               "  returns = Int\n  return  = length(s)\n}\n"
                               "ability \"call\" \"c\" {\n  function = ability.function.n\n"
                               "  args     = [\"y ${data.value.x.current}\"]\n}\n");
    // Here the temporaries are expected at the very start of the function body, not before a
    // single statement.
    EXPECT_NE(text.find("static long qf_g(void) {\nlong qb_eval_0;\nlong qb_eval_1;\n"), std::string::npos) << text;
    // The close must follow the call, because the pushed text is the argument that qf_n reads. The
    // Int inside the text becomes %ld, matching the long it is stored in.
    EXPECT_NE(text.find("    qb_text_open();\n    /* ability.call.c */\n    qf_n(qb_text_push(\"y %ld\", qb->x));\n"
                        "    qb_text_close();\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(c_build_and_run(text), "");
}

// Generates with span recording turned on and compares the numbers given to a function and to the
// ability in its body.
TEST_F(AbilityFormsTest, InnerAbilitiesAreNumberedBeforeTheirFunction) {
    ASSERT_EQ(check({{"main.qb", std::string(int_value_x) +
                                     "ability \"function\" \"f\" {\n  body = [ability.set.inner]\n}\n"
                                     "ability \"set\" \"inner\" {\n  target = ability.value.x\n  value  = 1\n}\n"
                                     "ability \"call\" \"go\" {\n  function = ability.function.f\n}\n"}},
                    {builtin_provider("Quillbay/c")}),
              0)
        << errors();
    std::string plain = generate();
    std::vector<gen_span> spans;
    int count = 0;
    // These fields point at locals of this test, while gen_context outlives it, so they have to be
    // cleared again before the test ends.
    gen_context.span_list = &spans;
    gen_context.span_count = &count;
    gen_context.span_markers = "\1\2\3";
    std::string marked = generate();
    // Cleared before the assertions, since a failing ASSERT returns at once and would leave the
    // pointers dangling for later tests.
    gen_context.span_list = nullptr;
    gen_context.span_count = nullptr;
    gen_context.span_markers = nullptr;
    // Starting at -1 makes a missing span fail: without the function's span, function stays -1 and
    // cannot be greater than an inner index of 0 or more.
    int inner = -1, function = -1;
    for (size_t i = 0; i < spans.size(); i++) {
        if (spans[i].name == "ability.set.inner") inner = (int)i;
        if (spans[i].name == "ability.function.f") function = (int)i;
    }
    ASSERT_GE(inner, 0);
    EXPECT_GT(function, inner);
    EXPECT_EQ(count, (int)spans.size());
    // The first marker opens a span and is followed by the letter a and the index, the second ends
    // that head, and the third closes the span after its last statement.
    EXPECT_NE(marked.find("\1a" + std::to_string(inner) + "\2/* ability.set.inner */\n    qb->x = 1;\3"),
              std::string::npos)
        << marked;
}
