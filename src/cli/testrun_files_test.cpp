/*
 * Checks the reading of test files on short texts held in memory, without a tests folder. A helper
 * parses a text, reads its runs and flattens the first diagnostic into one string, so tables of
 * cases can compare message, place and hint together. The variable check runs on the runs this
 * helper returns and on a project context built by hand.
 */
#include "cli/testrun_files.h"

#include <gtest/gtest.h>

#include "lang/test_support.h"
#include "project/context.h"

namespace {

// The captured first error with " [word]" for its suggestion.
std::string first_with_hint(const diag_capture &capture) {
    std::string got = capture.first();
    // The hint is kept apart from the message, so it is added here; a case with a misspelled name
    // then fails if the suggestion is lost or changed.
    if (!diag_list.empty() && diag_list[0].hint) got += " [" + *diag_list[0].hint + "]";
    return got;
}

// The first error of reading text as tests/t.qbtest: "LINE:COLUMN message"
// with " [word]" for a suggestion; "" when the file reads cleanly.
std::string first_error(const std::string &text, std::vector<test_run> *runs = nullptr) {
    // Created before parsing, so that a syntax error in a case's text is captured too and shows up
    // as "parse failed".
    diag_capture capture;
    std::vector<test_run> scratch;
    syntax_body *body = parse_source("tests/t.qbtest", text.c_str(), text.size());
    if (!body) return "parse failed: " + capture.first();
    int rc = test_file_runs("tests/t.qbtest", body, runs ? runs : &scratch);
    std::string got = first_with_hint(capture);
    // Status and message must agree: a nonzero status needs a report and 0 needs silence. A status
    // of 1 without a message gives "status 1 with ''", which no expected text equals.
    if ((rc != 0) != !got.empty()) return "status " + std::to_string(rc) + " with '" + got + "'";
    return got;
}

// Places count from 1 and belong to the offending element. In "  input = 5" the value is at column
// 11, while an unknown attribute is reported at its name in column 3. Where a rule concerns
// something missing, such as the expect block, the run's own place is used.
TEST(TestFiles, BrokenRulesAreReportedAtTheirElement) {
    struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"x = 1\n", "1:1 attributes are not allowed at the top of a test file; put them in a run block"},
        {"check \"a\" {}\n", "1:1 unknown block type \"check\" in a test file; use run \"NAME\" { ... }"},
        {"run {\n expect {}\n}\n", "1:1 run needs one name: run \"NAME\" { ... }"},
        {"run \"a\" \"b\" {\n expect {}\n}\n", "1:1 run needs one name: run \"NAME\" { ... }"},
        {"run \"a\" {\n  arg = []\n  expect {}\n}\n", "2:3 unknown attribute \"arg\" in run \"a\" [args]"},
        {"run \"a\" {\n  input = \"x\"\n  input = \"y\"\n  expect {}\n}\n", "3:3 attribute \"input\" is set more than once"},
        {"run \"a\" {\n  variables = [1]\n  expect {}\n}\n", "2:15 variables must be an object: variables = { Name = value }"},
        {"run \"a\" {\n  input = 5\n  expect {}\n}\n", "2:11 input must be a plain string in quotes"},
        {"run \"a\" {\n  input = \"${var.x}\"\n  expect {}\n}\n", "2:11 input must be a plain string in quotes"},
        {"run \"a\" {\n  args = \"-v\"\n  expect {}\n}\n", "2:10 args must be a list: args = [\"--verbose\"]"},
        {"run \"a\" {\n  args = [\"-v\", 2]\n  expect {}\n}\n", "2:17 each argument must be a plain string in quotes"},
        {"run \"a\" {\n  input = \"\"\n}\n", "1:1 run \"a\" needs an expect block"},
        {"run \"a\" {\n  expect {}\n  expect {}\n}\n", "3:3 run \"a\" has more than one expect block"},
        {"run \"a\" {\n  check {}\n}\n", "2:3 unknown block type \"check\" in run \"a\"; use expect { ... }"},
        {"run \"a\" {\n  expect \"x\" {}\n}\n", "2:3 expect takes no name: expect { ... }"},
        {"run \"a\" {\n  expect {\n    more {}\n  }\n}\n", "3:5 blocks are not allowed in expect"},
        {"run \"a\" {\n  expect { exit_cod = 1 }\n}\n", "2:12 unknown expectation \"exit_cod\" [exit_code]"},
        {"run \"a\" {\n  expect { exit_code = 256 }\n}\n", "2:24 exit_code must be a whole number from 0 to 255"},
        {"run \"a\" {\n  expect { exit_code = 1.5 }\n}\n", "2:24 exit_code must be a whole number from 0 to 255"},
        {"run \"a\" {\n  expect { exit_code = \"0\" }\n}\n", "2:24 exit_code must be a whole number from 0 to 255"},
        {"run \"a\" {\n  expect { exit_code = -1 }\n}\n", "2:24 exit_code must be a whole number from 0 to 255"},
        {"run \"a\" {\n  expect { output_equals = [\"x\"] }\n}\n", "2:28 output_equals must be a plain string in quotes"},
        {"run \"a\" {\n  expect { output_contains = [\"x\", 1] }\n}\n",
         "2:36 output_contains must be a plain string in quotes"},
        {"run \"a\" {\n  expect {\n    exit_code = 0\n    error_contains = \"x\"\n  }\n}\n",
         "4:5 error_contains cannot be combined with output_equals, output_contains or exit_code"},
        {"run \"a\" {\n  expect {}\n}\nrun \"a\" {\n  expect {}\n}\n", "4:1 duplicate run \"a\""},
    };
    // EXPECT rather than ASSERT, so one wrong case does not hide the rest; the source text is
    // printed to tell them apart.
    for (const auto &c : cases) EXPECT_EQ(first_error(c.text), c.error) << c.text;
}

