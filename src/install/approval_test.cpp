/*
 * Checks approval verdicts first in memory, then against real folders under a temporary HOME. The
 * fixtures stack up: approval_fixture swaps in its own table rows and two trust roots,
 * folder_fixture adds a provider folder and its digest, and dev_fixture adds the user's copy and
 * marks the namespace as in development. Tests install index entries with give_index() and then
 * call the code, capturing its messages with diag_capture. The table, the roots and the
 * environment are process-wide, so teardown puts them back. The last test reads the real built-in
 * table instead.
 */
#include "install/approval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/digest.h"
#include "install/approval_table.h"
#include "install/provider_index.h"
#include "install/test_support.h"
#include "install/trust_roots.h"

namespace {

// Two different digests of equal length. The lookup compares them as text, so they need not belong
// to a folder. Table rows keep a pointer into table_digest, which therefore has to outlive them.
const std::string table_digest(64, 'b');
const std::string other_digest(64, 'c');

index_entry approved(const std::string &source, const std::string &version, const std::string &digest,
                     const char *needs = nullptr) {
    index_entry e;
    e.source = source;
    e.version = version;
    e.digest = digest;
    // A null argument leaves needs unset, which is not the same as an empty text when it is
    // compared with provider.qb.
    if (needs) e.needs = needs;
    return e;
}

// The digest stays empty because a revocation takes effect by source and version alone.
index_entry revoked(const std::string &source, const std::string &version) {
    index_entry e;
    e.source = source;
    e.version = version;
    return e;
}

// Lookups search a sorted index, so both lists are put in the order of index_entry_compare,
// whatever order a test wrote them in.
void sort_index(provider_index *index) {
    auto less = [](const index_entry &a, const index_entry &b) { return index_entry_compare(&a, &b) < 0; };
    std::sort(index->entries.begin(), index->entries.end(), less);
    std::sort(index->revoked.begin(), index->revoked.end(), less);
}

// Roots and table rows of one test: the built-in root, an "acme" trust-file
// root for the Acme namespace, and a table whose rows have digests.
struct approval_fixture : testing::Test {
    // The digests are null here and filled in by SetUp(). The Acme row is there to show that a
    // table row is ignored once another root claims the namespace.
    approval_row rows[3] = {
        {"Quillbay/c", "2.2.1", nullptr},
        {"Quillbay/c", "2.2.2", nullptr},
        {"Acme/widgets", "1.0.0", nullptr},
    };
    void SetUp() override {
        for (approval_row &r : rows) r.digest = table_digest.c_str();
        approval_rows = rows;
        approval_row_count = 3;
        trust_roots.clear();
        // Order matters: slot 0 is taken as the built-in root and claims no namespace, while slot
        // 1 answers for Acme.
        trust_roots.push_back(test_root("Quillbay", {}, {}));
        trust_roots.push_back(test_root("acme", {}, {"Acme"}));
    }
    void TearDown() override {
        // The rows are a member of the fixture, so the global pointer must leave them before the
        // fixture is destroyed.
        approval_rows = approval_table;
        approval_row_count = approval_table_rows;
        trust_roots.clear();
    }
    // Replaces both lists of the root, so a second call drops what the first gave. Without
    // has_index the lookup would not read the lists at all.
    void give_index(size_t root, std::vector<index_entry> entries, std::vector<index_entry> gone = {}) {
        trust_root &r = trust_roots[root];
        r.index.entries = std::move(entries);
        r.index.revoked = std::move(gone);
        sort_index(&r.index);
        r.has_index = 1;
    }
};

TEST_F(approval_fixture, LookupVerdicts) {
    // The builtin lists go to root 0 and the acme lists to root 1. A null digest means the result
    // must carry none, as with a conflict or a revocation.
    struct lookup_case {
        const char *name;
        const char *source;
        const char *version;
        std::vector<index_entry> builtin_entries, builtin_revoked, acme_entries, acme_revoked;
        approval_verdict verdict;
        const std::string *digest;
    };
    // For Quillbay/c 2.2.1 the table has table_digest: alone it gives RELEASE, with an equal index
    // entry INDEX, and with other_digest in the index CONFLICT. Spelling matters one way only:
    // acme/Widgets does not approve Acme/widgets, but ACME/widgets does revoke it.
    const lookup_case cases[] = {
        {"table row", "Quillbay/c", "2.2.1", {}, {}, {}, {}, APPROVAL_RELEASE, &table_digest},
        {"table compares with case", "quillbay/c", "2.2.1", {}, {}, {}, {}, APPROVAL_NONE, nullptr},
        {"no row", "Quillbay/c", "9.9.9", {}, {}, {}, {}, APPROVAL_NONE, nullptr},
        {"claimed namespace skips the table", "Acme/widgets", "1.0.0", {}, {}, {}, {}, APPROVAL_NONE, nullptr},
        {"index with the table's digest wins",
         "Quillbay/c", "2.2.1", {approved("Quillbay/c", "2.2.1", table_digest)}, {}, {}, {}, APPROVAL_INDEX,
         &table_digest},
        {"index and table disagree",
         "Quillbay/c", "2.2.1", {approved("Quillbay/c", "2.2.1", other_digest)}, {}, {}, {}, APPROVAL_CONFLICT,
         nullptr},
        {"revoked beats the table", "Quillbay/c", "2.2.2", {}, {revoked("Quillbay/c", "2.2.2")}, {}, {},
         APPROVAL_REVOKED, nullptr},
        {"index of the answering root", "Acme/widgets", "1.0.0", {}, {},
         {approved("Acme/widgets", "1.0.0", other_digest)}, {}, APPROVAL_INDEX, &other_digest},
        {"another root's index does not count", "Acme/widgets", "1.0.0",
         {approved("Acme/widgets", "1.0.0", other_digest)}, {}, {}, {}, APPROVAL_NONE, nullptr},
        {"index entry in another case is no approval", "Acme/widgets", "1.0.0", {}, {},
         {approved("acme/Widgets", "1.0.0", other_digest)}, {}, APPROVAL_NONE, nullptr},
        {"revocation in another case stands", "Acme/widgets", "1.0.0", {}, {}, {},
         {revoked("ACME/widgets", "1.0.0")}, APPROVAL_REVOKED, nullptr},
    };
    for (const lookup_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Lists from the previous case may still be in the roots; clearing the flags is enough to
        // have them ignored.
        trust_roots[0].has_index = trust_roots[1].has_index = 0;
        if (!c.builtin_entries.empty() || !c.builtin_revoked.empty()) give_index(0, c.builtin_entries, c.builtin_revoked);
        if (!c.acme_entries.empty() || !c.acme_revoked.empty()) give_index(1, c.acme_entries, c.acme_revoked);
        approval_result r;
        approval_lookup(&r, c.source, c.version);
        EXPECT_EQ(r.verdict, c.verdict);
        if (c.digest) {
            ASSERT_NE(r.digest, nullptr);
            // One side is a std::string, so this compares the text and not the pointers.
            EXPECT_EQ(r.digest, *c.digest);
        } else {
            EXPECT_EQ(r.digest, nullptr);
        }
        // An entry comes with the INDEX verdict alone; callers rely on this when they read its
        // needs.
        EXPECT_EQ(r.entry != nullptr, c.verdict == APPROVAL_INDEX);
    }
}

TEST_F(approval_fixture, AnsweringRoot) {
    EXPECT_EQ(answering_root_find("Acme/widgets")->label, "acme");
    // Namespaces are matched without regard to case, whereas the label test below is exact: acme
    // is configured, Acme is not.
    EXPECT_EQ(answering_root_find("acme/widgets")->label, "acme");
    EXPECT_EQ(answering_root_find("Other/widgets")->label, "Quillbay");
    EXPECT_EQ(trust_root_is_configured("acme"), 1);
    EXPECT_EQ(trust_root_is_configured("Acme"), 0);
    // With no roots there is nobody to answer for a source, yet the lookup still falls back on the
    // table.
    trust_roots.clear();
    EXPECT_EQ(answering_root_find("Acme/widgets"), nullptr);
    approval_result r;
    approval_lookup(&r, "Quillbay/c", "2.2.1");  // no roots: the table still answers
    EXPECT_EQ(r.verdict, APPROVAL_RELEASE);
}

// A provider folder of two files under a fresh HOME.
struct folder_fixture : approval_fixture {
    temp_home home;
    std::string folder;
    std::string digest;
    void SetUp() override {
        approval_fixture::SetUp();
        folder = home.path + "/pkg";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        write_text(folder + "/provider.qb", "provider \"widgets\" {\n  lang = \"C\"\n}\n");
        write_text(folder + "/w.c.tmpl", "int w;\n");
        // Taken once while the folder is intact, so later changes to the folder can be measured
        // against it.
        digest = *folder_fingerprint(folder);
    }
    int verify(const char *source = "Acme/widgets", const char *version = "1.0.0") {
        return provider_verify_approval(folder.c_str(), source, version, "intent.qb", loc_make(3, 5));
    }
};

TEST_F(folder_fixture, ApprovedFolderMustMatchItsDigest) {
    // The index goes to root 1 because that root answers for Acme; in root 0 it would have no
    // effect on this source.
    give_index(1, {approved("Acme/widgets", "1.0.0", digest)});
    diag_capture diags;
    EXPECT_EQ(verify(), 0);
    EXPECT_TRUE(diags.messages().empty());

    const char *const spoilers[] = {"sub-folder", "symbolic link", "hidden file"};
    // Each extra item is added to an otherwise approved folder and must be refused with the same
    // message. It is removed again at the end of the turn, so the next item is tested alone.
    for (const char *what : spoilers) {
        SCOPED_TRACE(what);
        std::string extra = folder + "/.extra";
        // Stays 0 for the hidden file, whose write_text() call sets no result.
        int made = 0;
        if (std::string(what) == "sub-folder") made = mkdir(extra.c_str(), 0700);
        if (std::string(what) == "symbolic link") made = symlink("provider.qb", extra.c_str());
        if (std::string(what) == "hidden file") write_text(extra, "");
        ASSERT_EQ(made, 0);
        diag_capture d;
        EXPECT_EQ(verify(), 1);
        EXPECT_EQ(d.messages(), std::vector<std::string>{"provider Acme/widgets 1.0.0 failed local package verification"});
        // remove() handles an empty directory, a link and a plain file alike, so one call undoes
        // all three.
        ASSERT_EQ(remove(extra.c_str()), 0);
    }
    // A folder that is itself a link, and an empty folder.
    std::string link = home.path + "/link";
    ASSERT_EQ(symlink(folder.c_str(), link.c_str()), 0);
    std::string empty = home.path + "/empty";
    ASSERT_EQ(mkdir(empty.c_str(), 0700), 0);
    // The link leads to a folder with the approved content and is still refused: the folder itself
    // must be a real one.
    for (const std::string &f : {link, empty}) {
        diag_capture d;
        EXPECT_EQ(provider_verify_approval(f.c_str(), "Acme/widgets", "1.0.0", "intent.qb", 0), 1);
        EXPECT_EQ(d.messages().size(), 1u);
    }
}

TEST_F(folder_fixture, RefusalsBeforeTheFolderIsLookedAt) {
    give_index(0, {approved("Quillbay/c", "2.2.1", other_digest)}, {revoked("Quillbay/c", "2.2.2")});
    // The digest is the right one for the folder, so the refusal of Acme/widgets can come only
    // from its need of 0.2.0.
    give_index(1, {approved("Acme/widgets", "1.0.0", digest, "0.2.0")});
    trust_roots[1].hint = "The index of acme could not be refreshed.";
    struct refusal {
        const char *source, *version, *message, *hint;
    };
    // Acme/gadgets has no entry, so the error carries the hint of the acme root. Other/gadgets
    // falls to the built-in root, which has no hint.
    const refusal cases[] = {
        {"Quillbay/c", "2.2.1",
         "provider Quillbay/c 2.2.1 has different approved digests in this CLI and the provider index", nullptr},
        {"Quillbay/c", "2.2.2", "provider Quillbay/c 2.2.2 has been revoked",
         "Choose another version and run \"quillbay init -upgrade\"."},
        {"Acme/widgets", "1.0.0", "provider Acme/widgets 1.0.0 needs quillbay 0.2.0 or later; this is quillbay 0.1.0",
         "Require an earlier version of Acme/widgets, or install Quillbay 0.2.0 or later."},
        {"Acme/gadgets", "1.0.0", "provider Acme/gadgets 1.0.0 is not approved by this CLI or a verified provider index",
         "The index of acme could not be refreshed."},
        {"Other/gadgets", "1.0.0",
         "provider Other/gadgets 1.0.0 is not approved by this CLI or a verified provider index", nullptr},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.message);
        diag_capture d;
        EXPECT_EQ(verify(c.source, c.version), 1);
        EXPECT_EQ(d.messages(), std::vector<std::string>{c.message});
        // A diagnostic without a hint appears in hints() as an empty text, so the lists of
        // messages and hints stay equally long.
        EXPECT_EQ(d.hints(), c.hint ? std::vector<std::string>{c.hint} : std::vector<std::string>{""});
    }
}

