/*
 * Reads, writes, copies and lists files and creates folders through POSIX calls, mostly returning
 * a status and leaving the cause in errno. Reads check the open descriptor with fstat, so the file
 * that was checked is the one that gets read. Writes fill a temporary file beside the target and
 * rename it into place, so a reader sees the old content or the new, not a mixture. file_copy_mode
 * joins a read, folder creation and such a write. Several cleanup paths hold the error in a
 * variable, because close or unlinkat may change errno.
 */
#include "base/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/digest.h"
#include "base/mem.h"

const char *file_error_text(int err) {
    return err == FILE_NOT_REGULAR ? "not a regular file" : strerror(err);
}

std::optional<std::string> read_file(const std::string &path, read_links links) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer. Nothing but a
    // regular file is read, so the flag never matters for the reads.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (links == READ_REFUSE_LINK) flags |= O_NOFOLLOW;
    int fd = open(path.c_str(), flags);
    if (fd < 0) {
        // With O_NOFOLLOW a link at the last part of the path fails with ELOOP; callers get the
        // same code as for a FIFO or device.
        if (errno == ELOOP && links == READ_REFUSE_LINK) errno = FILE_NOT_REGULAR;
        return std::nullopt;
    }
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (!S_ISREG(st.st_mode))
        err = FILE_NOT_REGULAR;
    std::string out;
    // The size is just a hint for the allocation. The loop reads until end of file, so a file that
    // grows or reports size 0 is still read whole.
    if (!err && st.st_size > 0) out.reserve((size_t)st.st_size);
    char chunk[65536];
    while (!err) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno ? errno : EIO;
        } else if (n == 0) {
            break;
        } else {
            out.append(chunk, (size_t)n);
        }
    }
    close(fd);
    if (err) {
        errno = err;
        return std::nullopt;
    }
    return out;
}

char *read_fd_limited(int fd, size_t limit, size_t *len_out) {
    struct stat st;
    // The sign is tested before the cast, which would turn a negative size into a huge one. The
    // limit is inclusive: 5 bytes pass with limit 5 and fail with 4.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || (uint64_t)st.st_size > limit)
        return nullptr;
    size_t size = (size_t)st.st_size;
    char *buf = (char *)xmalloc(size + 1);
    size_t got = 0;
    // Reading starts at the descriptor's current offset, so it must stand at the start of the
    // file. If the data ends before size bytes, the result is null and not a shortened text.
    while (got < size) {
        ssize_t r = read(fd, buf + got, size - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += (size_t)r;
    }
    if (got != size) {
        free(buf);
        return nullptr;
    }
    buf[size] = '\0';
    if (len_out) *len_out = size;
    return buf;
}

char *read_regular_file_limited(const char *path, size_t limit, size_t *len_out) {
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    char *buf = read_fd_limited(fd, limit, len_out);
    close(fd);
    return buf;
}

// NAME.tmp-XXXXXX created exclusively with mode 0600 in the folder DIRFD,
// never through a link; the descriptor, or -1 with errno set.
static int temp_create_at(int dirfd, const std::string &name, std::string *tmp) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint64_t counter = 0;
    // O_EXCL makes the claim on the name, and the mixed-up letters just make a clash rare. A taken
    // name (EEXIST) leads to another try; other errors return at once.
    for (int attempt = 0; attempt < 1000; attempt++) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        uint64_t x = ((uint64_t)now.tv_nsec << 20) ^ (uint64_t)now.tv_sec ^ ((uint64_t)getpid() << 40) ^
                     (++counter * 0x9e3779b97f4a7c15ULL);
        *tmp = name + ".tmp-";
        for (int i = 0; i < 6; i++) {
            x ^= x >> 29;
            x *= 0xbf58476d1ce4e5b9ULL;
            tmp->push_back(letters[(x >> 32) % 62]);
        }
        int fd = openat(dirfd, tmp->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// mode < 0: keep an existing regular file's mode (a new file stays 0600).
// The mode is set on the temporary file, so nothing that appears at the
// target meanwhile (a symbolic link) is ever followed.
static int write_atomic_at(int dirfd, const std::string &name, const void *bytes, size_t len, int mode) {
    std::string tmp;
    int fd = temp_create_at(dirfd, name, &tmp);
    if (fd < 0) return -1;
    int err = 0;
    struct stat st;
    if (mode >= 0) {
        // fchmod ignores the umask, which would cut bits from a mode passed to open.
        if (fchmod(fd, (mode_t)mode) != 0) err = errno ? errno : EIO;
    } else if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        // The mask drops setuid, setgid and sticky bits: 04755 is kept as 0755. A missing target
        // or a link skips this branch and leaves 0600.
        if (fchmod(fd, st.st_mode & 0777) != 0) err = errno ? errno : EIO;
    }
    const char *p = (const char *)bytes;
    size_t left = len;
    while (!err && left > 0) {
        ssize_t w = write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            err = errno ? errno : EIO;
            break;
        }
        // write may take fewer bytes than asked, so the rest is offered again from where it
        // stopped.
        p += w;
        left -= (size_t)w;
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content. A failing close counts too, since some file systems report write errors
    // there.
    if (!err && fsync(fd) != 0) err = errno ? errno : EIO;
    if (close(fd) != 0 && !err) err = errno ? errno : EIO;
    if (!err && renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) != 0) err = errno ? errno : EIO;
    if (err) {
        unlinkat(dirfd, tmp.c_str(), 0);
        errno = err;
        return -1;
    }
    return 0;
}

