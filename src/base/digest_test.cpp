/*
 * Checks hashing, folder digests and version parsing against known vectors, the system's sha256sum
 * and a small folder built on disk. The digest of "abc" is the shared reference: it is compared
 * directly, passed as a stored value, built into the expected folder digest and used as a valid
 * hex text. The folder test takes one temporary folder through several states, so its steps depend
 * on their order.
 */
#include "base/digest.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/process.h"
#include "base/test_support.h"

static const char *abc_sha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Sha256, KnownVectorsAndSha256sum) {
    EXPECT_EQ(sha256_hex("abc", 3), abc_sha);
    EXPECT_EQ(sha256_hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Lengths around the one- and two-block padding boundaries agree with sha256sum.
    for (size_t n : {55u, 56u, 63u, 64u, 65u, 119u, 120u}) {
        // Padding needs a marker byte and an 8-byte length: 55 + 9 = 64 still fits one block,
        // while 56 needs a second. 119 and 120 sit on either side of the next edge.
        std::string data(n, 'q');
        auto want = run_capture_stdout({"sh", "-c", "head -c " + std::to_string(n) + " /dev/zero | tr '\\0' q | sha256sum"});
        ASSERT_TRUE(want.has_value());
        // sha256sum prints the file name after the digest, so just the first 64 characters count.
        EXPECT_EQ(sha256_hex(data), want->substr(0, 64)) << n;
    }
}

TEST(Fingerprint, FormFollowsStoredValue) {
    EXPECT_EQ(buffer_fingerprint("0123456789abcdef", "abc", 3), "e71fa2190541574b");
    EXPECT_EQ(buffer_fingerprint(nullptr, "abc", 3), abc_sha);
    EXPECT_EQ(buffer_fingerprint(abc_sha, "abc", 3), abc_sha);
    // With no input, FNV-1a gives back its 64-bit starting value.
    EXPECT_EQ(buffer_fingerprint("0123456789abcdef", "", 0), "cbf29ce484222325");
    EXPECT_FALSE(file_fingerprint(nullptr, "/nonexistent/x").has_value());
}

TEST(Fingerprint, Folder) {
    std::string dir = test_temp_dir_make("qb-digest");
    ASSERT_FALSE(dir.empty());
    EXPECT_FALSE(folder_fingerprint(dir).has_value());  // empty
    ASSERT_EQ(write_file_atomic(dir + "/a", "abc"), 0);
    std::string acc = std::string("a") + '\0' + abc_sha;
    EXPECT_EQ(folder_fingerprint(dir), std::optional<std::string>(sha256_hex(acc)));
    // The link leads to a readable regular file, so the refusal shows that the entry itself is
    // judged and not its target.
    ASSERT_EQ(symlink("a", (dir + "/b").c_str()), 0);
    EXPECT_FALSE(folder_fingerprint(dir).has_value());
    ASSERT_EQ(unlink((dir + "/b").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    EXPECT_FALSE(folder_fingerprint(dir).has_value());
    ASSERT_EQ(rmdir((dir + "/sub").c_str()), 0);
    ASSERT_EQ(symlink(dir.c_str(), (dir + "-link").c_str()), 0);
    EXPECT_FALSE(folder_fingerprint(dir + "-link").has_value());
    ASSERT_EQ(unlink((dir + "-link").c_str()), 0);
    ASSERT_EQ(test_temp_dir_remove(dir), 0);
}

TEST(Sha256Text, Validity) {
    EXPECT_TRUE(is_sha256_hex_or_empty(abc_sha, false));
    EXPECT_FALSE(is_sha256_hex_or_empty("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", true));
    EXPECT_FALSE(is_sha256_hex_or_empty(nullptr, true));
    EXPECT_TRUE(is_sha256_hex_or_empty("", true));
    EXPECT_FALSE(is_sha256_hex_or_empty("", false));
    EXPECT_FALSE(is_sha256_hex_or_empty("abc", true));
    EXPECT_FALSE(is_sha256_hex_or_empty((std::string(abc_sha) + "0").c_str(), true));
}

TEST(Version, ParseAndValidity) {
    // parse is the expected status, and a, b, c matter just when it is 0. valid is stricter:
    // "01.2.3" parses to 1, 2, 3 but its leading zero makes it invalid. Nine digits in a part
    // parse, ten do not.
    struct Row { const char *text; int parse; int a, b, c; bool valid; };
    const Row rows[] = {
        {"1.2.3", 0, 1, 2, 3, true},
        {"0.1.0", 0, 0, 1, 0, true},
        {"10.20.30", 0, 10, 20, 30, true},
        {"01.2.3", 0, 1, 2, 3, false},
        {"1234567890.0.0", -1, 0, 0, 0, false},
        {"1.2.3.4", -1, 0, 0, 0, false},
        {"1.2", -1, 0, 0, 0, false},
        {"1..2", -1, 0, 0, 0, false},
        {"1.2.3-beta", -1, 0, 0, 0, false},
        {"v1.2.3", -1, 0, 0, 0, false},
        {"1.2.3.", -1, 0, 0, 0, false},
        {"", -1, 0, 0, 0, false},
        {"999999999.0.1", 0, 999999999, 0, 1, true},
    };
    for (const Row &r : rows) {
        int parts[3] = {-7, -7, -7};
        EXPECT_EQ(version_parse(r.text, parts), r.parse) << r.text;
        if (r.parse == 0) {
            EXPECT_EQ(parts[0], r.a);
            EXPECT_EQ(parts[1], r.b);
            EXPECT_EQ(parts[2], r.c);
        }
        EXPECT_EQ(version_is_valid(r.text), r.valid) << r.text;
    }
}
