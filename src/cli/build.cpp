#include "cli/build.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/files.h"
#include "base/nofollow.h"
#include "base/pkg_config.h"
#include "base/process.h"
#include "cli/cc_probe.h"
#include "cli/diag_map.h"
#include "cli/diag_run.h"
#include "cli/env.h"
#include "cli/plan.h"
#include "gen/abilities.h"
#include "project/context.h"
#include "provider/provider.h"

static bool is_rust(const project_context *ctx) { return ctx->lang == "Rust"; }

const char *build_source_name(const std::string &language) { return language == "Rust" ? "main.rs" : "main.c"; }

std::string build_source_path(const std::string &language) {
    return selected_env_paths.build_dir + "/" + build_source_name(language);
}

std::string build_adapter_path() { return selected_env_paths.build_dir + "/adapter.c"; }

int colour_enabled() {
    if (!isatty(2)) return 0;
    const char *no_colour = getenv("NO_COLOR");
    if (no_colour && *no_colour) return 0;
    const char *term = getenv("TERM");
    return term && *term && strcmp(term, "dumb") != 0;
}

int build_c_argv(const project_context *ctx, provider *const *providers, int provider_count,
                 const std::string &output, const std::string &source, std::vector<std::string> *argv) {
    argv->push_back(cc_command());
    argv->push_back("-std=" + ctx->standard);
    argv->push_back("-O2");
    if (program_uses_threads(ctx, providers, provider_count)) argv->push_back("-pthread");
    argv->push_back("-fwrapv");
    argv->push_back("-ffp-contract=off");
    if (colour_enabled()) argv->push_back("-fdiagnostics-color=always");
    for (int i = 0; i < provider_count; i++) {
        const provider *p = providers[i];
        argv->insert(argv->end(), p->cflags.begin(), p->cflags.end());
        for (const std::string &package : p->packages)
            if (int rc = pkg_config_flags(p->source.c_str(), package.c_str(), "--cflags", argv)) return rc;
    }
    argv->push_back("-o");
    argv->push_back(output);
    argv->push_back(source);
    for (int i = 0; i < provider_count; i++)
        for (const std::string &package : providers[i]->packages)
            if (int rc = pkg_config_flags(providers[i]->source.c_str(), package.c_str(), "--libs", argv)) return rc;
    return 0;
}

// Writes the generated sources into the build folder open as DIR: the
// program's own, and the C adapter's when a Rust program needs one (an
// adapter left by an earlier build goes).
static int write_sources(int dir, const project_context *ctx, const plan &p) {
    int failed = write_file_atomic_at(dir, build_source_name(ctx->lang), p.source.data ? p.source.data : "",
                                      p.source.len);
    if (!failed) {
        if (is_rust(ctx) && p.adapter)
            failed = write_file_atomic_at(dir, "adapter.c", p.adapter->data(), p.adapter->size());
        else if (unlinkat(dir, "adapter.c", 0) != 0 && errno != ENOENT)
            failed = -1;
    }
    if (failed) {
        diag_error_noloc("cannot write to %s: %s", selected_env_paths.build_dir.c_str(), strerror(errno));
        return 2;
    }
    return 0;
}

int build_folders_check(const std::string &build_dir) {
    const std::string cargo = build_dir + "/rust";
    for (const std::string &path : {build_dir, cargo, cargo + "/src", cargo + "/native", cargo + "/target"}) {
        std::string failed;
        fd_guard dir(dir_open_nofollow(path, 0, &failed));
        if (dir.fd >= 0 || errno == ENOENT) continue;
        if (errno == ELOOP) return report_symlink_refused(failed);
        diag_error_noloc("cannot use %s: %s", failed.c_str(), strerror(errno));
        return 2;
    }
    return 0;
}

int build_folder_open(const std::string &path, int *fd) {
    std::string failed;
    *fd = dir_open_nofollow(path, 0755, &failed);
    if (*fd >= 0) return 0;
    if (errno == ELOOP) return report_symlink_refused(failed);
    diag_error_noloc("cannot create %s: %s", path.c_str(), strerror(errno));
    return 2;
}

static int build_c_program(project_context *ctx, provider *const *providers, int provider_count,
                           const std::string &tmp_path, diag_context *dctx) {
    std::string source = build_source_path(ctx->lang);
    std::vector<std::string> argv;
    if (int rc = build_c_argv(ctx, providers, provider_count, tmp_path, source, &argv)) return rc;
    int status = 0;
    if (run_with_diagnostics(argv, &status, dctx, source.c_str(), build_source_name(ctx->lang)) != 0 || status != 0) {
        // The options come before "-o": when they alone fail, the code is not to blame.
        std::vector<std::string> options(argv.begin(), std::find(argv.begin(), argv.end(), std::string("-o")));
        if (status != 0 && cc_refuses_options(options)) {
            diag_error_noloc("the C compiler \"%s\" refused the options it was given, not the generated code in %s\n  "
                             "Check standard in the quillbay block and the providers' cflags, or set QUILLBAY_CC to "
                             "a compiler that accepts them.",
                             argv[0].c_str(), source.c_str());
            return 2;
        }
        diag_error_noloc("the C compiler rejected the generated code in %s\n  Unless a message above points into a "
                         "native expression (c\"...\") of yours, this is a bug in quillbay or in a provider "
                         "template, not in your configuration.",
                         source.c_str());
        return 2;
    }
    return 0;
}

int build_program(project_context *ctx, provider *const *providers, int provider_count, plan *p) {
    const env_paths &env = selected_env_paths;
    if (int rc = build_folders_check(env.build_dir)) return rc;
    int fd = -1;
    if (int rc = build_folder_open(env.build_dir, &fd)) return rc;
    fd_guard dir(fd);
    if (int rc = write_sources(dir.fd, ctx, *p)) return rc;

    // The program goes to APP.tmp first, so a failed build leaves the
    // previous one. A temporary left by a build that was cut short goes
    // first: the compiler must write a fresh file, not through whatever
    // stands there.
    std::string tmp_path = env.app_path + ".tmp";
    unlinkat(dir.fd, "app.tmp", 0);

    diag_context dctx;
    dctx.project = ctx;
    dctx.providers = providers;
    dctx.run_order = ctx->root_run_order ? ctx->root_run_order : &ctx->run_order;
    dctx.text = p->source.data ? p->source.data : "";
    dctx.length = p->source.len;

    int rc = is_rust(ctx) ? build_rust_program(ctx, providers, provider_count, tmp_path, &dctx)
                          : build_c_program(ctx, providers, provider_count, tmp_path, &dctx);
    if (rc) {
        unlinkat(dir.fd, "app.tmp", 0);
        return rc;
    }
    if (renameat(dir.fd, "app.tmp", dir.fd, "app") != 0) {
        diag_error_noloc("cannot write %s: %s", env.app_path.c_str(), strerror(errno));
        unlinkat(dir.fd, "app.tmp", 0);
        return 2;
    }
    std::optional<std::string> hash = file_sha256(env.app_path);
    if (!hash) {
        diag_error_noloc("cannot read %s: %s", env.app_path.c_str(), file_error_text(errno));
        return 2;
    }
    state_set_file(&p->new_state, env.app_path, *hash);
    return 0;
}

int app_run(const std::string &program, char **args, int *status) {
    std::vector<std::string> argv{program};
    for (char **a = args; a && *a; a++) argv.push_back(*a);
    if (run_program(argv, false, status) != 0) {
        diag_error_noloc("cannot start %s: %s", program.c_str(), strerror(errno));
        return 2;
    }
    return 0;
}
