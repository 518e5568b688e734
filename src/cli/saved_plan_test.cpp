/*
 * Drives the saved plan code through real files in a scratch directory: plans built in memory are
 * written, read back and compared with a current plan, and hand-built documents test what the
 * reader refuses. The fixture gives each of its tests its own directory and clears the shared
 * message list, from which the tests take the reported text. Documents for the reader's table are
 * first sealed with a fingerprint of their own values, so a refusal comes from the fault under
 * test and not from a stale seal. The staleness test saves one plan, alters a second equal one or
 * the state file, and then compares.
 */
#include "cli/saved_plan.h"

#include <cjson/cJSON.h>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/diag.h"
#include "base/digest.h"
#include "base/files.h"
#include "base/json_ptr.h"
#include "base/test_support.h"
#include "cli/env.h"
#include "cli/plan_output.h"

namespace {

// Relative to the scratch directory that SetUp enters, so it must not be used before that. The
// path has to be the one the plan code hashes after env_reset, or the state digests expected below
// would not match.
const char *const state_path = ".quillbay/state.json";
const char *const state_bytes = "{\n\t\"version\":\t3,\n\t\"resources\":\t{\n\t}\n}\n";

// Fixture that isolates the files and globals these tests touch. Tests use relative paths such as
// p.json freely, because SetUp has already moved into a directory of its own.
class SavedPlan : public ::testing::Test {
  protected:
    // The order matters: .quillbay is a relative path, so it is created after entering the work
    // directory. An ASSERT that fails here makes GoogleTest skip the test body, so no test runs in
    // the wrong directory.
    void SetUp() override {
        ASSERT_TRUE(test_work_dir_enter("qb-saved-plan-test", &dir, &old_cwd));
        ASSERT_EQ(mkdir(".quillbay", 0755), 0);
        env_reset();
        json_mode = true;
        diag_list.clear();
    }
    // json_mode and diag_list are globals that outlive the fixture, so they are put back before
    // the directory is left; otherwise a later test in the same process would inherit them.
    void TearDown() override {
        json_mode = false;
        diag_list.clear();
        ASSERT_EQ(test_work_dir_leave(dir, old_cwd), 0);
    }
    // The single message reported since the last call, or "" for none.
    std::string reported() {
        // Several messages are joined with " | ", so an unexpected second one makes an exact
        // comparison fail instead of going unnoticed. The list is emptied on the way out, which
        // lets a loop call this once per row without seeing the previous row's message.
        std::string out;
        for (const diagnostic &d : diag_list) out += (out.empty() ? "" : " | ") + d.message;
        diag_list.clear();
        return out;
    }
    // Filled by test_work_dir_enter and handed back to test_work_dir_leave, so tests must not
    // change them.
    std::string dir, old_cwd;
};

// A plan that replaces the program for one changed attribute and moves an
// export, with an adapter.
plan sample_plan() {
    // Each call builds an equal plan from constants. The staleness test depends on that: it saves
    // one copy and compares another, so a difference can come only from the row's own change.
    plan p;
    strbuf_append_str(&p.source, "int main(void) { return 0; }\n");
    p.adapter = "/* adapter */\n";
    plan_change program;
    program.action = '~';
    program.address = "program.app";
    program.path = ".quillbay/build/app";
    program.message = "will be replaced";
    ability_change hello;
    hello.address = "ability.print.hello";
    hello.file = "main.qb";
    hello.loc = loc_make(3, 1);
    ability_change_add_attribute(&hello, "text", std::string("\"hi\""), std::string("\"hello \\u0000\""));
    program.ability_changes.push_back(hello);
    p.changes.push_back(program);
    // The export is the second entry, changes[1], and the program with its ability is changes[0].
    // The staleness rows index them by these positions, so the order has to stay.
    plan_change moved;
    moved.action = '~';
    moved.address = "export.dist";
    moved.path = "release/app";
    moved.old_path = "dist/app";
    moved.message = "will be replaced";
    plan_change_add_note(&moved, "path: dist/app -> release/app");
    p.changes.push_back(moved);
    // Matches the two '~' entries pushed above; the count is set by hand, so a further change
    // added here needs it raised.
    p.change = 2;
    return p;
}

// An unreadable file becomes a visible text rather than an empty string, so that a failed
// comparison shows the cause.
std::string file_text(const std::string &path) { return read_file(path).value_or("(unreadable)"); }

TEST_F(SavedPlan, WriterFileReadsBackSound) {
    // The two variants cover both forms of each optional part: an adapter digest or no adapter
    // member at all, and a state digest or the empty string.
    struct variant {
        const char *name;
        bool adapter;
        bool state_file;
    } variants[] = {{"with adapter and state", true, true}, {"without either", false, false}};
    for (const variant &v : variants) {
        SCOPED_TRACE(v.name);
        // Removes the file the previous variant left. The result is ignored because on the first
        // pass there is nothing to remove.
        unlink(state_path);
        if (v.state_file) {
            ASSERT_EQ(write_file_atomic(state_path, state_bytes), 0);
        }
        plan p = sample_plan();
        if (!v.adapter) p.adapter.reset();

        testing::internal::CaptureStdout();
        ASSERT_EQ(saved_plan_write("p.json", p), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "\nSaved the plan to: p.json\n\nTo perform exactly these actions, run:\n"
                  "    quillbay apply \"p.json\"\n");

        std::string written = file_text("p.json");
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.back(), '}');  // no final line feed
        json_ptr doc(cJSON_Parse(written.c_str()));
        ASSERT_TRUE(doc);
        std::vector<std::string> keys;
        // Walks the members in file order, so the comparison below fixes their order and also
        // catches an extra or a repeated member, which lookups by name would miss.
        for (const cJSON *m = doc->child; m; m = m->next) keys.push_back(m->string);
        EXPECT_EQ(keys, (std::vector<std::string>{"version", "fingerprint", "text", "binds", "json"}));
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(doc.get(), "version")->valuedouble, 2);

