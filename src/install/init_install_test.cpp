// The init pipeline below the command: resolving, staging (local copies and
// downloads from a local HTTPS server), committing with rollback, and the
// report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "base/digest.h"
#include "base/files.h"
#include "base/process.h"
#include "install/approval_table.h"
#include "install/commit.h"
#include "install/fetch.h"
#include "install/https_test_server.h"
#include "install/init_report.h"
#include "install/init_resolve.h"
#include "install/provider_index.h"
#include "install/staging.h"
#include "install/test_support.h"
#include "install/trust_roots.h"

namespace {

const std::string fixture = std::string(QB_SOURCE_DIR) + "/tests/providers/Fixture/tally/1.0.0";

// An unreadable file gives "<missing>", so it cannot pass for an empty one and shows up in a
// failed comparison.
std::string slurp(const std::string &path) { return read_file(path).value_or("<missing>"); }

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A copy of the fixture provider; extra text is appended to prelude.c so
// that versions differ.
void make_provider(const std::string &dir, const std::string &extra = "") {
    // A failed ASSERT only leaves this function; the calling test goes on and fails at a later
    // check.
    ASSERT_EQ(mkdir_parents(dir), 0);
    std::vector<std::string> names = list_dir_sorted(fixture).value_or(std::vector<std::string>{});
    for (const std::string &name : names) {
        std::string text = slurp(fixture + "/" + name);
        // One changed file is enough to give the folder another fingerprint, which is how the
        // tests tell an old copy from a new one.
        if (name == "prelude.c") text += extra;
        write_text(dir + "/" + name, text, 0644);
    }
}

std::string digest_of(const std::string &dir) { return folder_fingerprint(dir).value_or(""); }

// A project folder of its own (the working folder), a private HOME, the
// system search folder under the project's temporary folder, table rows
// and trust roots of the test's choosing.
struct InitInstall : testing::Test {
    temp_dir tmp;
    temp_home home;
    std::string saved_cwd;
    std::unique_ptr<env_override> sys, fetch_off, dev;
    std::vector<approval_row> rows;
    // Owns the digest texts that the digest pointers in rows refer to, so it has to live as long
    // as the table is in use.
    std::vector<std::string> row_digests;
    project_context ctx;

