// What a provider accepts, as JSON (cJSON item trees) and as aligned text
// rendered from that same JSON.
#pragma once

#include <cjson/cJSON.h>

#include "base/mem.h"
#include "provider/provider.h"

// A new provider object (source, version, language, abilities, data, enums,
// constants, handles). With a kind name, only that ability or data kind, and
// the enums, constants and handles stay empty.
cJSON *schema_provider_json(const provider *p, const char *kind);
cJSON *schema_kind_json(const ability_type *type, int is_data);
// The attributes every ability accepts.
cJSON *schema_common_attributes_json();
int schema_has_kind(const provider *p, const char *name);

void schema_write_text(const cJSON *provider_object, strbuf *out);
void schema_write_attribute_table(const cJSON *kind_object, strbuf *out);
void schema_write_common_text(strbuf *out);
