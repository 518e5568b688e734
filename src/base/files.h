// Whole-file reads, atomic writes, sorted listings and folder creation.
// These return plain statuses and leave reporting to the caller, except
// file_copy_mode.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The whole file, or nothing with errno telling why.
std::optional<std::string> read_file(const std::string &path);
// Writes through PATH.tmp-XXXXXX, fsync and rename. A new file gets mode
// 0600, an existing regular file keeps its mode. 0, or -1 with errno set.
int write_file_atomic(const std::string &path, const void *bytes, size_t len);
int write_file_atomic(const std::string &path, std::string_view text);
// Copies source to target with the given mode; optionally gives the SHA-256
// of the bytes. 0, or 2 after reporting "cannot write ...".
int file_copy_mode(const std::string &source, const std::string &target, mode_t mode, std::string *sha256_out);
// Entry names except "." and "..", sorted byte-wise; nothing when the folder
// cannot be opened.
std::optional<std::vector<std::string>> list_dir_sorted(const std::string &path);
int dir_name_compare(const void *a, const void *b);
// Every folder of the path with mode 0755. 0, or -1 (also when something
// other than a folder stands in the way).
int mkdir_parents(const std::string &path);
// Every missing folder of the path with mode 0700, never following links.
int mkdir_private_path(const std::string &path);