    void SetUp() override {
        char buf[4096];
        saved_cwd = getcwd(buf, sizeof buf);
        ASSERT_EQ(mkdir_parents(tmp.path + "/work"), 0);
        // The pipeline works with relative paths such as .quillbay/providers, so the working
        // folder decides which project is changed.
        ASSERT_EQ(chdir((tmp.path + "/work").c_str()), 0);
        ASSERT_EQ(mkdir(".quillbay", 0755), 0);  // init makes it before resolving
        sys = std::make_unique<env_override>("QUILLBAY_PROVIDERS", (tmp.path + "/sys").c_str());
        // Keeps a refresh from going to the network; the tests that need an index put one into the
        // root themselves.
        fetch_off = std::make_unique<env_override>("QUILLBAY_INDEX_FETCH", "0");
        dev = std::make_unique<env_override>("QUILLBAY_DEV_PROVIDERS", nullptr);
        trust_roots.clear();
        // This root has neither keys nor namespaces. Releases approved by the table are recorded
        // under its label, Quillbay.
        trust_roots.push_back(test_root("Quillbay", {}, {}));
        // Marked as already refreshed, so the resolver gets the stored result.
        trust_roots[0].refresh_attempted = 1;
        ctx.lang = "C";
        require("Acme/tally", "@latest");
        // commit_rename is the rename that the commit calls through. It is a global, so it is set
        // to the real one before and after each test.
        commit_rename = rename;
    }
    void TearDown() override {
        commit_rename = rename;
        // The table must go back to the built-in rows, because rows is destroyed with the fixture
        // and approval_rows would point into freed memory.
        approval_rows = approval_table;
        approval_row_count = approval_table_rows;
        trust_roots.clear();
        // The working folder lies inside tmp, so it is left before the members are destroyed.
        ASSERT_EQ(chdir(saved_cwd.c_str()), 0);
    }
    // Replaces the requirement instead of adding one, so a test can override the Acme/tally
    // @latest that SetUp asks for.
    void require(const char *source, const char *version) {
        ctx.lib_providers.clear();
        lib_provider_entry e;
        e.source = source;
        e.version = version;
        e.file = "intent.qb";
        e.loc = loc_make(4, 5);
        ctx.lib_providers.push_back(e);
    }
    // A release in the system search folder, approved by the table.
    std::string source = "Acme/tally";
    // With approve false the release is on disk and has a row, but the row's digest is null, so
    // nothing approves it.
    std::string release(const char *version, const std::string &extra = "", bool approve = true) {
        std::string dir = tmp.path + "/sys/" + source + "/" + version;
        make_provider(dir, extra);
        row_digests.reserve(16);
        row_digests.push_back(approve ? digest_of(dir) : "");
        // The row keeps a pointer into source, so source has to be set before the first release
        // and left alone afterwards.
        rows.push_back({source.c_str(), version, nullptr});
        // Adding a row can move the vectors, so the digest pointers of all rows are set again, and
        // the global table pointer after them.
        for (size_t i = 0; i < rows.size(); i++)
            rows[i].digest = row_digests[i].empty() ? nullptr : row_digests[i].c_str();
        approval_rows = rows.data();
        approval_row_count = (int)rows.size();
        return dir;
    }
    // The whole pipeline as init runs it.
    int run_init(const std::vector<lock_entry> &old, int upgrade, std::vector<install_item> *items,
                 int *keep = nullptr) {
        std::vector<lock_entry> entries;
        int rc = init_resolve_providers(old, upgrade, items, &entries, &ctx);
        // A refused resolution ends here, before there is a staging folder to remove.
        if (rc) return rc;
        std::string stage;
        int made = 0, k = 0;
        rc = providers_install(*items, &stage, &made);
        if (rc == 0) rc = provider_install_commit(*items, stage, entries, &k);
        if (keep) *keep = k;
        // The staging folder goes away after success and after ordinary failures. When the commit
        // sets keep, it holds copies that could not be put back, and removing it would lose them.
        if (!stage.empty() && !k) staging_remove(stage);
        return rc;
    }
    std::vector<lock_entry> current_lock() {
        std::vector<lock_entry> entries;
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(lock_read(&entries), 0);
        return entries;
    }
};

TEST_F(InitInstall, LocalReleaseIsInstalledThenKeptThenUpgraded) {
    std::string v1 = release("1.0.0");
    // Both releases are approved, so without the pin @latest would choose 1.1.0.
    std::string v2 = release("1.1.0", "/* newer */\n");
    // The lock pins @latest to 1.0.0 until -upgrade.
    lock_entry pin{"Acme/tally", "1.0.0", row_digests[0], std::string("Quillbay")};

    std::vector<install_item> items;
    ASSERT_EQ(run_init({pin}, 0, &items), 0);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].version, "1.0.0");
    EXPECT_EQ(items[0].local_folder, v1);
    EXPECT_EQ(items[0].installed, 1);
    // Nothing was replaced by another version, so there is no previous one to name.
    EXPECT_FALSE(items[0].previous_version);
    EXPECT_EQ(digest_of(".quillbay/providers/Acme/tally/1.0.0"), row_digests[0]);
    std::vector<lock_entry> lock = current_lock();
    ASSERT_EQ(lock.size(), 1u);
    EXPECT_EQ(lock[0].version, "1.0.0");
    EXPECT_EQ(lock[0].digest, row_digests[0]);
    EXPECT_EQ(lock[0].root, "Quillbay");
    // Only the installed provider is left: no staging folder.
    EXPECT_EQ(*list_dir_sorted(".quillbay/providers"), std::vector<std::string>{"Acme"});

    // Again: the verified installed copy stays as it is.
    items.clear();
    // The lock file written by the first run is fed back in. items had to be cleared first,
    // because the resolver appends to it.
    ASSERT_EQ(run_init(lock, 0, &items), 0);
    EXPECT_EQ(items[0].needs_install, 0);
    EXPECT_EQ(items[0].installed, 0);

    // -upgrade takes the highest approved release and names the old one.
    items.clear();
    ASSERT_EQ(run_init(lock, 1, &items), 0);
    EXPECT_EQ(items[0].version, "1.1.0");
    // The version comes from the lock entry passed in, and the report can use it to name what was
    // replaced.
    EXPECT_EQ(items[0].previous_version, "1.0.0");
    EXPECT_EQ(digest_of(".quillbay/providers/Acme/tally/1.1.0"), row_digests[1]);
    EXPECT_EQ(current_lock()[0].version, "1.1.0");
    (void)v2;
}

