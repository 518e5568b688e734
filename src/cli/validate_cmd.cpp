#include <cstdio>

#include "cli/commands.h"
#include "cli/load_checked.h"
#include "project/context.h"

int validate_command() {
    project_context ctx;
    int rc = project_load_checked(&ctx, 0);
    // The generator finds errors of its own; nothing is written.
    if (rc == 0) rc = project_check_generation(&ctx);
    if (rc == 0) {
        printf("Success! The configuration is valid.\n");
        fflush(stdout);
    }
    project_context_free(&ctx);
    return rc;
}
