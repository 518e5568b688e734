/*
 * Runs the code that deletes, checks and copies exported programs on real files in a temporary
 * working folder. The fixture puts a small program and a source file into .quillbay/build, where
 * the default environment's paths point. The tests then arrange files, call one function and
 * compare its status, its stderr text or what is left on disk. Recorded hashes tie the steps
 * together: a file counts as quillbay's copy only while its content still matches the hash.
 */
#include "cli/export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/digest.h"
#include "base/files.h"
#include "base/test_support.h"
#include "cli/destroy.h"
#include "cli/env.h"
#include "cli/options.h"
#include "cli/plan.h"
#include "cli/test_stderr.h"
#include "cli/tracked_state.h"

namespace {

// The content of each built program here, so file contents and hashes can be compared with it
// directly.
const std::string APP = "program bytes\n";

class ExportTest : public ::testing::Test {
protected:
    std::string dir, old_cwd;

    void SetUp() override {
        ASSERT_TRUE(test_work_dir_enter("qb-export", &dir, &old_cwd));
        // The export code finds the program through selected_env_paths, so a selection left by
        // another test would send it to the wrong build folder.
        env_reset();
        diag_reset();
        ASSERT_EQ(mkdir_parents(".quillbay/build"), 0);
        ASSERT_EQ(write_file_atomic(".quillbay/build/app", APP), 0);
        ASSERT_EQ(write_file_atomic(".quillbay/build/main.c", "int main(void) { return 0; }\n"), 0);
    }
    void TearDown() override { EXPECT_EQ(test_work_dir_leave(dir, old_cwd), 0); }

    // Uses lstat, so a link reports its own type and not its target's. 0 means that nothing is
    // there; an existing file has type bits set and is never 0.
    static mode_t mode_of(const std::string &path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
    }
    // The status and what was reported.
    template <typename Fn>
    std::pair<int, std::string> reported(Fn fn) {
        // Not a status these functions return, so a callback that never ran would be noticed.
        int rc = -1;
        // The capture file has an absolute path because some tests change the working folder
        // before they call this.
        std::string err = stderr_captured(dir + "/err", [&] { rc = fn(); });
        return {rc, err};
    }
};

}  // namespace

// Only the copy quillbay made goes: a file that is gone already, or a
// regular file that still has the recorded hash (in either recorded form).
TEST_F(ExportTest, ExportFileIsDeletedOnlyWhenItIsStillOurCopy) {
    const std::string sha = sha256_hex(APP);
    // The first argument acts as a sample: its form, here 16 hex digits, picks the form of the
    // result. This gives the older kind of hash for the same bytes.
    const std::string fnv = buffer_fingerprint("0123456789abcdef", APP.data(), APP.size());
    // One text serves all the refusals: a changed file, a missing hash, a link and a folder are
    // reported alike.
    const std::string refused =
        "Error: will not delete dist/app: it is not the copy quillbay made; delete it yourself or stop tracking "
        "it with quillbay state rm export.dist\n";
    struct row {
        const char *what;
        std::function<void()> setup;
        std::string hash;
        int status;
        bool stays;
    } rows[] = {
        {"gone", [] {}, sha, 0, false},
        {"our copy", [] { write_file_atomic("dist/app", APP); }, sha, 0, false},
        {"our copy, older hash form", [] { write_file_atomic("dist/app", APP); }, fnv, 0, false},
        {"changed since", [] { write_file_atomic("dist/app", "edited\n"); }, sha, 2, true},
        {"no recorded hash", [] { write_file_atomic("dist/app", APP); }, "", 2, true},
        {"link to a file with our bytes", [&] {
             // The bytes behind the link match the hash, so the refusal can only come from
             // dist/app being a link.
             write_file_atomic("elsewhere", APP);
             symlink((dir + "/elsewhere").c_str(), "dist/app");
         }, sha, 2, true},
        {"a folder", [] { mkdir("dist/app", 0755); }, sha, 2, true},
    };
    for (row &r : rows) {
        SCOPED_TRACE(r.what);
        // Made anew for each row and removed at its end. In the "gone" row the folder therefore
        // exists and only the file is missing.
        ASSERT_EQ(mkdir_parents("dist"), 0);
        r.setup();
        // Passing false means the configuration does not export this path; dist/app is considered
        // all the same because it lies inside the working folder.
        auto [rc, err] = reported([&] { return export_file_delete("dist", "dist/app", r.hash, false); });
        EXPECT_EQ(rc, r.status);
        EXPECT_EQ(err, r.status ? refused : "");
        EXPECT_EQ(mode_of("dist/app") != 0, r.stays);
        ASSERT_EQ(test_temp_dir_remove(dir + "/dist"), 0);
    }
    // The link row must leave the file it points at untouched.
    EXPECT_EQ(read_file("elsewhere").value_or(""), APP);
}

