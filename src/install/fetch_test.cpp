/*
 * Exercises the download code at three levels. Tests on FakeCurl put a recording script named curl
 * first in PATH, write its answers to a file, call fetch_url and then compare the logged
 * arguments, the output file, code and status. Plain table tests call the URL helpers directly,
 * with no process involved. Tests on RealServer run the curl found in PATH against a local HTTPS
 * server and read its request log to see which host received a credential. The global curl_probe
 * outlives a test, so both fixtures set it to -1 before use.
 */
#include "install/fetch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "install/credentials.h"
#include "install/https_test_server.h"

namespace {

// Splits the log into one argument list per run. A "--" line closes a list by opening the next, so
// the log "a", "--", "b", "--" gives {a}, {b} and an empty third list, which is popped. With no
// log there are no calls. Each line must end in a line feed: without one, find returns npos and at
// wraps round to 0.
std::vector<std::vector<std::string>> curl_calls(const std::string &dir) {
    std::vector<std::vector<std::string>> calls(1);
    std::string log = read_file(dir + "/curl.log").value_or("");
    size_t at = 0;
    while (at < log.size()) {
        size_t nl = log.find('\n', at);
        std::string line = log.substr(at, nl - at);
        at = nl + 1;
        if (line == "--")
            calls.emplace_back();
        else
            calls.back().push_back(line);
    }
    calls.pop_back();
    return calls;
}

// lstat does not follow links, so even a dangling symlink at the path counts as existing.
bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The members are destroyed in reverse order, so PATH is restored before tmp deletes the folder
// that PATH names.
class FakeCurl : public ::testing::Test {
protected:
    temp_dir tmp;
    std::string path_value;
    std::unique_ptr<env_override> path;
    void SetUp() override {
        path_value = fake_curl_install(tmp.path) + ":" + getenv("PATH");
        path = std::make_unique<env_override>("PATH", path_value.c_str());
        curl_probe = -1;
    }
    void TearDown() override { curl_probe = -1; }
    void answers(const std::string &text) { ASSERT_EQ(write_file_atomic(tmp.path + "/answers", text), 0); }
    std::string out() const { return tmp.path + "/out"; }
};

TEST_F(FakeCurl, ArgumentVectorsAreFixed) {
    answers("0 200\n0 200\n");
    write_file_atomic(tmp.path + "/version", std::string("7.83.1\n"));
    char code[4];
    // Starts at a value that curl is not made to return here, so the 0 checked below must have
    // been stored by fetch_url.
    int status = 9;
    ASSERT_EQ(fetch_url("https://files.example.org/a.tar.gz", out(), 4096, nullptr, code, &status), 0);
    EXPECT_STREQ(code, "200");
    EXPECT_EQ(status, 0);
    // 7.83.1 still counts as old: a patch release of 7.83 does not turn on the Location header.
    EXPECT_EQ(curl_probe, 0);

    // A newer curl reports the Location header; credentials never follow.
    curl_probe = -1;
    write_file_atomic(tmp.path + "/version", std::string("8.5.0\n"));
    ASSERT_EQ(fetch_url("https://files.example.org/b", out(), 256, "/private/c.netrc", code, &status), 0);
    EXPECT_EQ(curl_probe, 1);

    // The stand-in logs the arguments after the program name; "--disable"
    // must come first so curl reads no user configuration.
    std::vector<std::string> common = {"--disable", "--silent", "--show-error", "--globoff", "--proto",
                                       "=https", "--max-redirs"};
    std::vector<std::string> first = common;
    // Without a credential curl follows redirects itself, so "3" completes --max-redirs, and
    // --location comes with --proto-redir to hold each hop to https.
    first.insert(first.end(), {"3", "--connect-timeout", "10", "--max-time", "90", "--max-filesize", "4096",
                               "--output", out(), "--write-out", "%{http_code}", "%{redirect_url}", "--location",
                               "--fail", "--proto-redir", "=https", "--url", "https://files.example.org/a.tar.gz"});
    std::vector<std::string> second = common;
    // With a credential the redirect limit is 0 and --location is absent, so curl stops at the
    // first answer. It reports the raw Location header, and fetch_url decides whether to go on.
    second.insert(second.end(), {"0", "--connect-timeout", "10", "--max-time", "90", "--max-filesize", "256",
                                 "--output", out(), "--write-out", "%{http_code}", "%header{location}",
                                 "--netrc-file", "/private/c.netrc", "--url", "https://files.example.org/b"});
    // The log splits the write-out argument at its line feed.
    auto calls = curl_calls(tmp.path);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], first);
    EXPECT_EQ(calls[1], second);
    // The helper files beside the output must be gone after a successful fetch too, not just after
    // a failure.
    EXPECT_FALSE(exists(out() + ".http"));
    EXPECT_FALSE(exists(out() + ".curl-version"));
}

