/*
 * Walks a path from "/" or "." one component at a time, holding a descriptor for the folder
 * reached so far and opening the next name relative to it. Because each step starts from an open
 * folder and refuses a link, swapping a folder already passed for a link cannot redirect the rest
 * of the walk. Errors travel in errno, which is saved around calls that may change it.
 */
#include "base/nofollow.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diag.h"

fd_guard::~fd_guard() {
    if (fd >= 0) close(fd);
}

// Opens NAME inside AT as a folder without following a link; tells a link
// (ELOOP) from anything else that is not a folder (ENOTDIR).
static int open_component(int at, const std::string &name, mode_t create_mode) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(at, name.c_str(), flags);
    if (fd < 0 && errno == ENOENT && create_mode != 0) {
        // EEXIST is accepted because someone else may have made the name in between; the second
        // open then decides whether it is a real folder.
        if (mkdirat(at, name.c_str(), create_mode) != 0 && errno != EEXIST) return -1;
        fd = openat(at, name.c_str(), flags);
    }
    if (fd >= 0) return fd;
    int err = errno;
    struct stat st;
    // Opening a link with these flags can give either error, depending on the system, so the entry
    // itself is examined to tell them apart.
    if (err == ENOTDIR || err == ELOOP) {
        if (fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            err = ELOOP;
        else
            err = ENOTDIR;
    }
    errno = err;
    return -1;
}

int dir_open_nofollow(const std::string &path, mode_t create_mode, std::string *failed) {
    const bool absolute = !path.empty() && path[0] == '/';
    const char *start = absolute ? "/" : ".";
    int dir = open(start, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        if (failed) failed->assign(start);
        return -1;
    }
    size_t at = absolute ? 1 : 0;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string name(path, at, end - at);
        at = end + 1;
        if (name.empty() || name == ".") continue;
        int next = open_component(dir, name, create_mode);
        // Saved before close, which may change errno.
        int err = errno;
        close(dir);
        if (next < 0) {
            // The prefix ends with the component that failed: "real/file/x" gives "real/file" when
            // file is not a folder.
            if (failed) failed->assign(path, 0, end);
            errno = err;
            return -1;
        }
        dir = next;
    }
    return dir;
}

int parent_open_nofollow(const std::string &path, mode_t create_mode, std::string *name, std::string *failed) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        *name = path;
        return dir_open_nofollow(".", create_mode, failed);
    }
    name->assign(path, slash + 1);
    // For "/x" the parent is the slash itself; cutting at position 0 would leave an empty path,
    // which means the working folder.
    std::string parent(path, 0, slash == 0 ? 1 : slash);
    return dir_open_nofollow(parent, create_mode, failed);
}

int report_symlink_refused(const std::string &path) {
    diag_error_noloc("cannot use %s: it is a symbolic link", path.c_str());
    return 2;
}
