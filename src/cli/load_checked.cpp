#include "cli/load_checked.h"

#include <sys/stat.h>
#include <vector>

#include "base/diag.h"
#include "check/check.h"
#include "cli/workdir_lock.h"
#include "install/lock_file.h"
#include "install/provider_load.h"
#include "project/context.h"
#include "project/loader.h"
#include "project/quillbay_block.h"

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
    // Next: the other-language pass of a portable project and the extra
    // pass of a Rust project.
    return project_check(ctx, locked);
}