TEST_F(InitInstall, RefusalsLeaveTheFolderAlone) {
    release("1.0.0");
    release("1.1.0", "", false);  // present but not approved
    struct refusal_case {
        const char *name;
        const char *version;
        std::vector<lock_entry> old;
        std::string message;
    };
    std::string sys = tmp.path + "/sys";
    // The first row has a local copy without approval, the second has no copy in either search
    // folder. The last two ask for the approved 1.0.0 and differ from the lock in one field each:
    // a digest of 64 times "e", then the root acme with no digest given.
    std::vector<refusal_case> cases = {
        {"unapproved local copy", "1.1.0", {}, "no approved local package for Acme/tally 1.1.0"},
        {"nowhere", "2.0.0", {},
         "provider \"Acme/tally\" version \"2.0.0\" not found; searched:\n    " + sys + "\n    " + home.path +
             "/.quillbay/providers"},
        {"lock digest differs", "1.0.0", {{"Acme/tally", "1.0.0", std::string(64, 'e'), std::nullopt}},
         "provider Acme/tally 1.0.0: the approved digest differs from the lock file"},
        {"lock root differs", "1.0.0", {{"Acme/tally", "1.0.0", std::nullopt, std::string("acme")}},
         "provider Acme/tally was approved by the root acme but Quillbay now answers for it"},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(cases[i].name);
        require("Acme/tally", cases[i].version);
        diag_capture diags;
        std::vector<install_item> items;
        std::vector<lock_entry> entries;
        EXPECT_EQ(init_resolve_providers(cases[i].old, 0, &items, &entries, &ctx), 1);
        ASSERT_EQ(diags.messages().size(), 1u);
        EXPECT_EQ(diags.messages()[0], cases[i].message);
        EXPECT_TRUE(items.empty());
        // Only the resolver runs here, and it must refuse before any provider folder is made.
        EXPECT_FALSE(exists(".quillbay/providers"));
    }
}

TEST_F(InitInstall, SkippedReleasesAreReportedNewestLast) {
    release("1.0.0");
    // The digest is made up. That does no harm, since these releases need a newer program and are
    // never downloaded.
    auto entry = [](const char *version, const char *needs) {
        index_entry e;
        e.source = "Acme/tally";
        e.version = version;
        e.digest = std::string(64, 'd');
        e.needs = needs;
        return e;
    };
    trust_root &root = trust_roots[0];
    root.index.entries = {entry("1.3.0", "0.3.0"), entry("1.2.0", "0.2.0"), entry("0.9.0", "0.2.0")};
    // Sorted with the index's own comparison, so the order in which the entries are written above
    // does not matter.
    std::sort(root.index.entries.begin(), root.index.entries.end(),
              [](const index_entry &a, const index_entry &b) { return index_entry_compare(&a, &b) < 0; });
    root.has_index = 1;
    std::vector<install_item> items;
    ASSERT_EQ(run_init({}, 0, &items), 0);
    // 1.0.0 is chosen, so only the newer releases count as skipped. 0.9.0 needs 0.2.0 as well but
    // is older than the choice and is left out.
    ASSERT_EQ(items[0].skipped.size(), 2u);
    EXPECT_EQ(items[0].skipped[0]->version, "1.2.0");
    EXPECT_EQ(items[0].skipped[1]->version, "1.3.0");
    testing::internal::CaptureStdout();
    init_report(items);
    // The note names just the last skipped release, 1.3.0, and not 1.2.0.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "note: Acme/tally 1.3.0 needs quillbay 0.3.0 or later; using 1.0.0\n- Installed Acme/tally v1.0.0\n");
}

