// The command-line parser's tests: a fixture that generates a program
// from parameter declarations.
#pragma once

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
