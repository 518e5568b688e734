/*
 * Checks how the state file is read, written and printed, using a real file in a temporary folder
 * of its own for each test. A test puts text, a special file or nothing at the path, then compares
 * the return code, the state and the messages collected in the global diagnostic list. That list
 * and the JSON mode flag are shared by the whole process, so the fixture resets both before and
 * after a test. The later tests pin the printed text byte for byte and use the plain read as the
 * measure for the threaded one.
 */
#include "cli/tracked_state.h"

#include <cjson/cJSON.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/files.h"
#include "base/test_support.h"

namespace {

class TrackedState : public ::testing::Test {
  protected:
    // A fatal failure here skips the test body, but gtest still runs TearDown. The tests look for
    // their messages in diag_list, so it has to start out empty.
    void SetUp() override {
        dir = test_temp_dir_make("qb-state-test");
        ASSERT_FALSE(dir.empty());
        path = dir + "/state.json";
        json_mode = true;
        diag_list.clear();
    }
    void TearDown() override {
        json_mode = false;
        diag_list.clear();
        ASSERT_EQ(test_temp_dir_remove(dir), 0);
    }
    // Puts text at path and reads it back as a state. The list is cleared after the write, so
    // whatever it holds on return came from state_read alone.
    int read_text(const std::string &text, tracked_state *state) {
        EXPECT_EQ(write_file_atomic(path, text), 0);
        diag_list.clear();
        return state_read(path, state);
    }
    // The message is the same for every kind of damage. It is built when asked for because path
    // differs from test to test.
    std::string damaged() const {
        return path + " is damaged or was written by another quillbay version; delete it and run \"quillbay apply\"";
    }