TEST_F(InitInstall, PortableDuplicateIsReadOnceAndReportedOnce) {
    release("1.0.0");
    std::vector<install_item> items;
    std::vector<lock_entry> entries;
    ASSERT_EQ(init_resolve_providers({}, 0, &items, &entries, &ctx), 0);
    // Resolving twice into the same vectors gives two items for one provider and one install path.
    ASSERT_EQ(init_resolve_providers({}, 0, &items, &entries, &ctx), 0);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(entries.size(), 2u);
    // The value is the index of the first item in items, so 0 here means item 0 and not "no
    // duplicate".
    EXPECT_EQ(items[1].duplicate_of, 0);
    EXPECT_EQ(items[1].needs_install, 0);
    std::string stage;
    int made = 0, keep = 0;
    ASSERT_EQ(providers_install(items, &stage, &made), 0);
    // One copy was staged for the two items.
    EXPECT_EQ(made, 1);
    // The duplicate reads from the first item's copy, so it needs no folder of its own in the
    // staging folder.
    EXPECT_EQ(items[1].read_folder, items[0].read_folder);
    EXPECT_EQ(items[0].read_folder, stage + "/0/new");
    EXPECT_FALSE(exists(stage + "/1"));
    ASSERT_EQ(provider_install_commit(items, stage, entries, &keep), 0);
    // The steps are called one by one here, so the cleanup that run_init does falls to the test.
    staging_remove(stage);
    testing::internal::CaptureStdout();
    init_report(items);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "- Installed Acme/tally v1.0.0\n");
}

TEST_F(InitInstall, StagedProviderInTheWrongLanguageIsRefused) {
    // A C provider outside Quillbay/ would serve Rust through the adapter.
    source = "Quillbay/tally";
    release("1.0.0");
    require("Quillbay/tally", "@latest");
    ctx.lang = "Rust";
    diag_capture diags;
    std::vector<install_item> items;
    EXPECT_EQ(run_init({}, 0, &items), 1);
    ASSERT_EQ(diags.messages().size(), 1u);
    EXPECT_EQ(diags.messages()[0],
              "provider \"Quillbay/tally\" builds C programs, but this project has lang = \"Rust\"; use a provider for Rust");
    // The refusal comes before the commit, so not even the namespace folder appears.
    EXPECT_FALSE(exists(".quillbay/providers/Quillbay"));
}

TEST_F(InitInstall, SymbolicLinkOnTheInstallPathIsRefused) {
    release("1.0.0");
    ASSERT_EQ(mkdir_parents(".quillbay/providers"), 0);
    ASSERT_EQ(mkdir_parents(tmp.path + "/elsewhere"), 0);
    // If the install followed this link, it would write outside the project folder.
    ASSERT_EQ(symlink((tmp.path + "/elsewhere").c_str(), ".quillbay/providers/Acme"), 0);
    diag_capture diags;
    std::vector<install_item> items;
    // The status is 2, where a refused provider gives 1 in the tests above.
    EXPECT_EQ(run_init({}, 0, &items), 2);
    EXPECT_EQ(diags.messages(), std::vector<std::string>{"expected a provider cache directory at .quillbay/providers/Acme"});
    EXPECT_EQ(*list_dir_sorted(tmp.path + "/elsewhere"), std::vector<std::string>{});
}

