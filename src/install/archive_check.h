// Checks a downloaded provider archive before tar may see it: one gzip
// stream within a size limit, then a strict walk over the ustar headers.
#pragma once

#include <optional>
#include <string>

// Largest decompressed stream gzip may write.
constexpr unsigned long long archive_stream_limit = 41943040ULL;
// Largest member, and largest total of all regular file members.
constexpr unsigned long long archive_member_limit = 25000000ULL;
constexpr int archive_max_files = 4096;

// Nothing when the archive is safe to unpack with the given strip count (0,
// or 3 for members under SOURCE/VERSION/); otherwise the reason. tar_path
// receives the decompressed stream and is removed before returning.
std::optional<std::string> archive_check(const std::string &archive_path, const std::string &tar_path, int strip,
                                         const std::string &source, const std::string &version);

// The walk alone, over a decompressed tar stream.
std::optional<std::string> archive_check_tar(const std::string &tar, int strip, const std::string &source,
                                             const std::string &version);
