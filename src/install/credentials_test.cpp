/*
 * Runs the credential checks against real files below a temporary HOME. The fixture builds the
 * private folder tree first; the tests then vary a file's text, size, mode, owner or folder and
 * compare the verdict. Refusals are compared as whole strings, so a change of wording in the
 * checker has to be made here too. The last test covers path building and the private copy.
 */
#include "install/credentials.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "install/https_test_server.h"

namespace {

class Netrc : public ::testing::Test {
protected:
    // Declared before home and so destroyed after it: the HOME override goes before the folder it
    // points at.
    temp_dir tmp;
    std::unique_ptr<env_override> home;
    std::string creds;
    void SetUp() override {
        home = std::make_unique<env_override>("HOME", tmp.path.c_str());
        creds = tmp.path + "/.quillbay/credentials";
        // A fatal failure in SetUp makes gtest skip the test body, which relies on these folders.
        ASSERT_EQ(mkdir_private_path(creds + "/acme"), 0);
    }
    // name may carry a label folder, as in acme/dl.example.org.netrc; SetUp has made that one.
    std::string put(const std::string &name, const std::string &text, mode_t mode = 0600) {
        std::string path = creds + "/" + name;
        EXPECT_EQ(write_file_atomic(path, text), 0);
        // Set after the write, so neither the umask nor the mode chosen by write_file_atomic
        // decides what the check sees.
        chmod(path.c_str(), mode);
        return path;
    }
    // Folds the result into one comparable string and holds netrc_check to its contract: the
    // reason stays empty on success and is filled on refusal.
    std::string check(const std::string &path, const char *host = "dl.example.org") {
        std::string reason;
        int r = netrc_check(path.c_str(), host, &reason);
        EXPECT_EQ(r == 0, reason.empty());
        return r == 0 ? "ok" : reason;
    }
};

TEST_F(Netrc, WordsAreJudged) {
    const std::string only = "must name only the machine dl.example.org";
    // Keywords match without regard to case (MACHINE, Default), but the host must match exactly,
    // so DL.example.org is refused. Tabs and CR LF separate words as blanks do.
    struct {
        // A std::string can carry the NUL of the last row. Its length 28 is 22 bytes before the
        // NUL, the NUL, and 5 for login; without the length the text would end at the NUL.
        std::string text;
        std::string reason;
    } cases[] = {
        {"machine dl.example.org login u password p\n", "ok"},
        {"MACHINE dl.example.org\r\n\tlogin u password p", "ok"},
        {"machine dl.example.org login u password p machine dl.example.org login v password q", "ok"},
        {"machine dl.example.org login u password p\nmachine other.example.org login u password p\n", only},
        {"machine DL.example.org login u password p", only},
        {"machine \"dl.example.org\" login u", only},
        {"machine", only},
        {"machine dl.example.org login u password \"p q\"",
         "contains a quoted word, which this check cannot judge"},
        {"default login u password p", "contains a default entry, which curl would send to any host"},
        {"machine dl.example.org login u password p\nDefault login u",
         "contains a default entry, which curl would send to any host"},
        {"machine dl.example.org macdef init\ncd /\n", "contains a macro definition"},
        {"login u password p", "does not name the machine dl.example.org"},
        {"", "does not name the machine dl.example.org"},
        {std::string("machine dl.example.org\0login", 28), "contains a NUL byte"},
    };
    for (const auto &c : cases) EXPECT_EQ(check(put("dl.example.org.netrc", c.text)), c.reason) << c.text;
}

TEST_F(Netrc, OnlyAPrivateRegularFileOfTheUserIsRead) {
    const std::string unreadable = "cannot be read (it must be a regular file of at most 8 KiB)";
    const std::string good = "machine dl.example.org login u password p\n";
    std::string path = put("dl.example.org.netrc", good);
    std::string bytes, reason;
    ASSERT_EQ(netrc_check(path.c_str(), "dl.example.org", &reason, &bytes), 0);
    EXPECT_EQ(bytes, good);

    // Each mode adds one bit for the group or for others to 0600. One such bit is enough for a
    // refusal, group execute (0610) included.
    for (mode_t mode : {0640, 0604, 0620, 0602, 0610}) {
        chmod(path.c_str(), mode);
        EXPECT_EQ(check(path), "may be read or written by other users (run: chmod 600 " + path + ")") << mode;
    }
    // Restored so that in the chown case below the owner is the only thing wrong.
    chmod(path.c_str(), 0600);

    // Newlines add no words, so only the size matters: 8192 bytes pass, and one more newline is
    // refused.
    std::string padded = good + std::string(8192 - good.size(), '\n');
    EXPECT_EQ(check(put("big.netrc", padded)), "ok");
    EXPECT_EQ(check(put("big.netrc", padded + "\n")), unreadable);
    EXPECT_EQ(check(creds + "/missing.netrc"), unreadable);
    EXPECT_EQ(check(creds + "/acme"), unreadable);

    // The target is a good file, so the refusal is due to the link itself.
    ASSERT_EQ(symlink(path.c_str(), (creds + "/link.netrc").c_str()), 0);
    EXPECT_EQ(check(creds + "/link.netrc"), unreadable);

    // A FIFO is refused at once instead of blocking the command.
    ASSERT_EQ(mkfifo((creds + "/fifo.netrc").c_str(), 0600), 0);
    EXPECT_EQ(check(creds + "/fifo.netrc"), unreadable);

    // Giving a file away takes privileges, so this case runs only as root; 65534 is simply an id
    // other than root's 0.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        EXPECT_EQ(check(path), "must be a regular file owned by you");
    }
}

