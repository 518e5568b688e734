/*
 * Runs project_load_providers on real provider folders inside a temporary working folder, with
 * hand-made trust roots and lock entries. SetUp copies the folders and approves Acme/tally; a test
 * then adds requirements with require, builds its lock with locked, and compares status, messages
 * and hints. The working folder, the environment variable, trust_roots and approval_rows belong to
 * the whole process, so they are restored or cleared after use.
 */
#include "install/provider_load.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/digest.h"
#include "install/approval_table.h"
#include "install/lock_file.h"
#include "install/provider_index.h"
#include "install/test_support.h"
#include "install/trust_roots.h"
#include "project/context.h"
#include "provider/provider.h"

namespace {

const std::string fixtures = std::string(QB_SOURCE_DIR) + "/tests/providers/Fixture";

void copy_folder(const std::string &from, const std::string &to) {
    // cp without -r takes plain files only, so a subfolder in a fixture would make the command
    // fail. ASSERT returns just from this helper, and the caller carries on.
    ASSERT_EQ(system(("mkdir -p '" + to + "' && cp '" + from + "'/* '" + to + "'").c_str()), 0);
}

// A project folder with .quillbay/providers, used as the working folder.
// Fixture/* are development providers (copied to the user's folder too);
// Acme/tally is the C fixture approved by the "acme" root's index.
struct load_fixture : testing::Test {
    temp_home home;
    std::string old_cwd;
    std::string acme_digest;
    project_context ctx;
    void SetUp() override {
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        // Remembered because the loader uses paths relative to the working folder, which moves to
        // the temporary one.
        old_cwd = buf;
        std::string work = home.path + "/work";
        ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
        ASSERT_EQ(chdir(work.c_str()), 0);
        setenv("QUILLBAY_DEV_PROVIDERS", "Fixture", 1);
        for (const char *name : {"tally", "tally-rs"}) {
            copy_folder(fixtures + "/" + name + "/1.0.0", std::string(".quillbay/providers/Fixture/") + name + "/1.0.0");
            copy_folder(fixtures + "/" + name + "/1.0.0", home.qb("/providers/Fixture/") + name + "/1.0.0");
        }
        copy_folder(fixtures + "/tally/1.0.0", ".quillbay/providers/Acme/tally/1.0.0");
        // Taken from the copied folder, so the approval below matches whatever the fixture
        // contains; it must follow the copy.
        acme_digest = *folder_fingerprint(".quillbay/providers/Acme/tally/1.0.0");

        trust_roots.clear();
        trust_roots.push_back(test_root("Quillbay", {}, {}));
        trust_roots.push_back(test_root("acme", {}, {"Acme"}));
        index_entry e;
        e.source = "Acme/tally";
        e.version = "1.0.0";
        e.digest = acme_digest;
        trust_roots[1].index.entries.push_back(e);
        trust_roots[1].has_index = 1;
        ctx.lang = "C";
    }
    void TearDown() override {
        unsetenv("QUILLBAY_DEV_PROVIDERS");
        trust_roots.clear();
        // Leaves the temporary folder before the home member is destroyed, which happens after
        // TearDown.
        ASSERT_EQ(chdir(old_cwd.c_str()), 0);
    }
    void require(const char *source, const char *version = "@latest") {
        lib_provider_entry r;
        r.source = source;
        r.version = version;
        r.file = "intent.qb";
        r.loc = loc_make(4, 7);
        ctx.lib_providers.push_back(r);
    }
};

// A null digest or root leaves the field unset, and project_load_providers then skips the
// comparison that needs it.
lock_entry locked(const char *source, const char *version = "1.0.0", const char *digest = nullptr,
                  const char *root = nullptr) {
    lock_entry e;
    e.source = source;
    e.version = version;
    if (digest) e.digest = digest;
    if (root) e.root = root;
    return e;
}

TEST_F(load_fixture, LoadsLockedProvidersInOrder) {
    require("Fixture/tally");
    require("Acme/tally", "1.0.0");
    diag_capture d;
    // The lock lists the providers in the opposite order, and the result must follow the
    // requirements. The root Somewhere is not configured, but Fixture/tally is a development
    // provider, so its root is not checked.
    ASSERT_EQ(project_load_providers(&ctx, {locked("Acme/tally", "1.0.0", acme_digest.c_str(), "acme"),
                                            locked("Fixture/tally", "1.0.0", nullptr, "Somewhere")}),
              0);
    EXPECT_TRUE(d.messages().empty());
    EXPECT_EQ(template_ext, "c");
    ASSERT_EQ(ctx.providers.size(), 2u);
    EXPECT_EQ(ctx.providers[0]->source, "Fixture/tally");
    EXPECT_EQ(ctx.providers[0]->version, "1.0.0");
    EXPECT_EQ(ctx.providers[1]->source, "Acme/tally");
    EXPECT_FALSE(ctx.providers[1]->handles.empty());
}

TEST_F(load_fixture, Refusals) {
    const std::string wrong_digest(64, 'e');
    struct refusal {
        const char *name;
        const char *source, *version;
        std::vector<lock_entry> lock;
        const char *message, *hint;
    };
    // Each row gets past the earlier checks and stops at its own. The lock name acme/tally differs
    // only in case and counts as not installed. The two root rows leave the digest unset and
    // differ in whether the old root is configured: Quillbay is, which gives the fixed hint, and
    // widgetco is not, which gives the formatted one.
    const refusal cases[] = {
        {"not installed", "Acme/tally", "@latest", {locked("acme/tally")},
         "provider \"Acme/tally\" is not installed; run \"quillbay init\"", nullptr},
        {"locked to another version", "Acme/tally", "1.0.1", {locked("Acme/tally")},
         "provider \"Acme/tally\" is locked to version 1.0.0 but version 1.0.1 is requested; run \"quillbay init\"",
         nullptr},
        {"approved digest changed", "Acme/tally", "1.0.0", {locked("Acme/tally", "1.0.0", wrong_digest.c_str())},
         "provider Acme/tally 1.0.0: the approved digest differs from the lock file",
         "Run \"quillbay init -upgrade\" to accept a different approved version."},
        {"new root, old one configured", "Acme/tally", "@latest", {locked("Acme/tally", "1.0.0", nullptr, "Quillbay")},
         "provider Acme/tally was approved by the root Quillbay but acme now answers for it",
         "Run \"quillbay init -upgrade\" to accept the new root, or remove its trust file."},
        {"old root gone", "Acme/tally", "@latest", {locked("Acme/tally", "1.0.0", nullptr, "widgetco")},
         "provider Acme/tally was approved by the root widgetco but acme now answers for it",
         "The root widgetco is no longer configured. Run \"quillbay init -upgrade\" to accept the root that answers "
         "now."},
        {"Rust provider in a C project", "Fixture/tally-rs", "1.0.0", {locked("Fixture/tally-rs")},
         "provider \"Fixture/tally-rs\" builds Rust programs, but this project has lang = \"C\"; use a provider for C",
         nullptr},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.name);
        // ctx is shared by the rows, so the previous requirement has to go or it would be checked
        // first.
        ctx.lib_providers.clear();
        require(c.source, c.version);
        diag_capture d;
        EXPECT_EQ(project_load_providers(&ctx, c.lock), 1);
        EXPECT_EQ(d.messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(d.hints(), std::vector<std::string>{c.hint ? c.hint : ""});
    }
}

TEST_F(load_fixture, LongRootLabelIsCutToTheHintBuffer) {
    // 64 characters is the most the hint keeps of a label, so this one appears whole: 9 before it
    // and 91 after it make 164, below the buffer's 200.
    std::string label(64, 'r');
    require("Acme/tally");
    diag_capture d;
    EXPECT_EQ(project_load_providers(&ctx, {locked("Acme/tally", "1.0.0", nullptr, label.c_str())}), 1);
    ASSERT_EQ(d.hints().size(), 1u);
    EXPECT_EQ(d.hints()[0], "The root " + label + " is no longer configured. Run \"quillbay init -upgrade\" to accept the root that answers now.");
    EXPECT_LT(d.hints()[0].size(), approval_hint_size);
}

TEST_F(load_fixture, ProviderFolderIsVerifiedBeforeReading) {
    // An added file changes the folder's fingerprint. The lock holds no digest or root, so the
    // earlier comparisons are skipped and verification is what refuses it.
    write_text(".quillbay/providers/Acme/tally/1.0.0/extra.c.tmpl", "x\n");
    require("Acme/tally");
    diag_capture d;
    EXPECT_EQ(project_load_providers(&ctx, {locked("Acme/tally")}), 1);
    EXPECT_EQ(d.messages(), std::vector<std::string>{"provider Acme/tally 1.0.0 failed local package verification"});
    // No record was added, so the refusal came before provider_read.
    EXPECT_TRUE(ctx.providers.empty());
}

TEST_F(load_fixture, CProviderOutsideQuillbayServesRust) {
    ctx.lang = "Rust";
    require("Fixture/tally");
    diag_capture d;
    EXPECT_EQ(project_load_providers(&ctx, {locked("Fixture/tally")}), 0);
    EXPECT_TRUE(d.messages().empty());
    // template_ext follows the project's language, while the provider's own lang stays C.
    EXPECT_EQ(template_ext, "rs");
    ASSERT_EQ(ctx.providers.size(), 1u);
    EXPECT_EQ(ctx.providers[0]->lang, "C");
}

TEST_F(load_fixture, QuillbayCProviderDoesNotServeRust) {
    copy_folder(fixtures + "/tally/1.0.0", ".quillbay/providers/Quillbay/c/2.2.1");
    std::string digest = *folder_fingerprint(".quillbay/providers/Quillbay/c/2.2.1");
    // The row only borrows the characters of digest, and approval_rows points at the row, so both
    // must outlive the call, and the real table must be put back before they go.
    approval_row row = {"Quillbay/c", "2.2.1", digest.c_str()};
    approval_rows = &row;
    approval_row_count = 1;
    ctx.lang = "Rust";
    require("Quillbay/c");
    diag_capture d;
    EXPECT_EQ(project_load_providers(&ctx, {locked("Quillbay/c", "2.2.1", digest.c_str(), "Quillbay")}), 1);
    approval_rows = approval_table;
    approval_row_count = approval_table_rows;
    EXPECT_EQ(d.messages(), std::vector<std::string>{"provider \"Quillbay/c\" builds C programs, but this project has "
                                                     "lang = \"Rust\"; use a provider for Rust"});
}

}  // namespace
