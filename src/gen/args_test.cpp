/*
 * Checks the text of generated parsers without compiling it. Each test generates a program from
 * parameter declarations and searches it for exact fragments, spaces and line ends included, so a
 * change of layout in the generator has to be repeated here. Further searches make sure that
 * pieces the parameters do not call for are absent.
 */
#include <gtest/gtest.h>

#include "gen/args_test.h"

// The option n is declared first, yet the usage line must begin with file, since positionals
// precede options. Position 1 becomes case 0, and the one required positional gives the test
// qb_pos < 1.
TEST_F(ArgsTest, OptionAndPositionalText) {
    std::string text = program(file_and_n);
    for (const char *part : {
             "    fprintf(stderr, \"usage: %s <file> [--n Int]\\n\", qb_prog);\n",
             "        if (strcmp(qb_argv[qb_i], \"--n\") == 0) {\n"
             "            if (++qb_i == qb_argc) qb_usage(qb_argv[0]);\n"
             "            qv_n = qb_int(\"n\", qb_argv[qb_i]);\n"
             "            continue;\n"
             "        }\n",
             "        switch (qb_pos++) {\n        case 0: qv_file = qb_argv[qb_i]; break;\n"
             "        default: fprintf(stderr, \"unexpected argument '%s'\\n\", qb_argv[qb_i]); qb_usage(qb_argv[0]); break;\n"
             "        }\n",
             "    if (qb_pos < 1) qb_usage(qb_argc > 0 && qb_argv[0][0] != '\\0' ? qb_argv[0] : \"app\");\n",
             "static long qb_int(const char *qb_name, const char *qb_text_) {\n",
         })
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    // The bare names are searched for, so a helper's definition and a call of it would both be
    // found.
    EXPECT_EQ(text.find("qb_float"), std::string::npos);
    EXPECT_EQ(text.find("qb_char"), std::string::npos);
}

TEST_F(ArgsTest, RestListTakesTheDefault) {
    std::string text = program("parameter \"verbose\" {\n  type    = Bool\n  default = false\n}\n"
                               "parameter \"first\" {\n  type     = String\n  position = 1\n}\n"
                               "parameter \"more\" {\n  type     = String\n  position = 2\n  rest     = true\n}\n");
    for (const char *part : {
             "usage: %s <first> [more...] [--verbose]\\n",
             "        if (strcmp(qb_argv[qb_i], \"--verbose\") == 0) { qv_verbose = true; continue; }\n",
             "        default: qv_more = (const char **)&qb_argv[qb_i]; qv_more_count = qb_argc - qb_i; qb_i = qb_argc; break;\n"
             "        }\n",
         })
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    // The rest list already occupies the default label, so the refusal of surplus arguments must
    // not be emitted beside it.
    EXPECT_EQ(text.find("unexpected argument"), std::string::npos);
    EXPECT_EQ(text.find("qb_int"), std::string::npos);
}

