/*
 * Tests loading of the trust roots, the refusal of bad trust files and unsafe folders, and the
 * namespace rule. Each loading test works in its own temporary HOME, and the new path is what
 * makes trust_roots_load read again instead of returning its earlier result. Tests write files
 * under .quillbay, call the load, and then look at the global trust_roots or at the messages
 * diag_capture collected. Files have to be in place before the first successful load of a HOME,
 * since later ones are not read.
 */
#include "install/trust_roots.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/session.h"
#include "install/saved_index.h"
#include "install/test_support.h"

namespace {

// Arguments other than key_hex are pasted in as raw JSON, so a test can pass a wrong type: "\"1\""
// makes format a string. For the same reason index has to bring its own quotes.
std::string trust_json(const std::string &key_hex, const std::string &namespaces = "[\"Acme\"]",
                       const std::string &format = "1", const std::string &index = "\"https://acme.example/index.json\"") {
    return "{\"format\": " + format + ", \"index\": " + index + ", \"namespaces\": " + namespaces +
           ", \"public_key\": \"" + key_hex + "\"}\n";
}

// The home member is constructed before SetUp runs, so HOME already points to the new folder when
// .quillbay and trust are made in it.
struct trust_fixture : testing::Test {
    temp_home home;
    test_key key;
    std::string trust;
    void SetUp() override {
        ASSERT_EQ(mkdir(home.qb().c_str(), 0700), 0);
        trust = home.qb("/trust");
        ASSERT_EQ(mkdir(trust.c_str(), 0700), 0);
    }
    void put(const std::string &name, const std::string &text, int mode = 0600) {
        write_text(trust + "/" + name, text, mode);
    }
};

// Uses no fixture because .quillbay itself must be missing: absent folders are no error.
TEST(TrustRootsLoad, OnlyTheBuiltInRootWithoutUserFolders) {
    temp_home home;
    diag_capture diags;
    ASSERT_EQ(trust_roots_load(), 0);
    ASSERT_EQ(trust_roots.size(), 1u);
    const trust_root &root = trust_roots[0];
    EXPECT_EQ(root.label, "Quillbay");
    EXPECT_EQ(root.key_labels, (std::vector<std::string>{"quillbay-index-2026-primary", "quillbay-index-2026-standby"}));
    EXPECT_EQ(root.keys.size(), 2u);
    // Holds the built-in keys to the same form check that trust files must pass.
    for (const p256_public_key &k : root.keys) EXPECT_TRUE(p256_spki_form_ok(k.data()));
    EXPECT_TRUE(root.namespaces.empty());
    EXPECT_EQ(root.min_serial, 7);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(root.index_location.rfind("https://", 0), 0u);
    EXPECT_EQ(root.state, "unavailable");
    EXPECT_TRUE(diags.messages().empty());
}

TEST_F(trust_fixture, ReadsTrustFilesInNameOrder) {
    test_key second;
    // Written before acme.json, so the order expected below comes from sorting and not from
    // creation. The "1.0" in acme.json shows that format is compared as a number.
    put("zeta.json", trust_json(second.hex, "[\"Zed\", \"tools\"]"));
    put("acme.json", trust_json(key.hex, "[\"Acme\"]", "1.0"));
    put("README.md", "notes");
    testing::internal::CaptureStderr();
    ASSERT_EQ(trust_roots_load(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Note: skipping " + trust + "/README.md (trust files are named LABEL.json)\n");
    // The built-in root and two trust files; README.md adds a note but no root.
    ASSERT_EQ(trust_roots.size(), 3u);
    const trust_root &acme = trust_roots[1];
    EXPECT_EQ(acme.label, "acme");
    EXPECT_EQ(acme.keys.size(), 1u);
    EXPECT_TRUE(acme.keys[0] == key.pub);
    EXPECT_EQ(acme.key_labels, std::vector<std::string>{"acme#" + key.hex.substr(182 - 16)});
    EXPECT_EQ(acme.namespaces, std::vector<std::string>{"Acme"});
    EXPECT_EQ(acme.min_serial, 0);
    EXPECT_EQ(acme.index_location, "https://acme.example/index.json");
    EXPECT_EQ(acme.state, "unavailable");
    EXPECT_EQ(trust_roots[2].label, "zeta");
    EXPECT_EQ(trust_roots[2].namespaces, (std::vector<std::string>{"Zed", "tools"}));
}

TEST_F(trust_fixture, LoadsOncePerHome) {
    put("acme.json", trust_json(key.hex));
    ASSERT_EQ(trust_roots_load(), 0);
    ASSERT_EQ(trust_roots.size(), 2u);
    // This text would fail the load if it were read, so a result of 0 proves that the earlier
    // roots were reused.
    put("beta.json", "not json");
    EXPECT_EQ(trust_roots_load(), 0);  // same HOME: nothing read again
    EXPECT_EQ(trust_roots.size(), 2u);

    // Constructing it changes HOME, which forces a new load. It is destroyed before the fixture's
    // home, so the HOME values are restored in reverse order.
    temp_home other;
    EXPECT_EQ(trust_roots_load(), 0);
    EXPECT_EQ(trust_roots.size(), 1u);
}

TEST_F(trust_fixture, FailedLoadIsRetried) {
    diag_capture diags;
    // Namespace "C" may not be claimed, so the first load fails after trust_roots has already been
    // touched.
    put("acme.json", trust_json(key.hex, "[\"C\"]"));
    EXPECT_EQ(trust_roots_load(), 1);
    put("acme.json", trust_json(key.hex));
    EXPECT_EQ(trust_roots_load(), 0);
    // Exactly 2 shows that the retry started from an empty list and did not add to what the failed
    // load left behind.
    EXPECT_EQ(trust_roots.size(), 2u);
}

TEST_F(trust_fixture, NoteIsQuietInJsonMode) {
    put("README.md", "notes");
    // A global that later tests share. The checks up to the reset are EXPECT, which goes on after
    // a failure, so the reset is reached.
    json_output = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(trust_roots_load(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    json_output = false;
}

// One refused setup. files holds pairs of name and text, since the conflicts between two trust
// files need both of them.
struct bad_file_case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string file;    // the file the error names
    std::string reason;  // after "trust file PATH: "
};

// Each case breaks one rule and keeps the checks before it satisfied, so the expected reason is
// the first one the load meets.
TEST(TrustFiles, EachRuleRefusesWithItsReason) {
    test_key key, other;
    const std::string k = key.hex;
    std::string upper = k;
    // Still 182 valid hex digits, so only the lower-case rule can refuse it.
    upper[100] = 'A';
    std::string bad_prefix = k;
    // Digit 10 belongs to byte 5, inside the fixed header. Swapping to another digit keeps the
    // text valid hex, so the form check has to catch it.
    bad_prefix[10] = bad_prefix[10] == '0' ? '1' : '0';
    std::string compressed = k;
    // Digits 52 and 53 are byte 26, the first after the 26-byte header, where an uncompressed
    // point has 04. The length stays the same, so only the form is wrong.
    compressed.replace(52, 2, "02");
    std::string names17 = "[";
    // Builds "n0" to "n16": each name is valid, but there is one more than the 16 allowed.
    for (int i = 0; i < 17; i++) names17 += std::string(i ? "," : "") + "\"n" + std::to_string(i) + "\"";
    names17 += "]";
    const std::string names = "name must be LABEL.json with up to 64 letters, digits, '_' or '-'";
    const std::string exact = "must hold exactly format, index, namespaces, public_key";

    // In the cases with two files the error falls on the one sorted later: "A.json" is read before
    // "a.json", so the message names A first. The oversized file is padded with blanks, which are
    // allowed after the document, to 65537 bytes, so size alone refuses it.
    const bad_file_case cases[] = {
        {"upper-case extension", {{"acme.JSON", trust_json(k)}}, "acme.JSON", names},
        {"no label", {{".json", trust_json(k)}}, ".json", names},
        {"label with a dot", {{"ac.me.json", trust_json(k)}}, "ac.me.json", names},
        {"label too long", {{std::string(65, 'a') + ".json", trust_json(k)}}, std::string(65, 'a') + ".json", names},
        {"reserved label", {{"Quillbay.json", trust_json(k)}}, "Quillbay.json", "the label Quillbay is reserved"},
        {"not JSON", {{"acme.json", "{"}}, "acme.json", exact},
        {"not an object", {{"acme.json", "[]"}}, "acme.json", exact},
        {"data after the document", {{"acme.json", trust_json(k) + "{}"}}, "acme.json",
         "holds data after the JSON document"},
        {"unknown key",
         {{"acme.json", "{\"format\": 1, \"index\": \"https://a.example/i.json\", \"namespaces\": [\"Acme\"], "
                        "\"public_key\": \"" + k + "\", \"x\": 1}"}},
         "acme.json", exact},
        {"repeated key",
         {{"acme.json", "{\"format\": 1, \"format\": 1, \"index\": \"https://a.example/i.json\", \"namespaces\": "
                        "[\"Acme\"], \"public_key\": \"" + k + "\"}"}},
         "acme.json", exact},
        {"format as a string", {{"acme.json", trust_json(k, "[\"Acme\"]", "\"1\"")}}, "acme.json", "format must be 1"},
        {"format 2", {{"acme.json", trust_json(k, "[\"Acme\"]", "2")}}, "acme.json", "format must be 1"},
        {"http index", {{"acme.json", trust_json(k, "[\"Acme\"]", "1", "\"http://a.example/i.json\"")}}, "acme.json",
         "index must be a plain https URL"},
        {"index with a query", {{"acme.json", trust_json(k, "[\"Acme\"]", "1", "\"https://a.example/i.json?x\"")}},
         "acme.json", "index must be a plain https URL"},
        {"no namespace", {{"acme.json", trust_json(k, "[]")}}, "acme.json", "namespaces must list 1 to 16 names"},
        {"17 namespaces", {{"acme.json", trust_json(k, names17)}}, "acme.json", "namespaces must list 1 to 16 names"},
        {"short key", {{"acme.json", trust_json(k.substr(2))}}, "acme.json",
         "public_key must be 182 lowercase hex digits of a P-256 public key"},
        {"uppercase key", {{"acme.json", trust_json(upper)}}, "acme.json",
         "public_key must be 182 lowercase hex digits of a P-256 public key"},
        {"wrong header", {{"acme.json", trust_json(bad_prefix)}}, "acme.json",
         "public_key is not an uncompressed P-256 SubjectPublicKeyInfo (04 point after the standard header)"},
        {"compressed point", {{"acme.json", trust_json(compressed)}}, "acme.json",
         "public_key is not an uncompressed P-256 SubjectPublicKeyInfo (04 point after the standard header)"},
        {"number as namespace", {{"acme.json", trust_json(k, "[\"Acme\", 5]")}}, "acme.json",
         "namespaces must be names of letters, digits, '_' or '-'"},
        {"namespace with a blank", {{"acme.json", trust_json(k, "[\"Ac me\"]")}}, "acme.json",
         "namespaces must be names of letters, digits, '_' or '-'"},
        {"namespace C", {{"acme.json", trust_json(k, "[\"C\"]")}}, "acme.json", "may not claim the namespace C"},
        {"namespace crate", {{"acme.json", trust_json(k, "[\"Acme\", \"CRATE\"]")}}, "acme.json",
         "may not claim the namespace CRATE"},
        {"same label ignoring case", {{"a.json", trust_json(k, "[\"One\"]")}, {"A.json", trust_json(other.hex, "[\"Two\"]")}},
         "a.json", "trust files A and a have the same label ignoring case"},
        {"namespace claimed twice",
         {{"acme.json", trust_json(k, "[\"Acme\"]")}, {"beta.json", trust_json(other.hex, "[\"Beta\", \"acme\"]")}},
         "beta.json", "namespace acme is claimed by two trust files (acme, beta)"},
        {"larger than 64 KiB", {{"acme.json", trust_json(k) + std::string(65537 - trust_json(k).size(), ' ')}},
         "acme.json", "is larger than 64 KiB"},
    };
    for (const bad_file_case &c : cases) {
        // A new HOME for each case keeps files of one case out of the next.
        temp_home home;
        mkdir(home.qb().c_str(), 0700);
        mkdir(home.qb("/trust").c_str(), 0700);
        for (const auto &f : c.files) write_text(home.qb("/trust/") + f.first, f.second);
        diag_capture diags;
        EXPECT_EQ(trust_roots_load(), 1) << c.name;
        // Exactly one message shows that the load stops at the first refusal; ASSERT also protects
        // the access to element 0 below.
        ASSERT_EQ(diags.messages().size(), 1u) << c.name;
        EXPECT_EQ(diags.messages()[0], "trust file " + home.qb("/trust/") + c.file + ": " + c.reason) << c.name;
    }
}

TEST_F(trust_fixture, FileKindsAndModes) {
    std::string text = trust_json(key.hex);
    // Blanks fill the file to 65536 bytes, the largest accepted size; the table above covers
    // 65537.
    put("acme.json", text + std::string(65536 - text.size(), ' '));
    ASSERT_EQ(trust_roots_load(), 0) << "a file of exactly 64 KiB is read";

    for (const char *c_kind : {"group-writable", "symlink", "fifo", "folder"}) {
        temp_home fresh;
        std::string folder = fresh.qb("/trust");
        mkdir(fresh.qb().c_str(), 0700);
        mkdir(folder.c_str(), 0700);
        std::string file = folder + "/acme.json";
        std::string kind = c_kind;
        // write_text sets the mode with chmod, so the group write bit survives the umask.
        if (kind == "group-writable") write_text(file, text, 0620);
        if (kind == "symlink") {
            // The target is a valid trust file of the same user, so the link itself is the only
            // ground for refusal.
            write_text(fresh.path + "/real.json", text);
            ASSERT_EQ(symlink((fresh.path + "/real.json").c_str(), file.c_str()), 0);
        }
        if (kind == "fifo") {
            // Nobody opens the other end, so a blocking open would hang here instead of failing.
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        }
        if (kind == "folder") {
            // A folder can be opened for reading, so this reaches the test for a regular file.
            ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
        }
        diag_capture diags;
        EXPECT_EQ(trust_roots_load(), 1) << kind;
        ASSERT_EQ(diags.messages().size(), 1u) << kind;
        std::string reason = kind == "group-writable" ? "is writable by other users (run: chmod 600 " + file + ")"
                                                      : "must be a regular file owned by you";
        EXPECT_EQ(diags.messages()[0], "trust file " + file + ": " + reason) << kind;
    }
}

TEST_F(trust_fixture, UserFoldersAreCheckedFirst) {
    // %H stands for the temporary home, whose path is known only once the case runs.
    const struct {
        const char *name;
        std::string setup;  // which folder is spoiled
        std::string message;
    } cases[] = {
        {"world-writable Quillbay folder", "base",
         "Quillbay folder " + std::string("%H/.quillbay") + " must be a real folder owned by you that nobody else can write"},
        {"foreign file in the index folder", "index", "the index folder %H/.quillbay/index holds %H/.quillbay/index/x.idx, which you do not own"},
        {"writable file in the provider folder", "providers",
         "the provider folder %H/.quillbay/providers holds %H/.quillbay/providers/Acme, which other users can write"},
        {"foreign trust file", "trust", "the trust folder %H/.quillbay/trust holds %H/.quillbay/trust/acme.json, which you do not own"},
        {"trust folder as a link", "trust-link",
         "trust folder %H/.quillbay/trust must be a real folder owned by you that nobody else can write"},
    };
    for (const auto &c : cases) {
        // The folders a case does not create stay missing, which is accepted, so only the spoiled
        // one can cause the error.
        temp_home fresh;
        std::string qb = fresh.qb();
        mkdir(qb.c_str(), 0700);
        if (c.setup == "base") chmod(qb.c_str(), 0777);
        if (c.setup == "index") {
            mkdir((qb + "/index").c_str(), 0700);
            write_text(qb + "/index/x.idx", "x");
            // Giving a file to another user needs privileges, so this test has to run as root;
            // otherwise the ASSERT ends it here.
            ASSERT_EQ(chown((qb + "/index/x.idx").c_str(), 65534, (gid_t)-1), 0);
        }
        if (c.setup == "providers") {
            mkdir((qb + "/providers").c_str(), 0700);
            mkdir((qb + "/providers/Acme").c_str(), 0775);
            // mkdir's mode is cut by the umask, so chmod makes sure the group write bit is really
            // there.
            chmod((qb + "/providers/Acme").c_str(), 0775);
        }
        if (c.setup == "trust") {
            mkdir((qb + "/trust").c_str(), 0700);
            // The content is valid, which leaves the owner as the only thing to object to.
            write_text(qb + "/trust/acme.json", trust_json(key.hex));
            ASSERT_EQ(chown((qb + "/trust/acme.json").c_str(), 65534, (gid_t)-1), 0);
        }
        if (c.setup == "trust-link") {
            // A private folder of the same user, so the check fails because of the link and not
            // because of its target.
            mkdir((fresh.path + "/elsewhere").c_str(), 0700);
            ASSERT_EQ(symlink((fresh.path + "/elsewhere").c_str(), (qb + "/trust").c_str()), 0);
        }
        diag_capture diags;
        EXPECT_EQ(trust_roots_load(), 1) << c.name;
        ASSERT_EQ(diags.messages().size(), 1u) << c.name;
        std::string expected = c.message;
        // Some messages hold %H twice, so the replacement repeats until none is left.
        for (size_t at; (at = expected.find("%H")) != std::string::npos;) expected.replace(at, 2, fresh.path);
        EXPECT_EQ(diags.messages()[0], expected) << c.name;
    }
}

TEST_F(trust_fixture, SavedIndexesAreLoadedForEveryRoot) {
    put("acme.json", trust_json(key.hex));
    std::string text = index_json(4, day_text(0), entry_json("Acme/a", "1.0.0"));
    std::string sig = key.sign(text);
    // Must equal the key label trust_file_read derives, "acme#" and the last 16 digits, because
    // the saved index records which key signed it.
    std::string label = "acme#" + key.hex.substr(182 - 16);
    // Written before the load, because saved indexes are read only while the roots are being
    // built.
    ASSERT_EQ(saved_index_write("acme", (const unsigned char *)sig.data(), sig.size(), label.c_str(), text.data(),
                                text.size()),
              0);
    ASSERT_EQ(trust_roots_load(), 0);
    ASSERT_EQ(trust_roots.size(), 2u);
    EXPECT_EQ(trust_roots[0].state, "unavailable");
    EXPECT_EQ(trust_roots[1].state, "cached");
    EXPECT_EQ(trust_roots[1].index.serial, 4);

    // The saved index is the rollback protection of the next fetch.
    const trust_root &acme = trust_roots[1];
    std::string older = index_json(3, day_text(0), entry_json("Acme/a", "1.0.0"));
    // Signed with the root's own key, so the signature is good and the lower serial, 3 against 4,
    // is the only reason to refuse.
    std::string older_sig = key.sign(older);
    provider_index fetched;
    std::string error;
    int key_index = -1;
    // Receives the verified index and its raw text next to the new document, so the two can be
    // compared.
    EXPECT_EQ(index_verify_signed(&acme, &acme.index, acme.raw_index.data(), acme.raw_index.size(), older.data(),
                                  older.size(), (const unsigned char *)older_sig.data(), older_sig.size(), &fetched,
                                  &error, &key_index),
              -1);
    EXPECT_EQ(error, "serial 3 is older than the verified serial 4");

    // A built-in root's saved index that does not verify stops the load.
    temp_home fresh;
    // HOME has changed with fresh, so the load below clears trust_roots and the reference acme
    // must not be used after it.
    mkdir(fresh.qb().c_str(), 0700);
    mkdir(fresh.qb("/index").c_str(), 0700);
    // Hex signature, blank, key label and newline, then the index text. The label names a built-in
    // key, but the signature comes from the test key, so no key of the built-in root verifies it.
    write_text(fresh.qb("/index/Quillbay.idx"), hex_of(sig) + " quillbay-index-2026-primary\n" + text);
    diag_capture diags;
    EXPECT_EQ(trust_roots_load(), 1);
    ASSERT_EQ(diags.messages().size(), 1u);
    EXPECT_EQ(diags.messages()[0],
              "cached provider index Quillbay does not verify (signature does not verify with any trusted key)");
}

// The roots are made by hand, so neither a HOME nor a load is involved.
TEST(TrustRootServesNamespace, BuiltInRuleAndNamespaceLists) {
    trust_root builtin = trust_root_builtin();
    trust_root acme;
    acme.namespaces = {"Acme", "tools"};
    // "Quillbay/c" passes for the built-in root while other spellings fail; for a root with a
    // list, case does not matter but the whole name must match, so "Acmex" and "Acm" fail.
    const struct {
        const trust_root *root;
        const char *source;
        int serves;
    } cases[] = {
        {&builtin, "Acme/a", 1},     {&builtin, "Quillbay/c", 1},  {&builtin, "C/zlib", 0},
        {&builtin, "crate/serde", 0}, {&builtin, "quillbay/c", 0}, {&builtin, "QUILLBAY/c", 0},
        {&acme, "acme/a", 1},        {&acme, "TOOLS/x", 1},        {&acme, "Acmex/a", 0},
        {&acme, "Acm/a", 0},         {&acme, "Quillbay/c", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(trust_root_serves_namespace(c.root, c.source), c.serves) << c.source;
}

}  // namespace