// What the state records decides nothing outside the working folder: a
// recorded copy there goes only while the configuration exports it at that
// very path; otherwise it stays with a warning (and the caller drops it).
TEST_F(ExportTest, ExportOutsideTheWorkingFolderIsDeletedOnlyWhenConfiguredThere) {
    const std::string sha = sha256_hex(APP);
    // The working folder is put one level down, so that "../outside" still falls inside the
    // temporary folder.
    ASSERT_EQ(mkdir_parents("work/dist"), 0);
    ASSERT_EQ(mkdir_parents("outside"), 0);
    // An entry inside the working folder that leads out of it: "linked/app" has no ".." and is
    // refused only because of the link on its way.
    ASSERT_EQ(symlink((dir + "/outside").c_str(), "work/linked"), 0);
    ASSERT_EQ(chdir("work"), 0);
    // Unconfigured paths are judged after "." and ".." are resolved. "dist/./../dist/app" comes
    // down to dist/app and is deleted, while "dist/../../outside/app" climbs one level above the
    // working folder and stays. With configured set, the same outside paths are deleted.
    struct row {
        std::string path;
        bool configured;
        bool deleted;
    } rows[] = {
        {"../outside/app", false, false},
        {dir + "/outside/app", false, false},
        {"dist/../../outside/app", false, false},
        {"linked/app", false, false},
        {dir + "/outside/app", true, true},
        {"../outside/app", true, true},
        {"dist/./../dist/app", false, true},
        {"dist/app", false, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.path);
        // Both files are written again for each row, since an earlier row may have deleted either
        // of them.
        ASSERT_EQ(write_file_atomic(dir + "/outside/app", APP), 0);
        ASSERT_EQ(write_file_atomic("dist/app", APP), 0);
        auto [rc, err] = reported([&] { return export_file_delete("x", r.path, sha, r.configured); });
        // A file left alone is only a warning, so the status is 0 in every row and a caller can go
        // on.
        EXPECT_EQ(rc, 0);
        // access follows links, so for "linked/app" it looks at the file in the outside folder.
        EXPECT_EQ(access(r.path.c_str(), F_OK) == 0, !r.deleted);
        EXPECT_EQ(err, r.deleted ? "" : "Warning: export.x: " + r.path +
                                            " is no longer tracked; delete it yourself if you want it gone\n");
    }
    ASSERT_EQ(chdir(dir.c_str()), 0);
}

// Program files: only BUILD_DIR/{main.c,main.rs,adapter.c,app}.
TEST_F(ExportTest, ProgramFileIsDeletedOnlyInsideTheBuildFolder) {
    ASSERT_EQ(write_file_atomic("victim", "keep"), 0);
    ASSERT_EQ(mkdir_parents(".quillbay/other"), 0);
    ASSERT_EQ(write_file_atomic(".quillbay/other/main.c", "keep"), 0);
    // Each path fails in its own way: it climbs out, lies outside the build folder, starts in it
    // but leaves through "..", names another folder, has a name not on the list, or is the folder
    // itself. "../victim" and "app.tmp" were never created, so the refusal rests on the path and
    // not on finding a file.
    for (const char *path : {"../victim", "victim", ".quillbay/build/../../victim", ".quillbay/other/main.c",
                             ".quillbay/build/app.tmp", ".quillbay/build"}) {
        SCOPED_TRACE(path);
        auto [rc, err] = reported([&] { return program_file_delete(path, ".quillbay/build"); });
        EXPECT_EQ(rc, 2);
        EXPECT_EQ(err, std::string("Error: will not delete ") + path +
                           ": quillbay deletes only the files it wrote in .quillbay/build\n");
    }
    EXPECT_EQ(read_file("victim").value_or(""), "keep");
    EXPECT_EQ(read_file(".quillbay/other/main.c").value_or(""), "keep");

    EXPECT_EQ(program_file_delete(".quillbay/build/app", ".quillbay/build"), 0);
    EXPECT_EQ(program_file_delete(".quillbay/build/main.rs", ".quillbay/build"), 0);  // missing: fine
    EXPECT_EQ(access(".quillbay/build/app", F_OK), -1);
    // Deleting one program file leaves its neighbour in the same folder.
    EXPECT_EQ(access(".quillbay/build/main.c", F_OK), 0);

    // A build folder that became a link is not entered.
    ASSERT_EQ(write_file_atomic(".quillbay/other/app", "keep"), 0);
    // The real folder goes first to free its name. The link's target is resolved from .quillbay,
    // so it leads to .quillbay/other, where an app file waits to be deleted by mistake.
    ASSERT_EQ(test_temp_dir_remove(dir + "/.quillbay/build"), 0);
    ASSERT_EQ(symlink("other", ".quillbay/build"), 0);
    // The same path text was accepted above, so the 2 comes from the link and not from the name.
    EXPECT_EQ(reported([] { return program_file_delete(".quillbay/build/app", ".quillbay/build"); }).first, 2);
    EXPECT_EQ(read_file(".quillbay/other/app").value_or(""), "keep");
}