int write_file_atomic_at(int dirfd, const std::string &name, const void *bytes, size_t len) {
    return write_atomic_at(dirfd, name, bytes, len, -1);
}

int write_file_atomic(const std::string &path, const void *bytes, size_t len) {
    // AT_FDCWD resolves a relative path against the working directory. The temporary name is the
    // whole path plus a suffix, so it lies in the target's folder and the rename stays within one
    // file system.
    return write_atomic_at(AT_FDCWD, path, bytes, len, -1);
}

int write_file_atomic(const std::string &path, std::string_view text) {
    return write_file_atomic(path, text.data(), text.size());
}

int file_copy_mode(const std::string &source, const std::string &target, mode_t mode, std::string *sha256_out) {
    auto content = read_file(source);
    bool ok = content.has_value();
    if (ok) {
        size_t slash = target.rfind('/');
        // "a/b/dst" creates "a/b"; "dst" and "/dst" have no parent to create.
        if (slash != std::string::npos && slash > 0 && mkdir_parents(target.substr(0, slash)) != 0) ok = false;
    }
    // The mask also keeps the value from being negative, which write_atomic_at would take as "keep
    // the existing mode".
    if (ok && write_atomic_at(AT_FDCWD, target, content->data(), content->size(), (int)(mode & 07777)) != 0)
        ok = false;
    if (!ok) {
        diag_error_noloc("cannot write %s: %s", target.c_str(), file_error_text(errno));
        return 2;
    }
    // Hashes the bytes held in memory, so the digest describes what was written even if the source
    // changes meanwhile.
    if (sha256_out) *sha256_out = sha256_hex(*content);
    return 0;
}

int dir_name_compare(const void *a, const void *b) {
    return strcmp(*(const char *const *)a, *(const char *const *)b);
}

// Takes over the stream and closes it. Names are copied because readdir may reuse its entry on the
// next call.
static std::optional<std::vector<std::string>> list_open_dir(DIR *d) {
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end(),
              [](const std::string &x, const std::string &y) { return strcmp(x.c_str(), y.c_str()) < 0; });
    return names;
}

std::optional<std::vector<std::string>> list_dir_sorted(const std::string &path) {
    DIR *d = opendir(path.c_str());
    if (!d) return std::nullopt;
    return list_open_dir(d);
}

std::optional<std::vector<std::string>> list_dir_sorted_at(int dirfd) {
    // closedir closes the descriptor behind the stream, so a duplicate is handed over and the
    // caller's dirfd stays open.
    int fd = fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    DIR *d = fdopendir(fd);
    if (!d) {
        int err = errno;
        close(fd);
        errno = err;
        return std::nullopt;
    }
    // The duplicate shares the reading position: start from the top.
    rewinddir(d);
    return list_open_dir(d);
}

static int mkdir_one(const std::string &path) {
    // Creating first and asking afterwards leaves no gap between a check and the mkdir. stat
    // follows links, so a link to a folder counts as a folder.
    if (mkdir(path.c_str(), 0755) == 0) return 0;
    if (errno != EEXIST) return -1;
    // Something that is not a folder in the way is a failure, not success.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

int mkdir_parents(const std::string &path) {
    // Starting at 1 skips a leading slash: "/a/b" makes "/a" in the loop and "/a/b" at the end.
    for (size_t i = 1; i < path.size(); i++) {
        if (path[i] != '/') continue;
        if (mkdir_one(path.substr(0, i)) != 0) return -1;
    }
    return mkdir_one(path);
}

int mkdir_private_path(const std::string &path) {
    for (size_t i = 1; i <= path.size(); i++) {
        if (i < path.size() && path[i] != '/') continue;
        std::string prefix = path.substr(0, i);
        // A prefix ending in a slash comes from a doubled or trailing slash, and the folder before
        // it was already handled.
        if (prefix.empty() || prefix.back() == '/') continue;
        struct stat st;
        if (lstat(prefix.c_str(), &st) == 0) continue;
        // EEXIST is let through because another process may have created the entry since the
        // lstat. The open below then refuses it unless it is a real folder.
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return -1;
        int fd = open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return -1;
        int rc = 0;
        // The umask may have trimmed the mode given to mkdir, so it is set again and read back, in
        // case the file system did not apply it.
        if (fchmod(fd, 0700) != 0 || fstat(fd, &st) != 0 || (st.st_mode & 077) != 0) rc = -1;
        int saved = errno;
        close(fd);
        if (rc != 0) {
            errno = saved ? saved : EPERM;
            return -1;
        }
    }
    return 0;
}

std::vector<std::string> path_parts_normal(const std::string &path, bool *climbs) {
    std::vector<std::string> parts;
    if (climbs) *climbs = false;
    size_t at = 0;
    // The bound includes size(), so a path ending in a slash gives a last empty part, which is
    // dropped. This works on the text alone: links are not resolved, and "/a" and "a" give the
    // same parts.
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            parts.push_back(part);
        } else if (!parts.empty()) {
            // In "out/../../app" the first ".." removes "out", the second finds nothing and sets
            // climbs, and "app" remains.
            parts.pop_back();
        } else if (climbs) {
            *climbs = true;
        }
    }
    return parts;
}
