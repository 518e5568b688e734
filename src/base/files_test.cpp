/*
 * Runs the file helpers on real files, links, FIFOs and folders inside a temporary folder that the
 * fixture creates before a test and removes after it. mode_of and temp_leftovers inspect the disk
 * after a call, so permissions and stray temporary files are checked along with return values.
 * Some tests set errno to 0 first, so that a value found later comes from the call under test. The
 * path-parts test works on text alone and needs no folder.
 */
#include "base/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/test_support.h"

namespace {

struct TempDir : ::testing::Test {
    std::string dir;
    void SetUp() override {
        dir = test_temp_dir_make("qb-files");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        ASSERT_EQ(test_temp_dir_remove(dir), 0);
    }
    mode_t mode_of(const std::string &p) {
        struct stat st;
        // lstat reports on a link itself, so a link that was wrongly left in place is not mistaken
        // for its target.
        EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }
    int temp_leftovers() {
        int n = 0;
        // Looks at the top level of dir, not into subfolders, for the ".tmp-" that temporary names
        // contain.
        auto names = list_dir_sorted(dir);
        for (const auto &name : *names)
            if (name.find(".tmp-") != std::string::npos) n++;
        return n;
    }
};

}  // namespace

TEST_F(TempDir, ReadFileWholeAndEmpty) {
    ASSERT_EQ(write_file_atomic(dir + "/e", ""), 0);
    auto e = read_file(dir + "/e");
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->size(), 0u);
    std::string big(10000, 'x');
    // The NUL in the middle shows that the length comes from the string and not from a terminator;
    // treated as a C string, the file would end after 5000 bytes.
    big[5000] = '\0';
    ASSERT_EQ(write_file_atomic(dir + "/b", big), 0);
    EXPECT_EQ(*read_file(dir + "/b"), big);
    errno = 0;
    EXPECT_FALSE(read_file(dir + "/missing").has_value());
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(TempDir, AtomicWriteModes) {
    std::string p = dir + "/f";
    ASSERT_EQ(write_file_atomic(p, "one"), 0);
    EXPECT_EQ(mode_of(p), 0600u);
    // 0755 differs from the 0600 of a new file, so the next write shows whether the mode was
    // really kept.
    ASSERT_EQ(chmod(p.c_str(), 0755), 0);
    ASSERT_EQ(write_file_atomic(p, "two"), 0);
    EXPECT_EQ(mode_of(p), 0755u);
    EXPECT_EQ(*read_file(p), "two");
    // A symbolic link is replaced by a private file; its target is untouched.
    ASSERT_EQ(write_file_atomic(dir + "/target", "keep"), 0);
    // 0644 here and 0600 expected at the link tell the cases apart: a mode taken through the link
    // would show up as 0644.
    ASSERT_EQ(chmod((dir + "/target").c_str(), 0644), 0);
    ASSERT_EQ(symlink("target", (dir + "/link").c_str()), 0);
    ASSERT_EQ(write_file_atomic(dir + "/link", "new"), 0);
    EXPECT_EQ(mode_of(dir + "/link"), 0600u);
    EXPECT_EQ(*read_file(dir + "/target"), "keep");
    EXPECT_EQ(temp_leftovers(), 0);
}

