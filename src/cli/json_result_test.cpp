/*
 * Checks the exact bytes of the -json document by running begin, a small body and finish with
 * descriptor 1 pointed at a temporary file. Each body stands in for a command by adding
 * diagnostics, members or a remembered graph view, and the file's content is compared as one
 * string, so key order matters as well as values. Mode and diagnostics are process-wide, so the
 * helper resets them before and after each run.
 */
#include "cli/json_result.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "base/diag.h"
#include "base/files.h"
#include "base/session.h"

namespace {

// Runs one -json command frame with standard output sent to a file and
// gives what reached that file. The body stands for the command.
template <typename Body>
std::string run_document(const char *command, int status, int *final_status, Body body) {
    // An unset TMPDIR and an empty one both fall back to /tmp.
    const char *tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qb-json-test.XXXXXX";
    // mkstemp replaces the X characters inside path itself, so path names the real file for the
    // later read and unlink.
    int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    // Output the test runner has buffered must leave before descriptor 1 changes, or it would land
    // in the file.
    fflush(stdout);
    int old = dup(1);
    // From here the file is the standard output that json_mode_begin saves and json_mode_finish
    // restores.
    dup2(fd, 1);
    close(fd);

    // A diagnostic left by an earlier test would turn "valid" to false and add an entry.
    diag_reset();
    json_mode_reset();
    EXPECT_EQ(json_mode_begin(command), 0);
    EXPECT_TRUE(json_active());
    // Stays in the buffer or goes to /dev/null; it would show up in the file if finish restored
    // the output before flushing.
    printf("ordinary output that must not appear\n");
    body();
    *final_status = json_mode_finish(status);

    // Finish leaves the document in the stdio buffer, so it has to be flushed while descriptor 1
    // is still the file.
    fflush(stdout);
    dup2(old, 1);
    close(old);
    json_mode_reset();
    diag_reset();
    session_reset();
    // A file that cannot be read gives an empty string, which fails the comparisons in the tests.
    std::string out = read_file(path).value_or("");
    unlink(path.c_str());
    return out;
}

TEST(JsonResultTest, DiagnosticsAndValidity) {
    int status = -1;
    std::string out = run_document("validate", 1, &status, [] {
        // The first diagnostic has a place, so its range is an object; the second has no file, so
        // its range is null although it carries a hint.
        diag_error("main.qb", loc_make(3, 7), "print", "unknown ability kind \"prnt\"");
        diag_error_hint(nullptr, 0, "run init", "not initialized");
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out,
              "{\"format_version\":\"1.0\",\"command\":\"validate\",\"valid\":false,\"diagnostics\":["
              "{\"severity\":\"error\",\"message\":\"unknown ability kind \\\"prnt\\\"\",\"hint\":\"print\","
              "\"range\":{\"file\":\"main.qb\",\"line\":3,\"column\":7}},"
              "{\"severity\":\"error\",\"message\":\"not initialized\",\"hint\":\"run init\",\"range\":null}]}\n");

    out = run_document("validate", 0, &status, [] {});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "{\"format_version\":\"1.0\",\"command\":\"validate\",\"valid\":true,\"diagnostics\":[]}\n");
}

TEST(JsonResultTest, DefaultKeysPerCommand) {
    struct row {
        const char *command;
        const char *keys;  // what stands between "command" and "valid"
    } rows[] = {
        {"plan", "\"summary\":{\"add\":0,\"change\":0,\"destroy\":0},\"changes\":[]"},
        {"state", "\"environment\":\"default\",\"resources\":[]"},
        {"show", "\"environment\":\"default\",\"resources\":[]"},
        {"init", "\"providers\":[],\"indexes\":[]"},
        {"graph", "\"nodes\":[],\"edges\":[]"},
        {"schema", "\"providers\":[],\"common_attributes\":[]"},
        {"test", "\"cases\":[],\"summary\":{\"passed\":0,\"failed\":0}"},
        {"version", ""},
    };
    // The bodies are empty, so what appears between the fixed keys comes from the defaults alone.
    // The version row has no defaults.
    for (const row &r : rows) {
        int status = -1;
        std::string out = run_document(r.command, 0, &status, [] {});
        // The comma belongs to the keys: without this choice the version row would expect a
        // doubled comma.
        std::string keys = *r.keys ? std::string(r.keys) + "," : "";
        EXPECT_EQ(out, std::string("{\"format_version\":\"1.0\",\"command\":\"") + r.command + "\"," + keys +
                           "\"valid\":true,\"diagnostics\":[]}\n")
            << r.command;
    }
}

TEST(JsonResultTest, CommandKeysAreKeptAndComparedWithoutCase) {
    int status = -1;
    std::string out = run_document("plan", 2, &status, [] {
        // Differs from the default "changes" only in case, so no second array appears, while the
        // missing summary is still added after it.
        cJSON_AddArrayToObject(json_document, "Changes");
    });
    EXPECT_EQ(status, 2);
    EXPECT_EQ(out, "{\"format_version\":\"1.0\",\"command\":\"plan\",\"Changes\":[],"
                   "\"summary\":{\"add\":0,\"change\":0,\"destroy\":0},\"valid\":true,\"diagnostics\":[]}\n");

    // show with a saved plan adds its own summary: no state keys.
    out = run_document("show", 0, &status, [] {
        cJSON_AddObjectToObject(json_document, "summary");
    });
    EXPECT_EQ(out, "{\"format_version\":\"1.0\",\"command\":\"show\",\"summary\":{},\"valid\":true,\"diagnostics\":[]}\n");

    out = run_document("state", 0, &status, [] {
        // json_state_begin writes this environment and the array itself, so the defaults must not
        // add "default" or a second "resources".
        selected_environment = "prod";
        cJSON *resources = json_state_begin();
        cJSON_AddItemToArray(resources, cJSON_CreateString("ability.print.a"));
    });
    EXPECT_EQ(out, "{\"format_version\":\"1.0\",\"command\":\"state\",\"environment\":\"prod\","
                   "\"resources\":[\"ability.print.a\"],\"valid\":true,\"diagnostics\":[]}\n");
}

TEST(JsonResultTest, GraphViewKeys) {
    int status = -1;
    // The view is remembered but never written to the document, as when a command stops early.
    // Status 1 without a diagnostic still expects "valid":true.
    std::string out = run_document("graph", 1, &status, [] { json_remember_graph_view("impact", "prod"); });
    EXPECT_EQ(out, "{\"format_version\":\"1.0\",\"command\":\"graph\",\"nodes\":[],\"edges\":[],\"removed\":[],"
                   "\"view\":\"impact\",\"program\":null,\"environment\":\"prod\",\"valid\":true,\"diagnostics\":[]}\n");
    // A null environment must come out as JSON null, not as an empty string.
    out = run_document("graph", 1, &status, [] { json_remember_graph_view("changed", nullptr); });
    EXPECT_EQ(out, "{\"format_version\":\"1.0\",\"command\":\"graph\",\"nodes\":[],\"edges\":[],\"removed\":[],"
                   "\"view\":\"changed\",\"program\":null,\"environment\":null,\"valid\":true,\"diagnostics\":[]}\n");
}

TEST(JsonResultTest, OutsideJsonModeNothingIsAdded) {
    json_mode_reset();
    EXPECT_FALSE(json_active());
    EXPECT_EQ(json_state_begin(), nullptr);
    // With no document the status passes through untouched, here 3.
    EXPECT_EQ(json_mode_finish(3), 3);
    // The missing file decides the result even though the location is a real one. The node is
    // attached to nothing, so the test frees it.
    cJSON *null_range = json_source_range(nullptr, loc_make(1, 1));
    EXPECT_TRUE(cJSON_IsNull(null_range));
    cJSON_Delete(null_range);
}

}  // namespace
