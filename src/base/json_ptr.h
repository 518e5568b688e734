// An owning pointer to a cJSON tree, freed with cJSON_Delete.
#pragma once

#include <cjson/cJSON.h>
#include <memory>

struct json_deleter {
    void operator()(cJSON *item) const { cJSON_Delete(item); }
};
using json_ptr = std::unique_ptr<cJSON, json_deleter>;