        const cJSON *binds = cJSON_GetObjectItemCaseSensitive(doc.get(), "binds");
        std::vector<std::pair<std::string, std::string>> digests;
        for (const cJSON *m = binds->child; m; m = m->next) digests.push_back({m->string, m->valuestring});
        // The digests are recomputed here from the literal bytes rather than taken from the plan,
        // so the test would notice the writer hashing something else. Without a state file the
        // member stays but is empty; without an adapter its member is left out, not written as
        // null.
        std::vector<std::pair<std::string, std::string>> want = {
            {"source", sha256_hex(std::string("int main(void) { return 0; }\n"))},
            {"state", v.state_file ? sha256_hex(std::string(state_bytes)) : ""}};
        if (v.adapter) want.push_back({"adapter", sha256_hex(std::string("/* adapter */\n"))});
        EXPECT_EQ(digests, want);

        cJSON *tree = nullptr;
        const char *fingerprint = nullptr, *text = nullptr;
        // On success the tree belongs to the caller, and fingerprint and text point into it. The
        // holder below therefore has to live until the last use of both.
        ASSERT_EQ(saved_plan_read("p.json", &tree, &fingerprint, &text), 0) << reported();
        json_ptr hold(tree);
        EXPECT_EQ(text, plan_text(p));
        // value_or keeps a missing fingerprint from being dereferenced: "none" can never equal a
        // hex digest, so that case fails as a plain mismatch.
        EXPECT_EQ(fingerprint, plan_fingerprint_current(p, plan_text(p)).value_or("none"));
        json_ptr form(cJSON_CreateObject());
        plan_json(form.get(), p);
        // The last argument asks for case-sensitive names. cJSON_Compare looks object members up
        // by name, so their order does not matter here, while the order within arrays does.
        EXPECT_TRUE(cJSON_Compare(cJSON_GetObjectItemCaseSensitive(tree, "json"), form.get(), 1));
        EXPECT_EQ(saved_plan_check_current("p.json", p), 0) << reported();
    }
}