// apply's export steps: a removed export's file goes, a moved export's old
// file goes and its new path gets the program with mode 0755 (a link there
// is replaced, never followed); each copy's hash lands in the new state.
TEST_F(ExportTest, ApplyExportsRemovesMovesAndCopies) {
    const std::string sha = sha256_hex(APP);
    ASSERT_EQ(mkdir_parents("old"), 0);
    ASSERT_EQ(mkdir_parents("dist"), 0);
    ASSERT_EQ(write_file_atomic("old/gone", APP), 0);
    ASSERT_EQ(write_file_atomic("old/moved", APP), 0);
    ASSERT_EQ(write_file_atomic("target", "not ours"), 0);
    // Points at a file with other content, so a copy that followed the link would overwrite it.
    ASSERT_EQ(symlink((dir + "/target").c_str(), "dist/linked"), 0);

    tracked_state old_state;
    old_state.exports = {{"gone", "old/gone", sha, 0}, {"moved", "old/moved", sha, 0}};
    plan p;
    // "gone" has no entry because it is being removed. "linked" starts with an empty hash, which
    // apply_exports has to fill in.
    p.new_state.exports = {{"moved", "dist/moved", sha, 0}, {"linked", "dist/linked", "", 0}};
    // moved keeps the default action. apply_exports treats a change as a move when the action is
    // not '-' and old_path is set.
    plan_change removed, moved, created;
    removed.action = '-';
    removed.address = "export.gone";
    removed.path = "old/gone";
    moved.address = "export.moved";
    moved.path = "dist/moved";
    moved.old_path = "old/moved";
    created.action = '+';
    created.address = "export.linked";
    created.path = "dist/linked";
    p.changes.push_back(removed);
    p.changes.push_back(moved);
    p.changes.push_back(created);

    // Passes because the removal is skipped, dist/moved is still free and dist/linked is a link,
    // which the copy may replace.
    EXPECT_EQ(export_destinations_check(p, old_state), 0);
    ASSERT_EQ(apply_exports(&p, old_state), 0);
    EXPECT_EQ(access("old/gone", F_OK), -1);
    EXPECT_EQ(access("old/moved", F_OK), -1);
    for (const char *path : {"dist/moved", "dist/linked"}) {
        SCOPED_TRACE(path);
        // Refusing links here proves that dist/linked is now a regular file; a plain read would
        // also succeed through a link.
        EXPECT_EQ(read_file(path, READ_REFUSE_LINK).value_or(""), APP);
        EXPECT_EQ(mode_of(path), (mode_t)(S_IFREG | 0755));
    }
    EXPECT_EQ(read_file("target").value_or(""), "not ours");
    EXPECT_EQ(p.new_state.exports[0].hash, sha);
    // This hash was empty before the call, so it can only come from the copy just made.
    EXPECT_EQ(p.new_state.exports[1].hash, sha);
}

// A moved export whose old file was changed since stays; nothing is copied.
TEST_F(ExportTest, ApplyExportsStopsBeforeCopyingWhenAnOldFileIsNotOurs) {
    ASSERT_EQ(mkdir_parents("old"), 0);
    // Differs from the bytes behind the recorded hash, so the file no longer counts as quillbay's
    // copy.
    ASSERT_EQ(write_file_atomic("old/moved", "edited"), 0);
    tracked_state old_state;
    old_state.exports = {{"moved", "old/moved", sha256_hex(APP), 0}};
    plan p;
    p.new_state.exports = {{"moved", "dist/moved", sha256_hex(APP), 0}};
    plan_change moved;
    moved.address = "export.moved";
    moved.path = "dist/moved";
    moved.old_path = "old/moved";
    p.changes.push_back(moved);
    auto [rc, err] = reported([&] { return apply_exports(&p, old_state); });
    // apply_exports handles all deletions before its first copy and returns between the two when
    // one of them failed.
    EXPECT_EQ(rc, 2);
    EXPECT_NE(err.find("will not delete old/moved"), std::string::npos) << err;
    EXPECT_EQ(read_file("old/moved").value_or(""), "edited");
    EXPECT_EQ(access("dist/moved", F_OK), -1);
}