TEST_F(folder_fixture, NeedsRule) {
    const struct {
        const char *needs;
        // Also the number of messages expected, since a refusal reports exactly one error and a
        // pass reports none.
        int result;
    } cases[] = {{"0.1.0", 0}, {"0.0.9", 0}, {"0.2.0", 1}, {"0.01.0", 1}, {"1.0", 1}, {"0.1.0-rc1", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.needs);
        diag_capture d;
        EXPECT_EQ(provider_needs_rule(c.needs, "Acme/widgets", "1.0.0", "intent.qb", 0), c.result);
        EXPECT_EQ(d.messages().size(), (size_t)c.result);
    }
}

// Development providers: the project's folder must equal the user's copy.
struct dev_fixture : folder_fixture {
    std::string copy;
    void SetUp() override {
        folder_fixture::SetUp();
        // Makes Acme a development namespace. The variable belongs to the whole process, so
        // TearDown() removes it to keep it from other tests.
        setenv("QUILLBAY_DEV_PROVIDERS", "Acme", 1);
        // The path must follow the layout the code looks up: the user's provider folder, then
        // source, then version.
        copy = home.qb("/providers/Acme/widgets/1.0.0");
        ASSERT_EQ(system(("mkdir -p " + copy + " && cp " + folder + "/* " + copy).c_str()), 0);
    }
    void TearDown() override {
        unsetenv("QUILLBAY_DEV_PROVIDERS");
        folder_fixture::TearDown();
    }
};

