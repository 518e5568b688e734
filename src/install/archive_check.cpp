/*
 * Decides whether a compressed provider archive may be unpacked, and returns nothing on acceptance
 * or one sentence naming the first problem met. archive_check has gzip write the decompressed
 * stream to tar_path, reads that file into memory, passes it to archive_check_tar and unlinks the
 * file on every path. The walk goes from header to header, testing checksum, format, size, name
 * and type before it steps over a member's data. Between members it carries only the offset, the
 * accepted names and the running total of sizes.
 */
#include "install/archive_check.h"

#include <cstring>
#include <unistd.h>
#include <vector>

#include "base/files.h"
#include "base/process.h"

namespace {

constexpr size_t block_size = 512;

// Octal number field: blanks, at least one octal digit, then only NUL bytes
// or blanks to the end. Values beyond cap saturate at cap + 1.
bool read_octal_field(const unsigned char *field, size_t width, unsigned long long cap,
                      unsigned long long *value) {
    size_t i = 0;
    while (i < width && field[i] == ' ') i++;
    if (i == width || field[i] < '0' || field[i] > '7') return false;
    unsigned long long v = 0;
    while (i < width && field[i] >= '0' && field[i] <= '7') {
        // Once v reaches cap + 1 it stops growing, so a long field cannot overflow it, while the
        // loop still consumes the digits. With cap 25000000, twelve 7s end as 25000001.
        if (v <= cap) v = v * 8 + (unsigned long long)(field[i] - '0');
        if (v > cap) v = cap + 1;
        i++;
    }
    for (; i < width; i++)
        if (field[i] != '\0' && field[i] != ' ') return false;
    *value = v;
    return true;
}

bool all_zero(const unsigned char *p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (p[i] != 0) return false;
    return true;
}

std::string field_text(const unsigned char *field, size_t width) {
    // A name that fills its field has no closing NUL, so the width must also stop the scan.
    size_t n = 0;
    while (n < width && field[n] != 0) n++;
    return std::string((const char *)field, n);
}

// No slash is accepted, so a passing name cannot lead into another folder. A dot is refused at
// index 0 only, which rules out "..", "." and hidden files but lets "main_c.tpl" through.
bool plain_file_name(const std::string &rest) {
    if (rest.empty() || rest.size() > 100) return false;
    for (size_t i = 0; i < rest.size(); i++) {
        unsigned char c = (unsigned char)rest[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || (i > 0 && c == '.');
        if (!ok) return false;
    }
    return true;
}

bool equal_ignoring_case(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z') x = (unsigned char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (unsigned char)(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> archive_check_tar(const std::string &tar, int strip, const std::string &source,
                                             const std::string &version) {
    const unsigned char *data = (const unsigned char *)tar.data();
    const size_t len = tar.size();
    const std::string prefix = strip == 3 ? source + "/" + version + "/" : std::string();
    // For "Acme/widgets" this is "Acme", the topmost folder a directory member may name.
    const std::string ns = source.substr(0, source.find('/'));
    std::vector<std::string> names;
    unsigned long long total = 0;
    size_t offset = 0;

    for (;;) {
        // offset never exceeds len, because advance is checked before it is added, so this
        // subtraction cannot wrap.
        if (len - offset < block_size) return std::string("the archive has no end-of-archive marker");
        const unsigned char *h = data + offset;
        if (all_zero(h, block_size)) {
            if (len - offset < 2 * block_size || !all_zero(h, len - offset))
                return std::string("data follows the end-of-archive marker");
            // Directory members are not put in names, so an archive of folders alone ends here.
            if (names.empty()) return std::string("the archive holds no files");
            return std::nullopt;
        }

        unsigned long long stored = 0;
        // The cap is the largest value eight octal digits can hold, so a checksum field never
        // saturates.
        if (!read_octal_field(h + 148, 8, 0xffffffULL, &stored)) return std::string("a header block is damaged");
        unsigned long long sum = 0;
        // The checksum is defined with its own eight bytes counted as blanks.
        for (size_t i = 0; i < block_size; i++) sum += (i >= 148 && i < 156) ? (unsigned)' ' : h[i];
        if (sum != stored) return std::string("a header block is damaged");

        // The POSIX and the GNU spelling of magic and version. The first literal is split because
        // "\000" would be read as a single octal escape.
        if (memcmp(h + 257, "ustar\0" "00", 8) != 0 && memcmp(h + 257, "ustar  \0", 8) != 0)
            return std::string("a member is not a plain ustar entry");

        unsigned long long size = 0;
        // A saturated value is limit + 1 and fails the second test.
        if (!read_octal_field(h + 124, 12, archive_member_limit, &size) || size > archive_member_limit)
            return std::string("a member has an invalid size");

        // Unpacking puts the prefix field before the name, so the name tests below would not see
        // the whole path.
        if (h[345] != 0 || h[157] != 0) return std::string("a member uses a path prefix or a link name");

        const std::string name = field_text(h, 100);
        const unsigned char type = h[156];
        if (type == '0' || type == 0) {
            // The length test comes first: a name equal to the prefix has no file part left.
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
                !plain_file_name(name.substr(prefix.size())))
                return std::string("a member is outside the provider path or has an unusual name");
            // Neither operand exceeds the limit, so the sum cannot overflow.
            if (names.size() >= (size_t)archive_max_files || total + size > archive_member_limit)
                return std::string("too many or too large members");
            total += size;
            std::string rest = name.substr(prefix.size());
            // Names differing only in case would become one file on a file system that ignores
            // case.
            for (const auto &seen : names)
                if (equal_ignoring_case(seen, rest)) return std::string("a member is listed twice");
            names.push_back(std::move(rest));
        } else if (type == '5') {
            std::string dir = name;
            if (!dir.empty() && dir.back() == '/') dir.pop_back();
            if (strip != 3 || size != 0 || (dir != source + "/" + version && dir != source && dir != ns))
                return std::string("a directory member is not part of the provider path");
        } else {
            return std::string("a member is a link, device, extension header or other special entry");
        }

        // One header plus the data rounded up to whole blocks: size 12 advances 1024, size 0
        // advances 512.
        unsigned long long advance = block_size + (size + block_size - 1) / block_size * block_size;
        if (advance > len - offset) return std::string("a member runs past the end of the archive");
        offset += (size_t)advance;
    }
}

std::optional<std::string> archive_check(const std::string &archive_path, const std::string &tar_path, int strip,
                                         const std::string &source, const std::string &version) {
    std::optional<std::string> reason;
    int status = 0;
    // The "--" keeps a path that starts with a dash from being read as an option.
    if (run_program_to_files({"gzip", "-dc", "--", archive_path}, tar_path, "/dev/null", &status,
                             archive_stream_limit) != 0 ||
        status != 0) {
        reason = "it is not one complete gzip stream within the size limit";
    } else if (auto tar = read_file(tar_path); !tar) {
        reason = "it cannot be read back after decompression";
    } else {
        reason = archive_check_tar(*tar, strip, source, version);
    }
    unlink(tar_path.c_str());
    return reason;
}