// Each row gives the curl version, the answers in order, the expected result and the URLs
// requested. In the second row "../b.tar.gz" is joined to the folder of /dl/a and gives
// /dl/../b.tar.gz, with the dots kept. One URL in a row means that the redirect was refused or
// that there was none to follow.
TEST_F(FakeCurl, CredentialRedirectIsFetchedAgainWithoutTheCredential) {
    struct {
        const char *version;
        const char *answers;
        int result;
        std::vector<std::string> urls;
    } cases[] = {
        {"8.5.0", "0 302 https://cdn.example.org/a.tar.gz\n0 200\n", 0,
         {"https://files.example.org/dl/a", "https://cdn.example.org/a.tar.gz"}},
        // A relative Location header is resolved against the request.
        {"8.5.0", "0 307 ../b.tar.gz\n0 200\n", 0,
         {"https://files.example.org/dl/a", "https://files.example.org/dl/../b.tar.gz"}},
        // An old curl gives the location unresolved; a relative one is not followed.
        {"7.83.0", "0 302 /b.tar.gz\n", -1, {"https://files.example.org/dl/a"}},
        {"8.5.0", "0 302 https://10.0.0.1/a\n", -1, {"https://files.example.org/dl/a"}},
        {"8.5.0", "0 302 http://cdn.example.org/a\n", -1, {"https://files.example.org/dl/a"}},
        {"8.5.0", "0 200 https://cdn.example.org/a\n", 0, {"https://files.example.org/dl/a"}},
        {"8.5.0", "0 404\n", -1, {"https://files.example.org/dl/a"}},
        // The second hop is never followed further.
        {"8.5.0", "0 302 https://cdn.example.org/a\n0 302 https://cdn2.example.org/a\n", -1,
         {"https://files.example.org/dl/a", "https://cdn.example.org/a"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answers);
        // Both files must go for each row: an old log would add calls from earlier rows, and an
        // old count would skip the first answer.
        unlink((tmp.path + "/curl.log").c_str());
        unlink((tmp.path + "/count").c_str());
        answers(c.answers);
        write_file_atomic(tmp.path + "/version", std::string(c.version));
        curl_probe = -1;
        char code[4];
        int status = 0;
        EXPECT_EQ(fetch_url("https://files.example.org/dl/a", out(), 1000, "/p/cred.netrc", code, &status), c.result);
        EXPECT_EQ(exists(out()), c.result == 0);
        auto calls = curl_calls(tmp.path);
        // Stops the test on a mismatch, since the loop below uses the same index for both lists.
        ASSERT_EQ(calls.size(), c.urls.size());
        for (size_t i = 0; i < calls.size(); i++) {
            EXPECT_EQ(calls[i].back(), c.urls[i]);
            bool has_netrc = std::find(calls[i].begin(), calls[i].end(), "--netrc-file") != calls[i].end();
            // Only the first request may carry the credential file. The second must lack it even
            // when the redirect stays on the same host, as in the relative row.
            EXPECT_EQ(has_netrc, i == 0);
            // The second hop has no credential, yet it must not use --location either, or curl
            // could follow a further redirect on its own.
            EXPECT_EQ(std::find(calls[i].begin(), calls[i].end(), "--location"), calls[i].end());
        }
    }
}

// Goes through the failures one by one and checks what is left in code and status, which callers
// use to word their messages.
TEST_F(FakeCurl, FailuresLeaveNoOutputAndTellWhy) {
    char code[4];
    int status = 0;
    // curl fails: its status is passed on.
    answers("22 404\n");
    EXPECT_EQ(fetch_url("https://files.example.org/x", out(), 100, nullptr, code, &status), -1);
    EXPECT_STREQ(code, "404");
    EXPECT_EQ(status, 22);
    EXPECT_FALSE(exists(out()));

    // Garbled write-out text gives no code.
    unlink((tmp.path + "/count").c_str());
    // curl exits with 0 here, but "x1" is not an HTTP code, so the fetch fails and code falls back
    // to "000".
    answers("0 x1\n");
    EXPECT_EQ(fetch_url("https://files.example.org/x", out(), 100, nullptr, code, &status), -1);
    EXPECT_STREQ(code, "000");

    // A body over the limit.
    unlink((tmp.path + "/count").c_str());
    answers("0 200\n");
    EXPECT_EQ(fetch_url("https://files.example.org/x", out(), 3, nullptr, code, &status), -1);
    EXPECT_FALSE(exists(out()));

    // The status file cannot be made: a failure that does not look like curl 0.
    unlink((tmp.path + "/count").c_str());
    // A file already at the status path makes its creation fail. The "200" inside must not be
    // taken for an answer, and status must be -1, which stands for curl not having run.
    write_file_atomic(out() + ".http", std::string("200\n"));
    EXPECT_EQ(fetch_url("https://files.example.org/x", out(), 100, nullptr, code, &status), -1);
    EXPECT_STREQ(code, "000");
    EXPECT_EQ(status, -1);
    unlink((out() + ".http").c_str());

    // No curl at all.
    env_override no_curl("PATH", (tmp.path + "/nothing").c_str());
    // The version must be asked again with the empty search path. As the query fails too, the
    // probe ends at 0, the same as for an old curl.
    curl_probe = -1;
    EXPECT_EQ(fetch_url("https://files.example.org/x", out(), 100, nullptr, code, &status), -1);
    EXPECT_STREQ(code, "000");
    // 127 is the usual exit status for a command that was not found, so it differs from the -1 of
    // a run that was never started.
    EXPECT_EQ(status, 127);
    EXPECT_EQ(curl_probe, 0);
}

TEST(RedirectRules, OnlyPlainPublicHttpsHostsAreFollowed) {
    struct {
        const char *code;
        std::string location;
        int followable;
    } cases[] = {
        {"302", "https://cdn.example.org/a.tar.gz", 1},
        {"301", "https://CDN.Example.ORG/a?x=1", 1},
        {"303", "https://a.b.c.example.org", 1},
        {"307", "https://cdn.example.org/a", 1},
        {"308", "https://cdn.example.org/a", 1},
        {"200", "https://cdn.example.org/a", 0},
        {"300", "https://cdn.example.org/a", 0},
        {"302", "http://cdn.example.org/a", 0},
        {"302", "https://10.1.2.3/a", 0},
        {"302", "https://cdn.example.org:8443/a", 0},
        {"302", "https://user@cdn.example.org/a", 0},
        {"302", "https://printer.local/a", 0},
        {"302", "https://db.internal/a", 0},
        {"302", "https://localhost/a", 0},
        {"302", "https://x.localhost/a", 0},
        {"302", "https://intranet/a", 0},
        {"302", "https://-cdn.example.org/a", 0},
        {"302", "https://.example.org/a", 0},
        {"302", "https://cdn..example.org/a", 0},
        {"302", "https://cdn.example.org/a b", 0},
        {"302", "https://cdn.example.org/a#frag", 0},
        {"302", "https://cdn.example.org/a\"b", 0},
        {"302", "https://cdn.example.org/a{b}", 0},
        {"302", "https://", 0},
        {"302", "https://" + std::string(254, 'a') + ".org/", 0},
        {"302", "https://cdn.example.org/" + std::string(8200, 'a'), 0},
        {"302", "https://a.b", 1},
        {"302", "https://ab", 0},
        {"302", "https://[::1]/a", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(redirect_is_followable(c.code, c.location), c.followable) << c.location;
}

TEST(ResolveLocation, FollowsTheBaseUrl) {
    struct {
        const char *base, *location, *result;
    } cases[] = {
        {"https://h/a/b/index.json", "x.json", "https://h/a/b/x.json"},
        {"https://h/a/b/index.json", "/y", "https://h/y"},
        {"https://h/a/b/index.json", "//g/z", "https://g/z"},
        {"https://h?q", "x", "https://h/x"},
        {"https://h/a?q=/b", "x", "https://h/x"},
        {"https://h/a/b", "HTTP://other/x", "HTTP://other/x"},
        {"https://h/a/b", "HttpS://other/x", "HttpS://other/x"},
        {"https://h:8443/a/b", "../c", "https://h:8443/a/../c"},
    };
    for (const auto &c : cases) EXPECT_EQ(resolve_location(c.base, c.location), c.result) << c.location;
}

TEST(PlainHttpsUrl, AcceptsOnlyPlainLocations) {
    EXPECT_EQ(is_plain_https_url("https://example.org/idx/index.json"), 1);
    EXPECT_EQ(is_plain_https_url("https://example.org:8443/a_b/%41~c-d"), 1);
    EXPECT_EQ(is_plain_https_url(("https://e.org/" + std::string(2048 - 14, 'a')).c_str()), 1);
    // Kept in a named string because the list below holds only its pointer, which must stay valid
    // for the whole loop.
    const std::string too_long = "https://e.org/" + std::string(2048 - 13, 'a');
    for (const char *bad : {(const char *)nullptr, "https://example.org/i?x=1", "https://example.org/i#f",
                            "https://example.org/a b", "https://", "https:///x", "https://:80/x",
                            "http://example.org/", "https://user@example.org/", too_long.c_str()})
        EXPECT_EQ(is_plain_https_url(bad), 0) << (bad ? bad : "null");
    EXPECT_EQ(str_ends_with("index.json.sig", ".sig"), 1);
    // A text shorter than the suffix must give 0, not a comparison that starts before the text.
    EXPECT_EQ(str_ends_with("sig", ".sig"), 0);
}

// Against a real HTTPS server on 127.0.0.1 with the real curl.
class RealServer : public ::testing::Test {
protected:
    temp_dir tmp;
    https_test_server server;
    // Held as pointers so that SetUp can create them once the certificate path is known; their
    // destruction puts the old environment back.
    std::unique_ptr<env_override> ca, proxy1, proxy2, proxy3, noproxy1, noproxy2;
    void SetUp() override {
        ASSERT_EQ(https_test_server_start(&server, tmp.path), 0);
        // Makes curl trust the fresh self-signed certificate, so these tests run with certificate
        // checks on.
        ca = std::make_unique<env_override>("CURL_CA_BUNDLE", (tmp.path + "/cert.pem").c_str());
        // Unsets the proxy variables, so settings inherited from the developer's shell cannot
        // divert requests or bypass the proxy that a test sets later.
        proxy1 = std::make_unique<env_override>("https_proxy", nullptr);
        proxy2 = std::make_unique<env_override>("HTTPS_PROXY", nullptr);
        proxy3 = std::make_unique<env_override>("ALL_PROXY", nullptr);
        noproxy1 = std::make_unique<env_override>("no_proxy", nullptr);
        noproxy2 = std::make_unique<env_override>("NO_PROXY", nullptr);
        curl_probe = -1;
    }
    // Runs before the members are destroyed, so the server has ended by the time tmp removes its
    // folder.
    void TearDown() override { https_test_server_stop(&server); }
    std::string out() const { return tmp.path + "/out"; }
    // The netrc curl gets: a private copy of a checked file.
    std::string netrc_for(const std::string &host, const std::string &text) {
        std::string path = tmp.path + "/user.netrc";
        write_file_atomic(path, text);
        std::string reason, bytes, copy;
        // The check hands back the bytes it read, and the copy is made from those bytes and not
        // from a second read of the file.
        EXPECT_EQ(netrc_check(path.c_str(), host.c_str(), &reason, &bytes), 0) << reason;
        // Fails without harm when a second call finds the folder there. The earlier copy is then
        // unlinked to free its name.
        mkdir((tmp.path + "/fetch").c_str(), 0700);
        unlink((tmp.path + "/fetch/credential.netrc").c_str());
        EXPECT_EQ(netrc_private_copy(bytes, tmp.path + "/fetch", &copy), 0);
        return copy;
    }
};

// A file named X.redirect makes the server answer a request for X with a redirect to the address
// in that file.
TEST_F(RealServer, DownloadsWithinLimitsAndReportsHttpCodes) {
    https_test_server_put(&server, "pub/index.json", "{\"format\":1}\n");
    https_test_server_put(&server, "pub/big", std::string(5000, 'b'));
    https_test_server_put(&server, "pub/moved.redirect", "/pub/index.json");
    https_test_server_put(&server, "pub/plain.redirect", "http://127.0.0.1/pub/index.json");
    char code[4];
    int status = 0;

    ASSERT_EQ(fetch_url(https_test_server_url(&server, "pub/index.json"), out(), 4096, nullptr, code, &status), 0);
    EXPECT_STREQ(code, "200");
    EXPECT_EQ(read_file(out()), "{\"format\":1}\n");

    // curl follows a redirect on its own when no credential is involved.
    ASSERT_EQ(fetch_url(https_test_server_url(&server, "pub/moved"), out(), 4096, nullptr, code, &status), 0);
    EXPECT_EQ(read_file(out()), "{\"format\":1}\n");

    // The redirect leads to plain http, which --proto-redir refuses, so the fetch fails and leaves
    // no file.
    EXPECT_EQ(fetch_url(https_test_server_url(&server, "pub/plain"), out(), 4096, nullptr, code, &status), -1);
    EXPECT_FALSE(exists(out()));

    EXPECT_EQ(fetch_url(https_test_server_url(&server, "pub/nothing"), out(), 4096, nullptr, code, &status), -1);
    EXPECT_STREQ(code, "404");
    EXPECT_NE(status, 0);
    EXPECT_FALSE(exists(out()));

    // 5000 bytes are over the limit of 4096. The same download is tried again with a credential,
    // because that goes through a different set of curl options.
    EXPECT_EQ(fetch_url(https_test_server_url(&server, "pub/big"), out(), 4096, nullptr, code, &status), -1);
    EXPECT_FALSE(exists(out()));
    std::string copy = netrc_for("127.0.0.1", "machine 127.0.0.1 login u password p\n");
    EXPECT_EQ(fetch_url(https_test_server_url(&server, "pub/big"), out(), 4096, copy.c_str(), code, &status), -1);
    EXPECT_FALSE(exists(out()));

    // Nothing but https.
    EXPECT_EQ(fetch_url("http://127.0.0.1:" + std::to_string(server.port) + "/pub/index.json", out(), 4096,
                        nullptr, code, &status),
              -1);
    // curl refused the scheme before sending a request, so there is no HTTP code to report.
    EXPECT_STREQ(code, "000");
}

// A file named X.auth holds the user and password that the server wants for X. The two redirects
// differ in their target: one is a named host without a port, which may be followed, and the other
// is a numeric address with a port, which may not.
TEST_F(RealServer, CredentialAuthenticatesAndStaysWithItsHost) {
    https_test_server_put(&server, "priv/a.tar.gz", "archive");
    https_test_server_put(&server, "priv/a.tar.gz.auth", "u:s3cret");
    https_test_server_put(&server, "priv/moved", "");
    https_test_server_put(&server, "priv/moved.auth", "u:s3cret");
    https_test_server_put(&server, "priv/moved.redirect", "https://cdn.example.test/pub/a.tar.gz");
    https_test_server_put(&server, "priv/local.auth", "u:s3cret");
    https_test_server_put(&server, "priv/local.redirect",
                          https_test_server_url(&server, "pub/a.tar.gz"));
    https_test_server_put(&server, "pub/a.tar.gz", "public archive");
    char code[4];
    int status = 0;

    // First without a credential, to show that the server does demand one; otherwise the success
    // below would prove nothing.
    EXPECT_EQ(fetch_url(https_test_server_url(&server, "priv/a.tar.gz"), out(), 4096, nullptr, code, &status), -1);
    EXPECT_STREQ(code, "401");
    std::string copy = netrc_for("127.0.0.1", "machine 127.0.0.1\n  login u\n  password s3cret\n");
    ASSERT_EQ(fetch_url(https_test_server_url(&server, "priv/a.tar.gz"), out(), 4096, copy.c_str(), code, &status),
              0);
    EXPECT_EQ(read_file(out()), "archive");

    // A redirect to an address with a port is never followed, with or
    // without the credential.
    EXPECT_EQ(fetch_url(https_test_server_url(&server, "priv/local"), out(), 4096, copy.c_str(), code, &status), -1);
    EXPECT_STREQ(code, "302");

    // Through the proxy the test hosts have names: the redirect to another
    // host is fetched again, without the credential.
    std::string proxy = "http://127.0.0.1:" + std::to_string(server.proxy_port);
    // Set for the rest of the test. The proxy sends each host name to the local server, so the
    // example names need no DNS entry.
    env_override use_proxy("https_proxy", proxy.c_str());
    std::string named = netrc_for("auth.example.test", "machine auth.example.test login u password s3cret\n");
    ASSERT_EQ(fetch_url("https://auth.example.test/priv/moved", out(), 4096, named.c_str(), code, &status), 0);
    EXPECT_STREQ(code, "200");
    EXPECT_EQ(read_file(out()), "public archive");

    // The server's own log shows what was sent: the credential reached the two private paths,
    // while the second host got a request without it.
    std::string log = https_test_server_log(&server);
    EXPECT_NE(log.find("/priv/a.tar.gz host=127.0.0.1:" + std::to_string(server.port) + " auth=yes"),
              std::string::npos);
    EXPECT_NE(log.find("/priv/moved host=auth.example.test auth=yes"), std::string::npos);
    EXPECT_NE(log.find("/pub/a.tar.gz host=cdn.example.test auth=no"), std::string::npos);
    // The refused redirect to the numeric address must not have caused any request at all.
    EXPECT_EQ(log.find("/pub/a.tar.gz host=127.0.0.1"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

}  // namespace
