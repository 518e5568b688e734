// The command-line parser's tests: a fixture that generates a program
// from parameter declarations.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gen/test_gen.h"

class ArgsTest : public GenTest {
protected:
    std::string program(const char *parameters) {
        EXPECT_EQ(check({{"main.qb", parameters}}, {core()}), 0) << errors();
        return generate();
    }
};

// An Int option n and a String positional file.
inline const char file_and_n[] =
    "parameter \"n\" {\n  type    = Int\n  default = 1\n}\n"
    "parameter \"file\" {\n  type     = String\n  position = 1\n}\n";

// One run of a built program: its arguments (none: an empty argument
// vector, not even the program's name) and what it must give; "PROG" in
// err stands for the program's path.
struct arg_run {
    std::optional<std::vector<std::string>> args;
    int status;
    std::string err;
};

// Command lines of the file_and_n program, the same in C and in Rust.
inline std::vector<arg_run> file_and_n_rows() {
    std::string usage = "usage: PROG <file> [--n Int]\n";
    return {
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
}

// A Float option x and a Char option c, and command lines for them.
inline const char float_and_char[] = "parameter \"x\" {\n  type    = Float\n  default = 1.5\n}\n"
                                     "parameter \"c\" {\n  type    = Char\n  default = \"a\"\n}\n";
inline std::vector<arg_run> float_and_char_rows() {
    std::vector<arg_run> rows = {
        {std::vector<std::string>{"--x", "2.5", "--c", "z"}, 0, ""},
        {std::vector<std::string>{"--x", "-1e3"}, 0, ""},
    };
    for (const char *bad : {"inf", "nan", "0x10", " 1", "", "1.5y", "1e999"})
        rows.push_back({std::vector<std::string>{"--x", bad}, 2, std::string("x: expected Float, got '") + bad + "'\n"});
    for (const char *bad : {"", "ab"})
        rows.push_back(
            {std::vector<std::string>{"--c", bad}, 2, std::string("c: expected one character, got '") + bad + "'\n"});
    return rows;
}
