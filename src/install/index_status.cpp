/*
 * Reports on the trust roots' indexes in two ways: as JSON objects added to the caller's array and
 * as warnings on standard error. Both walk the global trust_roots and judge age by day numbers
 * through index_is_stale, so they agree on what is stale.
 */
#include "install/index_status.h"

#include <cjson/cJSON.h>
#include <cstdio>

#include "base/session.h"
#include "install/provider_index.h"
#include "install/trust_roots.h"

namespace {

constexpr int STALE_DAYS = 30;

bool index_is_stale(const trust_root &root, int today) {
    // An index issued exactly 30 days ago is not stale yet, one issued 31 days ago is. A root
    // without an index never is.
    return root.has_index && today - root.index.issued > STALE_DAYS;
}

}  // namespace

int indexes_json(cJSON *array) {
    int today = today_days();
    int count = 0;
    for (const trust_root &root : trust_roots) {
        // A root without an index is listed only if it has keys and its refresh was attempted.
        if (!root.has_index && !(root.refresh_attempted && !root.keys.empty())) continue;
        cJSON *item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "root", root.label.c_str());
        if (root.has_index)
            cJSON_AddNumberToObject(item, "serial", (double)root.index.serial);
        else
            cJSON_AddNullToObject(item, "serial");
        cJSON_AddStringToObject(item, "state", root.state.c_str());
        if (root.has_index)
            cJSON_AddStringToObject(item, "issued", date_format_days(root.index.issued));
        else
            cJSON_AddNullToObject(item, "issued");
        cJSON_AddBoolToObject(item, "stale", index_is_stale(root, today));
        // The array owns the item from here on.
        cJSON_AddItemToArray(array, item);
        count++;
    }
    return count;
}

void index_age_warn() {
    if (json_output) return;
    int today = today_days();
    for (trust_root &root : trust_roots) {
        if (!root.has_index || root.stale_warned || !index_is_stale(root, today)) continue;
        root.stale_warned = 1;
        fprintf(stderr,
                "Warning: the provider index %s was issued %s, older than 30 days; revocations since then are not "
                "known here. Connect and run \"quillbay init\".\n",
                root.label.c_str(), date_format_days(root.index.issued));
    }
}
