/*
 * Turns bytes, files and flat folders into hex fingerprints, and checks the text of hashes and
 * version numbers. file_fingerprint reads a file and leaves the choice of hash to
 * buffer_fingerprint, which goes by the length of the stored text. folder_fingerprint uses SHA-256
 * throughout, and both return nothing when something cannot be read.
 */
#include "base/digest.h"

#include <cstdio>
#include <cstring>
#include <openssl/evp.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/mem.h"

// The digest fetched once: a plain EVP_sha256() looks its implementation up
// again on every call, which costs more than hashing a short text.
static const EVP_MD *sha256_method() {
    static const EVP_MD *fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched ? fetched : EVP_sha256();
}

std::string sha256_hex(const void *bytes, size_t len) {
    unsigned char md[32];
    unsigned int md_len = 0;
    if (EVP_Digest(bytes, len, md, &md_len, sha256_method(), nullptr) != 1 || md_len != 32) oom_exit();
    static const char hex[] = "0123456789abcdef";
    std::string out(64, '0');
    for (int i = 0; i < 32; i++) {
        // High half first: the byte 0x3f becomes "3" and then "f".
        out[2 * i] = hex[md[i] >> 4];
        out[2 * i + 1] = hex[md[i] & 15];
    }
    return out;
}

std::string buffer_fingerprint(const char *stored, const void *bytes, size_t len) {
    // A stored text of 16 characters selects the 64-bit hash below, which also prints as 16
    // digits; anything else, null included, gets SHA-256.
    if (!stored || strlen(stored) != 16) return sha256_hex(bytes, len);
    uint64_t h = 0xcbf29ce484222325ULL;
    const unsigned char *p = (const unsigned char *)bytes;
    for (size_t i = 0; i < len; i++) {
        h ^= p[i];
        h *= 0x100000001b3ULL;
    }
    return strprintf("%016llx", (unsigned long long)h);
}

std::optional<std::string> file_fingerprint(const char *stored, const std::string &path) {
    auto content = read_file(path);
    if (!content) return std::nullopt;
    return buffer_fingerprint(stored, content->data(), content->size());
}

std::optional<std::string> folder_fingerprint(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    auto names = list_dir_sorted(path);
    if (!names || names->empty()) return std::nullopt;
    std::string acc;
    for (const auto &name : *names) {
        std::string full = path + "/" + name;
        // lstat does not follow links, so one symbolic link or subfolder leaves the whole folder
        // without a fingerprint.
        if (lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        auto content = read_file(full);
        if (!content) return std::nullopt;
        acc += name;
        // A file name cannot hold a NUL, so this marks where the name ends and the 64 hash digits
        // begin.
        acc.push_back('\0');
        acc += sha256_hex(*content);
    }
    return sha256_hex(acc);
}

bool is_sha256_hex_or_empty(const char *text, bool empty_result) {
    if (!text) return false;
    if (!*text) return empty_result;
    size_t n = 0;
    for (; text[n]; n++)
        if (!strchr("0123456789abcdef", text[n])) return false;
    return n == 64;
}

int version_parse(const char *text, int parts[3]) {
    if (!text || !(*text >= '0' && *text <= '9')) return -1;
    int run = 0;
    for (const char *p = text; *p; p++) {
        if (*p >= '0' && *p <= '9') {
            // At most nine digits keeps each part within a 32-bit int, so sscanf below cannot
            // overflow.
            if (++run > 9) return -1;
        } else if (*p == '.') {
            if (run == 0) return -1;
            run = 0;
        } else {
            return -1;
        }
    }
    int a, b, c, used = 0;
    if (sscanf(text, "%d.%d.%d%n", &a, &b, &c, &used) != 3 || text[used] != '\0') return -1;
    parts[0] = a;
    parts[1] = b;
    parts[2] = c;
    return 0;
}

bool version_is_valid(const char *text) {
    if (!text) return false;
    const char *p = text;
    for (int part = 0; part < 3; part++) {
        const char *start = p;
        while (*p >= '0' && *p <= '9') p++;
        size_t n = (size_t)(p - start);
        if (n < 1 || n > 9) return false;
        // Stricter than version_parse: "1.02.0" is refused here, while a lone 0 as in "0.1.0"
        // passes.
        if (n > 1 && *start == '0') return false;
        if (part < 2) {
            if (*p != '.') return false;
            p++;
        }
    }
    return *p == '\0';
}
