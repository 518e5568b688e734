// First-match lookups by name over one context's records, in constant time.
// The records are only ever appended to (and keep their names), so the index
// takes in the new tail on every use and answers exactly as a scan from the
// start would: each name keeps its records' indices in ascending order.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct project_context;

struct text_hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <typename T>
using text_map = std::unordered_map<std::string, T, text_hash, std::equal_to<>>;

struct name_index {
    size_t values_seen = 0;
    text_map<std::vector<int>> values;  // every value of each name
    size_t abilities_seen = 0;
    text_map<int> abilities;  // "KIND.NAME": the first ability
    text_map<int> functions;  // NAME: the first function or macro
    text_map<std::vector<int>> callables;  // NAME: every function and macro
    size_t data_seen = 0;
    text_map<int> data_blocks;  // "KIND.NAME": the first data block
    size_t modules_seen = 0;
    text_map<int> modules;  // the first module declaration of each name
    size_t enums_seen = 0;
    text_map<int> enums;  // the first enum of each name
};

// The context's index, brought up to date with its records.
name_index &context_index(const project_context *ctx);

// Indices of the values named `name`, ascending; null when none.
const std::vector<int> *index_values_named(const project_context *ctx, std::string_view name);

// Indices of the functions and macros named `name`, ascending; null when
// none.
const std::vector<int> *index_callables_named(const project_context *ctx, std::string_view name);

// The first index of that key in one of the maps above, or -1.
int index_find(const text_map<int> &map, std::string_view key);
