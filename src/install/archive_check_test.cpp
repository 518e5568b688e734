/*
 * Exercises the archive check with streams built in memory and with archives made by the real tar
 * and gzip programs. header, entry and tar_of assemble a stream whose checksums are valid, so a
 * test can spoil one property and see that very property refused; gzip_of compresses a stream
 * inside the fixture's temporary folder. Most refusals call archive_check_tar directly and compare
 * the exact reason, so a reworded message or a changed order of checks makes them fail. The tests
 * that depend on decompression go through archive_check.
 */
#include "install/archive_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/process.h"

namespace {

// The tests fill this with positional braces in the order name, type, body, link, prefix, so
// reordering the fields would change their meaning.
struct member {
    std::string name;
    char type = '0';
    std::string body;
    std::string link;
    std::string prefix;
};

// One ustar header with a valid checksum; edit() may change it before the
// checksum is written.
std::string header(const member &m, const char *magic = "ustar\0" "00", size_t size_override = (size_t)-1) {
    // Starting from NUL bytes leaves each unset field empty and ends each short name.
    std::string h(512, '\0');
    memcpy(&h[0], m.name.data(), std::min<size_t>(m.name.size(), 100));
    memcpy(&h[100], "0000644", 7);
    memcpy(&h[108], "0001750", 7);
    memcpy(&h[116], "0001750", 7);
    // The largest size_t means no override. Any other value lets the header claim a size that its
    // body does not have.
    size_t size = size_override != (size_t)-1 ? size_override : m.body.size();
    // Eleven octal digits and the closing NUL fill the 12-byte field: a 12-byte body gives
    // 00000000014.
    snprintf(&h[124], 12, "%011zo", size);
    memcpy(&h[136], "14712345670", 11);
    h[156] = m.type;
    memcpy(&h[157], m.link.data(), std::min<size_t>(m.link.size(), 100));
    memcpy(&h[257], magic, 8);
    memcpy(&h[345], m.prefix.data(), std::min<size_t>(m.prefix.size(), 155));
    // The sum has to be taken with this field blank and with the other fields already final, so
    // this step comes last.
    memset(&h[148], ' ', 8);
    unsigned sum = 0;
    // The unsigned type matters: where plain char is signed, bytes above 127 would lower the sum.
    for (unsigned char c : h) sum += c;
    // Six digits are enough, since the largest possible sum, 512 * 255 = 130560, is 377000 in
    // octal.
    snprintf(&h[148], 8, "%06o", sum);
    h[154] = '\0';
    h[155] = ' ';
    return h;
}

std::string entry(const member &m) {
    std::string out = header(m);
    out += m.body;
    // The outer modulo turns a full block of padding into none: a 12-byte body gets 500 bytes, a
    // 512-byte or empty one gets 0.
    out.append((512 - m.body.size() % 512) % 512, '\0');
    return out;
}

std::string tar_of(const std::vector<member> &members, size_t end_blocks = 2) {
    std::string out;
    for (const auto &m : members) out += entry(m);
    out.append(512 * end_blocks, '\0');
    return out;
}

const std::string src = "Acme/widgets";
const std::string ver = "1.0.0";

member file(const std::string &name, const std::string &body = "kind \"x\" {}\n") { return {name, '0', body, "", ""}; }

class ArchiveCheck : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array.
        char tmpl[] = "/tmp/qb-archive-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        int st = 0;
        run_program({"rm", "-rf", dir}, true, &st);
    }
    // Each call writes the same a.tar.gz, so a second call in one test replaces the first result.
    std::string gzip_of(const std::string &tar) {
        std::string plain = dir + "/a.tar";
        EXPECT_EQ(write_file_atomic(plain, tar), 0);
        std::string gz = dir + "/a.tar.gz";
        int st = 0;
        EXPECT_EQ(run_program_to_files({"gzip", "-c", plain}, gz, "/dev/null", &st, 0), 0);
        EXPECT_EQ(st, 0);
        unlink(plain.c_str());
        return gz;
    }
};

