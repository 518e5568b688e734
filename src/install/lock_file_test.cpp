#include "install/lock_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/files.h"
#include "base/process.h"
#include "base/test_support.h"

namespace {

const std::string digest_a(64, 'a');
const std::string digest_0f = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Each test runs in a fresh working folder; errors are collected.
class LockFileTest : public ::testing::Test {
  protected:
    std::string old_cwd;
    std::string dir;
    void SetUp() override {
        ASSERT_TRUE(test_work_dir_enter("qb-lock-test", &dir, &old_cwd));
        diag_reset();
        json_mode = true;
    }
    void TearDown() override {
        json_mode = false;
        diag_reset();
        ASSERT_EQ(test_work_dir_leave(dir, old_cwd), 0);
    }
    static void write_lock(const std::string &text) {
        ASSERT_EQ(mkdir_parents(".quillbay"), 0);
        ASSERT_EQ(write_file_atomic(lock_file_path, text), 0);
    }
};

TEST_F(LockFileTest, MissingOrEmptyFileGivesNoEntries) {
    std::vector<lock_entry> entries = {{"Stale/entry", "1.0.0", {}, {}}};
    EXPECT_EQ(lock_read(&entries), 0);
    EXPECT_TRUE(entries.empty());

    write_lock("# Maintained by \"quillbay init\". Do not edit.\n");
    EXPECT_EQ(lock_read(&entries), 0);
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(diag_list.empty());
}

TEST_F(LockFileTest, WrittenTextAndReadBack) {
    std::vector<lock_entry> written = {
        {"Acme/widgets", "1.2.3", {}, {}},
        {"Quillbay/c", "0.1.0", digest_0f, "quillbay-main"},
        {"Acme/widgets", "2.0.0", {}, "backup_1"},
    };
    ASSERT_EQ(lock_write(written), 0);
    auto text = read_file(lock_file_path);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "# Maintained by \"quillbay init\". Do not edit.\n"
                     "\n"
                     "provider \"Acme/widgets\" {\n"
                     "    version = \"1.2.3\"\n"
                     "}\n"
                     "\n"
                     "provider \"Quillbay/c\" {\n"
                     "    version = \"0.1.0\"\n"
                     "    digest  = \"" + digest_0f + "\"\n"
                     "    root    = \"quillbay-main\"\n"
                     "}\n"
                     "\n"
                     "provider \"Acme/widgets\" {\n"
                     "    version = \"2.0.0\"\n"
                     "    root    = \"backup_1\"\n"
                     "}\n");
    struct stat st;
    ASSERT_EQ(stat(lock_file_path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::vector<lock_entry> read;
    ASSERT_EQ(lock_read(&read), 0);
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); i++) {
        EXPECT_EQ(read[i].source, written[i].source);
        EXPECT_EQ(read[i].version, written[i].version);
        EXPECT_EQ(read[i].digest, written[i].digest);
        EXPECT_EQ(read[i].root, written[i].root);
    }

    ASSERT_EQ(lock_write({}), 0);
    EXPECT_EQ(read_file(lock_file_path).value_or(""), "# Maintained by \"quillbay init\". Do not edit.\n");
}

TEST_F(LockFileTest, ExtraAttributesAndBlocksAreIgnored) {
    write_lock("note = \"top level\"\n"
               "provider \"Acme/widgets\" {\n"
               "  version = \"1.0.0\"\n"
               "  version = \"9.9.9\"\n"
               "  comment = 3\n"
               "  extra { x = 1 }\n"
               "}\n");
    std::vector<lock_entry> entries;
    // Of a repeated attribute the first one counts.
    ASSERT_EQ(lock_read(&entries), 0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].version, "1.0.0");
    EXPECT_FALSE(entries[0].digest);
    EXPECT_FALSE(entries[0].root);
}

