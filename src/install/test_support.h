// Helpers of the install tests: a private HOME, key pairs made at test time,
// signatures, index documents and collected diagnostics.
#pragma once

#include <openssl/evp.h>
#include <string>
#include <vector>

#include "install/trust_roots.h"

// A fresh HOME folder (mode 0700) for one test; the old HOME comes back.
struct temp_home {
    std::string path;
    std::string saved;
    bool had_home = false;
    temp_home();
    ~temp_home();
    std::string qb(const std::string &rest = "") const { return path + "/.quillbay" + rest; }
};

// A P-256 key pair made now; pub is its 91-byte SubjectPublicKeyInfo.
struct test_key {
    EVP_PKEY *pkey = nullptr;
    p256_public_key pub{};
    std::string hex;  // pub as 182 lowercase hex digits
    test_key();
    ~test_key();
    test_key(const test_key &) = delete;
    test_key &operator=(const test_key &) = delete;
    std::string sign(const std::string &message) const;  // DER signature
};

// Collects reported errors instead of printing them.
struct diag_capture {
    diag_capture();
    ~diag_capture();
    std::vector<std::string> messages() const;
    std::vector<std::string> hints() const;
};

std::string hex_of(const std::string &bytes);
void write_text(const std::string &path, const std::string &text, int mode = 0600);

// Index documents.
std::string entry_json(const std::string &source, const std::string &version, const std::string &extra = "",
                       const std::string &digest = std::string(64, 'a'));
std::string index_json(long long serial, const std::string &issued, const std::string &providers = "",
                       const std::string &revoked = "", const std::string &revoked_keys = "");
// A root as a trust file would make it (namespaces given) or, with no
// namespaces, shaped like the built-in root but with the test keys.
trust_root test_root(const std::string &label, const std::vector<const test_key *> &keys,
                     const std::vector<std::string> &namespaces, long long min_serial = 0);
// Today plus days, as YYYY-MM-DD.
std::string day_text(int offset_days);