// The first run sets each attribute that may stand together, the second only error_contains, so
// the second also shows what unset fields hold.
TEST(TestFiles, RunFieldsAreRead) {
    std::vector<test_run> runs;
    ASSERT_EQ(first_error("run \"first\" {\n"
                          "  variables = { limit = 3, who = \"x\" }\n"
                          "  input     = \"line\\n\"\n"
                          "  args      = [\"--times\", \"\"]\n"
                          "  expect {\n"
                          "    exit_code       = 3\n"
                          "    output_equals   = \"\"\n"
                          "    output_contains = [\"a\", \"b\"]\n"
                          "  }\n"
                          "}\n"
                          "run \"second\" {\n"
                          "  expect { error_contains = \"bad\" }\n"
                          "}\n",
                          &runs),
              "");
    // Stops the test here on a wrong count, since the lines below index both runs.
    ASSERT_EQ(runs.size(), 2u);
    const test_run &r = runs[0];
    EXPECT_EQ(r.file, "tests/t.qbtest");
    EXPECT_EQ(r.name, "first");
    EXPECT_EQ(loc_line(r.place_loc), 1u);
    ASSERT_EQ(r.variables.size(), 2u);
    EXPECT_STREQ(r.variables[1].name, "who");
    EXPECT_EQ(loc_line(r.variables[1].loc), 2u);
    // The C++ literal passes a backslash and an n to the parser, which turns them into a real
    // newline.
    EXPECT_EQ(r.input, "line\n");
    EXPECT_EQ(r.args, (std::vector<std::string>{"--times", ""}));
    EXPECT_EQ(r.exit_code, 3);
    // An unset optional would not equal "", so this also proves that an empty expectation counts
    // as set.
    EXPECT_EQ(r.output_equals, "");
    EXPECT_EQ(r.output_contains, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(r.error_contains.empty());
    EXPECT_FALSE(runs[1].input.has_value());
    EXPECT_FALSE(runs[1].output_equals.has_value());
    // Still the default: a run that expects an error has no exit code of its own, and test_judge
    // does not look at it in that case.
    EXPECT_EQ(runs[1].exit_code, 0);
    EXPECT_EQ(runs[1].error_contains, std::vector<std::string>{"bad"});
}

// A variable must name a root value that is not a command-line parameter. Here limit qualifies and
// who does not, though both are declared.
TEST(TestFiles, VariablesMustNameValuesThatAreNoParameters) {
    project_context ctx;
    value_decl limit;
    limit.name = "limit";
    value_decl who;
    who.name = "who";
    who.is_parameter = 1;
    ctx.values = {limit, who};
    struct {
        const char *vars;
        const char *error;
    } cases[] = {
        {"limit = 1", ""},
        {"limt = 1", "2:17 undeclared variable \"limt\" in run \"a\" [limit]"},
        {"who = \"x\"", "2:17 undeclared variable \"who\" in run \"a\""},
    };
    for (const auto &c : cases) {
        std::vector<test_run> runs;
        std::string text = std::string("run \"a\" {\n  variables = { ") + c.vars + " }\n  expect {}\n}\n";
        // Reading accepts all three texts, even the undeclared names, because only
        // test_variables_check knows the project.
        ASSERT_EQ(first_error(text, &runs), "");
        // A fresh capture for the second step; the one inside first_error ended with that call.
        diag_capture capture;
        int rc = test_variables_check(&ctx, runs);
        // Column 17 is the variable's name after "  variables = { ". The case with who expects no
        // hint, since limit is too unlike it and who itself is not a candidate.
        EXPECT_EQ(first_with_hint(capture), c.error) << c.vars;
        // An expected text of "" stands for success, so its first character decides between status
        // 0 and 1.
        EXPECT_EQ(rc, *c.error ? 1 : 0) << c.vars;
    }
}

}  // namespace