TEST_F(LockFileTest, DamagedEntriesAreReportedAtTheirBlock) {
    const std::string corrupt = "corrupt lock file .quillbay/providers.lock; delete it and run \"quillbay init\"";
    struct row {
        std::string block;
        std::string message;
    } rows[] = {
        {"provider \"A/b\" {\n  version = \"${x}\"\n}\n", corrupt},
        {"provider \"A/b\" {\n  version = \"1.${x}.0\"\n}\n", corrupt},
        {"provider \"A/b\" {\n  version = 1\n}\n", corrupt},
        {"provider \"A/b\" {\n  version = \"\"\n}\n", corrupt},
        {"module \"A/b\" {\n  version = \"1.0.0\"\n}\n", corrupt},
        {"provider \"A/b\" \"c\" {\n  version = \"1.0.0\"\n}\n", corrupt},
        {"provider {\n  version = \"1.0.0\"\n}\n", corrupt},
        {"provider \"A/b\" {\n  digest = \"" + digest_a + "\"\n}\n", corrupt},
        {"provider \"A/b\" {\n  version = \"1.0\"\n}\n", "invalid provider version in .quillbay/providers.lock"},
        {"provider \"A/b\" {\n  version = \"1.0.0\"\n  digest = \"" + std::string(63, 'a') + "\"\n}\n", corrupt},
        {"provider \"A/b\" {\n  version = \"1.0.0\"\n  digest = \"" + std::string(63, 'a') + "A\"\n}\n", corrupt},
        {"provider \"A/b\" {\n  version = \"1.0.0\"\n  digest = 5\n}\n", corrupt},
        {"provider \"A/b\" {\n  version = \"1.0.0\"\n  root = \"\"\n}\n", corrupt},
        {"provider \"A/b\" {\n  version = \"1.0.0\"\n  root = \"a.b\"\n}\n", corrupt},
        {"provider \"A/b\" {\n  version = \"1.0.0\"\n  root = \"" + std::string(65, 'r') + "\"\n}\n", corrupt},
    };
    for (const row &r : rows) {
        // A valid entry first: the damaged block starts on line 6.
        write_lock("# header\n\nprovider \"Ok/one\" {\n  version = \"1.0.0\"\n}\n" + r.block);
        diag_reset();
        std::vector<lock_entry> entries;
        EXPECT_EQ(lock_read(&entries), 1) << r.block;
        ASSERT_EQ(diag_list.size(), 1u) << r.block;
        EXPECT_EQ(diag_list[0].message, r.message) << r.block;
        EXPECT_EQ(diag_list[0].file, std::optional<std::string>(lock_file_path)) << r.block;
        EXPECT_EQ(loc_line(diag_list[0].loc), 6u) << r.block;
        EXPECT_EQ(loc_column(diag_list[0].loc), 1u) << r.block;
        EXPECT_TRUE(entries.empty());
    }
}

TEST_F(LockFileTest, SyntaxErrorIsReportedByTheParser) {
    write_lock("provider \"A/b\" {\n  version = \"1.0.0\"\n");
    std::vector<lock_entry> entries;
    EXPECT_EQ(lock_read(&entries), 1);
    ASSERT_EQ(diag_list.size(), 1u);
    EXPECT_EQ(diag_list[0].file, std::optional<std::string>(lock_file_path));
}

TEST_F(LockFileTest, AFileThatCannotBeExaminedIsAnError) {
    // A folder in the lock file's place cannot be read.
    ASSERT_EQ(mkdir_parents(lock_file_path), 0);
    std::vector<lock_entry> entries;
    EXPECT_EQ(lock_read(&entries), 2);
    ASSERT_EQ(diag_list.size(), 1u);
    EXPECT_EQ(diag_list[0].message, "cannot read .quillbay/providers.lock: Is a directory");

    // Its status cannot be taken for another reason than a missing file:
    // that must not pass for "no lock file".
    int status = -1;
    ASSERT_EQ(run_program({"rm", "-rf", ".quillbay"}, true, &status), 0);
    ASSERT_EQ(write_file_atomic(".quillbay", std::string("not a folder")), 0);
    diag_reset();
    EXPECT_EQ(lock_read(&entries), 2);
    ASSERT_EQ(diag_list.size(), 1u);
    EXPECT_EQ(diag_list[0].message, "cannot read .quillbay/providers.lock: Not a directory");
}

TEST_F(LockFileTest, WriteFailuresKeepTheOldFile) {
    ASSERT_EQ(write_file_atomic(".quillbay", std::string("not a folder")), 0);
    EXPECT_EQ(lock_write({{"A/b", "1.0.0", {}, {}}}), 2);
    ASSERT_EQ(diag_list.size(), 1u);
    EXPECT_EQ(diag_list[0].message.rfind("cannot create .quillbay: ", 0), 0u) << diag_list[0].message;
    EXPECT_EQ(read_file(".quillbay").value_or(""), "not a folder");
}

}  // namespace
