// Index signatures and the saved index: HOME/.quillbay/index/LABEL.idx keeps
// the newest index verified for a root, with its signature, and is this
// machine's protection against being rolled back to an older index.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "install/provider_index.h"

struct trust_root;

constexpr size_t SAVED_INDEX_LIMIT = 4194881;

// 0 when text is exactly 2n lowercase hex digits, decoded into out.
int hex_decode_exact(const char *text, unsigned char *out, size_t n);

// Picks the first key of root (skipping keys that prev revokes) that verifies
// sig over the new text, then validates the text with it against prev. The
// result of index_parse_validate, or -1 with the error "signature does not
// verify with any trusted key".
int index_verify_signed(const trust_root *root, const provider_index *prev, const char *prev_text, size_t prev_len,
                        const char *text, size_t len, const unsigned char *sig, size_t sig_len, provider_index *out,
                        std::string *error, int *key_index_out);

// HOME/.quillbay/index/LABEL.idx, or nothing without HOME.
std::optional<std::string> saved_index_path(const char *label);

// Reads and re-verifies the root's saved index. 0 when there is none, when
// it verified (state "cached"), or when it was signed by a retired key and is
// set aside with a note; 1 after a reported error.
int saved_index_load(trust_root *root);

// Writes the saved index of a root atomically with mode 0600: signature in
// hex, a blank and the key label, a line feed, then the index text. 0, or -1
// with errno set.
int saved_index_write(const char *label, const unsigned char *sig, size_t sig_len, const char *key_label,
                      const char *text, size_t len);