TEST_F(Netrc, CredentialFoldersMustBePrivate) {
    std::string path = put("acme/dl.example.org.netrc", "machine dl.example.org login u password p\n");
    EXPECT_EQ(check(path), "ok");
    chmod((creds + "/acme").c_str(), 0777);
    EXPECT_EQ(check(path), "lies in " + creds + "/acme, which must be a real folder owned by you that nobody "
                                                "else can write (run: chmod 700 " + creds + "/acme)");
    // Put right before the parent is opened to the group, so the next refusal can only concern the
    // parent.
    chmod((creds + "/acme").c_str(), 0700);
    chmod(creds.c_str(), 0770);
    EXPECT_EQ(check(path), "lies in " + creds + ", which must be a real folder owned by you that nobody else can "
                                                "write (run: chmod 700 " + creds + ")");
    // Others may list the folder but not write to it, which is enough here.
    chmod(creds.c_str(), 0755);
    EXPECT_EQ(check(path), "ok");

    // A linked label folder is not the user's private folder.
    ASSERT_EQ(symlink((creds + "/acme").c_str(), (creds + "/linked").c_str()), 0);
    EXPECT_EQ(check(creds + "/linked/dl.example.org.netrc"),
              "lies in " + creds + "/linked, which must be a real folder owned by you that nobody else can write "
                                   "(run: chmod 700 " + creds + "/linked)");
}

TEST_F(Netrc, PathsAndPrivateCopies) {
    EXPECT_EQ(credential_netrc_path(nullptr, "dl.example.org"), tmp.path + "/.quillbay/credentials/dl.example.org.netrc");
    EXPECT_EQ(credential_netrc_path("acme", "dl.example.org"),
              tmp.path + "/.quillbay/credentials/acme/dl.example.org.netrc");
    {
        // An empty HOME is treated like an unset one, instead of giving a path that starts at
        // /.quillbay.
        env_override empty("HOME", "");
        EXPECT_EQ(credential_netrc_path(nullptr, "h.org"), std::nullopt);
    }
    {
        env_override unset("HOME", nullptr);
        EXPECT_EQ(credential_netrc_path("acme", "h.org"), std::nullopt);
    }

    std::string copy;
    ASSERT_EQ(netrc_private_copy("machine h.org\n", tmp.path, &copy), 0);
    struct stat st;
    ASSERT_EQ(lstat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(copy), "machine h.org\n");
    // An entry already standing there is never written through.
    EXPECT_EQ(netrc_private_copy("x", tmp.path, &copy), -1);
}

}  // namespace
