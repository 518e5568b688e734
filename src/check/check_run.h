// What every phase of one project_context_check call is given.
#pragma once

#include <string>
#include <vector>

struct project_context;
struct provider;

struct check_run {
    project_context *ctx;
    project_context *root;  // ctx itself for the root
    provider *const *providers;
    int provider_count;
    // "ability.KIND.NAME" per ability of ctx in ability order, made after the
    // declaration phase; messages that name an ability take their text here.
    std::vector<std::string> ability_names;
};

inline bool check_is_root(const check_run *run) { return run->ctx == run->root; }
