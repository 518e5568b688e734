/*
 * Moves staged folders into their install paths as a group, writes the lock file last, and undoes
 * the moves if a step fails. provider_install_commit runs commit_item on the items in order; after
 * a failure it goes backwards over those marked installed with rollback_item, then removes folders
 * made on the way. The installed flag, the created list and keep carry the state from one half to
 * the other.
 */
#include "install/commit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/mem.h"
#include "install/init_resolve.h"
#include "install/staging.h"

int (*commit_rename)(const char *from, const char *to) = rename;

namespace {

// lstat also counts a dangling symbolic link as present, so it is moved aside like a folder.
bool exists_nofollow(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Moves one staged folder into place. 0, or 2 after reporting.
int commit_item(install_item &item, std::vector<std::string> *created, int *keep) {
    const char *path = item.install_path.c_str();
    std::string fresh = item.staging_folder + "/new";
    std::string old = item.staging_folder + "/old";
    if (int rc = provider_cache_mkdirs(item.install_path, 1, created)) return rc;
    bool had = exists_nofollow(item.install_path);
    // rename cannot replace a folder that has contents, so the previous copy must leave first.
    if (had && commit_rename(path, old.c_str()) != 0) {
        diag_error_noloc("cannot replace %s: %s", path, strerror(errno));
        return 2;
    }
    if (commit_rename(fresh.c_str(), path) != 0) {
        // Saved because the restoring rename below may overwrite errno.
        int first = errno;
        if (!had) {
            diag_error_noloc("cannot install %s: %s", path, strerror(first));
        } else if (commit_rename(old.c_str(), path) == 0) {
            diag_error_noloc("cannot install %s: %s", path, strerror(first));
        } else {
            *keep = 1;
            diag_error_noloc("cannot restore %s; previous copy is in %s: %s", path, old.c_str(), strerror(errno));
        }
        return 2;
    }
    // Set only once the new folder is in place; an item that failed earlier is skipped by the
    // rollback.
    item.installed = 1;
    return 0;
}

// Puts one installed item back into the staging folder and its previous
// copy back into place.
void rollback_item(install_item &item, int *keep) {
    const char *path = item.install_path.c_str();
    std::string fresh = item.staging_folder + "/new";
    std::string old = item.staging_folder + "/old";
    bool had_old = exists_nofollow(old);
    // The new copy has to free the path before the old one can return.
    if (commit_rename(path, fresh.c_str()) != 0) {
        *keep = 1;
        if (!had_old)
            diag_error_noloc("cannot remove the new copy at %s: %s", path, strerror(errno));
        else
            diag_error_noloc("cannot restore %s; previous copy is in %s: %s", path, old.c_str(), strerror(errno));
        return;
    }
    item.installed = 0;
    if (had_old && commit_rename(old.c_str(), path) != 0) {
        *keep = 1;
        diag_error_noloc("cannot restore %s; previous copy is in %s: %s", path, old.c_str(), strerror(errno));
    }
}

}  // namespace

int provider_install_commit(std::vector<install_item> &items, const std::string &stage,
                            const std::vector<lock_entry> &entries, int *keep) {
    std::vector<std::string> created;
    int rc = 0;
    for (install_item &item : items) {
        if (!item.needs_install) continue;
        if ((rc = commit_item(item, &created, keep)) != 0) break;
    }
    if (rc == 0 && lock_write(entries) != 0) rc = 2;
    if (rc != 0) {
        rc = 2;
        for (size_t i = items.size(); i-- > 0;)
            if (items[i].installed) rollback_item(items[i], keep);
        if (*keep) diag_error_noloc("the staging folder %s is kept: it holds the copies named above", stage.c_str());
        // rmdir removes only empty folders, so one that holds anything stays.
        for (size_t i = created.size(); i-- > 0;) rmdir(created[i].c_str());
    }
    return rc;
}
