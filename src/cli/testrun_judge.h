// Judging one test run on what its child left behind: whether the build
// succeeded, the program's status, the build text and the output text.
#pragma once

#include <string>

struct cJSON;
struct test_run;

// Each line of text (split at line feeds; a final line feed adds no empty
// line) as eight spaces, the line and a line feed; "(nothing)" so indented
// for an empty text.
void append_indented(std::string *out, const std::string &text);

// A text read from a run's folder, at most a fixed number of bytes.
struct test_text {
    std::string text;
    bool cut = false;  // longer than the limit: text holds its start
};

// The most of the build and the output text that is read and judged.
constexpr size_t TEST_TEXT_LIMIT = (size_t)16 << 20;

// The file's first TEST_TEXT_LIMIT bytes; empty when it cannot be read.
test_text test_text_read(const std::string &path);

// The failure text (empty for a pass) into *failure; each failed check is
// appended to checks (an array, or null when nobody collects them).
// built: the build succeeded; status: the program's exit status; stopped:
// the file the program was stopped for filling (test_stopped_file), or
// empty.
void test_judge(const test_run &run, bool built, int status, const test_text &build, const test_text &output,
                std::string *failure, cJSON *checks, const std::string &stopped = std::string());

// After a run that ended with 128 + SIGXFSZ: what the program filled up to
// the file-size limit, as the report names it: "its output" when the output
// file in the run folder TMP reached `limit` bytes, else the path (inside
// the project copy, relative to it) of a file that did. Empty when none
// did: then the status may be the program's own exit code.
std::string test_stopped_file(const std::string &tmp, unsigned long long limit);
