/*
 * Tests signature checking, hex decoding and the saved index against real files and keys generated
 * for each test. The first tests call index_verify_signed through a small wrapper that collects
 * its outputs, and cover key choice, revocation and serial rules. The fixture tests write an
 * acme.idx by hand or through saved_index_write, load it into a trust root and compare the root's
 * fields, the reported diagnostics and the text on stderr. Tests that expect a refusal mostly load
 * into a fresh root, so nothing from an earlier load can hide a wrong result.
 */
#include "install/saved_index.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/session.h"
#include "install/test_support.h"
#include "install/trust_roots.h"

namespace {

// Taken once at start, so the indexes built here and the messages expected from them carry the
// same date.
const std::string TODAY = day_text(0);

struct verify_result {
    int rc;
    std::string error;
    int key;
    provider_index index;
};

// The default arguments stand for a first index with no predecessor. key starts at -1 and keeps
// that value when no key verifies, because index_verify_signed does not touch it then.
verify_result verify(const trust_root &root, const std::string &text, const std::string &sig,
                     const provider_index *prev = nullptr, const std::string &prev_text = "") {
    verify_result r{0, "", -1, {}};
    r.rc = index_verify_signed(&root, prev, prev_text.data(), prev_text.size(), text.data(), text.size(),
                               (const unsigned char *)sig.data(), sig.size(), &r.index, &r.error, &r.key);
    return r;
}

TEST(IndexVerifySigned, PicksTheSigningKeyAndValidates) {
    test_key k0, k1, stranger;
    trust_root root = test_root("Quillbay", {&k0, &k1}, {}, 7);
    const std::string text = index_json(9, TODAY, entry_json("Acme/a", "1.0.0"));

    verify_result ok = verify(root, text, k1.sign(text));
    EXPECT_EQ(ok.rc, 0) << ok.error;
    // k1 is second in the list, so position 1 shows that the search went on after k0 had failed.
    EXPECT_EQ(ok.key, 1);
    EXPECT_EQ(ok.index.serial, 9);

    const std::string no_key = "signature does not verify with any trusted key";
    std::string tampered = text;
    // One letter changes and the length stays the same, so only the signature can reveal it.
    tampered[tampered.find("Acme")] = 'B';
    EXPECT_EQ(verify(root, tampered, k0.sign(text)).error, no_key);
    EXPECT_EQ(verify(root, text, stranger.sign(text)).error, no_key);
    EXPECT_EQ(verify(root, text, std::string(7, '\x30')).error, no_key);
    // A good signature with bytes appended must fail too: the whole length passed in counts, not
    // just a valid beginning.
    EXPECT_EQ(verify(root, text, k0.sign(text) + std::string(73, '\0')).error, no_key);
    verify_result refused = verify(root, tampered, k0.sign(text));
    EXPECT_EQ(refused.rc, -1);
    EXPECT_TRUE(refused.index.entries.empty());

    // A signed index still goes through every validation rule.
    const std::string old = index_json(5, TODAY);
    // The signature is good here. The refusal comes from the root's minimum serial, 7, being above
    // 5.
    EXPECT_EQ(verify(root, old, k0.sign(old)).error, "serial 5 is below this CLI's minimum 7");
}

TEST(IndexVerifySigned, SkipsKeysThatThePreviousIndexRevokes) {
    test_key k0, k1;
    trust_root root = test_root("Quillbay", {&k0, &k1}, {}, 7);
    const std::string prev_text = index_json(8, TODAY, "", "", "\"Quillbay-key-0\"");
    // The index that revokes key 0 is signed with k1 and checked without a predecessor, which
    // gives the later calls a verified prev to work from.
    verify_result prev = verify(root, prev_text, k1.sign(prev_text));
    ASSERT_EQ(prev.rc, 0) << prev.error;

    const std::string next = index_json(9, TODAY, "", "", "\"Quillbay-key-0\"");
    // Serial 9 is above 8 and k0 did sign this text, so revocation is the one reason left to
    // refuse it. The error is the ordinary one, because a revoked key is skipped as if it were not
    // there.
    EXPECT_EQ(verify(root, next, k0.sign(next), &prev.index, prev_text).error,
              "signature does not verify with any trusted key");
    verify_result by_standby = verify(root, next, k1.sign(next), &prev.index, prev_text);
    EXPECT_EQ(by_standby.rc, 0) << by_standby.error;
    EXPECT_EQ(by_standby.key, 1);

    // Serial 7 still meets the root's minimum of 7, so this reaches the comparison with the
    // previous index and fails against its serial 8.
    const std::string rollback = index_json(7, TODAY, "", "", "\"Quillbay-key-0\"");
    EXPECT_EQ(verify(root, rollback, k1.sign(rollback), &prev.index, prev_text).error,
              "serial 7 is older than the verified serial 8");
}

TEST(HexDecodeExact, LowercaseDigitsOfTheExactLength) {
    unsigned char out[2];
    EXPECT_EQ(hex_decode_exact("0aff", out, 2), 0);
    EXPECT_EQ(out[0], 0x0a);
    EXPECT_EQ(out[1], 0xff);
    // In order: uppercase digits, one digit short, one digit too many, a letter that is not
    // hexadecimal, and an empty text.
    for (const char *bad : {"0aFF", "0af", "0aff0", "0afg", ""}) EXPECT_NE(hex_decode_exact(bad, out, 2), 0) << bad;
}

// Each test gets a new home folder, key and root. Members are initialized in the order they are
// declared, so key has to stay above root, which takes its address.
struct saved_fixture : testing::Test {
    temp_home home;
    test_key key;
    trust_root root = test_root("acme", {&key}, {"Acme"});
    std::string text = index_json(3, TODAY, entry_json("Acme/a", "1.0.0"));
    std::string path;