TEST_F(SavedPlan, WriterFailureLeavesNothing) {
    // The directory "missing" does not exist, so the write fails. The status is 2, unlike the 1
    // that the reader and the staleness check return.
    plan p = sample_plan();
    EXPECT_EQ(saved_plan_write("missing/p.json", p), 2);
    EXPECT_EQ(reported(), "cannot write missing/p.json: No such file or directory");
    EXPECT_FALSE(read_file("missing/p.json"));
}

// A file written by hand from the format's description: an empty plan made
// without a state file, its fingerprint computed over the literal array.
TEST_F(SavedPlan, HandMadeFileIsSoundAndStaysFreshWithoutState) {
    const std::string source = sha256_hex(std::string("fn main() {}\n"));
    // Order and spacing must be exactly what cJSON prints unformatted: text, source, state,
    // adapter, json, with no blanks. The line feed is the two-character escape \n inside the JSON
    // string, and the missing adapter appears as null although the file below has no such member.
    const std::string array = "[\"No changes. Your application matches the configuration.\\n\",\"" + source +
                              "\",\"\",null,{\"summary\":{\"add\":0,\"change\":0,\"destroy\":0},\"changes\":[]}]";
    const std::string fingerprint = sha256_hex(array);
    // Laid out with indentation and a final line feed, unlike what the writer produces. It must
    // still be sound, because the fingerprint covers the values and not the bytes of the file.
    const std::string file = "{\n  \"version\": 2,\n  \"fingerprint\": \"" + fingerprint +
                             "\",\n  \"text\": \"No changes. Your application matches the configuration.\\n\",\n"
                             "  \"binds\": { \"source\": \"" + source + "\", \"state\": \"\" },\n"
                             "  \"json\": { \"summary\": { \"add\": 0, \"change\": 0, \"destroy\": 0 }, \"changes\": [] }\n}\n";
    ASSERT_EQ(write_file_atomic("hand.json", file), 0);

    cJSON *tree = nullptr;
    const char *stored = nullptr, *text = nullptr;
    ASSERT_EQ(saved_plan_read("hand.json", &tree, &stored, &text), 0) << reported();
    json_ptr hold(tree);
    EXPECT_EQ(std::string(stored), fingerprint);
    EXPECT_STREQ(text, "No changes. Your application matches the configuration.\n");

    // Has the same source and no adapter or changes, so its text and JSON form must come out equal
    // to the hand-written ones for the check to pass.
    plan empty;
    strbuf_append_str(&empty.source, "fn main() {}\n");
    EXPECT_EQ(saved_plan_check_current("hand.json", empty), 0) << reported();
    // Creating the state file changes the state value from "" to a digest. The same file and the
    // same plan, sound a moment ago, are now stale.
    ASSERT_EQ(write_file_atomic(state_path, state_bytes), 0);
    EXPECT_EQ(saved_plan_check_current("hand.json", empty), 1);
    EXPECT_EQ(reported(), "saved plan is stale: the configuration changed; run quillbay plan again");
}

