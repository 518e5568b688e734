// Trust roots: the built-in root and the user's trust files under
// HOME/.quillbay/trust, each with its keys, its namespaces and its verified
// provider index.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "install/ecdsa.h"
#include "install/provider_index.h"

typedef std::array<unsigned char, P256_SPKI_LEN> p256_public_key;

struct trust_root {
    std::string label;
    std::vector<p256_public_key> keys;
    std::vector<std::string> key_labels;  // one per key
    // Namespaces the root may approve; empty for the built-in root, which
    // follows its own rule (trust_root_serves_namespace).
    std::vector<std::string> namespaces;
    int64_t min_serial = 0;
    std::string index_location;
    provider_index index;
    int has_index = 0;
    std::string raw_index;
    unsigned char signature[256] = {};
    uint64_t signature_len = 0;
    std::optional<std::string> signing_key_label;
    int refresh_attempted = 0;
    int refresh_result = 0;
    std::optional<std::string> hint;
    std::string state = "unavailable";
    int stale_warned = 0;
};

// Element 0 is the built-in root; trust-file roots follow in file-name order.
extern std::vector<trust_root> trust_roots;

// A fresh copy of the built-in root (no index).
trust_root trust_root_builtin();

// Builds the roots for the current HOME (once per HOME), after checking the
// user's folders, and loads each root's saved index. 0, or 1 after a
// reported error (the next call loads again).
int trust_roots_load();
// 1 when root may approve the namespace of source (NAMESPACE/NAME).
int trust_root_serves_namespace(const trust_root *root, const char *source);
// Byte-wise order of two name texts (pointers to const char *).
int trust_file_name_compare(const void *a, const void *b);
