#include <cstdio>

#include "cli/commands.h"
#include "cli/load_checked.h"
#include "project/context.h"

int validate_command() {
    project_context ctx;
    int rc = project_load_checked(&ctx, 0);
    // Generation into a scratch buffer goes here, once the generator exists.
    if (rc == 0) {
        printf("Success! The configuration is valid.\n");
        fflush(stdout);
    }
    project_context_free(&ctx);
    return rc;
}