    std::string dir, path;
};

// has_program is set to 1 first to show that state_read resets the caller's state for a missing
// file, rather than leaving it as it was.
TEST_F(TrackedState, MissingFileIsEmptyState) {
    tracked_state state;
    state.has_program = 1;
    EXPECT_EQ(state_read(path, &state), 0);
    EXPECT_EQ(state.has_program, 0);
    EXPECT_TRUE(state.exports.empty());
    EXPECT_TRUE(diag_list.empty());
}

// Every text gives code 2 and exactly one message, whether the fault is in the JSON itself, in the
// version or deep inside one resource.
TEST_F(TrackedState, DamagedFilesAreRefused) {
    // Versions outside 1 to 3, fractions and strings are refused. Repeated or empty keys count as
    // damage even inside a resource of an unknown kind such as "x". An export needs a name after
    // the dot, a path that is not empty and a hash; the hash itself may be "", as AcceptedShapes
    // shows.
    const char *cases[] = {
        "",
        "not json",
        "[]",
        "{}",
        "{\"version\": 3}",
        "{\"version\": 2.5, \"resources\": {}}",
        "{\"version\": 4, \"resources\": {}}",
        "{\"version\": 0, \"resources\": {}}",
        "{\"version\": -1, \"resources\": {}}",
        "{\"version\": \"3\", \"resources\": {}}",
        "{\"resources\": {}}",
        "{\"version\": 3, \"resources\": {}} trailing",
        "{\"version\": 3, \"resources\": []}",
        "{\"version\": 3, \"version\": 3, \"resources\": {}}",
        "{\"version\": 3, \"resources\": {\"x\": {\"a\": 1, \"a\": 2}}}",
        "{\"version\": 3, \"resources\": {\"x\": {\"\": 1}}}",
        "{\"version\": 3, \"resources\": {\"other\": \"text\"}}",
        "{\"version\": 3, \"resources\": {\"export.\": {\"path\": \"p\", \"hash\": \"\"}}}",
        "{\"version\": 3, \"resources\": {\"export.a\": {\"path\": \"p\"}}}",
        "{\"version\": 3, \"resources\": {\"export.a\": {\"path\": \"\", \"hash\": \"\"}}}",
        "{\"version\": 3, \"resources\": {\"export.a\": {\"path\": \"p\", \"hash\": \"\", \"tainted\": \"no\"}}}",
        "{\"version\": 3, \"resources\": {\"program.app\": []}}",
        "{\"version\": 3, \"resources\": {\"program.app\": {\"compile\": 1}}}",
        "{\"version\": 3, \"resources\": {\"program.app\": {\"tainted\": 0}}}",
        "{\"version\": 3, \"resources\": {\"program.app\": {\"providers\": [{\"source\": \"a\"}]}}}",
        "{\"version\": 3, \"resources\": {\"program.app\": {\"providers\": [\"a\"]}}}",
        "{\"version\": 3, \"resources\": {\"program.app\": {\"abilities\": {\"a\": {}}}}}",
        "{\"version\": 3, \"resources\": {\"program.app\": {\"abilities\": {\"a\": {\"fingerprint\": \"f\", "
        "\"attributes\": {\"x\": 1}}}}}}",
        "{\"version\": 3, \"resources\": {\"program.app\": {\"files\": {\"a\": null}}}}",
        "{\"version\": 1, \"compile\": [], \"files\": {}}",
        "{\"version\": 1, \"files\": {\".quillbay/build/app\": \"h\", \".quillbay/build/app\": \"h\"}}",
    };
    for (const char *text : cases) {
        tracked_state state;
        EXPECT_EQ(read_text(text, &state), 2) << text;
        // Asserted, not expected, because the next line reads element 0 and the list could be
        // empty.
        ASSERT_EQ(diag_list.size(), 1u) << text;
        EXPECT_EQ(diag_list[0].message, damaged()) << text;
    }
}

TEST_F(TrackedState, NulByteIsDamaged) {
    tracked_state state;
    // The length is given because a string built from a plain char pointer would stop at the first
    // NUL. 33 covers the 31 characters of JSON, the written \0 and the literal's own terminator,
    // so the text before the NUL bytes would be accepted by itself.
    EXPECT_EQ(read_text(std::string("{\"version\": 3, \"resources\": {}}\0", 33), &state), 2);
    ASSERT_EQ(diag_list.size(), 1u);
    EXPECT_EQ(diag_list[0].message, damaged());
}

// Only a missing file counts as an empty state. Anything else that cannot be read has to be
// reported, or a later write would start from nothing.
TEST_F(TrackedState, UnreadableFileIsAnErrorNotAnEmptyState) {
    // The first two messages are the system's texts for the failed call, while the fifo has a
    // message of its own. An ordinary blocking open of a fifo without a writer would hang, so that
    // case also shows that the read returns.
    struct {
        const char *what;
        const char *message;
    } cases[] = {
        {"folder", "Is a directory"},
        {"loop", "Too many levels of symbolic links"},
        {"fifo", "not a regular file"},
    };
    for (const auto &c : cases) {
        // A round can leave a folder, a link or a fifo for the next one, and rm -rf removes each
        // of them. On the first round nothing is there, which -f accepts with exit code 0.
        std::string cmd = "rm -rf '" + path + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        // The link is called state.json and points to state.json in its own folder, that is to
        // itself, so following it ends in the "too many levels" error.
        if (std::string(c.what) == "folder")
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        else if (std::string(c.what) == "fifo")
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else
            ASSERT_EQ(symlink("state.json", path.c_str()), 0);
        tracked_state state;
        diag_list.clear();
        EXPECT_EQ(state_read(path, &state), 2) << c.what;
        ASSERT_EQ(diag_list.size(), 1u) << c.what;
        EXPECT_EQ(diag_list[0].message, "cannot read " + path + ": " + c.message);
    }
}

TEST_F(TrackedState, AcceptedShapes) {
    tracked_state state;
    // The version is compared as a number, so 3.0 passes as 3. Newlines after the closing brace
    // are fine, unlike the word "trailing" in the damaged cases.
    EXPECT_EQ(read_text("{\"version\": 3.0, \"resources\": {}}\n\n", &state), 0);
    EXPECT_EQ(state.has_program, 0);

    // An empty program.app is enough to record a program, and "other" is passed over because it is
    // an object. "Path" beside "path" is neither a repeated key nor a path of the wrong type, so
    // keys are told apart by case.
    EXPECT_EQ(read_text("{\"version\": 3, \"resources\": {\"program.app\": {}, \"other\": {\"x\": 1},"
                        " \"export.e\": {\"path\": \"p\", \"hash\": \"h\", \"Path\": 1},"
                        " \"export.t\": {\"path\": \"q\", \"hash\": \"\", \"tainted\": true}}}",
                        &state),
              0);
    EXPECT_EQ(state.has_program, 1);
    // The "?" separates a compile command that is present but empty from one that is absent.
    EXPECT_EQ(state.compile.value_or("?"), "");
    EXPECT_TRUE(state.abilities.empty());
    ASSERT_EQ(state.exports.size(), 2u);
    EXPECT_EQ(state.exports[0].name, "e");
    EXPECT_EQ(state.exports[0].tainted, 0);
    EXPECT_EQ(state.exports[1].name, "t");
    EXPECT_EQ(state.exports[1].tainted, 1);

    // Version 1 keeps only files under the build folder; with neither
    // abilities nor files it records no program.
    EXPECT_EQ(read_text("{\"version\": 1, \"files\": {\".quillbay/build/app\": \"h1\", \"out/app\": \"h2\"}}", &state),
              0);
    EXPECT_EQ(state.has_program, 1);
    ASSERT_EQ(state.files.size(), 1u);
    EXPECT_EQ(state.files[0].path, ".quillbay/build/app");
    EXPECT_EQ(read_text("{\"version\": 1, \"compile\": \"cc\", \"tainted\": true}", &state), 0);
    EXPECT_EQ(state.has_program, 0);
}

// The folder "missing" does not exist and state_write must not make it: the failure comes back as
// code 2 with the system's reason.
TEST_F(TrackedState, WriteFailureLeavesNothing) {
    tracked_state state;
    EXPECT_EQ(state_write(dir + "/missing/state.json", state), 2);
    ASSERT_EQ(diag_list.size(), 1u);
    EXPECT_EQ(diag_list[0].message, "cannot write " + dir + "/missing/state.json: No such file or directory");
}

// A format string for strprintf. Its single %s follows the closing brace of program.app and takes
// export_text or nothing, so no other percent sign may be added. An object without members still
// spans two lines, as the attributes of ability.value.n show.
const char *const version3_text =
    "{\n"
    "\t\"version\":\t3,\n"
    "\t\"resources\":\t{\n"
    "\t\t\"program.app\":\t{\n"
    "\t\t\t\"compile\":\t\"cc -std=c11 -o .quillbay/build/app .quillbay/build/main.c\",\n"
    "\t\t\t\"providers\":\t[{\n"
    "\t\t\t\t\t\"source\":\t\"Quillbay/c\",\n"
    "\t\t\t\t\t\"version\":\t\"1.2.0\"\n"
    "\t\t\t\t}],\n"
    "\t\t\t\"abilities\":\t{\n"
    "\t\t\t\t\"ability.print.hello\":\t{\n"
    "\t\t\t\t\t\"fingerprint\":\t\"0123456789abcdef\",\n"
    "\t\t\t\t\t\"attributes\":\t{\n"
    "\t\t\t\t\t\t\"text\":\t\"hi \\\"there\\\"\\n\"\n"
    "\t\t\t\t\t}\n"
    "\t\t\t\t},\n"
    "\t\t\t\t\"ability.value.n\":\t{\n"
    "\t\t\t\t\t\"fingerprint\":\t\"ff\",\n"
    "\t\t\t\t\t\"attributes\":\t{\n"
    "\t\t\t\t\t}\n"
    "\t\t\t\t}\n"
    "\t\t\t},\n"
    "\t\t\t\"files\":\t{\n"
    "\t\t\t\t\".quillbay/build/main.c\":\t\"aa\",\n"
    "\t\t\t\t\".quillbay/build/app\":\t\"bb\"\n"
    "\t\t\t},\n"
    "\t\t\t\"tainted\":\ttrue\n"
    "\t\t}%s\n"
    "\t}\n"
    "}\n";

// Starts with the comma because it is placed directly behind the brace of program.app. The tainted
// line is printed as false although the input leaves the key out.
const char *const export_text =
    ",\n"
    "\t\t\"export.bin\":\t{\n"
    "\t\t\t\"path\":\t\"out/app\",\n"
    "\t\t\t\"hash\":\t\"cc\",\n"
    "\t\t\t\"tainted\":\tfalse\n"
    "\t\t}";

// Older files come back as version 3 with the same resources, in the exact
// layout of the JSON printer.
TEST_F(TrackedState, OlderVersionsAreRewrittenAsVersion3) {
    // Stops inside "files", before its closing brace, so that a case can add one more file;
    // program adds the brace and the tainted flag.
    const std::string head =
        "\"compile\": \"cc -std=c11 -o .quillbay/build/app .quillbay/build/main.c\","
        "\"providers\": [{\"source\": \"Quillbay/c\", \"version\": \"1.2.0\"}],"
        "\"abilities\": {\"ability.print.hello\": {\"fingerprint\": \"0123456789abcdef\","
        "  \"attributes\": {\"text\": \"hi \\\"there\\\"\\n\"}},"
        "  \"ability.value.n\": {\"fingerprint\": \"ff\"}},"
        "\"files\": {\".quillbay/build/main.c\": \"aa\", \".quillbay/build/app\": \"bb\"";
    const std::string program = head + "}, \"tainted\": true";
    struct {
        std::string input;
        bool with_export;
    } cases[] = {
        {"{\"version\": 1, " + program + "}", false},
        // Version 1 drops files outside the build folder.
        {"{\"version\": 1, " + head + ", \"out/app\": \"cc\"}, \"tainted\": true}", false},
        {"{\"version\": 2, \"resources\": {\"program.app\": {" + program +
             "}, \"export.bin\": {\"path\": \"out/app\", \"hash\": \"cc\"}}}",
         true},
    };
    for (const auto &c : cases) {
        tracked_state state;
        ASSERT_EQ(read_text(c.input, &state), 0) << c.input;
        // Written over the file just read, so the second read below sees the version 3 text and
        // not the older input.
        ASSERT_EQ(state_write(path, state), 0);
        std::string want = strprintf(version3_text, c.with_export ? export_text : "");
        EXPECT_EQ(read_file(path).value_or(""), want) << c.input;

        // And version 3 reads back to the same text.
        tracked_state again;
        ASSERT_EQ(state_read(path, &again), 0);
        EXPECT_EQ(state_to_text(again), want);
    }
}

// A state read on its own thread gives what state_read gives for the file as
// it stands at the finish, and says nothing before then; other JSON work goes
// on meanwhile.
TEST_F(TrackedState, ReadBesideOtherWork) {
    const std::string one = "{\"version\": 3, \"resources\": {\"export.a\": {\"path\": \"p\", \"hash\": \"h\"}}}";
    const std::string two = "{\"version\": 3, \"resources\": {\"export.b\": {\"path\": \"q\", \"hash\": \"\"}, "
                            "\"export.c\": {\"path\": \"r\", \"hash\": \"\"}}}";
    // What happens to the file between start and finish. Replace and create do the same write and
    // differ only in whether a file was there before.
    enum change { none, replace, remove_it, create };
    struct {
        const char *name;
        const char *before;  // null: no file at the start
        change meanwhile;
    } cases[] = {
        {"same file", one.c_str(), none},
        {"damaged", "{\"version\": 3}", none},
        {"missing", nullptr, none},
        {"replaced after the read", one.c_str(), replace},
        {"removed after the read", one.c_str(), remove_it},
        {"created after the read", nullptr, create},
        {"damaged, then replaced", "[]", replace},
    };
    for (const auto &c : cases) {
        // The result is ignored because there may be no file to remove, as on the first round.
        unlink(path.c_str());
        if (c.before) {
            ASSERT_EQ(write_file_atomic(path, std::string(c.before)), 0);
        }
        diag_list.clear();
        state_reader reader;
        state_read_start(&reader, path);
        // JSON parsed and freed here while the reader may be parsing.
        for (int i = 0; i < 50; i++) cJSON_Delete(cJSON_Parse("{\"k\": [1, 2, {\"x\": \"y\"}]}"));
        if (c.meanwhile != none) {
            usleep(50 * 1000);  // most likely after the read; either way the outcome is the same
            if (c.meanwhile == remove_it) {
                ASSERT_EQ(unlink(path.c_str()), 0);
            } else {
                ASSERT_EQ(write_file_atomic(path, two), 0);
            }
        }
        // This holds for the damaged cases too: their message may appear only once
        // state_read_finish has been called.
        EXPECT_TRUE(diag_list.empty()) << c.name;
        tracked_state got;
        int rc = state_read_finish(&reader, path, &got);
        // Copied because the plain read below reports into the same list.
        std::vector<diagnostic> got_diags = diag_list;

        diag_list.clear();
        tracked_state want;
        // The expected result is not written down per case but taken from state_read on the file
        // as it is now. For "damaged, then replaced" both must return the exports of the second
        // text, even if the thread saw "[]".
        EXPECT_EQ(rc, state_read(path, &want)) << c.name;
        EXPECT_EQ(state_to_text(got), state_to_text(want)) << c.name;
        ASSERT_EQ(got_diags.size(), diag_list.size()) << c.name;
        for (size_t i = 0; i < got_diags.size(); i++) EXPECT_EQ(got_diags[i].message, diag_list[i].message) << c.name;
    }
    {
        // A reader that is never finished only waits for its thread.
        state_reader unused;
        state_read_start(&unused, path);
    }
    EXPECT_TRUE(diag_list.empty());
}

TEST_F(TrackedState, EmptyStateText) {
    EXPECT_EQ(state_to_text(tracked_state{}), "{\n\t\"version\":\t3,\n\t\"resources\":\t{\n\t}\n}\n");
}

}  // namespace
