/*
 * Checks the formatter by comparing whole output strings. The tests go through format, which turns
 * a failure into a string starting with "error ", so good and bad inputs can be compared in the
 * same way. One table of before and after texts serves two tests: the first wants the exact
 * output, the second wants a repeated run to change nothing. The last test repeats the stability
 * check on files read from the source tree.
 */
#include "lang/fmt.h"

#include <gtest/gtest.h>

#include <string>

#include "base/files.h"
#include "lang/test_support.h"

namespace {

// On failure the first captured message is returned and whatever reached out is dropped. The
// capture has to exist before fmt_source runs, or the message would not land in it.
std::string format(const std::string &text) {
    diag_capture cap;
    strbuf out;
    if (fmt_source("t.qb", text.c_str(), text.size(), &out)) return "error " + cap.first();
    return out.str();
}

// name takes no part in the comparison; it is printed to tell which row failed.
struct fmt_case {
    const char *name;
    const char *before;
    const char *after;
};

const fmt_case cases[] = {
    {"aligned equals", "a = 1\nbb = 2\ncccc = 3\n", "a    = 1\nbb   = 2\ncccc = 3\n"},
    {"indentation and labels", "res \"x\"   \"y\"{\nk=1\ninner{\nz=2}}\n",
     "res \"x\" \"y\" {\n    k = 1\n    inner {\n        z = 2\n    }\n}\n"},
    {"blank line starts a run, blank lines collapse", "a = 1\n\n\n\nbbb = 2\ncc = 3\n",
     "a = 1\n\nbbb = 2\ncc  = 3\n"},
    {"comment line starts a run", "a = 1\n# about b\nbbb = 2\n", "a = 1\n# about b\nbbb = 2\n"},
    {"no blank line after an opening brace or before a closing one", "b {\n\n\n  x = 1\n\n}\n",
     "b {\n    x = 1\n}\n"},
    {"trailing comments aligned after the longest commented value",
     "a = 1 # one\nbb = \"long value\"   # two\nc = 3\nd = [1, 2] // four\n",
     "a  = 1            # one\nbb = \"long value\" # two\nc  = 3\nd  = [1, 2]       // four\n"},
    {"object values one entry per line", "o = { a = 1, bbb = { x = 1 }, c = {} }\nnext = 2\n",
     "o = {\n    a   = 1\n    bbb = {\n        x = 1\n    }\n    c = {}\n}\nnext = 2\n"},
    {"an object ends its run", "a = 1\nobj = { k = 1 }\nlonger = 2\n",
     "a   = 1\nobj = {\n    k = 1\n}\nlonger = 2\n"},
    {"one-line list stays, multi-line list one element per line",
     "l = [1,2, 3]\nm = [1, 2,\n  3  # three\n]\n",
     "l = [1, 2, 3]\nm = [\n    1,\n    2,\n    3, # three\n]\n"},
    {"nested multi-line lists, comments and blank lines inside", "m = [\n\n  # first\n  [1,\n   2],\n\n\n  3, 4 # end\n  # last\n]\n",
     "m = [\n\n    # first\n    [\n        1,\n        2,\n    ],\n\n    3,\n    4, # end\n    # last\n]\n"},
    {"comments at the end of a block and of the file", "b {\n  x = 1\n  # inner end\n}\n\n\n# file end\n",
     "b {\n    x = 1\n    # inner end\n}\n\n# file end\n"},
    {"block comment before an attribute becomes its trailing comment", "/* c */ a = 1\nbb = 2\n",
     "a  = 1 /* c */\nbb = 2\n"},
    {"comment inside a value written over lines", "a = 1 +\n  # inner\n  2 # tail\nb = 3\n",
     "a = 1 + 2\n# inner\n# tail\nb = 3\n"},
    {"comment inside a value before a closing brace", "b {\n  a = 1 +\n    # inner\n    2\n}\n",
     "b {\n    a = 1 + 2\n    # inner\n}\n"},
    {"block trailing comments and empty bodies", "b {} # after\nc \"l\" {\n} // too\n",
     "b {\n} # after\nc \"l\" {\n} // too\n"},
    {"expressions in printer form", "x = (1+2)*3\ny = \"${ var.a }\"\nz = 0xFF\n",
     "x = (1 + 2) * 3\ny = \"${var.a}\"\nz = 0xFF\n"},
    {"items ordered by place", "a = 1 b = 2\nblk { } c = 3\n", "a = 1\nb = 2\nblk {\n}\nc = 3\n"},
    {"only comments", "# one\n\n\n// two\n", "# one\n\n// two\n"},
    {"empty file", "\n\n  \n", ""},
    {"tabs and carriage returns", "b {\r\n\ta\t=\t1  \r\n}\r\n", "b {\n    a = 1\n}\n"},
};

TEST(Fmt, Rules) {
    for (const fmt_case &c : cases) EXPECT_EQ(format(c.before), c.after) << c.name;
}

TEST(Fmt, Idempotent) {
    for (const fmt_case &c : cases) {
        std::string once = format(c.before);
        EXPECT_EQ(format(once), once) << c.name;
        // The expected text must itself be a fixed point, which also catches a row whose after
        // column is not in canonical form.
        EXPECT_EQ(format(c.after), c.after) << c.name;
    }
}

// Where following the layout rules literally would let a second run change
// the text again, the first run already gives the stable layout.
TEST(Fmt, StableWhereCommentsMove) {
    const fmt_case stable[] = {
        {"moved comment splits the run", "a = 1 +\n  # inner\n  2\nbbbb = 3\n", "a = 1 + 2\n# inner\nbbbb = 3\n"},
        {"a comment follows only the first item of a line", "a = 1 bbbbbbbbbb = 2 # c\n",
         "a          = 1 # c\nbbbbbbbbbb = 2\n"},
    };
    for (const fmt_case &c : stable) {
        EXPECT_EQ(format(c.before), c.after) << c.name;
        EXPECT_EQ(format(c.after), c.after) << c.name;
    }
}

TEST(Fmt, SyntaxErrorsAreReported) {
    EXPECT_EQ(format("a = \n"), "error 2:1 expected an operand, found end of file");
    // The byte 0xff cannot occur in UTF-8. The error names 1:1 although the byte stands further
    // along, because the encoding check gives no position.
    EXPECT_EQ(format("a = \"\xff\"\n"), "error 1:1 source must be valid UTF-8");
}

// Printing adds parentheses to a chain of negations, so a chain that fits
// the nesting limit as written can come out beyond it; such a text is
// refused instead of being turned into one that no longer parses.
TEST(Fmt, RefusesOutputThatWouldNotParse) {
    std::string deep = "v = " + std::string(300, '-') + "x\n";
    EXPECT_EQ(format(deep),
              "error 0:0 cannot format t.qb: the formatted text would not parse "
              "(source exceeds nesting limit (512))");
    std::string shallow = "v = " + std::string(150, '-') + "x\n";
    std::string once = format(shallow);
    ASSERT_EQ(once.rfind("error", 0), std::string::npos) << once;
    EXPECT_EQ(format(once), once);
}

}  // namespace

