/*
 * Tests that remove_tree deletes links without touching their targets and names the entry it
 * failed on. Each test works in its own scratch folder, where outside/keep stands for data that
 * links point to and that must survive.
 */
#include "base/remove_tree.h"

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/test_support.h"

namespace {

class RemoveTree : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = test_temp_dir_make("qb-rmtree-test");
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(mkdir_parents(dir + "/outside"), 0);
        ASSERT_EQ(write_file_atomic(dir + "/outside/keep", std::string_view("x")), 0);
    }
    void TearDown() override {
        ASSERT_EQ(test_temp_dir_remove(dir), 0);
    }
    // lstat does not follow links, so a link counts as present even when its target is gone; an
    // lstat failure of another kind also reads as absent.
    bool exists(const std::string &rel) const {
        struct stat st;
        return lstat((dir + "/" + rel).c_str(), &st) == 0;
    }
    std::string dir;
};

TEST_F(RemoveTree, RemovesLinksNotWhatTheyPointTo) {
    std::string t = dir + "/tree";
    ASSERT_EQ(mkdir_parents(t + "/a/b/c"), 0);
    ASSERT_EQ(write_file_atomic(t + "/a/b/c/file", std::string_view("1")), 0);
    ASSERT_EQ(symlink((dir + "/outside").c_str(), (t + "/a/dirlink").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/outside/keep").c_str(), (t + "/filelink").c_str()), 0);
    ASSERT_EQ(remove_tree(t, nullptr), 0);
    EXPECT_FALSE(exists("tree"));
    EXPECT_TRUE(exists("outside/keep"));

    // A link standing at the path itself is removed alone.
    ASSERT_EQ(symlink((dir + "/outside").c_str(), (dir + "/top").c_str()), 0);
    ASSERT_EQ(remove_tree(dir + "/top", nullptr), 0);
    EXPECT_FALSE(exists("top"));
    EXPECT_TRUE(exists("outside/keep"));
}

TEST_F(RemoveTree, FailureNamesTheEntry) {
    std::string failed;
    // Cleared so that an ENOENT left by an earlier call cannot satisfy the check below.
    errno = 0;
    EXPECT_EQ(remove_tree(dir + "/missing", &failed), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(failed, dir + "/missing");
}

}  // namespace
