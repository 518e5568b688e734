#include "cli/export.h"

#include <cerrno>
#include <climits>
#include <optional>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/diag.h"
#include "base/digest.h"
#include "base/files.h"
#include "base/nofollow.h"
#include "cli/build.h"
#include "cli/env.h"
#include "cli/options.h"
#include "cli/plan.h"
#include "cli/state_open.h"
#include "cli/tracked_state.h"
#include "project/context.h"
#include "project/loader.h"

static bool is_gone(int err) { return err == ENOENT || err == ENOTDIR; }

// PATH written without "." and "..": nothing when it is absolute, empty or
// climbs out of the working folder.
static std::optional<std::string> path_below_workdir(const std::string &path) {
    if (path.empty() || path[0] == '/') return std::nullopt;
    bool climbs = false;
    std::vector<std::string> parts = path_parts_normal(path, &climbs);
    if (climbs || parts.empty()) return std::nullopt;
    std::string out;
    for (const std::string &part : parts) out += (out.empty() ? "" : "/") + part;
    return out;
}

// Whether a recorded export may be deleted although the configuration does
// not export it there: only when it lies inside the working folder with no
// link on the way. *gone when a folder on the way is missing.
static bool deletable_inside(const std::string &path, bool *gone) {
    std::optional<std::string> below = path_below_workdir(path);
    if (!below) return false;
    std::string name;
    fd_guard dir(parent_open_nofollow(*below, 0, &name, nullptr));
    if (dir.fd < 0) {
        *gone = errno == ENOENT;
        return *gone;
    }
    return true;
}

int export_file_delete(const std::string &name, const std::string &path, const std::string &hash,
                       bool configured_here) {
    // A state file can come with a cloned project: what it records decides
    // nothing about files outside the working folder that the configuration
    // does not export.
    bool gone = false;
    if (!configured_here && !deletable_inside(path, &gone)) {
        fflush(stdout);
        fprintf(stderr, "Warning: export.%s: %s is no longer tracked; delete it yourself if you want it gone\n",
                name.c_str(), path.c_str());
        return 0;
    }
    if (gone) return 0;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (is_gone(errno)) return 0;
        diag_error_noloc("cannot delete %s: %s", path.c_str(), strerror(errno));
        return 2;
    }
    // Only a file that is still the copy we made may go, never what a link
    // points at or a file someone put there since.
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

std::vector<export_decl> export_configured() {
    project_context ctx;
    diag_muted++;
    int rc = project_load(&ctx);
    diag_muted--;
    std::vector<export_decl> out;
    if (rc == 0)
        for (const export_decl &e : ctx.exports) out.push_back({e.name, e.path, nullptr, 0});
    project_context_free(&ctx);
    return out;
}

bool export_configured_at(const std::vector<export_decl> &configured, const std::string &name,
                          const std::string &path) {
    for (const export_decl &e : configured)
        if (e.name == name && e.path == path) return true;
    return false;
}

static bool is_export_change(const plan_change &c) {
    return c.address.compare(0, export_address_prefix_len, export_address_prefix) == 0;
}

int export_destinations_check(const plan &p, const tracked_state &old_state) {
    for (const plan_change &c : p.changes) {
        if (!is_export_change(c) || c.action == '-' || !c.path) continue;
        const std::string &path = *c.path;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        std::string name = c.address.substr(export_address_prefix_len);
        const state_export *recorded = state_find_export(old_state.exports, name);
        if (recorded && recorded->path == path && S_ISREG(st.st_mode) && !recorded->hash.empty()) {
            std::optional<std::string> now = file_fingerprint(recorded->hash.c_str(), path);
            if (now && *now == recorded->hash) continue;
        }
        diag_error_noloc("will not overwrite %s: quillbay did not write it; remove it, or choose another path for "
                         "export \"%s\"",
                         path.c_str(), name.c_str());
        return 1;
    }
    return 0;
}

int apply_exports(plan *p, const tracked_state &old_state) {
    int failed = 0;
    for (const plan_change &c : p->changes) {
        if (!is_export_change(c)) continue;
        std::string name = c.address.substr(export_address_prefix_len);
        const state_export *recorded = state_find_export(old_state.exports, name);
        std::string hash = recorded ? recorded->hash : "";
        // A removed export is no longer configured, and a moved one is
        // configured elsewhere: neither old path is exported any more.
        if (c.action == '-' && c.path) {
            if (export_file_delete(name, *c.path, hash, false)) failed = 2;
        } else if (c.action != '-' && c.old_path) {
            if (export_file_delete(name, *c.old_path, hash, false)) failed = 2;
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