TEST_F(ArchiveCheck, GoodArchivesPassAndTheStreamIsRemoved) {
    std::string tar = tar_of({{"Acme/widgets/1.0.0/", '5', "", "", ""}, file("Acme/widgets/1.0.0/provider.qb"),
                              file("Acme/widgets/1.0.0/main_c.tpl")});
    std::string gz = gzip_of(tar);
    std::string out = dir + "/out.tar";
    EXPECT_EQ(archive_check(gz, out, 3, src, ver), std::nullopt);
    // A failing stat shows that the decompressed stream was removed after success too.
    struct stat st;
    EXPECT_NE(stat(out.c_str(), &st), 0);

    // Without the prefix the same files pass with strip 0 only.
    std::string flat = tar_of({file("provider.qb"), file("x_1.c")});
    EXPECT_EQ(archive_check_tar(flat, 0, src, ver), std::nullopt);
    EXPECT_EQ(archive_check_tar(flat, 3, src, ver),
              "a member is outside the provider path or has an unusual name");

    // Zero blocks up to the end of a 10,240-byte record are fine.
    std::string padded = tar_of({file("provider.qb")}, 2);
    // The stream is 2048 bytes here (header, one data block, two zero blocks), so 8192 more are
    // added.
    padded.append(10240 - padded.size(), '\0');
    EXPECT_EQ(archive_check_tar(padded, 0, src, ver), std::nullopt);
}

TEST_F(ArchiveCheck, ArchivesMadeByTarPass) {
    ASSERT_EQ(mkdir_parents(dir + "/tree/Acme/widgets/1.0.0"), 0);
    ASSERT_EQ(write_file_atomic(dir + "/tree/Acme/widgets/1.0.0/provider.qb", std::string("x\n")), 0);
    // The two formats write different magic bytes, and the walk accepts both. Archiving the tree
    // from its top also produces directory members for each level of the provider path.
    for (const char *format : {"--format=ustar", "--format=gnu"}) {
        std::string gz = dir + "/real.tar.gz";
        int st = 0;
        ASSERT_EQ(run_program({"tar", format, "-czf", gz, "-C", dir + "/tree", "Acme"}, true, &st), 0);
        ASSERT_EQ(st, 0);
        EXPECT_EQ(archive_check(gz, dir + "/out.tar", 3, src, ver), std::nullopt) << format;
    }
}

