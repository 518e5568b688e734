/*
 * Works out where providers are looked up, which sources count as development providers, and
 * whether a folder belongs to the user alone. The search-folder texts live in file-level strings,
 * so the pointers handed out depend on later calls and on HOME. Both folder checks open the folder
 * without following a link in its last path component and report failures with a command as the
 * hint. The ownership check leaves the walk to a recursive helper, which returns the first
 * offending path, and then examines that path again to pick the message.
 */
#include "install/user_folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/mem.h"
#include "base/session.h"

namespace {

std::string system_folder;
// folders[1] points into this string. It is reassigned only when HOME differs from
// user_folder_home, so earlier pointers survive repeated calls with the same HOME.
std::string user_folder;
std::string user_folder_home;
bool user_folder_built = false;

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

int provider_search_folders(const char *folders[2]) {
    const char *env = getenv("QUILLBAY_PROVIDERS");
    // An empty variable counts as unset. This string is assigned on every call, so a folders[0]
    // from an earlier call must not be kept.
    system_folder = (env && *env) ? env : "/usr/local/share/quillbay/providers";
    folders[0] = system_folder.c_str();
    const char *home = getenv("HOME");
    // folders[1] is left untouched here, so callers must go by the returned count.
    if (!home || !*home) return 1;
    if (!user_folder_built || user_folder_home != home) {
        user_folder_home = home;
        user_folder = user_folder_home + "/.quillbay/providers";
        user_folder_built = true;
    }
    folders[1] = user_folder.c_str();
    return 2;
}

int namespace_name_is_claimable(const char *name, size_t len) {
    if (len < 1 || len > 64) return 0;
    for (size_t i = 0; i < len; i++)
        if (!is_name_char(name[i])) return 0;
    static const char *const reserved[] = {"quillbay", "c", "crate"};
    // Comparing lengths first makes the match cover the whole word: "cr" is not refused as a
    // prefix of "crate", while "Quillbay" is refused.
    for (const char *r : reserved)
        if (strlen(r) == len && strncasecmp(name, r, len) == 0) return 0;
    return 1;
}

int provider_is_development(const char *source) {
    if (!source) return 0;
    const char *bindings = getenv("QUILLBAY_DEV_BINDINGS");
    if (bindings && strcmp(bindings, "1") == 0 &&
        (strncmp(source, "C/", 2) == 0 || strncmp(source, "Crate/", 6) == 0))
        return 1;
    const char *ns = getenv("QUILLBAY_DEV_PROVIDERS");
    if (!ns) return 0;
    size_t n = strlen(ns);
    // An empty value fails the length rule, so "/x" never matches. Reserved names fail too, which
    // leaves "C/" sources to the bindings variable alone.
    if (!namespace_name_is_claimable(ns, n)) return 0;
    // source[n] is read only after n characters matched, so it lies within the text or on its
    // terminator. With "Acme", "AcmeX/widgets" has 'X' at index 4 and fails.
    return strncmp(source, ns, n) == 0 && source[n] == '/';
}

int folder_check_private(const char *path, const char *noun, int *fd_out) {
    *fd_out = -1;
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return 0;
    if (fd >= 0) {
        struct stat st;
        uid_t uid = getuid();
        // Only a folder that others cannot write is repaired: 0770 becomes 0700, but 0777 is left
        // as it is and refused below.
        if (fstat(fd, &st) == 0 && st.st_uid == uid && (st.st_mode & S_IWGRP) && !(st.st_mode & S_IWOTH)) {
            if (fchmod(fd, 0700) == 0 && !json_output)
                fprintf(stderr, "Note: made %s private (it was writable by your group; mode 0700 now)\n", path);
        }
        // The status is read again because fchmod may have changed the mode; if the repair failed,
        // the group bit is still set and the folder is refused.
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && !(st.st_mode & (S_IWGRP | S_IWOTH))) {
            *fd_out = fd;
            return 0;
        }
        close(fd);
    }
    std::string hint = strprintf("run: chmod 700 %s", path);
    diag_error_hint(nullptr, 0, hint.c_str(), "%s %s must be a real folder owned by you that nobody else can write",
                    noun, path);
    return 1;
}

char *folder_find_foreign_entry(int fd, const char *path, uid_t uid, int depth, bool refuse_shared_writable) {
    // closedir also closes the descriptor given to fdopendir, so the walk uses a duplicate and the
    // caller's fd stays open.
    int dup_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup_fd < 0) return nullptr;
    DIR *dir = fdopendir(dup_fd);
    if (!dir) {
        close(dup_fd);
        return nullptr;
    }
    // A duplicate shares its read position with the original, so an fd that was read before would
    // otherwise start midway.
    rewinddir(dir);
    char *found = nullptr;
    while (!found) {
        struct dirent *ent = readdir(dir);
        if (!ent) break;
        const char *name = ent->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        struct stat st;
        // An entry whose status cannot be read is reported like a foreign one. Links are judged by
        // their own owner, not their target's.
        if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != uid ||
            (refuse_shared_writable && !S_ISLNK(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)))) {
            found = xasprintf("%s/%s", path, name);
            break;
        }
        // The top folder's entries are read at depth 0. At depth 8 entries are still checked, but
        // folders among them are not entered.
        if (S_ISDIR(st.st_mode) && depth < 8) {
            int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;
            char *sub_path = xasprintf("%s/%s", path, name);
            found = folder_find_foreign_entry(sub, sub_path, uid, depth + 1, refuse_shared_writable);
            free(sub_path);
            close(sub);
        }
    }
    closedir(dir);
    return found;
}

int folder_check_all_owned(const char *path, const char *noun, bool refuse_shared_writable) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    uid_t uid = getuid();
    char *found = folder_find_foreign_entry(fd, path, uid, 0, refuse_shared_writable);
    close(fd);
    if (!found) return 0;
    // Tell a foreign owner from an entry that others may write.
    struct stat st;
    // An entry that has vanished or cannot be examined is worded as foreign.
    bool foreign = lstat(found, &st) != 0 || st.st_uid != uid;
    if (foreign) {
        std::string hint =
            strprintf("check what put it there, then remove it or take it over: chown -R $(id -un) %s", path);
        diag_error_hint(nullptr, 0, hint.c_str(), "the %s %s holds %s, which you do not own", noun, path, found);
    } else {
        std::string hint = strprintf("check what made it writable, then: chmod -R go-w %s", path);
        diag_error_hint(nullptr, 0, hint.c_str(), "the %s %s holds %s, which other users can write", noun, path,
                        found);
    }
    free(found);
    return 1;
}
