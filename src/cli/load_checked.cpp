#include "cli/load_checked.h"

#include <sys/stat.h>
#include <cstdio>
#include <vector>

#include "base/diag.h"
#include "base/mem.h"
#include "check/check.h"
#include "cli/workdir_lock.h"
#include "gen/program.h"
#include "install/lock_file.h"
#include "install/provider_load.h"
#include "project/context.h"
#include "project/loader.h"
#include "project/quillbay_block.h"

int project_check_generation(project_context *ctx) {
    static const std::vector<int> no_order;
    const std::vector<int> &order = ctx->root_run_order ? *ctx->root_run_order : no_order;
    return gen_program_check(ctx, ctx->providers.data(), order);
}

// One extra pass on its own context: load, resolve (other_language: switch
// to the other language), check and generate. *lang gets the pass's
// language once the provider list is resolved.
static int extra_pass(const std::vector<lock_entry> &locked, int other_language, std::string *lang) {
    project_context pass;
    int rc = project_load(&pass);
    if (rc == 0 && providers_resolve(&pass, other_language)) rc = 1;
    if (rc == 0) {
        *lang = pass.lang;
        rc = project_check(&pass, locked);
        if (rc == 0) rc = project_check_generation(&pass);
    }
    project_context_free(&pass);
    return rc;
}

int project_load_checked(project_context *ctx, int lock) {
    project_context_free(ctx);
    *ctx = project_context();
    if (int rc = provider_trust_refresh()) return rc;
    if (int rc = project_load(ctx)) return rc;
    if (providers_resolve(ctx, 0)) return 1;
    struct stat st;
    if (stat(".quillbay", &st) != 0 || !S_ISDIR(st.st_mode)) {
        diag_error_noloc("this directory is not initialized; run \"quillbay init\" first");
        return 1;
    }
    if (lock) {
        if (int rc = workdir_lock()) return rc;
    }
    std::vector<lock_entry> locked;
    if (int rc = lock_read(&locked)) return rc;
    if (int rc = project_check(ctx, locked)) return rc;

    int rc = 0;
    if (ctx->portable) {
        std::string lang;
        rc = extra_pass(locked, 1, &lang);
        if (rc != 0 && !json_mode && !lang.empty()) {
            fflush(stdout);
            fprintf(stderr, "While checking portable declarations for %s.\n", lang.c_str());
        }
    } else if (ctx->lang == "Rust") {
        std::string lang;
        rc = extra_pass(locked, 0, &lang);
    }
    // The passes checked other contexts: the checker's providers are the
    // command's own again.
    checked_providers = ctx->providers.data();
    checked_provider_count = (int)ctx->providers.size();
    return rc;
}