// Commit failures: the previous providers and lock file come back.
struct CommitFailure : InitInstall {
    static std::string fail_from;  // a rename from a path ending in this fails
    static std::string fail_to;    // a rename to a path ending in this fails
    // commit_rename is a plain function pointer, so this has to be static and takes its settings
    // from static strings.
    static int failing_rename(const char *from, const char *to) {
        auto ends = [](const std::string &s, const std::string &tail) {
            // An empty tail matches nothing, so a string left empty switches its failure off.
            return !tail.empty() && s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (ends(from, fail_from) || ends(to, fail_to)) {
            // The commit's messages quote errno; EACCES is the "Permission denied" the tests look
            // for.
            errno = EACCES;
            return -1;
        }
        return rename(from, to);
    }
    void SetUp() override {
        InitInstall::SetUp();
        // The strings are static and keep their values between tests, so each test starts with
        // both failures off.
        fail_from.clear();
        fail_to.clear();
    }
    // Two staged items replacing an installed Acme/tally 1.0.0 and adding
    // Acme/other 1.0.0, with a lock file naming the old state.
    std::string stage_two(std::vector<install_item> *items) {
        make_provider(".quillbay/providers/Acme/tally/1.0.0", "/* old */\n");
        write_text(".quillbay/providers.lock", "old lock\n");
        // The name has the form of a real staging folder, .install- and six letters or digits, so
        // the stale folder cleanup recognises it later.
        std::string stage = ".quillbay/providers/.install-Ab12cd";
        const char *sources[2] = {"Acme/tally", "Acme/other"};
        for (int i = 0; i < 2; i++) {
            install_item item;
            item.requirement.source = sources[i];
            item.version = "1.0.0";
            item.install_path = strprintf(".quillbay/providers/%s/1.0.0", sources[i]);
            item.staging_folder = strprintf("%s/%d", stage.c_str(), i);
            item.needs_install = 1;
            // Each item has a numbered folder: new holds the copy to install, and the commit moves
            // the replaced copy to old beside it.
            make_provider(item.staging_folder + "/new", "/* new */\n");
            items->push_back(item);
        }
        return stage;
    }
    std::vector<lock_entry> new_entries() {
        return {{"Acme/tally", "1.0.0", std::nullopt, std::nullopt}, {"Acme/other", "1.0.0", std::nullopt, std::nullopt}};
    }
};
std::string CommitFailure::fail_from;
std::string CommitFailure::fail_to;

TEST_F(CommitFailure, LockWriteFailureUndoesAFirstInstall) {
    release("1.0.0");
    // A folder with something in it stands where the lock file should go, and a file cannot be
    // renamed over a folder. The provider itself can still be moved into place, so the failure
    // comes late.
    ASSERT_EQ(mkdir_parents(".quillbay/providers.lock/held"), 0);  // the lock file cannot be replaced
    diag_capture diags;
    std::vector<install_item> items;
    std::vector<lock_entry> entries;
    // The steps are called directly because run_init would remove the staging folder that is
    // looked into below.
    ASSERT_EQ(init_resolve_providers({}, 0, &items, &entries, &ctx), 0);
    std::string stage;
    int made = 0, keep = 0;
    ASSERT_EQ(providers_install(items, &stage, &made), 0);
    EXPECT_EQ(provider_install_commit(items, stage, entries, &keep), 2);
    EXPECT_EQ(keep, 0);
    EXPECT_EQ(items[0].installed, 0);
    // The new copy is back in the staging folder; the folders made for it are gone.
    EXPECT_EQ(digest_of(stage + "/0/new"), row_digests[0]);
    // ".quillbay/providers/" has 20 characters, so substr(20) leaves the staging folder's own
    // name.
    EXPECT_EQ(*list_dir_sorted(".quillbay/providers"), std::vector<std::string>{stage.substr(20)});
    EXPECT_TRUE(exists(".quillbay/providers.lock/held"));
}

TEST_F(CommitFailure, SecondItemFailingRestoresTheFirst) {
    std::vector<install_item> items;
    std::string stage = stage_two(&items);
    std::string old_digest = digest_of(".quillbay/providers/Acme/tally/1.0.0");
    // Acme/tally comes first and goes through; the second item fails and forces the commit to undo
    // the first.
    fail_to = "Acme/other/1.0.0";
    commit_rename = failing_rename;
    diag_capture diags;
    int keep = 0;
    EXPECT_EQ(provider_install_commit(items, stage, new_entries(), &keep), 2);
    EXPECT_EQ(keep, 0);
    EXPECT_EQ(diags.messages(),
              std::vector<std::string>{"cannot install .quillbay/providers/Acme/other/1.0.0: Permission denied"});
    EXPECT_EQ(digest_of(".quillbay/providers/Acme/tally/1.0.0"), old_digest);
    // The staging folder has the new copy again, not the old one.
    EXPECT_NE(digest_of(stage + "/0/new"), old_digest);
    EXPECT_FALSE(exists(stage + "/0/old"));
    // The parent folder is gone as well, not just the version folder.
    EXPECT_FALSE(exists(".quillbay/providers/Acme/other"));
    EXPECT_EQ(slurp(".quillbay/providers.lock"), "old lock\n");
}

TEST_F(CommitFailure, FailedRestoreKeepsTheStagingFolder) {
    std::vector<install_item> items;
    std::string stage = stage_two(&items);
    std::string old_digest = digest_of(".quillbay/providers/Acme/tally/1.0.0");
    fail_to = "Acme/other/1.0.0";
    // Moving the old copy to 0/old still works, since fail_to does not match that path. Only the
    // move from 0/old back to the install path fails, and that is the undo.
    fail_from = "0/old";  // the way back for the first item
    commit_rename = failing_rename;
    diag_capture diags;
    int keep = 0;
    EXPECT_EQ(provider_install_commit(items, stage, new_entries(), &keep), 2);
    // The caller must not remove the staging folder now: 0/old is where the previous provider is.
    EXPECT_EQ(keep, 1);
    // The order matters: first the cause, then the copy that could not be restored, then the
    // folder that is kept for it.
    std::vector<std::string> want = {
        "cannot install .quillbay/providers/Acme/other/1.0.0: Permission denied",
        "cannot restore .quillbay/providers/Acme/tally/1.0.0; previous copy is in " + stage +
            "/0/old: Permission denied",
        "the staging folder " + stage + " is kept: it holds the copies named above",
    };
    EXPECT_EQ(diags.messages(), want);
    EXPECT_EQ(digest_of(stage + "/0/old"), old_digest);
    EXPECT_EQ(slurp(".quillbay/providers.lock"), "old lock\n");

    // The next init keeps the folder and says why.
    commit_rename = rename;
    testing::internal::CaptureStderr();
    staging_cleanup_stale();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Warning: " + stage + " was left by an earlier init: " + stage + "/0/old is the previous"),
              std::string::npos)
        << said;
    // Its name matches the cleanup's pattern, but a folder that still holds an old copy is not
    // removed.
    EXPECT_TRUE(exists(stage + "/0/old"));
}

