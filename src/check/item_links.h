// Checker-internal: the provider and the ability type (or data kind) an
// ability or data block was linked to, and whether that provider is built in.
// Items not linked yet (or linked out of range) have neither.
#pragma once

#include "check/check.h"
#include "project/context.h"
#include "provider/provider.h"

inline const provider *item_provider(provider *const *providers, int provider_count, const ability_decl &item) {
    if (item.provider_index < 0 || item.provider_index >= provider_count) return nullptr;
    return providers[item.provider_index];
}

inline const ability_type *item_type(provider *const *providers, int provider_count, const ability_decl &item,
                                     bool is_data_block) {
    const provider *p = item_provider(providers, provider_count, item);
    if (!p || item.type_index < 0) return nullptr;
    const std::vector<ability_type> &types = is_data_block ? p->data_kinds : p->abilities;
    return (size_t)item.type_index < types.size() ? &types[(size_t)item.type_index] : nullptr;
}

inline bool item_is_builtin(provider *const *providers, int provider_count, const ability_decl &item) {
    const provider *p = item_provider(providers, provider_count, item);
    return p && provider_is_builtin(p->source.c_str());
}

// A built-in item of that kind word.
inline bool item_is_builtin_kind(provider *const *providers, int provider_count, const ability_decl &item,
                                 const char *kind) {
    return item.kind == kind && item_is_builtin(providers, provider_count, item);
}
