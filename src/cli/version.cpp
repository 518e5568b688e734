/*
 * Prints the program's version and, if the current folder has a .quillbay folder, the providers in
 * its lock file, adding the same data to the JSON document in JSON mode.
 */
#include <cjson/cJSON.h>
#include <cstdio>
#include <sys/stat.h>

#include "base/session.h"
#include "cli/commands.h"
#include "cli/json_result.h"
#include "install/lock_file.h"

static const char quillbay_version[] = "0.1.0";

int version_command() {
    printf("Quillbay v%s%s\n", quillbay_version, "");
    // Stays null outside JSON mode, which the loop below uses as its test. The array is added
    // before the lock file is read, so it is present, though empty, when nothing is listed.
    cJSON *providers = nullptr;
    if (json_active()) {
        providers = cJSON_AddArrayToObject(json_document, "providers");
        cJSON_AddStringToObject(json_document, "quillbay", quillbay_version);
    }
    struct stat st;
    if (stat(".quillbay", &st) == 0 && S_ISDIR(st.st_mode)) {
        std::vector<lock_entry> entries;
        // A lock file that cannot be read has been reported; nothing more
        // is listed.
        if (lock_read(&entries) == 0) {
            for (const lock_entry &e : entries) {
                printf("+ provider %s v%s\n", e.source.c_str(), e.version.c_str());
                if (providers) {
                    cJSON *item = cJSON_CreateObject();
                    cJSON_AddStringToObject(item, "source", e.source.c_str());
                    cJSON_AddStringToObject(item, "version", e.version.c_str());
                    cJSON_AddItemToArray(providers, item);
                }
            }
        }
    }
    return 0;
}