TEST_F(InitInstall, StaleStagingFoldersAreCleanedUp) {
    // Only this one is removed: a folder named .install- and six letters or digits. "short" has
    // five characters, "x-y-z1" has six but with hyphens, and the last has a fitting name but is a
    // file, which earns a warning.
    ASSERT_EQ(mkdir_parents(".quillbay/providers/.install-a1B2c3/0/new"), 0);
    ASSERT_EQ(mkdir_parents(".quillbay/providers/.install-short"), 0);
    ASSERT_EQ(mkdir_parents(".quillbay/providers/.install-x-y-z1"), 0);
    write_text(".quillbay/providers/.install-Zz9Zz9", "a file\n");
    testing::internal::CaptureStderr();
    staging_cleanup_stale();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: .quillbay/providers/.install-Zz9Zz9 is not a folder; it is left alone.\n");
    EXPECT_EQ(*list_dir_sorted(".quillbay/providers"),
              (std::vector<std::string>{".install-Zz9Zz9", ".install-short", ".install-x-y-z1"}));
}

// Downloads from a local HTTPS server through a trust root's index.
struct InitDownload : InitInstall {
    https_test_server server;
    test_key key;
    std::unique_ptr<env_override> ca, proxy;
    std::string archive_sha, folder_digest;

    void SetUp() override {
        InitInstall::SetUp();
        // The server gets a folder of its own, apart from the project and the system search folder
        // in the same tmp.
        ASSERT_EQ(mkdir_parents(tmp.path + "/server"), 0);
        ASSERT_EQ(https_test_server_start(&server, tmp.path + "/server"), 0);
        ca = std::make_unique<env_override>("CURL_CA_BUNDLE", (tmp.path + "/server/cert.pem").c_str());
        proxy = std::make_unique<env_override>("https_proxy", nullptr);
        // The archive: Acme/tally/1.0.0/FILES in plain ustar form.
        std::string pack = tmp.path + "/pack";
        make_provider(pack + "/Acme/tally/1.0.0");
        folder_digest = digest_of(pack + "/Acme/tally/1.0.0");
        int status = -1;
        // -C makes the names in the archive start at Acme, which the strip count in give_root
        // depends on.
        ASSERT_EQ(run_program({"tar", "--format=ustar", "--owner=0", "--group=0", "-czf", tmp.path + "/p.tar.gz", "-C",
                               pack, "Acme"},
                              true, &status),
                  0);
        ASSERT_EQ(status, 0);
        std::string bytes = slurp(tmp.path + "/p.tar.gz");
        // Two digests are kept: this one covers the compressed archive as downloaded,
        // folder_digest covers the files once unpacked.
        archive_sha = sha256_hex(bytes);
        https_test_server_put(&server, "acme/tally-1.0.0.tar.gz", bytes);
    }
    void TearDown() override {
        https_test_server_stop(&server);
        InitInstall::TearDown();
    }
    void give_root(const std::string &sha, bool is_private = false) {
        trust_root root = test_root("acme", {&key}, {"Acme"});
        index_entry e;
        e.is_private = is_private;
        e.source = "Acme/tally";
        e.version = "1.0.0";
        e.digest = folder_digest;
        e.url = https_test_server_url(&server, "acme/tally-1.0.0.tar.gz");
        e.sha256 = sha;
        // Three leading parts are dropped: Acme/tally/1.0.0/prelude.c is unpacked as prelude.c.
        e.strip = 3;
        root.index.entries.push_back(e);
        root.has_index = 1;
        // The index is put in by hand, so the root is marked as refreshed to keep the resolver
        // from fetching one.
        root.refresh_attempted = 1;
        trust_roots.push_back(root);
    }
    // Resolves and stages without committing; the staging folder is left
    // for the test to look into and remove. A failure of the resolver shows
    // as 100 plus its status.
    int resolve_and_stage(std::string *stage) {
        std::vector<install_item> items;
        std::vector<lock_entry> entries;
        if (int rc = init_resolve_providers({}, 0, &items, &entries, &ctx)) return 100 + rc;
        int made = 0;
        return providers_install(items, stage, &made);
    }
};

