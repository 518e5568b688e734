/*
 * Turns the resolved install items into the closing messages of an init run. The items are walked
 * in order, duplicates are dropped, and for each one left a note about passed-over releases comes
 * before the line naming the installed version. When JSON output is on, the same item is also
 * turned into an object and added to the shared result document. Nothing here changes the items.
 */
#include "install/init_report.h"

#include <cjson/cJSON.h>
#include <cstdio>

#include "base/session.h"
#include "install/init_resolve.h"
#include "install/provider_index.h"
#include "install/trust_roots.h"
#include "install/user_folders.h"

namespace {

cJSON *provider_object(const install_item &item, bool dev) {
    const char *S = item.requirement.source.c_str();
    cJSON *o = cJSON_CreateObject();
    cJSON_AddStringToObject(o, "source", S);
    cJSON_AddStringToObject(o, "version", item.version.c_str());
    // The digest and root keys are present even without a value, as null, so readers can rely on
    // them; "skipped" appears only when it has entries.
    if (item.approval.digest)
        cJSON_AddStringToObject(o, "digest", item.approval.digest);
    else
        cJSON_AddNullToObject(o, "digest");
    cJSON_AddStringToObject(o, "approval", dev                                            ? "development"
                                           : item.approval.verdict == APPROVAL_INDEX ? "index"
                                                                                     : "release");
    const trust_root *root = dev ? nullptr : answering_root_find(S);
    if (root)
        cJSON_AddStringToObject(o, "root", root->label.c_str());
    else
        cJSON_AddNullToObject(o, "root");
    if (!item.skipped.empty()) {
        cJSON *list = cJSON_AddArrayToObject(o, "skipped");
        for (const index_entry *e : item.skipped) {
            cJSON *s = cJSON_CreateObject();
            cJSON_AddStringToObject(s, "version", e->version.c_str());
            cJSON_AddStringToObject(s, "needs", e->needs ? e->needs->c_str() : "");
            cJSON_AddItemToArray(list, s);
        }
    }
    return o;
}

}  // namespace

void init_report(const std::vector<install_item> &items) {
    for (const install_item &item : items) {
        // -1 marks the first item for an install path; later ones hold its index and would repeat
        // the same line.
        if (item.duplicate_of != -1) continue;
        const char *S = item.requirement.source.c_str();
        const char *V = item.version.c_str();
        bool dev = provider_is_development(S) != 0;
        if (!item.skipped.empty()) {
            // The list is in ascending order, so the last entry is the newest release passed over.
            const index_entry *last = item.skipped.back();
            printf("note: %s %s needs quillbay %s or later; using %s", S, last->version.c_str(),
                   last->needs ? last->needs->c_str() : "", V);
            if (item.previous_version) printf(" (the lock named %s)", item.previous_version->c_str());
            printf("\n");
        }
        if (dev)
            printf("- Installed %s v%s (development, not verified)\n", S, V);
        else
            printf("- Installed %s v%s\n", S, V);
        if (json_output && json_document) {
            cJSON *list = cJSON_GetObjectItem(json_document, "providers");
            // The array takes ownership of the new object, so it must not be freed here.
            if (list && cJSON_IsArray(list)) cJSON_AddItemToArray(list, provider_object(item, dev));
        }
    }
}
