// Folders below the working folder reached without following symbolic
// links. Everything the tool creates, writes or deletes under .quillbay
// goes through a folder opened here, so a link planted on the way (say
// .quillbay/env pointing at another folder) is refused instead of leading
// the change out of the project.
#pragma once

#include <string>
#include <sys/types.h>

// Opens the folder PATH (relative to the working folder) one component at a
// time, each with O_DIRECTORY|O_NOFOLLOW. With create_mode non-zero, missing
// components are made with that mode on the way. The descriptor
// (close-on-exec; the caller closes it), or -1 with errno set and *failed
// (when given) naming the prefix that failed: ELOOP when that prefix is a
// symbolic link, ENOTDIR when it is something else, ENOENT when it is
// missing and nothing was to be created.
int dir_open_nofollow(const std::string &path, mode_t create_mode, std::string *failed);

// The folder that holds PATH, opened as dir_open_nofollow does, with PATH's
// last component in *name: ".quillbay/env/dev" opens ".quillbay/env" and
// gives "dev"; a path without a slash opens ".".
int parent_open_nofollow(const std::string &path, mode_t create_mode, std::string *name, std::string *failed);

// Reports "cannot use PATH: it is a symbolic link" and returns 2.
int report_symlink_refused(const std::string &path);

// Closes a descriptor when it goes out of scope.
struct fd_guard {
    int fd;
    explicit fd_guard(int f) : fd(f) {}
    ~fd_guard();
    fd_guard(const fd_guard &) = delete;
    fd_guard &operator=(const fd_guard &) = delete;
};
