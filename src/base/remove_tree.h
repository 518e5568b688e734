// Removing a file or a whole folder in-process, never following symbolic
// links: a link inside (or at) the path is removed, not what it points to.
#pragma once

#include <string>

// 0, or -1 with errno set and *failed (when given) naming the entry that
// could not be examined or removed. A path that does not exist is an error
// (ENOENT).
int remove_tree(const std::string &path, std::string *failed);
