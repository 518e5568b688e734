#include <gtest/gtest.h>

#include <optional>

#include "base/files.h"
#include "base/process.h"
#include "base/test_support.h"
#include "gen/args_test.h"

namespace {

// One run of a built program: its arguments (none: an empty argument
// vector, not even the program's name) and what it must give; "PROG" in
// err stands for the program's path.
struct arg_run {
    std::optional<std::vector<std::string>> args;
    int status;
    std::string err;
};

std::string script(const char *name) { return std::string(QB_SOURCE_DIR) + "/tests/gen/" + name; }

// Builds the text in every C standard, plain, and once sanitized, and runs
// each row on each build. "" when all give what they should.
std::string build_and_run_rows(const std::string &text, const std::vector<arg_run> &rows) {
    std::string dir = test_temp_dir_make("qb-args");
    std::string src = dir + "/main.c", prog = dir + "/app", launch = dir + "/launch";
    std::string failure;
    write_file_atomic(src, text);
    write_file_atomic(launch + ".c",
                      "#include <unistd.h>\nint main(int argc, char **argv) {\n    char *none[] = { 0 };\n"
                      "    (void)argc;\n    execve(argv[1], none, none);\n    return 127;\n}\n");
    int status = -1;
    run_program({"cc", "-o", launch, launch + ".c"}, false, &status);
    if (status != 0) failure = "cannot build the launcher";
    const char *builds[][2] = {{"c99", "plain"}, {"c11", "plain"}, {"c17", "plain"}, {"c23", "plain"}, {"c11", "sanitized"}};
    for (const auto &b : builds) {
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
                for (const std::string &a : *r.args) lines += a + "\n";
                write_file_atomic(dir + "/args", lines);
                run_program({"bash", script("run_c.sh"), prog, dir + "/args", "-", out, err}, false, &status);
            } else {
                run_program_to_files({launch, prog}, out, err, &status, 0);
            }
            std::string got = read_file(err).value_or("?"), want = r.err;
            for (size_t at; (at = want.find("PROG")) != std::string::npos;) want.replace(at, 4, prog);
            std::string shown;
            for (const std::string &a : r.args ? *r.args : std::vector<std::string>{"(none)"}) shown += " " + a;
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
    std::string usage = "usage: PROG <file> [--n Int]\n";
    std::vector<arg_run> rows = {
        {std::vector<std::string>{}, 2, usage},
        {std::vector<std::string>{"--n", "12", "a"}, 0, ""},
        {std::vector<std::string>{"--n", "12x", "a"}, 2, "n: expected Int, got '12x'\n"},
        {std::vector<std::string>{"--n", "99999999999999999999", "a"}, 2,
         "n: expected Int, got '99999999999999999999'\n"},
        {std::vector<std::string>{"--n", " 1", "a"}, 2, "n: expected Int, got ' 1'\n"},
        {std::vector<std::string>{"a", "b"}, 2, "unexpected argument 'b'\n" + usage},
        {std::vector<std::string>{"--m", "a"}, 2, "unknown option --m\n" + usage},
        {std::vector<std::string>{"a", "--n"}, 2, usage},
        {std::vector<std::string>{"a\xff"}, 2, "invalid UTF-8 argument\n"},
        {std::nullopt, 2, "usage: app <file> [--n Int]\n"},
    };
    EXPECT_EQ(build_and_run_rows(program(file_and_n), rows), "");
}

TEST_F(ArgsTest, FloatAndCharConversions) {
    std::string text = program("parameter \"x\" {\n  type    = Float\n  default = 1.5\n}\n"
                               "parameter \"c\" {\n  type    = Char\n  default = \"a\"\n}\n");
    EXPECT_EQ(text.find("qb_int"), std::string::npos);
    std::vector<arg_run> rows = {
        {std::vector<std::string>{"--x", "2.5", "--c", "z"}, 0, ""},
        {std::vector<std::string>{"--x", "-1e3"}, 0, ""},
    };
    for (const char *bad : {"inf", "nan", "0x10", " 1", "", "1.5y", "1e999"})
        rows.push_back({std::vector<std::string>{"--x", bad}, 2, std::string("x: expected Float, got '") + bad + "'\n"});
    for (const char *bad : {"", "ab"})
        rows.push_back(
            {std::vector<std::string>{"--c", bad}, 2, std::string("c: expected one character, got '") + bad + "'\n"});
    EXPECT_EQ(build_and_run_rows(text, rows), "");
}

TEST_F(ArgsTest, RestListAndFlagRun) {
    std::string text = program("parameter \"verbose\" {\n  type    = Bool\n  default = false\n}\n"
                               "parameter \"first\" {\n  type     = String\n  position = 1\n}\n"
                               "parameter \"more\" {\n  type     = String\n  position = 2\n  rest     = true\n}\n");
    std::vector<arg_run> rows = {
        {std::vector<std::string>{"--verbose", "a", "b", "--c"}, 0, ""},
        {std::vector<std::string>{"a"}, 0, ""},
        {std::vector<std::string>{"--verbose"}, 2, "usage: PROG <first> [more...] [--verbose]\n"},
    };
    EXPECT_EQ(build_and_run_rows(text, rows), "");
}
