/*
 * Exercises the provider environment variables and the folder checks against real folders in a
 * temporary home. The environment tests set variables and compare results case by case, while the
 * folder tests change modes and owners step by step, so each step builds on the state left by the
 * one before. Captured diagnostics are counted as well as compared, which shows that accepted
 * folders report nothing. Some steps give files to another user and assert that this succeeds, so
 * the process needs the right to do so.
 */
#include "install/user_folders.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/session.h"
#include "base/test_support.h"
#include "install/test_support.h"

namespace {

// Must differ from the uid running the tests, or the entries given to it would not be foreign.
const uid_t OTHER_UID = 65534;

// Reads the mode of the path itself, not of a link's target, and gives 0 when the path cannot be
// examined.
mode_t mode_of(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(DevelopmentProviders, NamespaceFromTheEnvironment) {
    env_guard g1("QUILLBAY_DEV_PROVIDERS"), g2("QUILLBAY_DEV_BINDINGS");
    // With bindings off, "C/zlib" is judged by the namespace rule alone, where the reserved name
    // "C" is refused.
    unsetenv("QUILLBAY_DEV_BINDINGS");
    const struct {
        const char *ns;
        const char *source;
        int dev;
    } cases[] = {
        {"Acme", "Acme/widgets", 1},      {"Acme", "acme/widgets", 0},
        {"Acme", "AcmeX/widgets", 0},     {"Acme", "Acme", 0},
        {"Quillbay", "Quillbay/c", 0},    {"C", "C/zlib", 0},
        {"crate", "crate/serde", 0},      {"Ac me", "Ac me/x", 0},
        {"", "/x", 0},
    };
    for (const auto &c : cases) {
        setenv("QUILLBAY_DEV_PROVIDERS", c.ns, 1);
        EXPECT_EQ(provider_is_development(c.source), c.dev) << c.ns << " " << c.source;
    }
    // One character above the limit of 64, so the name is refused although the source begins with
    // exactly that namespace.
    std::string long_ns(65, 'a');
    setenv("QUILLBAY_DEV_PROVIDERS", long_ns.c_str(), 1);
    EXPECT_EQ(provider_is_development((long_ns + "/x").c_str()), 0);
    unsetenv("QUILLBAY_DEV_PROVIDERS");
    EXPECT_EQ(provider_is_development("Acme/widgets"), 0);
}

TEST(DevelopmentProviders, BindingsNeedExactlyOne) {
    env_guard g1("QUILLBAY_DEV_PROVIDERS"), g2("QUILLBAY_DEV_BINDINGS");
    unsetenv("QUILLBAY_DEV_PROVIDERS");
    const struct {
        const char *value;
        const char *source;
        int dev;
    } cases[] = {
        {"1", "C/zlib", 1},  {"1", "Crate/serde", 1}, {"1", "c/zlib", 0},    {"1", "Acme/x", 0},
        {"01", "C/zlib", 0}, {"1 ", "C/zlib", 0},     {"true", "C/zlib", 0},
    };
    // The value is compared as a whole, so "01" and "1 " do not switch bindings on, and the
    // prefixes are case-sensitive, so "c/zlib" fails.
    for (const auto &c : cases) {
        setenv("QUILLBAY_DEV_BINDINGS", c.value, 1);
        EXPECT_EQ(provider_is_development(c.source), c.dev) << c.value << " " << c.source;
    }
}

TEST(ProviderSearchFolders, SystemAndUserFolders) {
    env_guard g1("QUILLBAY_PROVIDERS"), g2("HOME");
    const char *folders[2] = {nullptr, nullptr};
    // Set but empty, which must select the built-in system folder just as an unset variable would.
    setenv("QUILLBAY_PROVIDERS", "", 1);
    setenv("HOME", "/home/a", 1);
    ASSERT_EQ(provider_search_folders(folders), 2);
    EXPECT_STREQ(folders[0], "/usr/local/share/quillbay/providers");
    EXPECT_STREQ(folders[1], "/home/a/.quillbay/providers");
    setenv("QUILLBAY_PROVIDERS", "/opt/p", 1);
    // A different HOME must replace the remembered user folder; a text kept from the first call
    // would still name /home/a.
    setenv("HOME", "/home/b", 1);
    ASSERT_EQ(provider_search_folders(folders), 2);
    EXPECT_STREQ(folders[0], "/opt/p");
    EXPECT_STREQ(folders[1], "/home/b/.quillbay/providers");
    // An empty HOME must give the same count as an unset one, rather than a folder at the file
    // system root.
    setenv("HOME", "", 1);
    EXPECT_EQ(provider_search_folders(folders), 1);
    unsetenv("HOME");
    EXPECT_EQ(provider_search_folders(folders), 1);
}

TEST(FolderCheckPrivate, AbsentPrivateGroupWritableAndRefused) {
    temp_home home;
    diag_capture diags;
    std::string dir = home.path + "/f";
    // Starts at a value the function never stores for an absent folder, so the -1 below proves
    // that it was written.
    int fd = 7;
    EXPECT_EQ(folder_check_private(dir.c_str(), "trust folder", &fd), 0);
    EXPECT_EQ(fd, -1);

    mkdir(dir.c_str(), 0700);
    EXPECT_EQ(folder_check_private(dir.c_str(), "trust folder", &fd), 0);
    EXPECT_GE(fd, 0);
    close(fd);

    // Writable by the group but not by others: the one case that is repaired, with a note and an
    // open descriptor returned.
    chmod(dir.c_str(), 0770);
    testing::internal::CaptureStderr();
    EXPECT_EQ(folder_check_private(dir.c_str(), "trust folder", &fd), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Note: made " + dir + " private (it was writable by your group; mode 0700 now)\n");
    close(fd);
    EXPECT_EQ(mode_of(dir), 0700u);

    // In -json mode the note stays off standard error.
    chmod(dir.c_str(), 0770);
    json_output = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(folder_check_private(dir.c_str(), "trust folder", &fd), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // json_output is shared by the whole process, so it is put back before later checks run.
    json_output = false;
    close(fd);

    // The write bit for others rules out the repair, so the call must fail and leave the mode at
    // 0777.
    chmod(dir.c_str(), 0777);
    EXPECT_EQ(folder_check_private(dir.c_str(), "trust folder", &fd), 1);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(mode_of(dir), 0777u);

    // The link leads to an existing folder, yet it is refused because the open does not follow a
    // link in the last component.
    std::string link = home.path + "/link";
    ASSERT_EQ(symlink(home.path.c_str(), link.c_str()), 0);
    EXPECT_EQ(folder_check_private(link.c_str(), "trust folder", &fd), 1);

    std::string foreign = home.path + "/foreign";
    mkdir(foreign.c_str(), 0700);
    // A group of -1 leaves the group unchanged, so only the owner differs and the mode stays 0700.
    ASSERT_EQ(chown(foreign.c_str(), OTHER_UID, (gid_t)-1), 0);
    EXPECT_EQ(folder_check_private(foreign.c_str(), "index folder", &fd), 1);

    // The three reports come from the 0777 folder, the link and the foreign folder. The absent,
    // private and repaired cases add none.
    ASSERT_EQ(diags.messages().size(), 3u);
    EXPECT_EQ(diags.messages()[0], "trust folder " + dir + " must be a real folder owned by you that nobody else can write");
    EXPECT_EQ(diags.hints()[0], "run: chmod 700 " + dir);
    EXPECT_EQ(diags.messages()[2],
              "index folder " + foreign + " must be a real folder owned by you that nobody else can write");
}

TEST(FolderCheckAllOwned, FindsForeignEntriesEightFoldersDown) {
    temp_home home;
    diag_capture diags;
    std::string top = home.path + "/T";
    std::string path = top;
    mkdir(top.c_str(), 0700);
    // Builds a1 to a9 inside one another, each holding a file f, so the chain runs one folder past
    // the depth limit.
    for (int i = 1; i <= 9; i++) {
        path += "/a" + std::to_string(i);
        mkdir(path.c_str(), 0700);
        write_text(path + "/f", "x");
    }
    EXPECT_EQ(folder_check_all_owned(top.c_str(), "provider folder"), 0);

    // a9 is itself an entry read at depth 8: its own owner is checked, but it is not entered, so
    // the foreign f inside goes unseen.
    std::string deep9 = top + "/a1/a2/a3/a4/a5/a6/a7/a8/a9/f";
    ASSERT_EQ(chown(deep9.c_str(), OTHER_UID, (gid_t)-1), 0);
    EXPECT_EQ(folder_check_all_owned(top.c_str(), "provider folder"), 0);

    // This file lies in a8, whose entries are read at depth 8, the last level covered.
    std::string deep8 = top + "/a1/a2/a3/a4/a5/a6/a7/a8/f";
    ASSERT_EQ(chown(deep8.c_str(), OTHER_UID, (gid_t)-1), 0);
    EXPECT_EQ(folder_check_all_owned(top.c_str(), "provider folder"), 1);
    ASSERT_EQ(diags.messages().size(), 1u);
    EXPECT_EQ(diags.messages()[0], "the provider folder " + top + " holds " + deep8 + ", which you do not own");
    EXPECT_EQ(diags.hints()[0],
              "check what put it there, then remove it or take it over: chown -R $(id -un) " + top);

    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    char *found = folder_find_foreign_entry(fd, top.c_str(), getuid(), 0);
    // a8/f is the only foreign entry within reach, so the result does not depend on the order in
    // which readdir lists entries.
    EXPECT_STREQ(found, deep8.c_str());
    free(found);
    close(fd);
}

TEST(FolderCheckAllOwned, SharedWritableEntriesOfTheProviderFolder) {
    temp_home home;
    diag_capture diags;
    std::string top = home.path + "/P";
    mkdir(top.c_str(), 0700);
    mkdir((top + "/Acme").c_str(), 0700);
    write_text(top + "/Acme/provider.qb", "provider \"x\" {}\n", 0664);
    // Links are exempt from the writable rule. This one stays in place for the passing check
    // below, so its own mode bits must not count.
    ASSERT_EQ(symlink("provider.qb", (top + "/Acme/link").c_str()), 0);
    // Only callers that ask for it refuse writable entries.
    EXPECT_EQ(folder_check_all_owned(top.c_str(), "index folder"), 0);
    EXPECT_EQ(folder_check_all_owned(top.c_str(), "provider folder", true), 1);
    ASSERT_EQ(diags.messages().size(), 1u);
    EXPECT_EQ(diags.messages()[0],
              "the provider folder " + top + " holds " + top + "/Acme/provider.qb, which other users can write");
    chmod((top + "/Acme/provider.qb").c_str(), 0644);
    EXPECT_EQ(folder_check_all_owned(top.c_str(), "provider folder", true), 0);
    // The folder Acme is checked as an entry of the top folder, so it is refused even though the
    // file in it is no longer writable by the group.
    chmod((top + "/Acme").c_str(), 0777);
    EXPECT_EQ(folder_check_all_owned(top.c_str(), "provider folder", true), 1);
}

}  // namespace