// Replaces "@FP@" in a document by the fingerprint of its own values, so
// that only the fault a row describes is left in it.
std::string seal(const std::string &doc) {
    // A document without the mark, or one that does not parse, is returned as it is; the rows "not
    // JSON" and "JSON but not an object" take this way.
    size_t at = doc.find("@FP@");
    json_ptr root(cJSON_Parse(doc.c_str()));
    if (at == std::string::npos || !root) return doc;
    // Gives null for a missing object, a missing member or a value that is not a string, so faulty
    // documents can be sealed too. The lookup ignores case, which is why "Text" is sealed with its
    // value just like "text".
    auto value = [](const cJSON *object, const char *name) -> const char * {
        const cJSON *item = cJSON_GetObjectItem(object, name);
        return cJSON_IsString(item) ? item->valuestring : nullptr;
    };
    const cJSON *binds = cJSON_GetObjectItem(root.get(), "binds");
    const char *text = value(root.get(), "text");
    // A missing text, source or state is sealed as "", but a missing adapter stays null, since the
    // fingerprint tells no adapter from an empty one.
    std::optional<std::string> fingerprint =
        plan_fingerprint(text ? text : "", value(binds, "source") ? value(binds, "source") : "",
                         value(binds, "state") ? value(binds, "state") : "", value(binds, "adapter"),
                         cJSON_GetObjectItem(root.get(), "json"));
    // The mark is four characters long, hence at + 4. If no fingerprint could be made, the mark is
    // replaced by nothing.
    return doc.substr(0, at) + fingerprint.value_or("") + doc.substr(at + 4);
}