TEST_F(TempDir, AtomicWriteFailureLeavesNothing) {
    // Renaming over a non-empty folder fails after the temporary was written.
    std::string p = dir + "/sub";
    ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
    ASSERT_EQ(write_file_atomic(p + "/inner", "x"), 0);
    errno = 0;
    EXPECT_EQ(write_file_atomic(p, "data"), -1);
    EXPECT_NE(errno, 0);
    EXPECT_EQ(temp_leftovers(), 0);
    // A folder that cannot be written to fails at once.
    EXPECT_EQ(write_file_atomic(dir + "/missing/f", "data"), -1);
    // The error comes from creating the temporary file, before there is anything to clean up.
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(TempDir, CopyWithModeAndDigest) {
    ASSERT_EQ(write_file_atomic(dir + "/src", "abc"), 0);
    std::string sha;
    // Neither "a" nor "a/b" exists yet, so the copy has to create both.
    ASSERT_EQ(file_copy_mode(dir + "/src", dir + "/a/b/dst", 0644, &sha), 0);
    EXPECT_EQ(sha, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(mode_of(dir + "/a/b/dst"), 0644u);
    diag_reset();
    testing::internal::CaptureStderr();
    // The source is what is missing, but the message names the target.
    EXPECT_EQ(file_copy_mode(dir + "/nope", dir + "/t", 0644, nullptr), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: cannot write " + dir + "/t: No such file or directory\n");
}

// A link standing at the target is replaced by the copy; the file it
// pointed at keeps its content and its mode.
TEST_F(TempDir, FileCopyModeReplacesLinkAtTarget) {
    ASSERT_EQ(write_file_atomic(dir + "/src", "new"), 0);
    ASSERT_EQ(write_file_atomic(dir + "/victim", "old"), 0);
    // The copy asks for 0755, so a mode applied through the link would be visible on this 0600
    // file.
    ASSERT_EQ(chmod((dir + "/victim").c_str(), 0600), 0);
    ASSERT_EQ(symlink((dir + "/victim").c_str(), (dir + "/dst").c_str()), 0);
    ASSERT_EQ(file_copy_mode(dir + "/src", dir + "/dst", 0755, nullptr), 0);
    struct stat st;
    // stat would follow a link that was still there and report a regular file; lstat tells the two
    // apart.
    ASSERT_EQ(lstat((dir + "/dst").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(*read_file(dir + "/dst"), "new");
    EXPECT_EQ(*read_file(dir + "/victim"), "old");
    EXPECT_EQ(mode_of(dir + "/victim"), 0600u);
}

TEST_F(TempDir, ListDirSortedByteOrder) {
    // Created out of order, so the sorted result is not just creation order. By byte value '.'
    // (0x2E) comes before 'A' (0x41), and 'A' before 'b' (0x62).
    for (const char *n : {"b", ".hidden", "A"}) ASSERT_EQ(write_file_atomic(dir + "/" + n, ""), 0);
    auto names = list_dir_sorted(dir);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "A", "b"}));
    ASSERT_EQ(mkdir((dir + "/empty").c_str(), 0755), 0);
    // An empty folder gives an empty list, while a missing one gives no list at all.
    EXPECT_TRUE(list_dir_sorted(dir + "/empty")->empty());
    EXPECT_FALSE(list_dir_sorted(dir + "/none").has_value());
}

TEST_F(TempDir, MkdirParents) {
    ASSERT_EQ(mkdir((dir + "/a").c_str(), 0755), 0);
    EXPECT_EQ(mkdir_parents(dir + "/a/b/c"), 0);
    // Just the owner's bits are compared, because the umask may take others away from 0755.
    EXPECT_EQ(mode_of(dir + "/a/b/c") & 0700, 0700u);
    EXPECT_EQ(mkdir_parents(dir + "/a/b/c"), 0);
    // A file standing where a folder must go is a failure.
    ASSERT_EQ(write_file_atomic(dir + "/file", ""), 0);
    // Here the file is the last part, found by the final mkdir_one; in the next call it stands in
    // the middle and stops the loop.
    EXPECT_EQ(mkdir_parents(dir + "/file"), -1);
    EXPECT_EQ(mkdir_parents(dir + "/file/sub"), -1);
}

TEST_F(TempDir, MkdirPrivatePath) {
    ASSERT_EQ(mkdir((dir + "/open").c_str(), 0755), 0);
    // The umask may have trimmed the mode given to mkdir, and the check below expects exactly 0755
    // on a folder that was there before.
    ASSERT_EQ(chmod((dir + "/open").c_str(), 0755), 0);
    EXPECT_EQ(mkdir_private_path(dir + "/open/x/y"), 0);
    EXPECT_EQ(mode_of(dir + "/open"), 0755u);
    EXPECT_EQ(mode_of(dir + "/open/x"), 0700u);
    EXPECT_EQ(mode_of(dir + "/open/x/y"), 0700u);
    EXPECT_EQ(mkdir_private_path(dir + "/open/x/y"), 0);
    ASSERT_EQ(write_file_atomic(dir + "/file", ""), 0);
    EXPECT_EQ(mkdir_private_path(dir + "/file/sub"), -1);
}

// Only regular files are read: whatever else stands at the path is refused
// at once, never waited on (a FIFO) nor read without end (a device).
TEST_F(TempDir, ReadFileRefusesWhatIsNotARegularFile) {
    ASSERT_EQ(write_file_atomic(dir + "/real", "text"), 0);
    // No writer opens this FIFO, so a blocking open would hang the test.
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    // Following this link reaches a device that has no end of file, so the refusal must come
    // before the first read.
    ASSERT_EQ(symlink("/dev/zero", (dir + "/zero").c_str()), 0);
    ASSERT_EQ(symlink("real", (dir + "/link").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
    struct {
        const char *name;
        read_links links;
        int err;  // 0: read
    } cases[] = {
        {"fifo", READ_FOLLOW_LINK, FILE_NOT_REGULAR}, {"zero", READ_FOLLOW_LINK, FILE_NOT_REGULAR},
        {"folder", READ_FOLLOW_LINK, EISDIR},         {"link", READ_FOLLOW_LINK, 0},
        {"link", READ_REFUSE_LINK, FILE_NOT_REGULAR}, {"real", READ_REFUSE_LINK, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.links == READ_REFUSE_LINK ? " (links refused)" : ""));
        // Cleared for each case, so a code left by the previous one cannot pass for this one's.
        errno = 0;
        std::optional<std::string> text = read_file(dir + "/" + c.name, c.links);
        if (c.err == 0) {
            // value_or turns a failed read into a readable mismatch, where dereferencing an empty
            // optional would be undefined.
            EXPECT_EQ(text.value_or("<none>"), "text");
        } else {
            EXPECT_FALSE(text.has_value());
            EXPECT_EQ(errno, c.err);
        }
    }
    EXPECT_STREQ(file_error_text(FILE_NOT_REGULAR), "not a regular file");
    EXPECT_STREQ(file_error_text(ENOENT), strerror(ENOENT));
}

TEST_F(TempDir, ReadLimitedTakesOnlyRegularFilesWithinTheLimit) {
    std::string file = dir + "/f";
    ASSERT_EQ(write_file_atomic(file, "hello"), 0);
    size_t len = 0;
    // The limit equals the file's length, the largest size still accepted; one byte less is
    // refused below.
    char *text = read_regular_file_limited(file.c_str(), 5, &len);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, len), "hello");
    // The terminator lies just past len and is not counted in it.
    EXPECT_EQ(text[len], '\0');
    free(text);
    EXPECT_EQ(read_regular_file_limited(file.c_str(), 4, &len), nullptr);
    std::string link = dir + "/link";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    // With a limit of 100 the size cannot be the reason, so this null and those below come from
    // what stands at the path.
    EXPECT_EQ(read_regular_file_limited(link.c_str(), 100, &len), nullptr);
    EXPECT_EQ(read_regular_file_limited(dir.c_str(), 100, &len), nullptr);
    // A FIFO is refused at once instead of waiting for a writer.
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_regular_file_limited(fifo.c_str(), 100, &len), nullptr);
    EXPECT_EQ(read_regular_file_limited((dir + "/missing").c_str(), 100, &len), nullptr);
}