TEST_F(ArchiveCheck, UnsafeArchivesAreRefused) {
    const std::string p = "Acme/widgets/1.0.0/";
    const std::string outside = "a member is outside the provider path or has an unusual name";
    const std::string special = "a member is a link, device, extension header or other special entry";
    std::string one_end = tar_of({file(p + "a")}, 1);
    std::string trailing = tar_of({file(p + "a")});
    // This byte lies in the second zero block, so the first one is still taken as the start of the
    // end marker.
    trailing[trailing.size() - 3] = 'x';
    std::string bad_sum = tar_of({file(p + "a")});
    // The name is 20 characters long, so this changes the NUL right after it. The checksum is
    // tested before the name, which makes the header count as damaged.
    bad_sum[20] = 'q';
    std::string blank_sum = tar_of({file(p + "a")});
    // With no octal digit in it, the field already fails to parse and no sums are compared.
    memset(&blank_sum[148], ' ', 8);
    std::string stray_sum = tar_of({file(p + "a")});
    // The last byte of the checksum field is summed as a blank whatever it holds, so the sum still
    // matches and only the rule on trailing bytes catches this.
    stray_sum[155] = 'x';
    // 5000 bytes need ten data blocks, 5632 bytes with the header, but the stream has 1536.
    std::string past_end = header(file(p + "a"), "ustar\0" "00", 5000) + std::string(1024, '\0');
    // One byte over archive_member_limit. The size is refused before the walk could notice that
    // the data is absent.
    std::string big = header(file(p + "a"), "ustar\0" "00", 25000001) + std::string(1024, '\0');
    std::string many;
    // The <= makes 4097 members, one more than allowed; empty bodies keep each to a single header
    // block.
    for (int i = 0; i <= archive_max_files; i++) many += entry(file(p + "f" + std::to_string(i), ""));
    many.append(1024, '\0');
    // The checksum is computed over the NUL magic and is valid, so the refusal comes from the
    // magic test.
    std::string v7 = header(file(p + "a"), "\0\0\0\0\0\0\0\0") + std::string(1024, '\0');

    // Each row expects the first problem the walk meets. A link with a target stops at the link
    // name test, while one without a target gets as far as the type test.
    struct {
        const char *what;
        std::string tar;
        std::string reason;
    } cases[] = {
        {"absolute path", tar_of({file("/etc/passwd")}), outside},
        {"dot-dot", tar_of({file(p + "../x")}), outside},
        {"bare dot-dot", tar_of({file("../x")}), outside},
        {"sub-folder file", tar_of({file(p + "sub/x.c")}), outside},
        {"hidden file", tar_of({file(p + ".env")}), outside},
        {"tilde", tar_of({file(p + "provider.qb~")}), outside},
        {"prefix only", tar_of({file(p)}), outside},
        {"symbolic link", tar_of({{p + "l", '2', "", "/etc/passwd", ""}}),
         "a member uses a path prefix or a link name"},
        {"hard link", tar_of({{p + "l", '1', "", p + "a", ""}}), "a member uses a path prefix or a link name"},
        {"link without target", tar_of({{p + "l", '2', "", "", ""}}), special},
        {"character device", tar_of({{p + "tty", '3', "", "", ""}}), special},
        {"fifo", tar_of({{p + "fifo", '6', "", "", ""}}), special},
        {"pax header", tar_of({{p + "PaxHeader", 'x', "", "", ""}, file(p + "a")}), special},
        {"gnu long name", tar_of({{"././@LongLink", 'L', "", "", ""}}), special},
        {"path prefix", tar_of({{"provider.qb", '0', "", "", "Acme/widgets/1.0.0"}}),
         "a member uses a path prefix or a link name"},
        {"duplicate name", tar_of({file(p + "provider.qb"), file(p + "PROVIDER.QB")}), "a member is listed twice"},
        {"foreign directory", tar_of({{"etc/", '5', "", "", ""}, file(p + "a")}),
         "a directory member is not part of the provider path"},
        {"data after end", trailing, "data follows the end-of-archive marker"},
        {"single end block", one_end, "data follows the end-of-archive marker"},
        {"no end marker", entry(file(p + "a")), "the archive has no end-of-archive marker"},
        {"only folders", tar_of({{"Acme/", '5', "", "", ""}, {"Acme/widgets/", '5', "", "", ""}}),
         "the archive holds no files"},
        {"damaged header", bad_sum, "a header block is damaged"},
        {"blank checksum", blank_sum, "a header block is damaged"},
        {"stray checksum byte", stray_sum, "a header block is damaged"},
        {"not ustar", v7, "a member is not a plain ustar entry"},
        {"oversized member", big, "a member has an invalid size"},
        {"runs past end", past_end, "a member runs past the end of the archive"},
        {"too many files", many, "too many or too large members"},
        {"empty stream", "", "the archive has no end-of-archive marker"},
    };
    for (const auto &c : cases) EXPECT_EQ(archive_check_tar(c.tar, 3, src, ver), c.reason) << c.what;
}

TEST_F(ArchiveCheck, TotalSizeIsBounded) {
    // Two members of 13,000,000 bytes each pass one by one but not together.
    std::string body(13000000, 'a');
    std::string tar = tar_of({file("a", body), file("b", body)});
    EXPECT_EQ(archive_check_tar(tar, 0, src, ver), "too many or too large members");
}

TEST_F(ArchiveCheck, StreamsThatAreNotOneBoundedGzipAreRefused) {
    const std::string reason = "it is not one complete gzip stream within the size limit";
    std::string out = dir + "/out.tar";

    std::string plain = dir + "/plain.tar.gz";
    // The file is named like a gzip archive but holds a bare tar stream, so gzip itself has to
    // refuse it.
    ASSERT_EQ(write_file_atomic(plain, tar_of({file("a")})), 0);
    EXPECT_EQ(archive_check(plain, out, 0, src, ver), reason);

    std::string gz = gzip_of(tar_of({file("a")}));
    std::string bytes = *read_file(gz);
    // A gzip stream ends with eight bytes of checksum and length. Cutting six of them leaves the
    // stream incomplete.
    ASSERT_EQ(write_file_atomic(gz, bytes.substr(0, bytes.size() - 6)), 0);
    EXPECT_EQ(archive_check(gz, out, 0, src, ver), reason);

    // A bomb that inflates past the limit is stopped before any header is read.
    std::string bomb = gzip_of(std::string(archive_stream_limit + 512, '\0'));
    EXPECT_EQ(archive_check(bomb, out, 0, src, ver), reason);
    struct stat st;
    // The partial output has to be gone after a failure as well.
    EXPECT_NE(stat(out.c_str(), &st), 0);
}

}  // namespace
