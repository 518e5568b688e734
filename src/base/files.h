// Whole-file reads, atomic writes, sorted listings and folder creation.
// These return plain statuses and leave reporting to the caller, except
// file_copy_mode.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The errno value the file helpers leave for something that is neither a
// regular file nor a folder (a FIFO, a device, a socket), or for a link
// they were told not to follow. No system error has that number.
constexpr int FILE_NOT_REGULAR = 0x5142;
// strerror, and "not a regular file" for FILE_NOT_REGULAR.
const char *file_error_text(int err);

enum read_links {
    READ_FOLLOW_LINK,  // a link to a regular file is read
    READ_REFUSE_LINK,  // a link at the path itself is not a regular file
};
// The whole file, or nothing with errno telling why. Only a regular file is
// read: a FIFO or a device is refused at once (FILE_NOT_REGULAR), never
// waited on or read without end; a folder gives EISDIR.
std::optional<std::string> read_file(const std::string &path, read_links links = READ_FOLLOW_LINK);
// The content of a regular file of at most limit bytes, NUL-terminated and
// newly allocated (xmalloc), or null. Never follows a symbolic link and never
// blocks on a FIFO or device.
char *read_regular_file_limited(const char *path, size_t limit, size_t *len_out);
// The same through an open descriptor (not closed here).
char *read_fd_limited(int fd, size_t limit, size_t *len_out);
// Writes through PATH.tmp-XXXXXX, fsync and rename. A new file gets mode
// 0600, an existing regular file keeps its mode. 0, or -1 with errno set.
int write_file_atomic(const std::string &path, const void *bytes, size_t len);
int write_file_atomic(const std::string &path, std::string_view text);
// The same for NAME inside the folder open as DIRFD: the temporary file and
// the rename stay in that very folder, whatever happens to its path.
int write_file_atomic_at(int dirfd, const std::string &name, const void *bytes, size_t len);
// Copies source to target with the given mode; optionally gives the SHA-256
// of the bytes. 0, or 2 after reporting "cannot write ...".
int file_copy_mode(const std::string &source, const std::string &target, mode_t mode, std::string *sha256_out);
// Entry names except "." and "..", sorted byte-wise; nothing when the folder
// cannot be opened.
// PATH's parts, without empty ones and "."; a ".." takes away the part
// before it. *climbs (when given) tells whether a ".." found nothing left to
// take, i.e. the path climbs above where it starts.
std::vector<std::string> path_parts_normal(const std::string &path, bool *climbs);

std::optional<std::vector<std::string>> list_dir_sorted(const std::string &path);
// The same for the folder open as DIRFD (which stays open and unchanged).
std::optional<std::vector<std::string>> list_dir_sorted_at(int dirfd);
int dir_name_compare(const void *a, const void *b);
// Every folder of the path with mode 0755. 0, or -1 (also when something
// other than a folder stands in the way).
int mkdir_parents(const std::string &path);
// Every missing folder of the path with mode 0700, never following links.
int mkdir_private_path(const std::string &path);
