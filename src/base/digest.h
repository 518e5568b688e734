// SHA-256 and FNV-1a fingerprints, folder digests and N.N.N versions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

std::string sha256_hex(const void *bytes, size_t len);
inline std::string sha256_hex(const std::string &s) { return sha256_hex(s.data(), s.size()); }
// SHA-256 text, or FNV-1a 64 as 16 hex digits when the stored value it will
// be compared with has exactly 16 characters.
std::string buffer_fingerprint(const char *stored, const void *bytes, size_t len);
std::optional<std::string> file_fingerprint(const char *stored, const std::string &path);
// SHA-256 over "name\0<sha256 of content>" for every entry in byte order;
// nothing unless the folder holds only readable regular files (and some).
std::optional<std::string> folder_fingerprint(const std::string &path);
bool is_sha256_hex_or_empty(const char *text, bool empty_result);
int version_parse(const char *text, int parts[3]);
bool version_is_valid(const char *text);
