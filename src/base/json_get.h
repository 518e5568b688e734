// Small lookups in a parsed cJSON tree. A member of another JSON type than
// the one asked for counts as absent, and so does any member of something
// that is not an object. Documents a tool writes (clang, rustdoc) are read
// with exact keys; the tool's own documents ignore letter case, the first
// match winning.
#pragma once

#include <cjson/cJSON.h>

// The text of a string item, or null for any other item (or none).
const char *json_string_value(const cJSON *item);

const cJSON *json_member(const cJSON *object, const char *key);
const char *json_string_member(const cJSON *object, const char *key);
bool json_true_member(const cJSON *object, const char *key);

const cJSON *json_member_nocase(const cJSON *object, const char *key);
const char *json_string_member_nocase(const cJSON *object, const char *key);
const cJSON *json_array_member_nocase(const cJSON *object, const char *key);
bool json_true_member_nocase(const cJSON *object, const char *key);
