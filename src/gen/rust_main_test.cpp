// fn main of main.rs: usage, converters and the argument loop, built and
// run with rustc.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/process.h"
#include "base/test_support.h"
#include "gen/gen_context.h"
#include "gen/rust_main.h"
#include "gen/test_rust.h"

namespace {

class RustMainTest : public RustGenTest {
protected:
    // The usage helpers and fn main of the checked project, with a line
    // that prints every parameter before main ends.
    std::string program(const char *print) {
        std::vector<rust_state_value> list;
        collect_state_values(&ctx, *ctx.root_run_order, &list);
        strbuf out;
        // The result is passed on as has_usage, so a project without parameters gets neither the
        // helpers nor the loop that calls them.
        int usage = gen_rust_usage(&out, list);
        EXPECT_EQ(gen_rust_main(&out, &ctx, gen_context.providers, *ctx.root_run_order, list, usage), 0);
        std::string text = std::string(rust_header) + std::string(out.c_str(), out.len);
        // The text ends in "}\n", so two characters from the end is just before main's closing
        // brace, after the argument loop and the body.
        text.insert(text.size() - 2, print);
        return text;
    }
};

// A successful run expects status 0 and nothing on the error output.
c_run run(std::vector<std::string> args, const std::string &out) { return c_run{std::move(args), c_expect{0, out, ""}}; }
// A refused command line expects status 2, the message on the error output and nothing on the
// normal one, which also shows that the print at the end of main was not reached.
c_run stop(std::vector<std::string> args, const std::string &err) { return c_run{std::move(args), c_expect{2, "", err}}; }

TEST_F(RustMainTest, options_positionals_and_rest) {
    ASSERT_EQ(check_rust({{"main.qb", R"(parameter "verbose" {
  type    = Bool
  default = false
}
parameter "first" {
  type     = String
  position = 1
}
parameter "more" {
  type     = String
  position = 2
  rest     = true
}
parameter "n" {
  type    = Int
  default = 0
}
parameter "x" {
  type    = Float
  default = 0.5
}
parameter "c" {
  type    = Char
  default = "a"
}
)"}}),
              0)
        << errors();
    // The names are plain qv_ locals because the test leaves rc_mode unset; with a State they
    // would have to be read through it.
    std::string text = program("    println!(\"{} {} {:?} {} {} {}\", qv_verbose, qv_first, qv_more, qv_n, qv_x, qv_c);\n");
    // Positional parameters come first although verbose is declared before them, and the options
    // keep the order of their declaration.
    const std::string usage = "usage: $PROG <first> [more...] [--verbose] [--n Int] [--x Float] [--c Char]\n";
    // In the second run --n 3 and --verbose are still options, but b is the second positional and
    // starts the rest. Everything after it is kept as text, so x stays at 0.5 and the later --n -4
    // does not replace the 3.
    EXPECT_EQ(rust_build_and_run_each(
                  text, {run({"a"}, "false a [] 0 0.5 a\n"),
                         run({"--n", "3", "a", "--verbose", "b", "--x", "2.5", "c", "--n", "-4"},
                             "true a [\"b\", \"--x\", \"2.5\", \"c\", \"--n\", \"-4\"] 3 0.5 a\n"),
                         run({"--c", "z", "a"}, "false a [] 0 0.5 z\n"),
                         // The value is taken even when it looks like an option.
                         stop({"--n", "--verbose", "a"}, "n: expected Int, got '--verbose'\n"),
                         stop({}, usage),
                         stop({"--"}, "unknown option --\n" + usage),
                         stop({"a", "--n"}, usage),
                         stop({"--n", "x1", "a"}, "n: expected Int, got 'x1'\n"),
                         stop({"--x", "inf", "a"}, "x: expected Float, got 'inf'\n"),
                         stop({"--x", "NaN", "a"}, "x: expected Float, got 'NaN'\n"),
                         stop({"--c", "", "a"}, "c: expected one character, got ''\n"),
                         stop({"--c", "\xc3\xa9", "a"}, "c: expected one character, got '\xc3\xa9'\n")}),
              "");
}

TEST_F(RustMainTest, extra_positional_without_rest_and_no_converters_for_bool) {
    ASSERT_EQ(check_rust({{"main.qb", R"(parameter "quiet" {
  type    = Bool
  default = false
}
parameter "name" {
  type     = String
  position = 1
  default  = "world"
}
)"}}),
              0)
        << errors();
    std::string text = program("    println!(\"{} {}\", qv_quiet, qv_name);\n");
    // Bool is set by its bare option and String is cloned, so neither needs a converter, and an
    // unused one would fail a build that denies warnings.
    for (const char *absent : {"fn qb_int", "fn qb_float", "fn qb_char"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    // Position 1 is matched as 0, because qb_pos counts the positional arguments already taken.
    EXPECT_NE(text.find("            0 => {\n                qv_name = qb_argv[qb_i].clone();\n            }\n"),
              std::string::npos)
        << text;
    // The name has a default, so nothing is required and an empty command line is accepted. Giving
    // --quiet twice just sets it to true again.
    EXPECT_EQ(rust_build_and_run_each(
                  text, {run({}, "false world\n"), run({"--quiet", "--quiet", "you"}, "true you\n"),
                         stop({"you", "me"}, "unexpected argument 'me'\nusage: $PROG [name] [--quiet]\n")}),
              "");
}

// Started with no arguments at all, not even its own name: the usage names
// the program "app" instead of panicking.
TEST_F(RustMainTest, empty_argument_vector_prints_usage) {
    ASSERT_EQ(check_rust({{"main.qb", "parameter \"first\" {\n  type     = String\n  position = 1\n}\n"}}), 0)
        << errors();
    std::string text = program("");
    std::string dir = test_temp_dir_make("qb-rsargv");
    ASSERT_FALSE(dir.empty());
    std::string prog = dir + "/app", launch = dir + "/launch", out = dir + "/out", err = dir + "/err";
    write_file_atomic(dir + "/main.rs", text);
    // Starting a program in the usual way passes its name as the first argument, so a small C
    // program calls execve with an empty vector instead. If execve fails it returns 127, which
    // cannot be mistaken for the expected 2.
    write_file_atomic(launch + ".c",
                      "#include <unistd.h>\nint main(int argc, char **argv) {\n    char *none[] = { 0 };\n"
                      "    (void)argc;\n    execve(argv[1], none, none);\n    return 127;\n}\n");
    // Starting at -1 keeps a compiler that never ran from looking like a success.
    int status = -1;
    run_program_to_files({"cc", "-o", launch, launch + ".c"}, out, err, &status, 0);
    ASSERT_EQ(status, 0);
    // Warnings are errors here, so generated code with an unused function or a needless mut fails
    // the build, and its messages are shown from the error file.
    run_program_to_files({"rustc", "--edition=2021", "-D", "warnings", "-o", prog, dir + "/main.rs"}, out, err, &status,
                         0);
    ASSERT_EQ(status, 0) << read_file(err).value_or("?");
    run_program_to_files({launch, prog}, out, err, &status, 0);
    EXPECT_EQ(status, 2);
    // The name app is the fallback in the generated usage call; the executable being called app as
    // well plays no part, since its path is not handed to it.
    EXPECT_EQ(read_file(err).value_or("?"), "usage: app <first>\n");
    test_temp_dir_remove(dir);
}

// How main makes the program state in each mode.
void expect_main(project_context *ctx, int rc, int shared, const char *text) {
    // Both modes are set before the values are collected and main is written, as the form of the
    // state depends on them.
    gen_context.rc_mode = rc;
    gen_context.shared_state = shared;
    std::vector<rust_state_value> list;
    collect_state_values(ctx, *ctx->root_run_order, &list);
    strbuf out;
    // has_usage is 0, so no argument loop is written and the expected text holds the state alone.
    // The empty body also shows that no blank line is left before the closing brace.
    EXPECT_EQ(gen_rust_main(&out, ctx, gen_context.providers, *ctx->root_run_order, list, 0), 0);
    EXPECT_EQ(std::string(out.c_str(), out.len), text) << rc << shared;
}

TEST_F(RustMainTest, state_forms_with_a_value) {
    ASSERT_EQ(check_rust({{"main.qb", "variable \"v\" {\n  type    = Int\n  default = 2\n}\n"}}), 0) << errors();
    expect_main(&ctx, 0, 0, "\nfn main() {\n    let mut qv_v: i64 = 2;\n}\n");
    expect_main(&ctx, 1, 0, "\nfn main() {\n    let mut state = State {\n        qv_v: 2,\n    };\n}\n");
    // Only the shared form wraps the value in a RefCell and drops the mut.
    expect_main(&ctx, 1, 1, "\nfn main() {\n    let state = Rc::new(State {\n        qv_v: RefCell::new(2),\n    });\n}\n");
}

TEST_F(RustMainTest, state_forms_without_values) {
    // An empty project gives no fields, so both literals must close on the same line instead of
    // spanning several.
    ASSERT_EQ(check_rust({{"main.qb", ""}}), 0) << errors();
    expect_main(&ctx, 1, 0, "\nfn main() {\n    let mut state = State {};\n}\n");
    expect_main(&ctx, 1, 1, "\nfn main() {\n    let state = Rc::new(State {});\n}\n");
}

}  // namespace
