// fn main of main.rs: usage, converters and the argument loop, built and
// run with rustc.
#include <gtest/gtest.h>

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
        int usage = gen_rust_usage(&out, list);
        EXPECT_EQ(gen_rust_main(&out, &ctx, gen_context.providers, *ctx.root_run_order, list, usage), 0);
        std::string text = std::string(rust_header) + std::string(out.c_str(), out.len);
        text.insert(text.size() - 2, print);
        return text;
    }
};

c_run run(std::vector<std::string> args, const std::string &out) { return c_run{std::move(args), c_expect{0, out, ""}}; }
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
    std::string text = program("    println!(\"{} {} {:?} {} {} {}\", qv_verbose, qv_first, qv_more, qv_n, qv_x, qv_c);\n");
    const std::string usage = "usage: $PROG <first> [more...] [--verbose] [--n Int] [--x Float] [--c Char]\n";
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
    for (const char *absent : {"fn qb_int", "fn qb_float", "fn qb_char"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    EXPECT_NE(text.find("            0 => {\n                qv_name = qb_argv[qb_i].clone();\n            }\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(rust_build_and_run_each(
                  text, {run({}, "false world\n"), run({"--quiet", "--quiet", "you"}, "true you\n"),
                         stop({"you", "me"}, "unexpected argument 'me'\nusage: $PROG [name] [--quiet]\n")}),
              "");
}

}  // namespace