// The acme root has no index and its namespace bypasses the table, so the verdict is NONE and the
// comparison of the two folders decides.
TEST_F(dev_fixture, EqualCopyPasses) {
    diag_capture d;
    EXPECT_EQ(verify(), 0);
    EXPECT_TRUE(d.messages().empty());
}

TEST_F(dev_fixture, OneChangedByteInEitherCopyIsRefused) {
    const std::string differs =
        "development provider Acme/widgets 1.0.0 differs from the copy in your provider folder; run \"quillbay init\" "
        "to copy yours";
    // The comparison works both ways: changing w to x in the project or in the user's copy gives
    // the same error. The file is restored after each turn, so one side differs at a time.
    for (const std::string &changed : {folder, copy}) {
        SCOPED_TRACE(changed);
        write_text(changed + "/w.c.tmpl", "int x;\n");
        diag_capture d;
        EXPECT_EQ(verify(), 1);
        EXPECT_EQ(d.messages(), std::vector<std::string>{differs});
        write_text(changed + "/w.c.tmpl", "int w;\n");
    }
}

TEST_F(dev_fixture, MissingCopy) {
    const std::string missing =
        "development provider Acme/widgets 1.0.0 is not in your provider folder (~/.quillbay/providers)";
    ASSERT_EQ(system(("rm -r " + copy).c_str()), 0);
    {
        diag_capture d;
        EXPECT_EQ(verify(), 1);
        EXPECT_EQ(d.messages(), std::vector<std::string>{missing});
    }
    // The second way to lack a copy: with an empty HOME there is no user folder to search, and the
    // message is the same as for a deleted copy.
    setenv("HOME", "", 1);  // temp_home puts the real HOME back
    diag_capture d;
    EXPECT_EQ(verify(), 1);
    EXPECT_EQ(d.messages(), std::vector<std::string>{missing});
}

