/*
 * Tries folder opening and tree removal in a scratch folder where a link leads to a neighbouring
 * folder. Opening must stop at the link with the right error and prefix, and nothing may be
 * created or deleted behind it. All paths are relative, so the tests depend on SetUp having
 * changed the working folder.
 */
#include "base/nofollow.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/remove_tree.h"
#include "base/test_support.h"

namespace {

// A scratch working folder holding real/sub, real/file, outside/ and a link
// named link that points at outside.
class NoFollow : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(test_work_dir_enter("qb-nofollow-test", &dir, &old_cwd));
        ASSERT_EQ(mkdir_parents("real/sub"), 0);
        ASSERT_EQ(mkdir_parents("outside/sub"), 0);
        ASSERT_EQ(write_file_atomic("real/file", std::string_view("x")), 0);
        ASSERT_EQ(write_file_atomic("outside/sub/keep", std::string_view("x")), 0);
        ASSERT_EQ(symlink("outside", "link"), 0);
    }
    void TearDown() override { ASSERT_EQ(test_work_dir_leave(dir, old_cwd), 0); }
    // lstat looks at the name itself, so a link counts as present whatever it points to.
    static bool exists(const char *path) {
        struct stat st;
        return lstat(path, &st) == 0;
    }
    std::string dir, old_cwd;
};

TEST_F(NoFollow, FoldersOpenOnlyThroughRealFolders) {
    // The second case shows that ".", doubled slashes and a trailing slash are skipped. The last
    // asks for creation, yet must fail at the link before anything is made.
    struct {
        const char *path;
        mode_t create;
        int err;  // 0: opened
        const char *failed;
    } cases[] = {
        {"real/sub", 0, 0, ""},
        {"./real//sub/", 0, 0, ""},
        {"link/sub", 0, ELOOP, "link"},
        {"real/file/x", 0, ENOTDIR, "real/file"},
        {"real/missing/x", 0, ENOENT, "real/missing"},
        {"real/made/deeper", 0755, 0, ""},
        {"link/made", 0755, ELOOP, "link"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        std::string failed;
        // Cleared so that a leftover value cannot pass for the expected error.
        errno = 0;
        fd_guard fd(dir_open_nofollow(c.path, c.create, &failed));
        if (c.err == 0) {
            EXPECT_GE(fd.fd, 0);
        } else {
            EXPECT_EQ(fd.fd, -1);
            EXPECT_EQ(errno, c.err);
            EXPECT_EQ(failed, c.failed);
        }
    }
    EXPECT_TRUE(exists("real/made/deeper"));
    // A walk that followed the link would have made this folder.
    EXPECT_FALSE(exists("outside/made"));

    std::string name, failed;
    fd_guard parent(parent_open_nofollow("link/sub/keep", 0, &name, &failed));
    EXPECT_EQ(parent.fd, -1);
    EXPECT_EQ(failed, "link");
    // The last component is split off before the folder is opened, so it is set even when opening
    // fails.
    EXPECT_EQ(name, "keep");
}

TEST_F(NoFollow, RemovalNeverPassesThroughALink) {
    std::string failed;
    errno = 0;
    // The link is only a step on the way here, so removal must fail and leave the kept file alone.
    EXPECT_EQ(remove_tree_nofollow("link/sub", &failed), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(failed, "link");
    EXPECT_TRUE(exists("outside/sub/keep"));

    EXPECT_EQ(remove_tree_nofollow("real/sub", &failed), 0);
    EXPECT_FALSE(exists("real/sub"));
    // A link at the path itself goes, what it points to stays.
    EXPECT_EQ(remove_tree_nofollow("link", &failed), 0);
    EXPECT_FALSE(exists("link"));
    EXPECT_TRUE(exists("outside/sub/keep"));
}

}  // namespace
