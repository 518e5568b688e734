// init: install the providers the project names, through a private staging
// folder, and write providers.lock; nothing is replaced before every
// provider has been approved, staged, verified and read back.
#include <cerrno>
#include <cjson/cJSON.h>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "base/diag.h"
#include "base/files.h"
#include "base/session.h"
#include "cli/cc_probe.h"
#include "cli/commands.h"
#include "cli/workdir_lock.h"
#include "install/commit.h"
#include "install/index_status.h"
#include "install/init_report.h"
#include "install/init_resolve.h"
#include "install/lock_file.h"
#include "install/staging.h"
#include "install/trust_roots.h"
#include "project/context.h"
#include "project/loader.h"
#include "project/quillbay_block.h"

namespace {

void add_indexes() {
    cJSON *list = cJSON_AddArrayToObject(json_document, "indexes");
    indexes_json(list);
}

// Loads the project again for its other language and resolves its
// providers into the same lists.
int resolve_other_language(const std::vector<lock_entry> &old_entries, int upgrade, project_context *other,
                           std::vector<install_item> *items, std::vector<lock_entry> *entries) {
    if (int rc = project_load(other)) return rc;
    if (providers_resolve(other, 1)) return 1;
    return init_resolve_providers(old_entries, upgrade, items, entries, other);
}

int init_run(int upgrade, project_context *ctx, project_context *other) {
    if (int rc = trust_roots_load()) return rc;
    if (int rc = project_load(ctx)) return rc;
    if (providers_resolve(ctx, 0)) return 1;
    // Checked before .quillbay exists: a folder that cannot build is left as it was.
    if (ctx->lang == "C") {
        if (int rc = cc_probe()) return rc;
        if (int rc = cc_standard_check(ctx->standard)) return rc;
    }
    if (mkdir_parents(".quillbay") != 0) {
        diag_error_noloc("cannot create %s: %s", ".quillbay", strerror(errno));
        return 2;
    }
    if (int rc = workdir_lock()) return rc;
    std::vector<lock_entry> old_entries;
    if (int rc = lock_read(&old_entries)) return rc;
    if (json_output) cJSON_AddArrayToObject(json_document, "providers");
    printf("Initializing provider plugins...\n");
    fflush(stdout);
    staging_cleanup_stale();

    std::vector<install_item> items;
    std::vector<lock_entry> entries;
    int rc = init_resolve_providers(old_entries, upgrade, &items, &entries, ctx);
    if (rc == 0 && ctx->portable) rc = resolve_other_language(old_entries, upgrade, other, &items, &entries);
    if (rc) return rc;

    std::string stage;
    int made = 0, keep = 0;
    rc = providers_install(items, &stage, &made);
    if (rc == 0) rc = provider_install_commit(items, stage, entries, &keep);
    if (!stage.empty() && !keep) staging_remove(stage);
    if (rc) {
        if (made) rmdir(".quillbay/providers");
        return rc;
    }

    init_report(items);
    index_age_warn();
    if (json_output) add_indexes();
    printf("\nQuillbay has been successfully initialized!\n");
    fflush(stdout);
    return 0;
}

}  // namespace

int init_command(int upgrade) {
    project_context ctx, other;
    int rc = init_run(upgrade, &ctx, &other);
    if (rc && json_output && json_document && !cJSON_GetObjectItem(json_document, "indexes")) add_indexes();
    project_context_free(&other);
    project_context_free(&ctx);
    return rc;
}