// A write through an open folder lands in that folder even after its path
// was renamed, and leaves no temporary file behind.
TEST_F(TempDir, AtomicWriteAtStaysInTheOpenFolder) {
    ASSERT_EQ(mkdir((dir + "/a").c_str(), 0755), 0);
    int fd = open((dir + "/a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The descriptor stays with the folder, now "b". The new "a" made next is a decoy that would
    // catch a write going by the old path.
    ASSERT_EQ(rename((dir + "/a").c_str(), (dir + "/b").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/a").c_str(), 0755), 0);
    EXPECT_EQ(write_file_atomic_at(fd, "f", "data", 4), 0);
    close(fd);
    EXPECT_EQ(read_file(dir + "/b/f").value_or(""), "data");
    // Comparing the whole listing also shows that no temporary file was left.
    EXPECT_EQ(*list_dir_sorted(dir + "/b"), std::vector<std::string>{"f"});
    EXPECT_TRUE(list_dir_sorted(dir + "/a")->empty());
}

TEST(PathParts, DotsAndEmptyPartsGoAndClimbingIsTold) {
    struct path_case {
        const char *path, *parts;
        bool climbs;
    };
    const path_case cases[] = {
        {"out/app", "out|app", false},
        {"./out//app/", "out|app", false},
        {"out/../app", "app", false},
        {"/a/b/../../c", "c", false},
        {"../app", "app", true},
        {"out/../../app", "app", true},
        {"", "", false},
        {".", "", false},
    };
    for (const path_case &c : cases) {
        // Starts as the opposite of the expected value, so a function that left it untouched would
        // fail.
        bool climbs = !c.climbs;
        std::string joined;
        // The bar keeps the borders between parts visible: "out|app" is two parts, whereas an
        // unsplit "out/app" would not match.
        for (const std::string &part : path_parts_normal(c.path, &climbs)) joined += (joined.empty() ? "" : "|") + part;
        EXPECT_EQ(joined, c.parts) << c.path;
        EXPECT_EQ(climbs, c.climbs) << c.path;
    }
}
