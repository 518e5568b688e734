#include <cstdio>

#include "base/session.h"
#include "cli/commands.h"
#include "cli/json_result.h"

#include <cjson/cJSON.h>

static const char quillbay_version[] = "0.1.0";

int version_command() {
    printf("Quillbay v%s%s\n", quillbay_version, "");
    if (json_active()) {
        cJSON_AddArrayToObject(json_document, "providers");
        cJSON_AddStringToObject(json_document, "quillbay", quillbay_version);
    }
    fflush(stdout);
    return 0;
}
