#include <gtest/gtest.h>

#include "gen/args_test.h"

TEST_F(ArgsTest, OptionAndPositionalText) {
    std::string text = program(file_and_n);
    for (const char *part : {
             "    fprintf(stderr, \"usage: %s <file> [--n Int]\\n\", prog);\n",
             "        if (strcmp(argv[i], \"--n\") == 0) {\n"
             "            if (++i == argc) qb_usage(argv[0]);\n"
             "            qv_n = qb_int(\"n\", argv[i]);\n"
             "            continue;\n"
             "        }\n",
             "        switch (pos++) {\n        case 0: qv_file = argv[i]; break;\n"
             "        default: fprintf(stderr, \"unexpected argument '%s'\\n\", argv[i]); qb_usage(argv[0]); break;\n"
             "        }\n",
             "    if (pos < 1) qb_usage(argc > 0 && argv[0][0] != '\\0' ? argv[0] : \"app\");\n",
             "static long qb_int(const char *name, const char *text) {\n",
         })
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_EQ(text.find("qb_float"), std::string::npos);
    EXPECT_EQ(text.find("qb_char"), std::string::npos);
}

TEST_F(ArgsTest, RestListTakesTheDefault) {
    std::string text = program("parameter \"verbose\" {\n  type    = Bool\n  default = false\n}\n"
                               "parameter \"first\" {\n  type     = String\n  position = 1\n}\n"
                               "parameter \"more\" {\n  type     = String\n  position = 2\n  rest     = true\n}\n");
    for (const char *part : {
             "usage: %s <first> [more...] [--verbose]\\n",
             "        if (strcmp(argv[i], \"--verbose\") == 0) { qv_verbose = true; continue; }\n",
             "        default: qv_more = (const char **)&argv[i]; qv_more_count = argc - i; i = argc; break;\n"
             "        }\n",
         })
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_EQ(text.find("unexpected argument"), std::string::npos);
    EXPECT_EQ(text.find("qb_int"), std::string::npos);
}

