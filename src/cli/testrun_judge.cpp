/*
 * Decides whether a run met its expectations and explains each miss, as indented text and, when
 * the caller passes an array, as JSON records. An empty failure text is the verdict "passed".
 * Judging takes one of three paths: a build error was expected, the build failed unexpectedly, or
 * the program ran and its exit code and output are compared. The helpers supply the material:
 * captured text read up to a limit, and the name of a file that reached the size limit.
 */
#include "cli/testrun_judge.h"

#include <cjson/cJSON.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "base/mem.h"
#include "cli/testrun_files.h"

void append_indented(std::string *out, const std::string &text) {
    if (text.empty()) {
        *out += "        (nothing)\n";
        return;
    }
    // "a\nb" and "a\nb\n" both give two lines: after a final newline start equals the size and the
    // loop ends, so no blank line is added.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        *out += "        ";
        out->append(text, start, end - start);
        *out += '\n';
        start = end + 1;
    }
}

// append_indented, with a note under a text that was cut.
static void append_text(std::string *out, const test_text &t) {
    append_indented(out, t.text);
    // The size is written out in the note, so it has to be changed together with TEST_TEXT_LIMIT.
    if (t.cut) *out += "        (cut after 16 MiB)\n";
}

test_text test_text_read(const std::string &path) {
    test_text t;
    // A file that cannot be opened gives an empty, uncut text and no error. A symbolic link as the
    // last part of the path is refused in the same way.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return t;
    char buf[65536];
    for (;;) {
        // Asks for one byte beyond the limit, to tell a text of exactly the limit from a longer
        // one. At the limit room is 1: end of file leaves the text whole, one more byte marks it
        // cut. Room is never 0, which would look like end of file.
        size_t room = TEST_TEXT_LIMIT + 1 - t.text.size();
        ssize_t n = read(fd, buf, room < sizeof buf ? room : sizeof buf);
        // The command's signal handlers are installed without SA_RESTART, so a read can be
        // interrupted and has to be repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        t.text.append(buf, (size_t)n);
        if (t.text.size() > TEST_TEXT_LIMIT) {
            t.text.resize(TEST_TEXT_LIMIT);
            t.cut = true;
            break;
        }
    }
    close(fd);
    return t;
}

// Takes ownership of both values. They are built before the call even when no JSON is wanted, so
// without an array they must be freed here.
static void add_check(cJSON *checks, const char *kind, cJSON *expected, cJSON *actual) {
    if (!checks) {
        cJSON_Delete(expected);
        cJSON_Delete(actual);
        return;
    }
    cJSON *check = cJSON_CreateObject();
    cJSON_AddStringToObject(check, "kind", kind);
    cJSON_AddBoolToObject(check, "passed", 0);
    cJSON_AddItemToObject(check, "expected", expected);
    cJSON_AddItemToObject(check, "actual", actual);
    cJSON_AddItemToArray(checks, check);
}

static cJSON *json_text(const test_text &t) { return cJSON_CreateString(t.text.c_str()); }

// A regular file of at least `limit` bytes under FOLDER (symbolic links
// not followed), its path after PREFIX; empty when there is none.
static std::string file_at_limit(const std::string &folder, const std::string &prefix, unsigned long long limit,
                                 int depth) {
    DIR *d = opendir(folder.c_str());
    if (!d) return "";
    std::string found;
    while (struct dirent *e = readdir(d)) {
        // Following these two entries would recurse into the same folder or climb out of it.
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        struct stat st;
        std::string path = folder + "/" + e->d_name;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode) && (unsigned long long)st.st_size >= limit) found = prefix + e->d_name;
        else if (S_ISDIR(st.st_mode) && depth < 64) found = file_at_limit(path, prefix + e->d_name + "/", limit, depth + 1);
        if (!found.empty()) break;
    }
    closedir(d);
    return found;
}

std::string test_stopped_file(const std::string &tmp, unsigned long long limit) {
    struct stat st;
    // At least the limit, not above it, because a file held to the limit ends at exactly that
    // size. The returned words complete the sentence "writing more than 256 MiB to ..." in
    // test_judge.
    if (stat((tmp + "/output.txt").c_str(), &st) == 0 && (unsigned long long)st.st_size >= limit) return "its output";
    return file_at_limit(tmp + "/project", "", limit, 0);
}

void test_judge(const test_run &run, bool built, int status, const test_text &build, const test_text &output,
                std::string *failure, cJSON *checks, const std::string &stopped) {
    failure->clear();
    if (!run.error_contains.empty() && !built) {
        // All the wanted texts must occur in the build's errors. Each missing one is listed, then
        // the errors are shown once; if none is missing, the failure stays empty and the run
        // passes.
        for (const std::string &want : run.error_contains) {
            if (build.text.find(want) != std::string::npos) continue;
            *failure += strprintf("      error_contains: \"%s\" not found\n", want.c_str());
            add_check(checks, "error_contains", cJSON_CreateString(want.c_str()), json_text(build));
        }
        if (!failure->empty()) {
            *failure += "      errors:\n";
            append_text(failure, build);
        }
        return;
    }
    if (!run.error_contains.empty()) {
        // The build went through, so no wanted text can have matched; naming the first is enough.
        // The program's exit status plays no part here.
        const std::string &first = run.error_contains[0];
        *failure += strprintf("      expected an error containing \"%s\", but the run succeeded\n", first.c_str());
        add_check(checks, "error_contains", cJSON_CreateString(first.c_str()), json_text(output));
        *failure += "      output:\n";
        append_text(failure, output);
        return;
    }
    // Returns early, since the exit code and output of a program that did not start would only add
    // misleading misses.
    if (!built) {
        *failure += "      the run failed before the program started\n";
        add_check(checks, "build", cJSON_CreateNull(), json_text(build));
        *failure += "      errors:\n";
        append_text(failure, build);
        return;
    }
    // From here on nothing returns early, so a wrong exit code and wrong output are reported
    // together.
    if (status != run.exit_code) {
        *failure += strprintf("      exit code: expected %d, got %d\n", run.exit_code, status);
        std::string cause;
        if (!stopped.empty()) {
            cause = "the program was stopped for writing more than 256 MiB to " + stopped;
            *failure += "      " + cause + "\n";
        }
        add_check(checks, "exit_code", cJSON_CreateNumber(run.exit_code), cJSON_CreateNumber(status));
        if (checks && !cause.empty())
            cJSON_AddStringToObject(cJSON_GetArrayItem(checks, cJSON_GetArraySize(checks) - 1), "cause", cause.c_str());
    }
    // The comparison is exact, final newline included: "3" does not equal "3\n". An unset
    // expectation skips it.
    if (run.output_equals && *run.output_equals != output.text) {
        *failure += "      output_equals: the output differs; expected:\n";
        append_indented(failure, *run.output_equals);
        add_check(checks, "output_equals", cJSON_CreateString(run.output_equals->c_str()), json_text(output));
    }
    for (const std::string &want : run.output_contains) {
        if (output.text.find(want) != std::string::npos) continue;
        *failure += strprintf("      output_contains: \"%s\" not found\n", want.c_str());
        add_check(checks, "output_contains", cJSON_CreateString(want.c_str()), json_text(output));
    }
    // The output is shown once below all the misses, and not at all for a run that passed.
    if (!failure->empty()) {
        *failure += "      output:\n";
        append_text(failure, output);
    }
}
