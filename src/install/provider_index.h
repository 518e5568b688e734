// The signed provider index of a trust root: its document format, the strict
// checks of its raw text, and the policy checks against the root and the
// index verified before (namespaces, revoked keys, clock, serial rollback).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct cJSON;
struct trust_root;

// One approved release; a revoked release sets only source and version.
struct index_entry {
    std::string source;
    std::string version;
    std::string digest;
    std::string url;
    std::string sha256;
    int is_private = 0;  // access "private": the download needs credentials
    int strip = 0;       // 0 or 3
    std::optional<std::string> needs;
};

struct provider_index {
    int64_t serial = 0;
    int issued = -1;  // days since 1970-01-01, -1 when unknown
    std::vector<index_entry> entries;  // sorted with index_entry_compare
    std::vector<index_entry> revoked;  // sorted the same way
    std::vector<std::string> revoked_keys;
};

constexpr size_t INDEX_TEXT_LIMIT = 4194304;

// Set while a saved index is re-verified at start: the clock rule is skipped.
extern int index_reverifying;

// Validates the raw text T of an index signed by root key key_index of root,
// against the previously verified index prev (null for none) and its raw
// text. 0 with *out filled; -1 with *error set and *out empty.
int index_parse_validate(const trust_root *root, const provider_index *prev, const char *prev_text, size_t prev_len,
                         const char *text, size_t len, int key_index, provider_index *out, std::string *error);
void index_free(provider_index *index);

// Source ignoring case, then version byte-wise.
int index_entry_compare(const index_entry *a, const index_entry *b);
// Binary search of a sorted array.
int index_entry_find(const std::vector<index_entry> &sorted, const char *source, const char *version);
const index_entry *index_entry_get(const std::vector<index_entry> &sorted, const char *source, const char *version);

// 0 with source and version copied into entry; 1 when the source is missing
// or invalid, 2 when the version is.
int index_entry_read_source_version(const cJSON *object, index_entry *entry);
// 1 when the top-level serial is written as plain digits in the raw text.
int index_serial_is_plain(const char *text, size_t len);
// 1 when item is an object whose members are exactly the n keys, each once.
int json_has_exact_keys(const cJSON *item, const char *const *keys, int n);
// The string value of the first member named exactly name, when it is a
// string of at most limit bytes; else null.
const char *json_get_string_limited(const cJSON *object, const char *name, size_t limit);
int is_sha256_hex(const char *text);

// YYYY-MM-DD (years 2020 to 2200) to days since 1970-01-01, or -1.
int date_parse_days(const char *text);
// The date of a day count, in one of two static buffers used in turn.
const char *date_format_days(int days);
// Days from 1970-01-01 to now (UTC).
int today_days();