    void SetUp() override {
        ASSERT_EQ(mkdir(home.qb().c_str(), 0700), 0);
        ASSERT_EQ(mkdir(home.qb("/index").c_str(), 0700), 0);
        // Has to match what saved_index_path builds for the label acme, or the loads would find no
        // file and return 0 without testing anything.
        path = home.qb("/index/acme.idx");
    }
    std::string file_text(const std::string &sig_hex, const std::string &label_part, const std::string &index) {
        return sig_hex + label_part + "\n" + index;
    }
    std::string sig_hex(const std::string &message) { return hex_of(key.sign(message)); }
};

TEST_F(saved_fixture, WrittenPrivatelyAndVerifiedAgain) {
    EXPECT_EQ(saved_index_load(&root), 0);  // no file yet
    EXPECT_EQ(root.state, "unavailable");

    // An older file with mode 0644 stands in the way on purpose: the atomic write keeps an
    // existing mode, so 0600 below proves that it was narrowed first.
    write_text(path, "old", 0644);
    std::string sig = key.sign(text);
    ASSERT_EQ(saved_index_write("acme", (const unsigned char *)sig.data(), sig.size(), "acme#key", text.data(),
                                text.size()),
              0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    auto content = read_file(path);
    ASSERT_TRUE(content);
    EXPECT_EQ(*content, hex_of(sig) + " acme#key\n" + text);

    EXPECT_EQ(saved_index_load(&root), 0);
    EXPECT_EQ(root.has_index, 1);
    EXPECT_EQ(root.state, "cached");
    EXPECT_EQ(root.raw_index, text);
    // The label comes back exactly as written in the first line. It plays no part in finding the
    // key, which is done by trying the signature.
    EXPECT_EQ(root.signing_key_label, std::optional<std::string>("acme#key"));
    EXPECT_EQ(std::string((const char *)root.signature, root.signature_len), sig);
    EXPECT_EQ(root.index.serial, 3);
}

TEST_F(saved_fixture, FirstLineWithoutBlankHasNoKeyLabel) {
    write_text(path, file_text(sig_hex(text), "", text));
    EXPECT_EQ(saved_index_load(&root), 0);
    EXPECT_EQ(root.has_index, 1);
    EXPECT_FALSE(root.signing_key_label.has_value());
}

// Each case must return 1, leave has_index at 0 and report exactly one error that names the
// reason. None may pass for a retired key: their labels are either still listed or absent.
TEST_F(saved_fixture, BrokenFilesStopTheCommand) {
    std::string good_sig = sig_hex(text);
    std::string changed = text;
    changed[changed.find("\"serial\": 3")] = ' ';
    std::string bad_format = index_json(3, TODAY);
    // Edited before it is signed, so the signature verifies and the refusal has to come from
    // validation. The replacement is as long as the 11 characters it replaces.
    bad_format.replace(bad_format.find("\"format\": 1"), 11, "\"format\": 2");
    // 511 digits are odd and 514 are even but above the limit of 512, so the two cases test
    // separate halves of one condition.
    const struct {
        const char *name;
        std::string content;
        std::string reason;
    } cases[] = {
        {"one changed byte", file_text(good_sig, " acme-key-0", changed),
         "signature does not verify with any trusted key"},
        {"unlabelled and not verifying", file_text(good_sig, "", changed),
         "signature does not verify with any trusted key"},
        {"511 digits", file_text(std::string(511, 'a'), " acme-key-0", text), "unreadable cache file"},
        {"514 digits", file_text(std::string(514, 'a'), " acme-key-0", text), "unreadable cache file"},
        {"uppercase digit", file_text("AB" + good_sig.substr(2), " acme-key-0", text), "unreadable signature"},
        {"no line feed", good_sig, "unreadable cache file"},
        {"signed but invalid", file_text(sig_hex(bad_format), " acme-key-0", bad_format),
         "is malformed: format must be 1"},
    };
    for (const auto &c : cases) {
        diag_capture diags;
        trust_root fresh = test_root("acme", {&key}, {"Acme"});
        write_text(path, c.content);
        EXPECT_EQ(saved_index_load(&fresh), 1) << c.name;
        EXPECT_EQ(fresh.has_index, 0) << c.name;
        ASSERT_EQ(diags.messages().size(), 1u) << c.name;
        EXPECT_EQ(diags.messages()[0], "cached provider index acme does not verify (" + c.reason + ")") << c.name;
        EXPECT_EQ(diags.hints()[0],
                  "The file is this machine's rollback protection (the newest serial and issue date it has "
                  "verified). Restore " + path + " from a backup, or delete it and run \"quillbay init -upgrade\". "
                  "Deleting it also forgets that protection until the next successful \"quillbay init\", so an "
                  "older signed index could then be accepted.")
            << c.name;
    }
}

TEST_F(saved_fixture, SomethingOtherThanARegularFileIsUnreadable) {
    // Each kind is stopped at a different point: the FIFO opens without waiting and then fails the
    // regular file test, the link is refused by open, and the folder opens but is not a regular
    // file.
    for (const char *kind : {"fifo", "symlink", "folder"}) {
        diag_capture diags;
        std::string k = kind;
        if (k == "fifo") {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        if (k == "symlink") {
            // The target is a valid saved index, so the load would succeed if the link were
            // followed.
            write_text(path + ".real", file_text(sig_hex(text), " acme-key-0", text));
            ASSERT_EQ(symlink((path + ".real").c_str(), path.c_str()), 0);
        }
        if (k == "folder") {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        }
        trust_root fresh = test_root("acme", {&key}, {"Acme"});
        EXPECT_EQ(saved_index_load(&fresh), 1) << kind;
        ASSERT_EQ(diags.messages().size(), 1u) << kind;
        EXPECT_EQ(diags.messages()[0], "cached provider index acme does not verify (unreadable cache file)") << kind;
        if (k == "folder")
            rmdir(path.c_str());
        else
            unlink(path.c_str());
    }
}

TEST_F(saved_fixture, RetiredKeyIsSetAsideWithANote) {
    test_key retired;
    // The signature is well formed but made by a key the root does not have, and the label is not
    // one of the root's either. Both are needed for the note instead of an error.
    write_text(path, file_text(hex_of(retired.sign(text)), " acme#retired", text));
    testing::internal::CaptureStderr();
    EXPECT_EQ(saved_index_load(&root), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Note: the saved provider index acme was signed by a key this version no longer trusts; ignoring it. "
              "Run \"quillbay init\".\n");
    EXPECT_EQ(root.has_index, 0);
    // The signature had been decoded before the key search failed, so this checks that it was
    // cleared again.
    EXPECT_EQ(root.signature_len, 0u);

    // A label this root still has is no excuse.
    diag_capture diags;
    write_text(path, file_text(hex_of(retired.sign(text)), " acme-key-0", text));
    trust_root fresh = test_root("acme", {&key}, {"Acme"});
    EXPECT_EQ(saved_index_load(&fresh), 1);
}

TEST_F(saved_fixture, OnlyTheUserMayOwnOrWriteIt) {
    write_text(path, file_text(sig_hex(text), " acme-key-0", text));
    {
        diag_capture diags;
        // Giving a file to another user needs privileges, so this test has to run as root.
        ASSERT_EQ(chown(path.c_str(), 65534, (gid_t)-1), 0);
        EXPECT_EQ(saved_index_load(&root), 1);
        ASSERT_EQ(diags.messages().size(), 1u);
        EXPECT_EQ(diags.messages()[0], "the saved provider index " + path + " is not owned by you");
        EXPECT_EQ(diags.hints()[0],
                  "The saved index is this machine's rollback protection; only you may own it. Check how it got "
                  "there: " + path);
        // Ownership is tested before the mode, so it must be restored for the cases below to reach
        // the mode check.
        ASSERT_EQ(chown(path.c_str(), getuid(), (gid_t)-1), 0);
    }
    // One mode grants writing to the group and the other to everyone else, so each bit is tested
    // alone.
    for (int mode : {0620, 0602}) {
        diag_capture diags;
        chmod(path.c_str(), (mode_t)mode);
        EXPECT_EQ(saved_index_load(&root), 1) << mode;
        ASSERT_EQ(diags.messages().size(), 1u);
        EXPECT_EQ(diags.messages()[0], "the saved provider index " + path + " is writable by other users");
    }
    // Others may read the file, since only their write bits are refused.
    chmod(path.c_str(), 0644);
    EXPECT_EQ(saved_index_load(&root), 0);
    EXPECT_EQ(root.has_index, 1);
}

TEST_F(saved_fixture, FutureIssueDateIsAcceptedWithAClockWarning) {
    // Five days ahead is beyond the two that pass silently.
    std::string future = index_json(3, day_text(5));
    write_text(path, file_text(sig_hex(future), " acme-key-0", future));
    testing::internal::CaptureStderr();
    EXPECT_EQ(saved_index_load(&root), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: this machine's clock is behind: the saved provider index acme was issued " + day_text(5) +
                  " but today is " + TODAY + " here. Fix the date and time.\n");
    EXPECT_EQ(root.has_index, 1);
    // The flag must be down again after a load, or later validations would still count as repeated
    // ones.
    EXPECT_EQ(index_reverifying, 0);

    json_output = true;
    trust_root quiet = test_root("acme", {&key}, {"Acme"});
    testing::internal::CaptureStderr();
    EXPECT_EQ(saved_index_load(&quiet), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // json_output is global, so it is put back for the tests that follow. The checks above are
    // EXPECT and do not return early, so this line is reached even if they fail.
    json_output = false;
}

}  // namespace
