/*
 * Checks the printed and JSON forms of tracked resources, and the lookups by address, name and
 * path, against one sample state built in memory. The StatePrint fixture fills the global
 * selected_env_paths, which the program's printers read. FindResource instead sets json_mode and
 * reads the reported errors from diag_list. Expected output is compared whole, so a changed label,
 * key order or separator fails here.
 */
#include <cjson/cJSON.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

#include "base/diag.h"
#include "cli/env.h"
#include "cli/tracked_state.h"

namespace {

// Two entries in each list make the separators show. The exports differ on purpose: "bin" has a
// hash and no taint, "copy" is tainted with an empty hash.
tracked_state sample_state() {
    tracked_state s;
    s.has_program = 1;
    s.compile = "cc -o app main.c";
    s.providers = {{"Quillbay/c", "1.0.0"}, {"acme/io", "2.1.0"}};
    s.abilities = {{"ability.print.a", "f1", "", {}}, {"module.m[0].ability.value.b", "f2", "", {}}};
    s.files = {{".quillbay/env/dev/build/main.c", "h1"}, {".quillbay/env/dev/build/app", "h2"}};
    s.tainted = 1;
    s.exports = {{"bin", "out/app", "h3", 0}, {"copy", "copy/app", "", 1}};
    return s;
}

std::string captured(void (*print)(const tracked_state &), const tracked_state &s) {
    testing::internal::CaptureStdout();
    print(s);
    // Standard output is buffered, so the text is pushed out while the capture is still in place.
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Takes ownership of item, so a builder's result can be passed straight in. The printed text is
// cJSON's allocation and goes back through cJSON_free once copied.
std::string unformatted(cJSON *item) {
    char *text = cJSON_PrintUnformatted(item);
    std::string out = text;
    cJSON_free(text);
    cJSON_Delete(item);
    return out;
}

class StatePrint : public ::testing::Test {
  protected:
    void SetUp() override { env_paths_fill(&selected_env_paths, "dev"); }
    // The paths are process-wide, so they are reset for the tests that follow.
    void TearDown() override { env_reset(); }
};

TEST_F(StatePrint, ProgramText) {
    EXPECT_EQ(captured(state_program_print, sample_state()),
              "# program.app\n"
              "  path      = .quillbay/env/dev/build/app\n"
              "  compile   = cc -o app main.c\n"
              "  providers = Quillbay/c 1.0.0, acme/io 2.1.0\n"
              "  abilities = ability.print.a, module.m[0].ability.value.b\n"
              "  file      = .quillbay/env/dev/build/main.c (h1)\n"
              "  file      = .quillbay/env/dev/build/app (h2)\n"
              "  tainted   = true\n");
    // With no compile command and empty lists the labels must remain, while the file and tainted
    // lines disappear.
    tracked_state bare;
    bare.has_program = 1;
    EXPECT_EQ(captured(state_program_print, bare),
              "# program.app\n"
              "  path      = .quillbay/env/dev/build/app\n"
              "  compile   = \n"
              "  providers =\n"
              "  abilities =\n");
}

TEST_F(StatePrint, ExportText) {
    tracked_state s = sample_state();
    // captured() takes only printers of a whole tracked_state, so the export printer is captured
    // by hand.
    testing::internal::CaptureStdout();
    state_export_print(s.exports[0]);
    state_export_print(s.exports[1]);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "# export.bin\n  path      = out/app\n  hash      = h3\n"
              "# export.copy\n  path      = copy/app\n  hash      = \n  tainted   = true\n");
}

TEST_F(StatePrint, Json) {
    tracked_state s = sample_state();
    EXPECT_EQ(unformatted(state_program_json(s)),
              "{\"address\":\"program.app\",\"path\":\".quillbay/env/dev/build/app\",\"tainted\":true,"
              "\"compile\":\"cc -o app main.c\","
              "\"providers\":[{\"source\":\"Quillbay/c\",\"version\":\"1.0.0\"},{\"source\":\"acme/io\",\"version\":\"2.1.0\"}],"
              "\"abilities\":[\"ability.print.a\",\"module.m[0].ability.value.b\"],"
              "\"files\":[{\"path\":\".quillbay/env/dev/build/main.c\",\"hash\":\"h1\"},"
              "{\"path\":\".quillbay/env/dev/build/app\",\"hash\":\"h2\"}]}");
    // An empty hash keeps its key with an empty string.
    EXPECT_EQ(unformatted(state_export_json(s.exports[1])),
              "{\"address\":\"export.copy\",\"path\":\"copy/app\",\"tainted\":true,\"hash\":\"\"}");
}

TEST(StateLookup, FindResource) {
    json_mode = true;
    diag_list.clear();
    tracked_state s = sample_state();
    // Starting at 1 proves that a successful lookup writes 0 itself and does not just leave the
    // flag alone.
    int failed = 1;
    EXPECT_EQ(state_find_resource(s, "program.app", &failed), -1);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(state_find_resource(s, "export.copy", &failed), 1);
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(diag_list.empty());

    // A near miss such as "export.bni" earns a suggestion; the bare prefix and an unrelated
    // address earn none.
    struct {
        const char *address;
        const char *suggestion;
    } unknown[] = {{"export.bni", "export.bin"}, {"export.", nullptr}, {"nothing.at.all", nullptr}};
    for (const auto &c : unknown) {
        diag_list.clear();
        // A failed lookup returns 0, the same value as the first export's index, so only the flag
        // tells them apart.
        EXPECT_EQ(state_find_resource(s, c.address, &failed), 0);
        EXPECT_EQ(failed, 1);
        ASSERT_EQ(diag_list.size(), 1u);
        EXPECT_EQ(diag_list[0].message, std::string("no resource \"") + c.address + "\" in state");
        EXPECT_EQ(diag_list[0].hint.value_or(""), c.suggestion ? c.suggestion : "");
    }
    diag_list.clear();
    // Without a program its address stops resolving, and the address list holds just the exports
    // in stored order.
    s.has_program = 0;
    EXPECT_EQ(state_find_resource(s, "program.app", &failed), 0);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ((std::vector<std::string>{"export.bin", "export.copy"}), state_addresses(s));
    json_mode = false;
    diag_list.clear();
}

TEST(StateLookup, SetFileUpdatesOrAppends) {
    tracked_state s = sample_state();
    // This path is already in the sample, so its hash changes in place; "extra" is new and makes
    // the two files three.
    state_set_file(&s, ".quillbay/env/dev/build/app", "new");
    state_set_file(&s, "extra", "h9");
    ASSERT_EQ(s.files.size(), 3u);
    EXPECT_EQ(s.files[1].hash, "new");
    EXPECT_EQ(s.files[2].path, "extra");
    // The result points into the vector and is no copy, so it holds only until the vector changes.
    EXPECT_EQ(state_find_export(s.exports, "copy"), &s.exports[1]);
    EXPECT_EQ(state_find_export(s.exports, "none"), nullptr);
}

}  // namespace
