/*
 * Names the processors a Mach-O binary was built for, reading only headers from the bytes in
 * memory. The leading bytes select one of three walks: ar archive, fat file with narrow or wide
 * entries, or a single thin object. Each walk adds to one list without repeats, which is joined
 * with spaces in order of first appearance. Unrecognized or cut-off input is not reported as an
 * error: the walk stops, and names found so far are kept, possibly none.
 */
#include "cli/macho_slices.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// These bits are combined with a base type: 12 | 0x01000000 is 0x0100000c, the 64-bit ARM type.
const uint32_t CPU_ARCH_ABI64 = 0x01000000, CPU_ARCH_ABI64_32 = 0x02000000;
const uint32_t CPU_TYPE_X86 = 7, CPU_TYPE_ARM = 12, CPU_TYPE_POWERPC = 18;

// Callers must have checked that four bytes exist at this offset. Little-endian input is read from
// its last byte down, so 07 00 00 00 gives 7.
uint32_t read32(const std::string &b, size_t at, bool big) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        uint32_t byte = static_cast<unsigned char>(b[at + (big ? i : 3 - i)]);
        v = v << 8 | byte;
    }
    return v;
}


std::string cpu_name(uint32_t type, uint32_t subtype) {
    // The top byte carries capability flags, not the model: 0x80000002 becomes 2, which selects
    // arm64e.
    subtype &= 0x00ffffff;
    switch (type) {
    case CPU_TYPE_X86:
        return "i386";
    case CPU_TYPE_X86 | CPU_ARCH_ABI64:
        return subtype == 8 ? "x86_64h" : "x86_64";
    case CPU_TYPE_ARM | CPU_ARCH_ABI64:
        return subtype == 2 ? "arm64e" : "arm64";
    case CPU_TYPE_ARM | CPU_ARCH_ABI64_32:
        return "arm64_32";
    case CPU_TYPE_ARM:
        switch (subtype) {
        case 6: return "armv6";
        case 9: return "armv7";
        case 11: return "armv7s";
        case 12: return "armv7k";
        default: return "arm";
        }
    case CPU_TYPE_POWERPC:
        return "ppc";
    case CPU_TYPE_POWERPC | CPU_ARCH_ABI64:
        return "ppc64";
    default:
        return "unknown(" + std::to_string(type) + "," + std::to_string(subtype) + ")";
    }
}

void add(std::vector<std::string> *names, const std::string &name) {
    for (const std::string &n : *names)
        if (n == name) return;
    names->push_back(name);
}

// A thin Mach-O header at AT: its processor's name added, else false.
bool thin_slice(const std::string &b, size_t at, std::vector<std::string> *names) {
    if (b.size() < at + 12) return false;
    // The magic is read as big-endian, so a byte-swapped value shows that the remaining fields are
    // little-endian. Type and subtype sit at the same offsets in 32-bit and 64-bit headers.
    uint32_t magic = read32(b, at, true);
    bool big;
    if (magic == 0xfeedface || magic == 0xfeedfacf)
        big = true;
    else if (magic == 0xcefaedfe || magic == 0xcffaedfe)
        big = false;
    else
        return false;
    add(names, cpu_name(read32(b, at + 4, big), read32(b, at + 8, big)));
    return true;
}

void fat_slices(const std::string &b, bool wide, std::vector<std::string> *names) {
    if (b.size() < 8) return;
    // Fat headers are big-endian whatever the slices are. Both entry sizes start with type and
    // subtype, so only the stride differs.
    uint32_t count = read32(b, 4, true);
    size_t entry = wide ? 32 : 20;
    for (uint32_t i = 0; i < count; i++) {
        size_t at = 8 + i * entry;
        // The count comes from the file, so each entry is checked against the real size before it
        // is read.
        if (b.size() < at + entry) return;
        add(names, cpu_name(read32(b, at, true), read32(b, at + 4, true)));
    }
}

// Each member of an ar archive that is a thin Mach-O object (BSD long
// names, "#1/N", keep the name before the member's bytes).
void archive_slices(const std::string &b, std::vector<std::string> *names) {
    size_t at = 8;
    while (at + 60 <= b.size()) {
        std::string name = b.substr(at, 16), size_text = b.substr(at + 48, 10);
        char *end = nullptr;
        unsigned long long size = strtoull(size_text.c_str(), &end, 10);
        // The loop condition keeps this subtraction from wrapping. A size without digits, or one
        // running past the end, stops the walk.
        if (end == size_text.c_str() || size > b.size() - at - 60) return;
        size_t data = at + 60, skip = 0;
        if (name.compare(0, 3, "#1/") == 0) {
            skip = strtoul(name.c_str() + 3, nullptr, 10);
            // The long name is counted in the member's size: with "#1/20" the object starts 20
            // bytes into the data.
            if (skip > size) return;
        }
        thin_slice(b, data + skip, names);
        // Members start at even offsets, so one of 13 bytes advances by 14.
        at = data + size + (size & 1);
    }
}

}  // namespace

std::string macho_slice_names(const std::string &bytes) {
    std::vector<std::string> names;
    // On input shorter than eight bytes compare uses what is there and finds no match, so no
    // length test is needed here.
    if (bytes.compare(0, 8, "!<arch>\n") == 0) {
        archive_slices(bytes, &names);
    } else if (bytes.size() >= 4 && read32(bytes, 0, true) == 0xcafebabe) {
        fat_slices(bytes, false, &names);
    } else if (bytes.size() >= 4 && read32(bytes, 0, true) == 0xcafebabf) {
        fat_slices(bytes, true, &names);
    } else {
        thin_slice(bytes, 0, &names);
    }
    std::string out;
    for (const std::string &n : names) out += (out.empty() ? "" : " ") + n;
    return out;
}
