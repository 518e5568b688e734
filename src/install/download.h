// Where an approved provider release is downloaded from, and the credential
// a private one needs.
#pragma once

#include <optional>
#include <string>

#include "base/diag.h"

struct index_entry;

struct download_info {
    const char *url = nullptr;     // borrowed: https location of the archive
    const char *sha256 = nullptr;  // borrowed: expected SHA-256 of the archive
    char strip[2] = {0, 0};        // '0' or '3'
    std::string host;
    std::optional<std::string> credential_path;  // private entries only
    int credential_exists = 0;
};

struct download_table_row {
    const char *source;
    const char *version;
    const char *url;  // null: this program knows no published archive
    const char *sha256;
    const char *strip;
};

constexpr int download_table_count = 24;
extern const download_table_row download_table[download_table_count];

// The download of source at version. entry is the index entry that approved
// the release (null when the built-in table approved it); root_label names
// the trust-file root that answered, null for the built-in root. 0, or 1
// after an error reported at file and loc.
int download_lookup_approved(const char *source, const char *version, const char *file, source_loc loc,
                             const index_entry *entry, const char *root_label, download_info *info);