// An export's destination takes the copy only when nothing is there, a
// link is there, or the copy quillbay recorded at that path still is.
TEST_F(ExportTest, ExportDestinationMustBeFreeOrOurCopy) {
    const std::string sha = sha256_hex(APP);
    struct row {
        const char *what;
        std::function<void()> setup;
        // An empty recorded_path means that the old state has no entry for the export at all.
        std::string recorded_path, recorded_hash;
        int status;
    } rows[] = {
        {"absent", [] {}, "", "", 0},
        {"a link", [] { symlink("../elsewhere", "dist/app"); }, "", "", 0},
        {"our copy", [] { write_file_atomic("dist/app", APP); }, "dist/app", sha, 0},
        {"a file of the user", [] { write_file_atomic("dist/app", "mine"); }, "", "", 1},
        {"changed since our copy", [] { write_file_atomic("dist/app", "mine"); }, "dist/app", sha, 1},
        {"our bytes, recorded elsewhere", [] { write_file_atomic("dist/app", APP); }, "old/app", sha, 1},
        {"our bytes, no hash recorded", [] { write_file_atomic("dist/app", APP); }, "dist/app", "", 1},
        {"a folder", [] { mkdir("dist/app", 0755); }, "dist/app", sha, 1},
    };
    // Matching bytes alone are not enough: "old/app" is refused because the recorded path differs,
    // and the empty hash because there is nothing to compare with. The link points at a file that
    // does not exist and still passes, since the check looks at the link itself.
    for (row &r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(mkdir_parents("dist"), 0);
        r.setup();
        tracked_state old_state;
        // The entry's name has to equal the address without "export.", or the check would not find
        // it.
        if (!r.recorded_path.empty()) old_state.exports = {{"dist", r.recorded_path, r.recorded_hash, 0}};
        plan p;
        plan_change c;
        // The check only asks whether the action is '-', so '+' and '~' are treated alike.
        c.action = r.recorded_path.empty() ? '+' : '~';
        c.address = "export.dist";
        // Without a path the check would skip the change and return 0 in every row.
        c.path = "dist/app";
        p.changes.push_back(c);
        auto [rc, err] = reported([&] { return export_destinations_check(p, old_state); });
        EXPECT_EQ(rc, r.status);
        EXPECT_EQ(err, r.status ? "Error: will not overwrite dist/app: quillbay did not write it; remove it, or "
                                  "choose another path for export \"dist\"\n"
                                : "");
        ASSERT_EQ(test_temp_dir_remove(dir + "/dist"), 0);
    }
}

// -source and -binary: main.c with 0644, the program named after the
// working folder with 0755; a folder named like the source gives "app".
TEST_F(ExportTest, ExportOutputsNamesTheProgramAfterTheFolder) {
    // A null program means that only the source is copied.
    struct row {
        const char *folder;
        int binary;
        const char *program;
    } rows[] = {{"demo", 1, "demo"}, {"main.c", 1, "app"}, {"src-only", 0, nullptr}};
    // The folder "main.c" is the special case: a program of that name would overwrite the source
    // just copied to out/main.c, so binary_name falls back to "app".
    for (const row &r : rows) {
        SCOPED_TRACE(r.folder);
        ASSERT_EQ(mkdir(r.folder, 0755), 0);
        ASSERT_EQ(chdir(r.folder), 0);
        // The build paths are relative, so each folder needs a build folder of its own before the
        // call.
        ASSERT_EQ(mkdir_parents(".quillbay/build"), 0);
        ASSERT_EQ(write_file_atomic(".quillbay/build/app", APP), 0);
        ASSERT_EQ(write_file_atomic(".quillbay/build/main.c", "source"), 0);
        apply_options o;
        // export_outputs itself reads only binary and out_dir: the source is copied in all three
        // rows, with or without -binary.
        o.source = !r.binary;
        o.binary = r.binary;
        o.out_dir = "out";
        testing::internal::CaptureStdout();
        // The out folder does not exist yet; the call has to make it.
        EXPECT_EQ(export_outputs(&o, "C"), 0);
        std::string out = testing::internal::GetCapturedStdout();
        // The source line comes first because it is copied and printed before the program.
        std::string want = "Exported out/main.c\n";
        if (r.program) want += std::string("Exported out/") + r.program + "\n";
        EXPECT_EQ(out, want);
        EXPECT_EQ(read_file("out/main.c").value_or(""), "source");
        EXPECT_EQ(mode_of("out/main.c"), (mode_t)(S_IFREG | 0644));
        if (r.program) {
            EXPECT_EQ(read_file(std::string("out/") + r.program).value_or(""), APP);
            EXPECT_EQ(mode_of(std::string("out/") + r.program), (mode_t)(S_IFREG | 0755));
        }
        // Goes back up, so that the next row's folder is made beside this one and not inside it.
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
}
