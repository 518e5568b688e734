/*
 * Compiles generated programs with the C toolchain and checks how they treat real command lines.
 * Each test hands a program text and a table of rows to one helper, which returns an empty string
 * or a description of the first mismatch. The helper does its work in a temporary directory: it
 * writes the source, builds a small launcher, then compiles the program for one build after
 * another and compares exit status and stderr row by row. It needs bash, cc and the scripts in
 * tests/gen.
 */
#include <gtest/gtest.h>

#include <optional>

#include "base/files.h"
#include "base/process.h"
#include "base/test_support.h"
#include "gen/args_test.h"

namespace {

std::string script(const char *name) { return std::string(QB_SOURCE_DIR) + "/tests/gen/" + name; }

// Builds the text in every C standard, plain, and once sanitized, and runs
// each row on each build. "" when all give what they should.
std::string build_and_run_rows(const std::string &text, const std::vector<arg_run> &rows) {
    std::string dir = test_temp_dir_make("qb-args");
    std::string src = dir + "/main.c", prog = dir + "/app", launch = dir + "/launch";
    std::string failure;
    write_file_atomic(src, text);
    // The launcher replaces itself with the program under test, passing an argument vector without
    // even a program name. The same empty array serves as the environment. It returns 127 only
    // when execve fails.
    write_file_atomic(launch + ".c",
                      "#include <unistd.h>\nint main(int argc, char **argv) {\n    char *none[] = { 0 };\n"
                      "    (void)argc;\n    execve(argv[1], none, none);\n    return 127;\n}\n");
    int status = -1;
    run_program({"cc", "-o", launch, launch + ".c"}, false, &status);
    if (status != 0) failure = "cannot build the launcher";
    const char *builds[][2] = {{"c99", "plain"}, {"c11", "plain"}, {"c17", "plain"}, {"c23", "plain"}, {"c11", "sanitized"}};
    for (const auto &b : builds) {
        // Covers a failed launcher build as well as a failed row, because the break in the row
        // loop leaves only that inner loop.
        if (!failure.empty()) break;
        run_program({"bash", script("build_c.sh"), src, prog, b[0], b[1]}, false, &status);
        if (status != 0) {
            failure = std::string(b[0]) + " " + b[1] + ": the build failed";
            break;
        }
        for (const arg_run &r : rows) {
            std::string out = dir + "/out", err = dir + "/err";
            if (r.args) {
                std::string lines;
                // Arguments are written one to a line, so no row may contain a newline; an empty
                // argument becomes an empty line.
                for (const std::string &a : *r.args) lines += a + "\n";
                write_file_atomic(dir + "/args", lines);
                run_program({"bash", script("run_c.sh"), prog, dir + "/args", "-", out, err}, false, &status);
            } else {
                run_program_to_files({launch, prog}, out, err, &status, 0);
            }
            // An unreadable stderr file becomes "?", so it cannot pass for the empty output that
            // successful rows expect.
            std::string got = read_file(err).value_or("?"), want = r.err;
            // The search starts again from the beginning after each replacement, so the program's
            // path must not itself contain PROG, or the loop would not end.
            for (size_t at; (at = want.find("PROG")) != std::string::npos;) want.replace(at, 4, prog);
            std::string shown;
            for (const std::string &a : r.args ? *r.args : std::vector<std::string>{"(none)"}) shown += " " + a;
            // stderr is compared whole, so any extra line fails the row even when the exit status
            // is right.
            if (status != r.status || got != want) {
                failure = std::string(b[0]) + " " + b[1] + ":" + shown + ": status " + std::to_string(status) +
                          ", stderr \"" + got + "\"";
                break;
            }
        }
    }
    test_temp_dir_remove(dir);
    return failure;
}

}  // namespace

TEST_F(ArgsTest, CommandLinesRun) {
    EXPECT_EQ(build_and_run_rows(program(file_and_n), file_and_n_rows()), "");
}

TEST_F(ArgsTest, FloatAndCharConversions) {
    std::string text = program(float_and_char);
    // With only Float and Char parameters, neither the qb_int helper nor a call of it may appear.
    EXPECT_EQ(text.find("qb_int"), std::string::npos);
    EXPECT_EQ(build_and_run_rows(text, float_and_char_rows()), "");
}

TEST_F(ArgsTest, RestListAndFlagRun) {
    std::string text = program("parameter \"verbose\" {\n  type    = Bool\n  default = false\n}\n"
                               "parameter \"first\" {\n  type     = String\n  position = 1\n}\n"
                               "parameter \"more\" {\n  type     = String\n  position = 2\n  rest     = true\n}\n");
    // In the first row --c comes after the rest list has begun, so it is collected instead of
    // being refused as an unknown option. The last row gives the flag alone and fails for want of
    // the required first parameter.
    std::vector<arg_run> rows = {
        {std::vector<std::string>{"--verbose", "a", "b", "--c"}, 0, ""},
        {std::vector<std::string>{"a"}, 0, ""},
        {std::vector<std::string>{"--verbose"}, 2, "usage: PROG <first> [more...] [--verbose]\n"},
    };
    EXPECT_EQ(build_and_run_rows(text, rows), "");
}
