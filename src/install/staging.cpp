/*
 * Prepares provider folders for an install: each item that needs it is copied or downloaded into a
 * staging folder, checked for approval and then read back from there. providers_install handles
 * the items in order and stops at the first failure. The staging folder is made when the first
 * item needs it and shared by the rest, with a numbered subfolder for each. Its path goes back
 * through stage even on failure, and removing it is left to the caller through staging_remove.
 * Folders left by earlier runs are handled by staging_cleanup_stale, which depends on the names
 * and layout used here.
 */
#include "install/staging.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/digest.h"
#include "base/files.h"
#include "base/mem.h"
#include "base/process.h"
#include "base/session.h"
#include "install/approval.h"
#include "install/archive_check.h"
#include "install/credentials.h"
#include "install/download.h"
#include "install/fetch.h"
#include "install/init_resolve.h"
#include "provider/provider.h"

namespace {

// Relative, so the current directory must be the one that holds .quillbay.
const char cache_dir[] = ".quillbay/providers";

// A symbolic link to a folder gives false, which keeps the callers from working through one.
bool lstat_is_dir(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies the top level only. Subfolders are skipped, while a link to a file, or an entry that
// cannot be read, fails the whole copy with 2. Files copied before that stay in dest.
int copy_local(const install_item &item, const std::string &dest) {
    if (mkdir_private_path(dest) != 0) {
        diag_error_noloc("cannot create %s: %s", dest.c_str(), strerror(errno));
        return 2;
    }
    const std::string &from = *item.local_folder;
    std::optional<std::vector<std::string>> names = list_dir_sorted(from);
    if (!names) {
        diag_error_noloc("cannot read %s: %s", from.c_str(), strerror(errno));
        return 2;
    }
    for (const std::string &name : *names) {
        std::string src = from + "/" + name;
        std::string dst = dest + "/" + name;
        struct stat st;
        // stat follows links, so a link to a folder is skipped like a folder instead of failing in
        // read_file.
        if (stat(src.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        // Never through a link, never blocking on a FIFO or device.
        std::optional<std::string> bytes = read_file(src, READ_REFUSE_LINK);
        if (!bytes || write_file_atomic(dst, *bytes) != 0) {
            diag_error_noloc("cannot copy %s to %s: %s", src.c_str(), dst.c_str(), file_error_text(errno));
            return 2;
        }
    }
    return 0;
}

// tar was told not to keep the archive's modes; give the unpacked files
// plain ones all the same.
void reset_modes(const std::string &folder) {
    std::optional<std::vector<std::string>> names = list_dir_sorted(folder);
    if (!names) return;
    for (const std::string &name : *names) {
        std::string path = folder + "/" + name;
        struct stat st;
        // lstat keeps links out of both branches below, so nothing outside the unpacked tree is
        // changed or entered.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // Must come before the recursion, as a folder unpacked without read permission could
            // not be listed.
            chmod(path.c_str(), 0755);
            reset_modes(path);
        } else if (S_ISREG(st.st_mode)) {
            chmod(path.c_str(), 0644);
        }
    }
}

// The order matters: fetch, compare the checksum, check the archive's contents, and only then
// unpack. The archive and other working files stay in work, beside dest, so they do not become
// part of the provider.
int download_unpack(const install_item &item, const std::string &work, const std::string &dest) {
    const char *S = item.requirement.source.c_str();
    const char *V = item.version.c_str();
    const char *file = item.requirement.file;
    source_loc loc = item.requirement.loc;
    download_info info;
    if (int rc = download_lookup(&item, V, &info)) return rc;
    std::string archive = work + "/package.tar.gz";
    // These starting values keep the error message below well formed if the fetch fails before
    // setting them.
    char code[4] = "000";
    int status = 0;
    // curl reads a private copy of exactly the checked bytes, made in the
    // item's private work folder and removed right after the fetch; the
    // user's own file could be swapped between the check and curl's read.
    std::string netrc;
    if (info.credential_exists && info.credential_path) {
        std::string reason;
        const char *path = info.credential_path->c_str();
        if (netrc_prepare_copy(path, info.host.c_str(), work, &netrc, &reason) != 0) {
            diag_error(file, loc, nullptr, "credential file %s %s", path, reason.c_str());
            return 1;
        }
    }
    int fetched = fetch_url(info.url, archive, provider_archive_limit, netrc.empty() ? nullptr : netrc.c_str(), code,
                            &status);
    // Comes before the result is looked at, so the credentials are also removed after a failed
    // fetch.
    if (!netrc.empty()) unlink(netrc.c_str());
    if (fetched != 0) {
        diag_error(file, loc, nullptr, "cannot fetch %s %s from %s (HTTP %s, curl %d); check connectivity and package access",
                   S, V, info.host.c_str(), code, status);
        return 1;
    }
    std::optional<std::string> bytes = read_file(archive);
    if (!bytes || sha256_hex(*bytes) != info.sha256) {
        diag_error(file, loc, nullptr, "download checksum mismatch for %s %s", S, V);
        return 1;
    }
    int strip = info.strip[0] == '3' ? 3 : 0;
    if (std::optional<std::string> reason = archive_check(archive, work + "/package.tar", strip, S, V)) {
        diag_error(file, loc, nullptr, "unsafe archive for %s %s: %s", S, V, reason->c_str());
        return 1;
    }
    // Starts as a failure, so a run that never sets it cannot pass for success. The folder is made
    // first because tar -C needs it, and mkdir refuses one that already exists.
    int tar_status = -1;
    if (mkdir(dest.c_str(), 0700) != 0 ||
        run_program_to_files({"tar", "-xzf", archive, "-C", dest, "--strip-components", std::string(1, info.strip[0]),
                              "--no-same-owner", "--no-same-permissions"},
                             "/dev/null", "/dev/null", &tar_status, 0) != 0 ||
        tar_status != 0) {
        diag_error(file, loc, nullptr, "cannot unpack %s %s", S, V);
        return 1;
    }
    reset_modes(dest);
    return 0;
}

// With stage ".quillbay/providers/.install-Ab12Cd" and index 2, the provider ends up in
// ".quillbay/providers/.install-Ab12Cd/2/new". Later items find stage filled in and go straight to
// making their own subfolder.
int stage_item(install_item &item, int index, std::string *stage, int *made) {
    if (stage->empty()) {
        // Nothing is made through a link standing at .quillbay.
        if (!lstat_is_dir(".quillbay")) {
            diag_error_noloc("expected a provider cache directory at %s", ".quillbay");
            return 2;
        }
        // made is set only if this call created the folder, so the caller can tell it from one
        // that was there before. A failed mkdir is not reported here, because the check that
        // follows decides.
        if (mkdir(cache_dir, 0755) == 0) *made = 1;
        if (!lstat_is_dir(cache_dir)) {
            diag_error_noloc("expected a provider cache directory at %s", cache_dir);
            return 2;
        }
        // mkdtemp replaces the six X characters in place, so this must be a writable array.
        // staging_cleanup_stale recognizes the resulting name by its prefix and length.
        char tmpl[] = ".quillbay/providers/.install-XXXXXX";
        if (!mkdtemp(tmpl)) {
            diag_error_noloc("cannot stage provider in %s: %s", cache_dir, strerror(errno));
            return 2;
        }
        *stage = tmpl;
    }
    std::string work = strprintf("%s/%d", stage->c_str(), index);
    if (mkdir(work.c_str(), 0700) != 0) {
        diag_error_noloc("cannot stage provider in %s: %s", stage->c_str(), strerror(errno));
        return 2;
    }
    item.staging_folder = work;
    std::string dest = work + "/new";
    int rc = item.local_folder ? copy_local(item, dest) : download_unpack(item, work, dest);
    if (rc) return rc;
    // Runs for local copies and downloads alike. read_folder moves to the staged copy only after
    // approval succeeds.
    if (int v = provider_verify_approval(dest.c_str(), item.requirement.source.c_str(), item.version.c_str(),
                                         item.requirement.file, item.requirement.loc))
        return v;
    item.read_folder = dest;
    return 0;
}

// Reads a resolved folder back and checks that it serves the project's
// language; errors inside it are shown under the provider's name.
int read_back(const install_item &item) {
    const char *S = item.requirement.source.c_str();
    const char *V = item.version.c_str();
    // These globals shape the diagnostics of the two calls below. They are cleared before any
    // return, or later errors would be shown under this provider's name.
    diag_install_folder = item.read_folder;
    diag_install_label = item.local_folder ? *item.local_folder : strprintf("%s %s", S, V);
    diag_install_local = item.local_folder.has_value();
    int rc = provider_check_needs(item.read_folder.c_str(), S, V, item.requirement.file, item.requirement.loc);
    // Filled only to learn the provider's language, then discarded.
    provider scratch;
    if (rc == 0) rc = provider_read(item.read_folder, S, V, &scratch);
    diag_install_folder.clear();
    diag_install_label.clear();
    diag_install_local = false;
    if (rc) return rc;
    if (scratch.lang != item.project_lang && !provider_c_serves_rust(&scratch, item.project_lang)) {
        diag_error(item.requirement.file, item.requirement.loc, nullptr,
                   "provider \"%s\" builds %s programs, but this project has lang = \"%s\"; use a provider for %s", S,
                   scratch.lang.c_str(), item.project_lang.c_str(), item.project_lang.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int providers_install(std::vector<install_item> &items, std::string *stage, int *made) {
    for (size_t n = 0; n < items.size(); n++) {
        install_item &item = items[n];
        template_ext = item.project_lang == "Rust" ? "rs" : "c";
        // A duplicate reads from the folder of the item it repeats, which must come earlier in the
        // list to have its read_folder set by now. stage_item replaces this value for items that
        // need an install.
        item.read_folder = item.duplicate_of >= 0 ? items[item.duplicate_of].read_folder : item.install_path;
        if (item.needs_install)
            if (int rc = stage_item(item, (int)n, stage, made)) return rc;
        if (int rc = read_back(item)) return rc;
    }
    return 0;
}

// Handles the parents of install_path, not its last part: "a/b/c" visits "a" and then "a/b".
// Without create it only checks, and the first missing folder ends the walk with 0, since nothing
// can exist below it.
int provider_cache_mkdirs(const std::string &install_path, int create, std::vector<std::string> *created) {
    size_t slash = install_path.rfind('/');
    if (slash == std::string::npos || slash == 0) return 0;
    std::string parent = install_path.substr(0, slash);
    for (size_t at = 0;; at++) {
        at = parent.find('/', at);
        std::string prefix = at == std::string::npos ? parent : parent.substr(0, at);
        if (create) {
            // Only folders made here are recorded, outermost first, so undoing them has to run
            // backwards. An existing folder makes mkdir fail, and the check below accepts it.
            if (mkdir(prefix.c_str(), 0755) == 0 && created) created->push_back(prefix);
        } else {
            struct stat st;
            if (lstat(prefix.c_str(), &st) != 0 && errno == ENOENT) return 0;
        }
        if (!lstat_is_dir(prefix)) {
            diag_error_noloc("expected a provider cache directory at %s", prefix.c_str());
            return 2;
        }
        if (at == std::string::npos) break;
    }
    return 0;
}

void staging_remove(const std::string &path) {
    int status = 0;
    run_program({"/bin/rm", "-rf", path}, true, &status);
    struct stat st;
    // Looks at whether the path is still there instead of at the exit status of rm.
    if (lstat(path.c_str(), &st) == 0 && !json_output)
        fprintf(stderr, "Warning: the staging folder %s could not be removed; delete it.\n", path.c_str());
}

void staging_cleanup_stale() {
    if (!lstat_is_dir(".quillbay") || !lstat_is_dir(cache_dir)) return;
    std::optional<std::vector<std::string>> names = list_dir_sorted(cache_dir);
    if (!names) return;
    for (const std::string &name : *names) {
        // The prefix ".install-" has 9 characters and mkdtemp adds 6, which makes 15. Other names
        // in the cache folder are not touched.
        if (name.size() != 15 || name.compare(0, 9, ".install-") != 0) continue;
        bool suffix_ok = true;
        for (size_t i = 9; i < 15; i++)
            if (!isalnum((unsigned char)name[i]) || (unsigned char)name[i] > 127) suffix_ok = false;
        if (!suffix_ok) continue;
        std::string path = strprintf("%s/%s", cache_dir, name.c_str());
        if (!lstat_is_dir(path)) {
            if (!json_output) fprintf(stderr, "Warning: %s is not a folder; it is left alone.\n", path.c_str());
            continue;
        }
        // Points into inner, so that list has to live until the warning is printed.
        const std::string *kept = nullptr;
        std::optional<std::vector<std::string>> inner = list_dir_sorted(path);
        if (inner) {
            for (const std::string &n : *inner) {
                struct stat st;
                // An "old" entry inside an item's folder is a previous copy that was moved aside.
                // One is enough to keep the whole staging folder.
                if (lstat_is_dir(path + "/" + n) && lstat((path + "/" + n + "/old").c_str(), &st) == 0) {
                    kept = &n;
                    break;
                }
            }
        }
        if (!kept) {
            staging_remove(path);
            continue;
        }
        if (json_output) continue;
        // The name is printed only if it is all ASCII letters and digits, so odd characters do not
        // reach the terminal. A folder "0" is shown with its full path ending in "/0/old", any
        // other as "a folder inside it".
        bool plain = true;
        for (char c : *kept)
            if (!isalnum((unsigned char)c) || (unsigned char)c > 127) plain = false;
        fprintf(stderr,
                "Warning: %s was left by an earlier init: %s%s%s%s is the previous copy of a development provider "
                "that init replaced. init installs the current copy from your provider folder again; delete the "
                "folder once that previous copy is no longer needed.\n",
                path.c_str(), plain ? path.c_str() : "a folder inside it", plain ? "/" : "",
                plain ? kept->c_str() : "", plain ? "/old" : "");
    }
}
