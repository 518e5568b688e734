/*
 * Deletes a file or a folder tree depth first, working from open folder descriptors instead of
 * full paths. The three public functions differ in where the walk starts and how the parent is
 * reached; remove_at does the rest. The first failure stops the walk, so entries removed before it
 * stay gone. One folder stays open for each level being walked.
 */
#include "base/remove_tree.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/nofollow.h"

// Removes NAME inside the folder open as PARENT; SHOWN is its path for the
// failure report. Folders are opened relative to their parent with
// O_NOFOLLOW, so a link swapped in cannot lead the walk elsewhere.
static int remove_at(int parent, const char *name, const std::string &shown, std::string *failed) {
    struct stat st;
    // The link itself is examined, so a link to a folder goes to the plain unlinkat below.
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (failed) *failed = shown;
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (failed) *failed = shown;
            return -1;
        }
        DIR *dir = fdopendir(fd);
        if (!dir) {
            // fdopendir takes over fd only on success, so fd is closed here, with errno kept
            // across the close.
            int err = errno;
            close(fd);
            if (failed) *failed = shown;
            errno = err;
            return -1;
        }
        for (;;) {
            // readdir returns null both at the end and on error; only errno, cleared first, tells
            // them apart.
            errno = 0;
            struct dirent *entry = readdir(dir);
            if (!entry) {
                if (errno != 0) {
                    int err = errno;
                    closedir(dir);
                    if (failed) *failed = shown;
                    errno = err;
                    return -1;
                }
                break;
            }
            if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
            // The nested call has already set *failed to the deeper entry, so it is not
            // overwritten here.
            if (remove_at(dirfd(dir), entry->d_name, shown + "/" + entry->d_name, failed) != 0) {
                int err = errno;
                closedir(dir);
                errno = err;
                return -1;
            }
        }
        closedir(dir);
        if (unlinkat(parent, name, AT_REMOVEDIR) != 0) {
            if (failed) *failed = shown;
            return -1;
        }
        return 0;
    }
    if (unlinkat(parent, name, 0) != 0) {
        if (failed) *failed = shown;
        return -1;
    }
    return 0;
}

int remove_tree(const std::string &path, std::string *failed) {
    return remove_at(AT_FDCWD, path.c_str(), path, failed);
}

int remove_tree_at(int dirfd, const std::string &shown, const std::string &name, std::string *failed) {
    return remove_at(dirfd, name.c_str(), shown + "/" + name, failed);
}

int remove_tree_nofollow(const std::string &path, std::string *failed) {
    std::string name, where;
    fd_guard parent(parent_open_nofollow(path, 0, &name, &where));
    if (parent.fd < 0) {
        if (failed) *failed = where;
        return -1;
    }
    return remove_at(parent.fd, name.c_str(), path, failed);
}