TEST_F(InitDownload, ArchiveIsFetchedCheckedUnpackedAndVerified) {
    give_root(archive_sha);
    std::vector<install_item> items;
    ASSERT_EQ(run_init({}, 0, &items), 0);
    // The system search folder has no release in this test, so the provider has to come from the
    // index.
    EXPECT_FALSE(items[0].local_folder);
    EXPECT_EQ(items[0].approval.verdict, APPROVAL_INDEX);
    const std::string path = ".quillbay/providers/Acme/tally/1.0.0";
    EXPECT_EQ(digest_of(path), folder_digest);
    std::vector<std::string> names = list_dir_sorted(path).value_or(std::vector<std::string>{});
    // Guards the loop below, which would pass without checking anything if the list were empty.
    EXPECT_FALSE(names.empty());
    for (const std::string &name : names) {
        struct stat st;
        ASSERT_EQ(lstat((path + "/" + name).c_str(), &st), 0);
        // The mask 07777 also takes in the setuid, setgid and sticky bits, so none of them may be
        // set.
        EXPECT_EQ(st.st_mode & 07777, 0644u) << name;
    }
    std::vector<lock_entry> lock = current_lock();
    ASSERT_EQ(lock.size(), 1u);
    // The lock records the digest of the unpacked folder, not the checksum of the archive.
    EXPECT_EQ(lock[0].digest, folder_digest);
    EXPECT_EQ(lock[0].root, "acme");
    EXPECT_EQ(*list_dir_sorted(".quillbay/providers"), std::vector<std::string>{"Acme"});
}

