/*
 * Runs the lookup under a temporary home and compares both the filled download_info and the exact
 * messages. One test takes a public index entry and then releases of the built-in table; the other
 * leads a private entry through a missing, a refused and an accepted credential file. The scope of
 * each diag_capture sets which calls a comparison of messages covers.
 */
#include "install/download.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "install/https_test_server.h"
#include "install/provider_index.h"
#include "install/test_support.h"

namespace {

// Builds an index entry whose only varying parts are privacy and strip. The checksum has the
// length of a SHA-256 in hex, but the lookup passes it on without reading it.
index_entry entry(bool is_private, int strip = 3) {
    index_entry e;
    e.source = "Acme/widgets";
    e.version = "1.0.0";
    // The host in this url gives the file name dl.example.org.netrc expected below.
    e.url = "https://dl.example.org/acme/widgets-1.0.0.tar.gz";
    e.sha256 = std::string(64, 'c');
    e.is_private = is_private;
    e.strip = strip;
    return e;
}

TEST(DownloadLookup, IndexEntriesGiveLocationAndStrip) {
    temp_home home;
    diag_capture diags;
    download_info info;
    // Kept in a variable because info.url and info.sha256 point into it during the checks.
    index_entry e = entry(false, 0);
    ASSERT_EQ(download_lookup_approved("Acme/widgets", "1.0.0", "intent.qb", loc_make(2, 1), &e, nullptr, &info), 0);
    EXPECT_STREQ(info.url, e.url.c_str());
    EXPECT_STREQ(info.sha256, e.sha256.c_str());
    EXPECT_STREQ(info.strip, "0");
    EXPECT_EQ(info.host, "dl.example.org");
    EXPECT_EQ(info.credential_path, std::nullopt);
    EXPECT_EQ(info.credential_exists, 0);

    // Releases of the built-in table have no published archive.
    for (const char *version : {"2.2.0", "@latest"}) {
        EXPECT_EQ(download_lookup_approved("Quillbay/c", version, "intent.qb", loc_make(2, 1), nullptr, nullptr, &info),
                  1);
    }
    // Two messages in total also show that the successful lookup above reported nothing.
    EXPECT_EQ(diags.messages(), (std::vector<std::string>{"no approved download for Quillbay/c 2.2.0",
                                                          "no approved download for Quillbay/c @latest"}));
}

TEST(DownloadLookup, PrivateEntriesNeedACheckedCredential) {
    temp_home home;
    index_entry e = entry(true);
    download_info info;
    struct {
        const char *label;
        std::string path;
    } roots[] = {{nullptr, home.qb("/credentials/dl.example.org.netrc")},
                 {"acme", home.qb("/credentials/acme/dl.example.org.netrc")}};
    for (const auto &r : roots) {
        SCOPED_TRACE(r.path);
        // Runs in both rounds, so it must also succeed on folders that already exist.
        ASSERT_EQ(mkdir_private_path(home.qb("/credentials/acme")), 0);
        {
            diag_capture diags;
            // In the second round the built-in root's file is already there, yet the lookup under
            // acme reports its own as missing: one root's credential does not serve another.
            EXPECT_EQ(download_lookup_approved("Acme/widgets", "1.0.0", "intent.qb", 0, &e, r.label, &info), 1);
            EXPECT_EQ(diags.messages(), std::vector<std::string>{"provider Acme/widgets 1.0.0 needs a credential "
                                                                 "for dl.example.org; add " + r.path});
        }
        // The machine entry is good, so the macro alone causes the refusal.
        write_text(r.path, "machine dl.example.org login u password p\nmacdef x\n");
        {
            diag_capture diags;
            EXPECT_EQ(download_lookup_approved("Acme/widgets", "1.0.0", "intent.qb", 0, &e, r.label, &info), 1);
            EXPECT_EQ(diags.messages(),
                      std::vector<std::string>{"credential file " + r.path + " contains a macro definition"});
        }
        write_text(r.path, "machine dl.example.org login u password p\n");
        diag_capture diags;
        ASSERT_EQ(download_lookup_approved("Acme/widgets", "1.0.0", "intent.qb", 0, &e, r.label, &info), 0);
        EXPECT_EQ(info.credential_path, r.path);
        EXPECT_EQ(info.credential_exists, 1);
        EXPECT_STREQ(info.strip, "3");
    }

    // Without HOME the message still names the host and the root's folder.
    env_override no_home("HOME", nullptr);
    diag_capture diags;
    // The files written above still exist, but without HOME no path can be formed and the lookup
    // fails before it looks for them.
    EXPECT_EQ(download_lookup_approved("Acme/widgets", "1.0.0", "intent.qb", 0, &e, "acme", &info), 1);
    EXPECT_EQ(diags.messages(), std::vector<std::string>{"provider Acme/widgets 1.0.0 needs a credential for "
                                                         "dl.example.org; add "
                                                         "~/.quillbay/credentials/acme/dl.example.org.netrc"});
}

}  // namespace
