/*
 * Runs index_refresh against a local HTTPS server and checks its status, its standard output, the
 * diagnostics it reports and the index file it saves under a private home. The tests publish a
 * signed index, refresh, and then look at root, the saved file and the server's log. All refreshes
 * of a test share the fixture's root, which carries the verified index from one to the next. Since
 * a root is refreshed once per process, next_run has to come between two refreshes that should
 * both do the work.
 */
#include "install/index_refresh.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "install/fetch.h"
#include "install/https_test_server.h"
#include "install/saved_index.h"
#include "install/test_support.h"

namespace {

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
int count_of(const std::string &text, const std::string &word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) n++;
    return n;
}

class IndexRefresh : public ::testing::Test {
protected:
    temp_dir tmp;
    temp_home home;
    https_test_server server;
    test_key key, other_key;
    trust_root root;
    // Held by pointer so that SetUp can create them after the server has started.
    std::unique_ptr<env_override> ca, proxy, fetch_flag;
    const source_loc where = loc_make(4, 3);

    void SetUp() override {
        ASSERT_EQ(https_test_server_start(&server, tmp.path), 0);
        // curl takes its trusted certificates from CURL_CA_BUNDLE, so this makes it accept the
        // certificate of the local server.
        ca = std::make_unique<env_override>("CURL_CA_BUNDLE", (tmp.path + "/cert.pem").c_str());
        // A proxy taken over from the environment would come between curl and the local server.
        proxy = std::make_unique<env_override>("https_proxy", nullptr);
        fetch_flag = std::make_unique<env_override>("QUILLBAY_INDEX_FETCH", nullptr);
        ASSERT_EQ(mkdir_private_path(home.qb()), 0);
        root = fresh_root();
        // curl_probe is a global that outlives a test, so each test starts from -1 whatever ran
        // before it.
        curl_probe = -1;
    }
    void TearDown() override {
        https_test_server_stop(&server);
        index_free(&root.index);
    }
    // The root trusts key but not other_key, so an index signed with other_key is a foreign one.
    trust_root fresh_root() {
        trust_root r = test_root("acme", {&key}, {"Acme"});
        r.index_location = https_test_server_url(&server, "acme/index.json");
        return r;
    }
    // The next init run: same root, new process.
    void next_run() {
        // Only the two fields behind the once-per-process rule are cleared. The index and the
        // signing key label stay, which gives the next refresh a verified serial to compare with.
        root.refresh_attempted = 0;
        root.refresh_result = 0;
    }
    // The signature covers the exact bytes of the text, so both documents are put together.
    // days_ahead moves the issue date away from today, and without a signer the trusted key signs.
    std::string publish(long long serial, int days_ahead = 0, const test_key *signer = nullptr) {
        std::string text = index_json(serial, day_text(days_ahead), entry_json("Acme/widgets", "1.0.0"));
        https_test_server_put(&server, "acme/index.json", text);
        https_test_server_put(&server, "acme/index.json.sig", (signer ? signer : &key)->sign(text));
        return text;
    }
    // Only standard output is captured here. A test that expects diagnostics sets up its own
    // diag_capture before the call.
    int refresh(bool upgrade, std::string *out = nullptr) {
        testing::internal::CaptureStdout();
        int r = index_refresh(&root, upgrade, "intent.qb", where);
        std::string printed = testing::internal::GetCapturedStdout();
        if (out) *out = printed;
        return r;
    }
    // A missing file reads as "", so comparing with "" shows that nothing was saved.
    std::string saved() { return read_file(home.qb("/index/acme.idx")).value_or(""); }
    // The " host=" after the name keeps requests for index.json.sig out of the count.
    int index_requests() { return count_of(https_test_server_log(&server), "/acme/index.json host="); }
};