// 64 lower-case hex digits, the form of a SHA-256 digest. It is the digest of no particular text;
// the reader checks its form and that the fingerprint covers it.
const std::string hex64 = std::string(32, 'a') + std::string(32, '0');
const std::string json_member = R"("json": {"summary": {"add": 0, "change": 0, "destroy": 0}, "changes": []})";
const std::string binds_member = R"("binds": {"source": ")" + hex64 + R"(", "state": ""})";

// A saved plan with the given members between the fingerprint and the end.
std::string document(const std::string &version, const std::string &text = R"("text": "original")",
                     const std::string &binds = binds_member, const std::string &json = json_member) {
    // The version argument brings its own comma and blank, so passing "" drops the member and
    // still leaves valid JSON. The other arguments are bare members, with the commas added here.
    return "{" + version + R"("fingerprint": "@FP@", )" + text + ", " + binds + ", " + json + "}";
}

TEST_F(SavedPlan, ReaderChecksInOrder) {
    const std::string v2 = R"("version": 2, )";
    // The values index the messages array in the loop below, so both must keep the same order.
    enum outcome { SOUND, NOT_A_PLAN, EARLIER, NEWER, DAMAGED };
    struct row {
        const char *name;
        // The fingerprint is computed from this part alone. A trailer or an edit therefore comes
        // after sealing, and an edited text no longer matches its seal.
        std::string sealed;        // sealed before the trailer and the edit
        std::string trailer = "";
        // Replaces the first occurrence after sealing; an empty edit_from means no edit.
        std::string edit_from = "", edit_to = "";
        outcome want = SOUND;
    } rows[] = {
        {"sound", document(v2)},
        {"not JSON", "not json", "", "", "", NOT_A_PLAN},
        {"JSON but not an object", R"(["text", "fingerprint"])", "", "", "", NOT_A_PLAN},
        {"no text", document(v2, R"("txt": "original")"), "", "", "", NOT_A_PLAN},
        {"text not a string", document(v2, R"("text": 1)"), "", "", "", NOT_A_PLAN},
        {"version missing", document(""), "", "", "", EARLIER},
        {"version 1", document(R"("version": 1, )"), "", "", "", EARLIER},
        {"version 3", document(R"("version": 3, )"), "", "", "", NEWER},
        {"version 2.5", document(R"("version": 2.5, )"), "", "", "", NEWER},
        {"version the string 2", document(R"("version": "2", )"), "", "", "", DAMAGED},
        {"version 0", document(R"("version": 0, )"), "", "", "", DAMAGED},
        {"names in capitals are found", document(R"("VERSION": 2, )", R"("Text": "original")")},
        {"text twice, once in capitals", document(v2, R"("text": "original", "Text": "original")"), "", "", "",
         DAMAGED},
        {"a clash deep inside json", document(v2, R"("text": "original")", binds_member,
                                              R"("json": {"changes": [{"notes": [], "Notes": []}]})"),
         "", "", "", DAMAGED},
        {"trailing white space", document(v2), " \t\r\n\v\f"},
        {"trailing comma", document(v2), ",", "", "", DAMAGED},
        {"trailing NUL byte", document(v2), std::string(1, '\0'), "", "", DAMAGED},
        {"escaped backslash before u0000", document(v2, R"("text": "a\\u0000")")},
        {"NUL escape", document(v2, R"("text": "a\u0000")"), "", "", "", DAMAGED},
        {"escaped backslash, then a NUL escape", document(v2, R"("text": "a\\\u0000")"), "", "", "", DAMAGED},
        {"one character of text changed", document(v2), "", "original", "originaL", DAMAGED},
        {"fingerprint of another plan", document(v2), "", "\"original\"", "\"other\"", DAMAGED},
        {"adapter sound", document(v2, R"("text": "original")",
                                   R"("binds": {"source": ")" + hex64 + R"(", "state": "", "adapter": ")" + hex64 + "\"}")},
        {"adapter null", document(v2, R"("text": "original")",
                                  R"("binds": {"source": ")" + hex64 + R"(", "state": "", "adapter": null})"),
         "", "", "", DAMAGED},
        {"source in capitals", document(v2, R"("text": "original")",
                                        R"("binds": {"source": ")" + std::string(64, 'A') + R"(", "state": ""})"),
         "", "", "", DAMAGED},
        {"source too short", document(v2, R"("text": "original")", R"("binds": {"source": "abc", "state": ""})"),
         "", "", "", DAMAGED},
        {"state not a digest", document(v2, R"("text": "original")",
                                        R"("binds": {"source": ")" + hex64 + R"(", "state": "x"})"),
         "", "", "", DAMAGED},
        {"state digest sound", document(v2, R"("text": "original")",
                                        R"("binds": {"source": ")" + hex64 + R"(", "state": ")" + hex64 + "\"}")},
        {"no binds", document(v2, R"("text": "original")", R"("other": {})"), "", "", "", DAMAGED},
        {"json an array", document(v2, R"("text": "original")", binds_member, R"("json": [])"), "", "", "",
         DAMAGED},
        {"no json", document(v2, R"("text": "original")", binds_member, R"("other": {})"), "", "", "", DAMAGED},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // The trailer is a std::string, so the row with a NUL byte really adds one byte to the
        // file instead of ending the text.
        std::string content = seal(r.sealed) + r.trailer;
        if (!r.edit_from.empty()) {
            size_t at = content.find(r.edit_from);
            // Stops a row whose edit matches nothing, which would otherwise test the unedited
            // document.
            ASSERT_NE(at, std::string::npos);
            content.replace(at, r.edit_from.size(), r.edit_to);
        }
        ASSERT_EQ(write_file_atomic("p.json", content), 0);
        cJSON *tree = nullptr;
        const char *fingerprint = nullptr, *text = nullptr;
        int status = saved_plan_read("p.json", &tree, &fingerprint, &text);
        // Takes the tree before the expectations run, so it is freed on every path; after a
        // refusal it holds null.
        json_ptr hold(tree);
        const char *messages[] = {
            "",
            "p.json is not a saved plan; make one with quillbay plan -out=p.json",
            "p.json was saved by an earlier quillbay; make it again with quillbay plan -out=p.json",
            "p.json was written by a newer quillbay; make it again with quillbay plan -out=p.json",
            "p.json is damaged: its plan does not match its fingerprint; make it again with quillbay plan -out=p.json",
        };
        EXPECT_EQ(reported(), messages[r.want]);
        EXPECT_EQ(status, r.want == SOUND ? 0 : 1);
        // The tree must be null after every refusal, so that a caller cannot go on with a plan
        // that failed a check.
        EXPECT_EQ(tree != nullptr, r.want == SOUND);
        if (r.want == SOUND) {
            EXPECT_NE(text, nullptr);
            EXPECT_EQ(std::string(fingerprint).size(), 64u);
        }
    }
}

