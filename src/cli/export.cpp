#include "cli/export.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/diag.h"
#include "base/digest.h"
#include "base/files.h"
#include "cli/build.h"
#include "cli/env.h"
#include "cli/options.h"
#include "cli/plan.h"
#include "cli/state_open.h"
#include "cli/tracked_state.h"

static bool is_gone(int err) { return err == ENOENT || err == ENOTDIR; }

int export_file_delete(const std::string &name, const std::string &path, const std::string &hash) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (is_gone(errno)) return 0;
        diag_error_noloc("cannot delete %s: %s", path.c_str(), strerror(errno));
        return 2;
    }
    // A state file can come with a cloned project: only a file that is
    // still the copy we made may go, never what a link points at or a file
    // someone put there since.
    std::optional<std::string> content;
    if (S_ISREG(st.st_mode)) content = read_file(path, READ_REFUSE_LINK);
    if (!content && S_ISREG(st.st_mode) && is_gone(errno)) return 0;
    if (!content || buffer_fingerprint(hash.c_str(), content->data(), content->size()) != hash) {
        diag_error_noloc("will not delete %s: it is not the copy quillbay made; delete it yourself or stop "
                         "tracking it with quillbay state rm export.%s",
                         path.c_str(), name.c_str());
        return 2;
    }
    if (unlink(path.c_str()) != 0 && !is_gone(errno)) {
        diag_error_noloc("cannot delete %s: %s", path.c_str(), strerror(errno));
        return 2;
    }
    return 0;
}

static bool is_export_change(const plan_change &c) {
    return c.address.compare(0, export_address_prefix_len, export_address_prefix) == 0;
}

int apply_exports(plan *p, const tracked_state &old_state) {
    int failed = 0;
    for (const plan_change &c : p->changes) {
        if (!is_export_change(c)) continue;
        std::string name = c.address.substr(export_address_prefix_len);
        const state_export *recorded = state_find_export(old_state.exports, name);
        std::string hash = recorded ? recorded->hash : "";
        if (c.action == '-' && c.path) {
            if (export_file_delete(name, *c.path, hash)) failed = 2;
        } else if (c.action != '-' && c.old_path) {
            if (export_file_delete(name, *c.old_path, hash)) failed = 2;
        }
    }
    if (failed) return failed;
    for (const plan_change &c : p->changes) {
        if (!is_export_change(c) || c.action == '-') continue;
        state_export *e = state_find_export(p->new_state.exports, c.address.substr(export_address_prefix_len));
        if (!e) continue;
        std::string hash;
        if (int rc = file_copy_mode(selected_env_paths.app_path, e->path, 0755, &hash)) return rc;
        e->hash = hash;
    }
    return 0;
}

// The name -binary gives the program: the working folder's own name, or
// "app" at the root folder and where that name is the exported source's.
static int binary_name(const char *source_name, std::string *name) {
    std::vector<char> cwd(PATH_MAX);
    while (!getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE) {
            diag_error_noloc("cannot read the current directory: %s", strerror(errno));
            return 2;
        }
        cwd.resize(cwd.size() * 2);
    }
    std::string dir(cwd.data());
    *name = dir.substr(dir.rfind('/') + 1);
    if (name->empty() || *name == source_name) *name = "app";
    return 0;
}

int export_outputs(const apply_options *options, const std::string &language) {
    std::string out = options->out_dir ? options->out_dir : "out";
    if (mkdir_parents(out) != 0) {
        diag_error_noloc("cannot create %s: %s", out.c_str(), strerror(errno));
        return 2;
    }
    const char *source_name = build_source_name(language);
    std::string target = out + "/" + source_name;
    if (int rc = file_copy_mode(selected_env_paths.build_dir + "/" + source_name, target, 0644, nullptr)) return rc;
    printf("Exported %s\n", target.c_str());
    if (options->binary) {
        std::string name;
        if (int rc = binary_name(source_name, &name)) return rc;
        target = out + "/" + name;
        if (int rc = file_copy_mode(selected_env_paths.app_path, target, 0755, nullptr)) return rc;
        printf("Exported %s\n", target.c_str());
    }
    fflush(stdout);
    return 0;
}
