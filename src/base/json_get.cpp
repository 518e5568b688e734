/*
 * Looks up members of a cJSON tree and gives null or false when the object, the key or the type
 * does not fit. The typed lookups pass the member they find, or null, to a cJSON type check that
 * accepts null, so an absent member needs no branch of its own. Returned pointers lead into the
 * tree and are valid while it exists.
 */
#include "base/json_get.h"

const char *json_string_value(const cJSON *item) { return cJSON_IsString(item) ? item->valuestring : nullptr; }

const cJSON *json_member(const cJSON *object, const char *key) {
    return cJSON_IsObject(object) ? cJSON_GetObjectItemCaseSensitive(object, key) : nullptr;
}

const char *json_string_member(const cJSON *object, const char *key) {
    return json_string_value(json_member(object, key));
}

// The JSON text "true" or the number 1 gives false here; just the literal true counts.
bool json_true_member(const cJSON *object, const char *key) { return cJSON_IsTrue(json_member(object, key)); }

const cJSON *json_member_nocase(const cJSON *object, const char *key) {
    return cJSON_IsObject(object) ? cJSON_GetObjectItem(object, key) : nullptr;
}

const char *json_string_member_nocase(const cJSON *object, const char *key) {
    return json_string_value(json_member_nocase(object, key));
}

const cJSON *json_array_member_nocase(const cJSON *object, const char *key) {
    const cJSON *item = json_member_nocase(object, key);
    return cJSON_IsArray(item) ? item : nullptr;
}

bool json_true_member_nocase(const cJSON *object, const char *key) {
    return cJSON_IsTrue(json_member_nocase(object, key));
}
