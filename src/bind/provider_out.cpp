/*
 * Puts a newly made provider under HOME/.quillbay/providers without exposing an unfinished one at
 * its version folder. The writer passed to bind_provider_write fills a staging folder, read_back
 * loads the result as an install would, and only then does a rename move it into place. On
 * failure, and after a swap with an earlier provider, what is left under the staging name is
 * removed. A failing writer's own code is passed on to the caller.
 */
#include "bind/provider_out.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include "base/diag.h"
#include "base/files.h"
#include "base/remove_tree.h"
#include "base/session.h"
#include "project/context.h"
#include "provider/provider.h"

namespace {

// Removes a folder bind made; a warning when some of it stays.
void remove_or_warn(const std::string &path) {
    std::string failed;
    if (remove_tree(path, &failed) != 0 && !json_output)
        fprintf(stderr, "Warning: %s could not be removed (%s); delete it.\n", path.c_str(), strerror(errno));
}

// Reads the staged provider back as installing it would: a provider that
// would not load is never put in place. 0, or 2 after the reader's message.
int read_back(const std::string &stage, const char *ns, const std::string &label, const std::string &version) {
    std::string source = std::string(ns) + "/" + label;
    // template_ext is global, so the old value is put back before the result is looked at, on both
    // outcomes.
    std::string saved_ext = template_ext;
    template_ext = strcmp(ns, "C") == 0 ? "c" : "rs";
    diag_install_folder = stage;
    diag_install_label = source + " " + version;
    diag_install_local = false;
    provider p;
    int rc = provider_read(stage, source, version, &p);
    diag_install_folder.clear();
    diag_install_label.clear();
    template_ext = saved_ext;
    if (rc == 0) return 0;
    diag_error_noloc("the provider bind made for %s %s would not load; nothing was written", source.c_str(),
                     version.c_str());
    return 2;
}

}  // namespace

int bind_home(std::string *home) {
    const char *h = getenv("HOME");
    if (!h || !*h) {
        diag_error_noloc("bind writes under HOME/.quillbay/providers; set HOME");
        return 2;
    }
    *home = h;
    return 0;
}

int bind_provider_write(const bind_settings *s, const char *ns, bind_writer_fn write, void *ctx) {
    std::string home;
    if (int rc = bind_home(&home)) return rc;
    if (name_check(s->name.c_str(), nullptr, 0)) return 1;
    std::string version = s->version.value_or("");
    // An unset version has become empty text, which bind_version_ok refuses, so no folder is
    // created when there is no version to name it by.
    if (!bind_version_ok(version.c_str())) {
        bind_version_report(nullptr, 0, version.c_str());
        return 1;
    }
    if (!write) {
        diag_error_noloc("binding %s is not available in this build yet",
                         strcmp(ns, "C") == 0 ? "a C library" : "a Rust crate");
        return 1;
    }
    std::string parent = home + "/.quillbay/providers/" + ns + "/" + s->name;
    std::string folder = parent + "/" + version;
    if (mkdir_private_path(parent) != 0) {
        diag_error_noloc("cannot create %s: %s", parent.c_str(), strerror(errno));
        return 2;
    }
    // A dot name: no reader takes the staging folder for a version.
    std::string stage = parent + "/.bind-XXXXXX";
    // Beside the target, so both are normally on one file system, as a rename needs. mkdtemp
    // writes the final name over the X's in the string itself.
    if (!mkdtemp(stage.data())) {
        diag_error_noloc("cannot create %s: %s", stage.c_str(), strerror(errno));
        return 2;
    }
    strbuf skipped;
    int count = 0;
    int rc = write(ctx, s, stage, &skipped, &count);
    if (rc == 0) rc = read_back(stage, ns, s->name, version);
    if (rc) {
        remove_or_warn(stage);
        return rc;
    }
    // Swaps old and new in one step, so a reader never finds the folder missing in between. ENOENT
    // means there was no earlier version; the second call then moves the folder, and
    // RENAME_NOREPLACE makes it fail if one has appeared meanwhile.
    if (renameat2(AT_FDCWD, stage.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0) {
        remove_or_warn(stage);  // the earlier provider, swapped out
    } else if (errno != ENOENT || renameat2(AT_FDCWD, stage.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) != 0) {
        // Kept before the clean-up, whose own calls can change errno.
        int e = errno;
        remove_or_warn(stage);
        diag_error_noloc("cannot replace %s: %s", folder.c_str(), strerror(e));
        return 2;
    }
    fputs(skipped.c_str(), stdout);
    printf("Wrote provider %s/%s %s with %d abilities to %s\n", ns, s->name.c_str(), version.c_str(), count,
           folder.c_str());
    return 0;
}