TEST_F(dev_fixture, ProjectFolderMustQualifyFirst) {
    // The sub-folder denies the project folder a fingerprint. That is reported before the user's
    // copy is considered, hence the general message and not the one about differing copies.
    ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0700), 0);
    diag_capture d;
    EXPECT_EQ(verify(), 1);
    EXPECT_EQ(d.messages(), std::vector<std::string>{"provider Acme/widgets 1.0.0 failed local package verification"});
}

TEST_F(dev_fixture, ApprovedDevelopmentProviderFollowsItsApproval) {
    // An index entry moves the release to the approved path, where the folder must match that
    // digest and the development copy no longer counts.
    give_index(1, {approved("Acme/widgets", "1.0.0", other_digest)});
    diag_capture d;
    EXPECT_EQ(verify(), 1);  // equal to the user's copy, but not the approved digest
    EXPECT_EQ(d.messages(), std::vector<std::string>{"provider Acme/widgets 1.0.0 failed local package verification"});
}

TEST_F(folder_fixture, NeedsOfFolderAndIndexEntry) {
    auto check = [&]() { return provider_check_needs(folder.c_str(), "Acme/widgets", "1.0.0", "intent.qb", 0); };
    const std::string with_needs = "provider \"widgets\" {\n  needs = \"0.1.0\"\n  lang = \"C\"\n}\n";
    const std::string without = "provider \"widgets\" {\n  lang = \"C\"\n}\n";
    struct needs_case {
        const std::string *file;
        const char *entry_needs;  // null: entry without needs
        bool has_entry;
        const char *message;  // null: passes
    };
    // The first four pass: without an entry there is nothing to compare, and otherwise both sides
    // agree, whether on 0.1.0 or on no need. The rest differ. A need of 0.0.1 would itself suit
    // this program, but it must equal the one in provider.qb.
    const needs_case cases[] = {
        {&without, nullptr, false, nullptr},
        {&without, nullptr, true, nullptr},
        {&with_needs, "0.1.0", true, nullptr},
        {&with_needs, nullptr, false, nullptr},
        {&without, "0.1.0", true,
         "provider Acme/widgets 1.0.0: provider.qb needs nothing but its index entry needs 0.1.0; the package is refused"},
        {&with_needs, nullptr, true,
         "provider Acme/widgets 1.0.0: provider.qb needs 0.1.0 but its index entry needs nothing; the package is refused"},
        {&with_needs, "0.0.1", true,
         "provider Acme/widgets 1.0.0: provider.qb needs 0.1.0 but its index entry needs 0.0.1; the package is refused"},
    };
    for (const needs_case &c : cases) {
        SCOPED_TRACE(testing::Message() << *c.file << " entry " << (c.entry_needs ? c.entry_needs : "-"));
        write_text(folder + "/provider.qb", *c.file);
        // Drops the entry of the previous case, so cases without an entry really have none.
        trust_roots[1].has_index = 0;
        if (c.has_entry) give_index(1, {approved("Acme/widgets", "1.0.0", digest, c.entry_needs)});
        diag_capture d;
        EXPECT_EQ(check(), c.message ? 1 : 0);
        EXPECT_EQ(d.messages(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }

    // The last case left an index entry that needs 0.0.1, so this file also disagrees with the
    // index. The single message shows that the program's version is checked first.
    write_text(folder + "/provider.qb", "provider \"widgets\" {\n  needs = \"0.2.0\"\n  lang = \"C\"\n}\n");
    {
        diag_capture d;
        EXPECT_EQ(check(), 1);
        EXPECT_EQ(d.messages(), std::vector<std::string>{
                                    "provider Acme/widgets 1.0.0 needs quillbay 0.2.0 or later; this is quillbay 0.1.0"});
    }
    ASSERT_EQ(remove((folder + "/provider.qb").c_str()), 0);
    diag_capture d;
    EXPECT_EQ(check(), 2);
    ASSERT_EQ(d.messages().size(), 1u);
    // Tests for a prefix: rfind() from position 0 can match only at the start. The reason after
    // the colon is left open.
    EXPECT_EQ(d.messages()[0].rfind("cannot read " + folder + "/provider.qb: ", 0), 0u);
}

TEST(ApprovalTable, RowsInOrderAndShippedDigests) {
    ASSERT_EQ(approval_table_rows, 24);
    for (int i = 0; i < approval_table_rows; i++) {
        const approval_row &row = approval_table[i];
        SCOPED_TRACE(testing::Message() << row.source << " " << row.version);
        EXPECT_EQ(std::string(row.source).rfind("Quillbay/", 0), 0u);
        if (i > 0) {
            const approval_row &prev = approval_table[i - 1];
            int by_source = strcmp(prev.source, row.source);
            // Strictly ascending order also rules out duplicate rows. Versions are compared as
            // text, so 2.10.0 would come before 2.9.0.
            EXPECT_TRUE(by_source < 0 || (by_source == 0 && strcmp(prev.version, row.version) < 0));
        }
        // A digest exactly when the release ships, and then it is that folder's.
        // This build ships 2.3.0 of the two core providers and nothing else.
        std::string shipped = std::string(QB_SOURCE_DIR) + "/providers/" + row.source + "/" + row.version;
        bool ships = strcmp(row.version, "2.3.0") == 0 &&
                     (strcmp(row.source, "Quillbay/c") == 0 || strcmp(row.source, "Quillbay/rust") == 0);
        struct stat st;
        // Checked in both directions: a shipped release must have its folder, and the folder of
        // any other row must be absent.
        EXPECT_EQ(lstat(shipped.c_str(), &st) == 0, ships);
        if (ships) {
            ASSERT_NE(row.digest, nullptr);
            // Comparing optionals makes a folder without a fingerprint fail the test instead of
            // being dereferenced.
            EXPECT_EQ(folder_fingerprint(shipped), std::optional<std::string>(row.digest));
        } else {
            EXPECT_EQ(row.digest, nullptr);
        }
    }
}

}  // namespace