TEST_F(InitDownload, ChecksumMismatchIsRefusedBeforeUnpacking) {
    std::string wrong = archive_sha;
    // Changes one hex digit and keeps the length, so the value is still well formed and only the
    // comparison can fail.
    wrong[10] = wrong[10] == '0' ? '1' : '0';
    give_root(wrong);
    diag_capture diags;
    std::string stage;
    // A plain 1 comes from staging; a refusal by the resolver would show as 101.
    EXPECT_EQ(resolve_and_stage(&stage), 1);
    EXPECT_EQ(diags.messages(), std::vector<std::string>{"download checksum mismatch for Acme/tally 1.0.0"});
    // The archive was downloaded but no "new" folder was made, so the checksum is compared before
    // unpacking starts.
    EXPECT_TRUE(exists(stage + "/0/package.tar.gz"));
    EXPECT_FALSE(exists(stage + "/0/new"));
    staging_remove(stage);
    EXPECT_FALSE(exists(stage));
}

// curl never reads the user's credential file: it gets a private copy of
// the checked bytes in the item's work folder, gone once the fetch is done.
TEST_F(InitDownload, PrivateArchiveIsFetchedWithAPrivateCredentialCopy) {
    give_root(archive_sha, true);
    // The server is given the same login as the credential file written below.
    https_test_server_put(&server, "acme/tally-1.0.0.tar.gz.auth", "u:dl-secret");
    ASSERT_EQ(mkdir_private_path(home.qb("/credentials/acme")), 0);
    const std::string cred = home.qb("/credentials/acme/127.0.0.1.netrc");
    write_text(cred, "machine 127.0.0.1 login u password dl-secret\n");

    // A recording curl: logs each credential file it is given, with its
    // mode and content at that moment, then runs the real curl.
    std::string real_curl;
    // The real curl is looked up by absolute path; looking it up through PATH would make the
    // recording script call itself.
    for (const char *p : {"/usr/bin/curl", "/bin/curl", "/usr/local/bin/curl"})
        if (real_curl.empty() && access(p, X_OK) == 0) real_curl = p;
    ASSERT_FALSE(real_curl.empty());
    const std::string bin = tmp.path + "/bin", log = tmp.path + "/netrc.log";
    ASSERT_EQ(mkdir_parents(bin), 0);
    // prev holds the argument before the current one, so the script notices the path that follows
    // --netrc-file. The file must be read at this moment, because it is gone after the fetch.
    write_text(bin + "/curl",
               "#!/bin/sh\n"
               "prev=\n"
               "for a in \"$@\"; do\n"
               "  [ \"$prev\" = --netrc-file ] && echo \"$a $(stat -c %a \"$a\") $(cat \"$a\")\" >> '" + log + "'\n"
               "  prev=$a\n"
               "done\n"
               "exec '" + real_curl + "' \"$@\"\n",
               0755);
    // The script's folder comes first, so it is found ahead of the real curl.
    std::string path_value = bin + ":" + getenv("PATH");
    env_override path("PATH", path_value.c_str());
    // Reset after the change of PATH, so that nothing found out about curl earlier is used.
    curl_probe = -1;

    std::string stage;
    EXPECT_EQ(resolve_and_stage(&stage), 0);
    const std::string copy = stage + "/0/credential.netrc";
    // The whole log is compared, so exactly one credential file was passed: the copy in item 0's
    // folder, readable by its owner only.
    EXPECT_EQ(slurp(log), copy + " 600 machine 127.0.0.1 login u password dl-secret\n");
    EXPECT_FALSE(exists(copy));
    EXPECT_NE(https_test_server_log(&server).find("/acme/tally-1.0.0.tar.gz host=127.0.0.1"), std::string::npos);
    EXPECT_NE(https_test_server_log(&server).find("auth=yes"), std::string::npos);
    staging_remove(stage);
    // Reset again, because the recording script does not outlast this test.
    curl_probe = -1;
}

}  // namespace
