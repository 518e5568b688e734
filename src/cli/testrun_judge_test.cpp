/*
 * Checks how a test run is judged, from the raw texts up to the report. The tests are mostly
 * tables: each row gives an input with the exact text or JSON expected, and one loop runs the rows
 * through the function under test. Where files matter, the test fills a temporary folder through
 * write_plain, calls the function on it and removes the folder again. The report's wording,
 * indentation and key order are compared literally, so a change to any of them has to be made in
 * the tables too.
 */
#include "cli/testrun_judge.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "base/test_support.h"
#include "cli/testrun_files.h"

namespace {

// An empty text and a text of one line feed must stay distinguishable: the first gives
// "(nothing)", the second a line of eight spaces. "hi" and "hi\n" give the same result, because a
// final line feed starts no further line.
TEST(TestJudge, AppendIndented) {
    struct {
        const char *text;
        const char *want;
    } cases[] = {
        {"", "        (nothing)\n"},
        {"hi\n", "        hi\n"},
        {"hi", "        hi\n"},
        {"a\n\nb\n", "        a\n        \n        b\n"},
        {"\n", "        \n"},
    };
    for (const auto &c : cases) {
        // Starting from a non-empty string shows that the function appends and leaves what was
        // there before.
        std::string out = "x\n";
        append_indented(&out, c.text);
        EXPECT_EQ(out, std::string("x\n") + c.want) << c.text;
    }
}

// Takes ownership of checks: the tree is deleted here, after printing, so a caller must not use it
// again. The printed text comes from cJSON's allocator and therefore goes back through cJSON_free.
// A failed print gives an empty string, which no expected value equals.
std::string checks_text(cJSON *checks) {
    char *p = cJSON_PrintUnformatted(checks);
    std::string s = p ? p : "";
    cJSON_free(p);
    cJSON_Delete(checks);
    return s;
}

// Failures and checks are compared in the order they are reported, with the exit code ahead of the
// output checks. When the build failed and no error was expected, a single "build" check is
// reported and the status is not compared. When an error was expected but the run succeeded, the
// message names the first expected text alone.
TEST(TestJudge, FailureTextsAndChecks) {
    test_run exits3;
    exits3.exit_code = 3;
    test_run equals;
    equals.output_equals = "hi\n";
    test_run contains;
    // Against the output "abc", "a" is found while "zz" and "yy" are not. Both misses must be
    // reported, so judging may not end at the first one.
    contains.output_contains = {"a", "zz", "yy"};
    test_run errors;
    errors.error_contains = {"bad", "worse"};
    test_text none;
    test_text hi{"hi\n", false};
    test_text bad{"Error: bad thing\n", false};
    // Differs from the expected "hi\n" by the final line feed alone. The indented report shows
    // both as "hi"; the difference is visible in the JSON, as "hi\n" against "hi".
    test_text hi_alone{"hi", false};
    test_text abc{"abc", false};
    test_text both{"Error: bad, worse\n", false};
    // The flag alone brings the "(cut after 16 MiB)" line into the report; the text itself is two
    // bytes long.
    test_text cut{"x\n", true};
    struct {
        const test_run *run;
        bool built;
        int status;
        const test_text *build, *output;
        const char *failure;
        const char *checks;
        // The default lets rows leave the member out, so it has to stay last. Rows that set it use
        // status 153, which is 128 + 25, SIGXFSZ on Linux.
        const char *stopped = "";
    } cases[] = {
        {&exits3, true, 3, &none, &hi, "", "[]"},
        {&exits3, true, 0, &none, &none,
         "      exit code: expected 3, got 0\n"
         "      output:\n"
         "        (nothing)\n",
         R"([{"kind":"exit_code","passed":false,"expected":3,"actual":0}])"},
        {&equals, true, 0, &none, &hi, "", "[]"},
        {&equals, true, 0, &none, &hi_alone,
         "      output_equals: the output differs; expected:\n"
         "        hi\n"
         "      output:\n"
         "        hi\n",
         R"([{"kind":"output_equals","passed":false,"expected":"hi\n","actual":"hi"}])"},
        {&contains, true, 1, &none, &abc,
         "      exit code: expected 0, got 1\n"
         "      output_contains: \"zz\" not found\n"
         "      output_contains: \"yy\" not found\n"
         "      output:\n"
         "        abc\n",
         R"([{"kind":"exit_code","passed":false,"expected":0,"actual":1},)"
         R"({"kind":"output_contains","passed":false,"expected":"zz","actual":"abc"},)"
         R"({"kind":"output_contains","passed":false,"expected":"yy","actual":"abc"}])"},
        {&errors, false, 1, &both, &none, "", "[]"},
        {&errors, false, 1, &bad, &none,
         "      error_contains: \"worse\" not found\n"
         "      errors:\n"
         "        Error: bad thing\n",
         R"([{"kind":"error_contains","passed":false,"expected":"worse","actual":"Error: bad thing\n"}])"},
        {&errors, true, 0, &none, &hi,
         "      expected an error containing \"bad\", but the run succeeded\n"
         "      output:\n"
         "        hi\n",
         R"([{"kind":"error_contains","passed":false,"expected":"bad","actual":"hi\n"}])"},
        {&exits3, false, 2, &bad, &none,
         "      the run failed before the program started\n"
         "      errors:\n"
         "        Error: bad thing\n",
         R"([{"kind":"build","passed":false,"expected":null,"actual":"Error: bad thing\n"}])"},
        {&exits3, true, 0, &none, &cut,
         "      exit code: expected 3, got 0\n"
         "      output:\n"
         "        x\n"
         "        (cut after 16 MiB)\n",
         R"([{"kind":"exit_code","passed":false,"expected":3,"actual":0}])"},
        // Stopped by the file-size limit: the cause under the exit code.
        {&exits3, true, 153, &none, &hi,
         "      exit code: expected 3, got 153\n"
         "      the program was stopped for writing more than 256 MiB to logs/big.log\n"
         "      output:\n"
         "        hi\n",
         R"([{"kind":"exit_code","passed":false,"expected":3,"actual":153,)"
         R"("cause":"the program was stopped for writing more than 256 MiB to logs/big.log"}])",
         "logs/big.log"},
        {&equals, true, 153, &none, &hi,
         "      exit code: expected 0, got 153\n"
         "      the program was stopped for writing more than 256 MiB to its output\n"
         "      output:\n"
         "        hi\n",
         R"([{"kind":"exit_code","passed":false,"expected":0,"actual":153,)"
         R"("cause":"the program was stopped for writing more than 256 MiB to its output"}])",
         "its output"},
    };
    int i = 0;
    for (const auto &c : cases) {
        // A passing row expects an empty failure, so the old content must be replaced even when
        // there is nothing to report.
        std::string failure = "stale";
        cJSON *checks = cJSON_CreateArray();
        test_judge(*c.run, c.built, c.status, *c.build, *c.output, &failure, checks, c.stopped);
        EXPECT_EQ(failure, c.failure) << "case " << i;
        EXPECT_EQ(checks_text(checks), c.checks) << "case " << i;
        i++;
    }
}

bool write_plain(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write. It also flushes the
    // buffer, so a write error may show up only there.
    return fclose(f) == 0 && ok;
}

// Ten bytes over the limit set cut, while a file of exactly the limit does not: cut means that
// something was left out. A missing file reads as empty and not cut.
TEST(TestJudge, TextReadStopsAtTheLimit) {
    std::string dir = test_temp_dir_make("judge");
    ASSERT_NE(dir, "");
    std::string big(TEST_TEXT_LIMIT + 10, 'x');
    ASSERT_TRUE(write_plain(dir + "/big", big));
    ASSERT_TRUE(write_plain(dir + "/exact", big.substr(0, TEST_TEXT_LIMIT)));
    test_text t = test_text_read(dir + "/big");
    EXPECT_TRUE(t.cut);
    EXPECT_EQ(t.text.size(), TEST_TEXT_LIMIT);
    t = test_text_read(dir + "/exact");
    EXPECT_FALSE(t.cut);
    EXPECT_EQ(t.text.size(), TEST_TEXT_LIMIT);
    t = test_text_read(dir + "/missing");
    EXPECT_FALSE(t.cut);
    EXPECT_EQ(t.text, "");
    EXPECT_EQ(test_temp_dir_remove(dir), 0);
}

// What the file-size limit stopped: the output file first, else a file of
// the project copy at the limit; links are not followed.
TEST(TestJudge, StoppedFileFound) {
    // The limit is 4 bytes. Five bytes in both places name the output, which comes first; big.log
    // with exactly 4 counts as having reached the limit; files of 3 bytes do not.
    struct {
        std::vector<std::pair<std::string, std::string>> files;  // under TMP
        std::string want;
    } cases[] = {
        {{{"output.txt", "12345"}, {"project/big", "12345"}}, "its output"},
        {{{"output.txt", "123"}, {"project/a/small", "1"}, {"project/a/b/big.log", "1234"}}, "a/b/big.log"},
        {{{"output.txt", "123"}, {"project/small", "123"}}, ""},
        {{{"project/x", ""}}, ""},
    };
    for (const auto &c : cases) {
        std::string dir = test_temp_dir_make("stopped");
        ASSERT_NE(dir, "");
        for (const auto &[name, bytes] : c.files) {
            std::string path = dir + "/" + name;
            // Creates each parent folder in turn: for project/a/b/big.log these are project,
            // project/a and project/a/b. The search starts behind dir's own slash. The result of
            // mkdir is ignored because an earlier file may have made the folder; a real failure
            // shows when the file is written.
            for (size_t at = path.find('/', dir.size() + 1); at != std::string::npos; at = path.find('/', at + 1))
                mkdir(path.substr(0, at).c_str(), 0755);
            ASSERT_TRUE(write_plain(path, bytes)) << path;
        }
        EXPECT_EQ(test_stopped_file(dir, 4), c.want);
        EXPECT_EQ(test_temp_dir_remove(dir), 0);
    }
    // The link's target holds 6 bytes, over the limit of 4, and there is no output.txt. Following
    // the link would therefore give "link" instead of an empty result.
    std::string dir = test_temp_dir_make("stopped");
    ASSERT_NE(dir, "");
    ASSERT_TRUE(write_plain(dir + "/outside", "123456"));
    ASSERT_EQ(mkdir((dir + "/project").c_str(), 0755), 0);
    ASSERT_EQ(symlink((dir + "/outside").c_str(), (dir + "/project/link").c_str()), 0);
    EXPECT_EQ(test_stopped_file(dir, 4), "");
    EXPECT_EQ(test_temp_dir_remove(dir), 0);
}

}  // namespace
