#include "base/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/digest.h"

std::optional<std::string> read_file(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string out;
    char chunk[4096];
    for (;;) {
        size_t n = fread(chunk, 1, sizeof chunk, f);
        if (n > 0) out.append(chunk, n);
        if (n < sizeof chunk) break;
    }
    bool failed = ferror(f) != 0;
    int saved = errno;
    fclose(f);
    if (failed) {
        errno = saved ? saved : EIO;
        return std::nullopt;
    }
    return out;
}

int write_file_atomic(const std::string &path, const void *bytes, size_t len) {
    std::string tmp = path + ".tmp-XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) return -1;
    int err = 0;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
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
        p += w;
        left -= (size_t)w;
    }
    if (!err && fsync(fd) != 0) err = errno ? errno : EIO;
    if (close(fd) != 0 && !err) err = errno ? errno : EIO;
    if (!err && rename(tmp.c_str(), path.c_str()) != 0) err = errno ? errno : EIO;
    if (err) {
        unlink(tmp.c_str());
        errno = err;
        return -1;
    }
    return 0;
}

int write_file_atomic(const std::string &path, std::string_view text) {
    return write_file_atomic(path, text.data(), text.size());
}

int file_copy_mode(const std::string &source, const std::string &target, mode_t mode, std::string *sha256_out) {
    auto content = read_file(source);
    bool ok = content.has_value();
    if (ok) {
        size_t slash = target.rfind('/');
        if (slash != std::string::npos && slash > 0 && mkdir_parents(target.substr(0, slash)) != 0) ok = false;
    }
    if (ok && write_file_atomic(target, *content) != 0) ok = false;
    if (ok && chmod(target.c_str(), mode) != 0) ok = false;
    if (!ok) {
        diag_error_noloc("cannot write %s: %s", target.c_str(), strerror(errno));
        return 2;
    }
    if (sha256_out) *sha256_out = sha256_hex(*content);
    return 0;
}

int dir_name_compare(const void *a, const void *b) {
    return strcmp(*(const char *const *)a, *(const char *const *)b);
}

std::optional<std::vector<std::string>> list_dir_sorted(const std::string &path) {
    DIR *d = opendir(path.c_str());
    if (!d) return std::nullopt;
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

static int mkdir_one(const std::string &path) {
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
        if (prefix.empty() || prefix.back() == '/') continue;
        struct stat st;
        if (lstat(prefix.c_str(), &st) == 0) continue;
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return -1;
        int fd = open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return -1;
        int rc = 0;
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