// Every file of the formatter's end-to-end cases, before and after: a
// second run changes nothing.
TEST(Fmt, IdempotentOnEveryGoldenFile) {
    std::string cases = std::string(QB_SOURCE_DIR) + "/tests/e2e/cases";
    std::optional<std::vector<std::string>> names = list_dir_sorted(cases);
    ASSERT_TRUE(names);
    // Counts the files compared, so that a wrong folder or an empty one fails the test instead of
    // passing with nothing checked.
    int files = 0;
    for (const std::string &name : *names) {
        // rfind with position 0 can match just at the start, which makes it a prefix test.
        if (name.rfind("fmt_", 0) != 0) continue;
        for (const char *sub : {"/project", "/after"}) {
            std::string dir = cases + "/" + name + sub;
            std::optional<std::vector<std::string>> entries = list_dir_sorted(dir);
            // A case need not have both folders; one that cannot be listed is passed over.
            if (!entries) continue;
            for (const std::string &entry : *entries) {
                std::optional<std::string> text = read_file(dir + "/" + entry);
                if (!text) continue;  // a folder
                std::string once = format(*text);
                if (once.rfind("error ", 0) == 0) continue;  // the syntax error case
                EXPECT_EQ(format(once), once) << dir << "/" << entry;
                files++;
            }
        }
    }
    EXPECT_GT(files, 0);
}