// A FIFO is refused at once instead of being waited on.
TEST_F(SavedPlan, UnreadableFiles) {
    // No process opens the writing end, so a plain blocking open for reading would hang the whole
    // test run here.
    ASSERT_EQ(mkfifo("fifo.json", 0600), 0);
    struct row {
        const char *path;
        const char *message;
    } rows[] = {
        {"absent.json", "cannot read saved plan absent.json: No such file or directory"},
        {"fifo.json", "cannot read saved plan fifo.json: not a regular file"},
    };
    for (const row &r : rows) {
        // Starts null and must still be null after the failure, which leaves the caller nothing to
        // free.
        cJSON *tree = nullptr;
        const char *fingerprint = nullptr, *text = nullptr;
        EXPECT_EQ(saved_plan_read(r.path, &tree, &fingerprint, &text), 1);
        EXPECT_EQ(tree, nullptr);
        EXPECT_EQ(reported(), r.message);
    }
}

// apply's staleness test: anything the fingerprint covers makes the saved
// plan stale; nothing else does.
TEST_F(SavedPlan, StaleWhenAnythingSealedDiffers) {
    struct row {
        const char *name;
        // Applied to the current plan after the saved one was written. Rows about the state ignore
        // the plan and alter the file instead, which counts because the check hashes the state
        // file as it is at that moment.
        std::function<void(plan *)> change;
        bool stale;
    } rows[] = {
        {"nothing changed", [](plan *) {}, false},
        {"the new state is not sealed",
         [](plan *p) { p->new_state.compile = "cc -std=c11"; }, false},
        {"state file bytes", [](plan *) { ASSERT_EQ(write_file_atomic(state_path, std::string(state_bytes) + " "), 0); },
         true},
        {"state file gone", [](plan *) { ASSERT_EQ(unlink(state_path), 0); }, true},
        {"program text", [](plan *p) { strbuf_append_str(&p->source, "\n"); }, true},
        {"adapter text", [](plan *p) { *p->adapter += "\n"; }, true},
        {"adapter gone", [](plan *p) { p->adapter.reset(); }, true},
        {"plan text only", [](plan *p) { p->changes[1].message = "will be replaced, as requested"; }, true},
        {"JSON form only", [](plan *p) { p->changes[0].ability_changes[0].loc = loc_make(4, 1); }, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // Restored for each row, because earlier rows append to the file or remove it and the next
        // plan must be saved against the same bytes.
        ASSERT_EQ(write_file_atomic(state_path, state_bytes), 0);
        {
            // Saved before the row's change runs, so the file seals the unchanged sample. Its
            // closing lines are captured just to keep them out of the test output.
            plan saved = sample_plan();
            testing::internal::CaptureStdout();
            ASSERT_EQ(saved_plan_write("p.json", saved), 0);
            testing::internal::GetCapturedStdout();
        }
        plan current = sample_plan();
        r.change(&current);
        EXPECT_EQ(saved_plan_check_current("p.json", current), r.stale ? 1 : 0);
        EXPECT_EQ(reported(), r.stale ? "saved plan is stale: the configuration changed; run quillbay plan again" : "");
    }
}

TEST(JsonDuplicateKeysNocase, FindsClashesAtAnyDepth) {
    // Two array elements that both have "a", or a parent and child of that name, are no clash:
    // names are compared within one object. cJSON keeps repeated members when parsing, so the
    // clash is still there to be found.
    struct row {
        const char *json;
        int want;
    } rows[] = {
        {R"({"a": 1, "b": 2})", 0},
        {R"({"a": 1, "A": 2})", 1},
        {R"({"x": [{"y": {"Key": 1, "kEY": 2}}]})", 1},
        {R"([{"a": 1}, {"a": 1}])", 0},
        {R"({"a": {"a": 1}})", 0},
    };
    for (const row &r : rows) {
        json_ptr item(cJSON_Parse(r.json));
        ASSERT_TRUE(item) << r.json;
        EXPECT_EQ(json_has_duplicate_keys_nocase(item.get()), r.want) << r.json;
    }
}

}  // namespace
