#include "cli/macho_slices.h"

#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

const uint32_t X86_64 = 0x01000007, ARM64 = 0x0100000c, I386 = 7;

void put32(std::string *b, uint32_t v, bool big) {
    for (int i = 0; i < 4; i++) b->push_back(static_cast<char>(big ? v >> (24 - 8 * i) : v >> (8 * i)));
}

// A 64-bit Mach-O header (little-endian, as Apple's processors write it)
// with a few bytes of body.
std::string thin(uint32_t cpu, uint32_t subtype = 3) {
    std::string b;
    put32(&b, 0xfeedfacf, false);
    put32(&b, cpu, false);
    put32(&b, subtype, false);
    b += std::string(20, '\0');
    return b;
}

std::string fat(const std::vector<uint32_t> &cpus) {
    std::string b;
    put32(&b, 0xcafebabe, true);
    put32(&b, static_cast<uint32_t>(cpus.size()), true);
    for (uint32_t cpu : cpus) {
        put32(&b, cpu, true);
        put32(&b, 0, true);
        put32(&b, 4096, true);
        put32(&b, 32, true);
        put32(&b, 12, true);
    }
    return b;
}

std::string member(const std::string &name, const std::string &bytes) {
    char header[61];
    snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0", "644",
             bytes.size());
    std::string m = std::string(header, 60) + bytes;
    if (m.size() % 2) m += '\n';
    return m;
}

TEST(MachoSlices, ThinUniversalAndArchives) {
    EXPECT_EQ(macho_slice_names(thin(X86_64)), "x86_64");
    EXPECT_EQ(macho_slice_names(thin(ARM64, 0)), "arm64");
    EXPECT_EQ(macho_slice_names(fat({X86_64, ARM64})), "x86_64 arm64");
    EXPECT_EQ(macho_slice_names(fat({I386})), "i386");

    // A symbol table, a BSD long name holding the name before the object,
    // an odd-sized member padded, and two objects for one processor.
    std::string odd = thin(ARM64) + "x";
    std::string archive = "!<arch>\n" + member("__.SYMDEF", "symbols") + member("#1/12", "long_name.o" +
                          std::string(1, '\0') + thin(X86_64)) + member("b.o/", odd) + member("c.o/", thin(ARM64));
    EXPECT_EQ(macho_slice_names(archive), "x86_64 arm64");

    std::string elf_archive = "!<arch>\n" + member("a.o/", "\x7f" "ELF and more bytes here");
    EXPECT_EQ(macho_slice_names(elf_archive), "");
    EXPECT_EQ(macho_slice_names("\x7f" "ELF\2\1\1"), "");
    EXPECT_EQ(macho_slice_names(""), "");
    // Cut short: no read past the end.
    EXPECT_EQ(macho_slice_names(fat({X86_64, ARM64}).substr(0, 30)), "x86_64");
    EXPECT_EQ(macho_slice_names(archive.substr(0, 100)), "");
}

}  // namespace