TEST_F(IndexRefresh, VerifiedIndexIsSavedAndFetchedOncePerRun) {
    std::string text = publish(5);
    std::string out;
    diag_capture diags;
    ASSERT_EQ(refresh(false, &out), 0);
    EXPECT_EQ(out, "- Provider index acme: serial 5 (verified)\n");
    EXPECT_EQ(root.state, "fetched");
    EXPECT_TRUE(root.has_index);
    EXPECT_EQ(root.index.serial, 5);
    EXPECT_EQ(root.raw_index, text);
    EXPECT_EQ(root.signing_key_label, "acme-key-0");
    std::string sig((const char *)root.signature, root.signature_len);
    // The first line holds the signature in hex and the key's label. The index text follows byte
    // for byte, since the signature would not match a reformatted copy.
    EXPECT_EQ(saved(), hex_of(sig) + " acme-key-0\n" + text);
    struct stat st;
    ASSERT_EQ(stat(home.qb("/index/acme.idx").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The fetch folder is gone.
    EXPECT_EQ(list_dir_sorted(home.qb("/index")), std::vector<std::string>{"acme.idx"});

    // Later providers of the same root get the first answer.
    publish(6);
    EXPECT_EQ(refresh(false, &out), 0);
    EXPECT_EQ(out, "");
    // Serial 6 was already on the server, yet there is still one request: the second call answered
    // from the stored result and printed nothing.
    EXPECT_EQ(index_requests(), 1);
    EXPECT_TRUE(diags.messages().empty());
}

TEST_F(IndexRefresh, SameSerialIsUnchangedAndRewrittenOnlyWithoutKeyLabel) {
    publish(5);
    ASSERT_EQ(refresh(false), 0);
    // With the saved file deleted, its return after a refresh can only mean that this refresh
    // wrote it.
    unlink(home.qb("/index/acme.idx").c_str());

    next_run();
    std::string out;
    ASSERT_EQ(refresh(false, &out), 0);
    EXPECT_EQ(out, "- Provider index acme: serial 5 (unchanged)\n");
    EXPECT_EQ(root.state, "unchanged");
    // The serial is the same and the label is known, so there was nothing to write.
    EXPECT_EQ(saved(), "");

    next_run();
    // Without a label the same serial is saved again, and the label is filled in from the key that
    // verified the signature.
    root.signing_key_label.reset();
    ASSERT_EQ(refresh(false, &out), 0);
    EXPECT_EQ(out, "- Provider index acme: serial 5 (unchanged)\n");
    EXPECT_EQ(root.signing_key_label, "acme-key-0");
    EXPECT_NE(saved(), "");
}

TEST_F(IndexRefresh, RolledBackFutureAndForeignIndexesAreRefused) {
    publish(5);
    ASSERT_EQ(refresh(false), 0);
    const std::string kept = saved();
    const char *altered = "Nothing was installed. The index was altered, rolled back or signed by an unknown key.";
    const char *clock =
        "Nothing was installed. The index looks fine but is dated ahead of this machine's clock: check the machine "
        "clock, date and time zone, then run \"quillbay init\" again.";
    // Each row breaks one rule and keeps the others, so the message shows which check refused it:
    // serial 4 is properly signed and dated today, serial 6 dated three days ahead is properly
    // signed, and the last row has a good serial and date but the wrong key.
    struct {
        long long serial;
        int days_ahead;
        const test_key *signer;
        std::string message;
        const char *hint;
    } cases[] = {
        {4, 0, nullptr, "provider index acme: serial 4 is older than the verified serial 5", altered},
        {6, 3, nullptr,
         "provider index acme: issued " + day_text(3) + ", which is in the future (this machine's date is " +
             day_text(0) + "); check this machine's clock",
         clock},
        {6, 0, &other_key, "provider index acme: signature does not verify with any trusted key", altered},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        publish(c.serial, c.days_ahead, c.signer);
        // Without this, refresh would return the stored 0 of the first run and never look at the
        // new index.
        next_run();
        diag_capture diags;
        std::string out;
        EXPECT_EQ(refresh(false, &out), 1);
        EXPECT_EQ(out, "");
        EXPECT_EQ(diags.messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(diags.hints(), std::vector<std::string>{c.hint});
        ASSERT_EQ(diag_list.size(), 1u);
        EXPECT_EQ(diag_list[0].file, "intent.qb");
        EXPECT_EQ(diag_list[0].loc, where);
        // The root and the saved index keep what was verified before.
        EXPECT_EQ(root.index.serial, 5);
        EXPECT_EQ(saved(), kept);
        // A failed refresh fails the root's later providers the same way.
        EXPECT_EQ(refresh(false), 1);
    }
}

TEST_F(IndexRefresh, UnreachableRootOnlyStopsUpgrade) {
    // Nothing is expected to listen on port 1. curl then exits with 7, could not connect, and
    // there is no HTTP status, hence the 000.
    root.index_location = "https://127.0.0.1:1/acme/index.json";
    const std::string hint = "provider index acme: cannot fetch https://127.0.0.1:1/acme/index.json (HTTP 000, curl 7)";
    {
        diag_capture diags;
        std::string out;
        EXPECT_EQ(refresh(false, &out), 0);
        EXPECT_EQ(out, "");
        // Without upgrade the failure is no error: its text is kept in the root's hint and no
        // diagnostic is raised.
        EXPECT_EQ(root.hint, hint);
        EXPECT_TRUE(diags.messages().empty());
    }
    {
        next_run();
        diag_capture diags;
        // The same text is now a reported error, because upgrade does not accept going on without
        // a fresh index.
        EXPECT_EQ(refresh(true), 1);
        EXPECT_EQ(diags.messages(), std::vector<std::string>{hint});
        EXPECT_EQ(diags.hints(),
                  std::vector<std::string>{"No provider index is saved on this machine and -upgrade needs a fresh "
                                           "one. Check connectivity, or run \"quillbay init\" without -upgrade to "
                                           "use only the versions built into this program."});
    }

    // With a verified index the root goes on with it; a missing signature
    // names the signature's location.
    root = fresh_root();
    publish(5);
    ASSERT_EQ(refresh(false), 0);
    // Only the signature is taken off the server, so index.json is still answered and the 404
    // belongs to the .sig location. 22 is curl's exit status for an HTTP error.
    unlink((tmp.path + "/docroot/acme/index.json.sig").c_str());
    next_run();
    std::string out;
    EXPECT_EQ(refresh(false, &out), 0);
    EXPECT_EQ(out, "- Provider index acme unreachable; using cached serial 5\n");
    EXPECT_EQ(root.state, "cached");
    EXPECT_EQ(root.hint, "provider index acme: cannot fetch " + root.index_location + ".sig (HTTP 404, curl 22)");
    next_run();
    diag_capture diags;
    EXPECT_EQ(refresh(true), 1);
    // The advice differs from the one above because this root now has a verified index to fall
    // back on.
    EXPECT_EQ(diags.hints(),
              std::vector<std::string>{"Check connectivity; without -upgrade, init uses the last verified index."});
}

TEST_F(IndexRefresh, FetchCanBeTurnedOff) {
    env_override off("QUILLBAY_INDEX_FETCH", "0");
    publish(5);
    // Turning the refresh off is an error only together with upgrade.
    EXPECT_EQ(refresh(false), 0);
    EXPECT_EQ(root.state, "disabled");
    next_run();
    diag_capture diags;
    EXPECT_EQ(refresh(true), 1);
    EXPECT_EQ(diags.messages(), std::vector<std::string>{"init -upgrade needs a fresh provider index, but "
                                                         "QUILLBAY_INDEX_FETCH=0 turns the refresh off"});
    // An index was there to be fetched, so zero requests show that the setting is looked at before
    // the network is used.
    EXPECT_EQ(index_requests(), 0);
}

TEST_F(IndexRefresh, TrustFileRootUsesItsCheckedCredential) {
    std::string text = publish(5);
    // The index and its signature are both given a login, so two requests have to carry it. The
    // count of "auth=yes" at the end relies on that.
    https_test_server_put(&server, "acme/index.json.auth", "u:idx-secret");
    https_test_server_put(&server, "acme/index.json.sig.auth", "u:idx-secret");
    ASSERT_EQ(mkdir_private_path(home.qb("/credentials/acme")), 0);
    // The credential is found by the root's label and the host: acme, then 127.0.0.1.netrc.
    std::string cred = home.qb("/credentials/acme/127.0.0.1.netrc");

    // In a netrc file a default entry matches hosts that have no machine entry of their own, so
    // the login could reach another server.
    write_text(cred, "machine 127.0.0.1 login u password idx-secret\ndefault login u password idx-secret\n");
    {
        diag_capture diags;
        EXPECT_EQ(refresh(false), 1);
        EXPECT_EQ(diags.messages(), std::vector<std::string>{"credential file " + cred +
                                                             " contains a default entry, which curl would send to "
                                                             "any host"});
        // The file is refused before the first request goes out.
        EXPECT_EQ(index_requests(), 0);
    }

    // The default entry is gone and only the mode is wrong now: 0644 lets the group and others
    // read the password.
    write_text(cred, "machine 127.0.0.1 login u password idx-secret\n", 0644);
    next_run();
    {
        diag_capture diags;
        EXPECT_EQ(refresh(false), 1);
        EXPECT_EQ(diags.messages(), std::vector<std::string>{"credential file " + cred +
                                                             " may be read or written by other users (run: chmod "
                                                             "600 " + cred + ")"});
    }

    chmod(cred.c_str(), 0600);
    next_run();
    diag_capture diags;
    std::string out;
    ASSERT_EQ(refresh(false, &out), 0);
    EXPECT_EQ(out, "- Provider index acme: serial 5 (verified)\n");
    EXPECT_EQ(root.raw_index, text);
    EXPECT_EQ(count_of(https_test_server_log(&server), "auth=yes"), 2);
    // Nothing of the credential stays behind in the cache.
    EXPECT_EQ(list_dir_sorted(home.qb("/index")), std::vector<std::string>{"acme.idx"});
    EXPECT_EQ(saved().find("idx-secret"), std::string::npos);
}

TEST_F(IndexRefresh, RootsWithoutKeysOrHomeAreLeftAlone) {
    publish(5);
    trust_root keyless = fresh_root();
    keyless.keys.clear();
    // Without keys no signature could be verified, so the root is passed over with 0, even under
    // upgrade.
    EXPECT_EQ(index_refresh(&keyless, true, "intent.qb", where), 0);
    {
        // An empty HOME leaves no place for the cache; that also gives 0 and no request.
        env_override no_home("HOME", "");
        EXPECT_EQ(refresh(true), 0);
    }
    EXPECT_EQ(index_requests(), 0);
}

}  // namespace
