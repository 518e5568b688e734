// Removing a file or a whole folder in-process, never following symbolic
// links: a link inside (or at) the path is removed, not what it points to.
#pragma once

#include <string>

// 0, or -1 with errno set and *failed (when given) naming the entry that
// could not be examined or removed. A path that does not exist is an error
// (ENOENT).
int remove_tree(const std::string &path, std::string *failed);

// The same for NAME inside the folder open as DIRFD; SHOWN is that folder's
// path, for *failed.
int remove_tree_at(int dirfd, const std::string &shown, const std::string &name, std::string *failed);

// The same for a path below the working folder (".quillbay/env/dev",
// ".quillbay/build") whose folders on the way are reached as
// dir_open_nofollow does (base/nofollow.h): a symbolic link among them
// refuses the removal with ELOOP, *failed naming it, and nothing is removed.
int remove_tree_nofollow(const std::string &path, std::string *failed);
