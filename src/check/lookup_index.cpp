/*
 * Keeps one name index per context and answers lookups from it. The index hangs off the context,
 * is created on first use, and is refreshed by context_index on each lookup, list by list. The two
 * functions that return lists hand out pointers into the index, so a later lookup may add to a
 * list the caller still holds.
 */
#include "check/lookup_index.h"

#include <memory>

#include "project/context.h"

// Adds records [seen, size) to a map from key to first index; a shrunken
// list (never expected) starts the map again.
template <typename Records, typename Add>
static void catch_up(const Records &records, size_t *seen, Add add, void (*clear)(name_index *), name_index *ix) {
    if (records.size() < *seen) {
        clear(ix);
        *seen = 0;
    }
    // With 3 records seen and 5 present, this adds indices 3 and 4 and leaves *seen at 5.
    for (; *seen < records.size(); ++*seen) add(records[*seen], (int)*seen);
}

name_index &context_index(const project_context *ctx) {
    // The cast below must name the same type that is created here.
    if (!ctx->lookup_index) ctx->lookup_index = std::make_shared<name_index>();
    name_index *ix = static_cast<name_index *>(ctx->lookup_index.get());
    catch_up(
        ctx->values, &ix->values_seen,
        [ix](const value_decl &v, int i) { ix->values[v.name].push_back(i); },
        [](name_index *x) { x->values.clear(); }, ix);
    catch_up(
        ctx->abilities, &ix->abilities_seen,
        [ix](const ability_decl &a, int i) {
            // emplace leaves an existing key alone, so the lowest index wins when two records
            // share a key. The push_back into callables keeps both.
            ix->abilities.emplace(a.kind + "." + a.name, i);
            if (a.kind == "function" || a.kind == "macro") {
                ix->functions.emplace(a.name, i);
                ix->callables[a.name].push_back(i);
            }
        },
        [](name_index *x) {
            x->abilities.clear();
            x->functions.clear();
            x->callables.clear();
        },
        ix);
    catch_up(
        ctx->data_blocks, &ix->data_seen,
        [ix](const ability_decl &d, int i) { ix->data_blocks.emplace(d.kind + "." + d.name, i); },
        [](name_index *x) { x->data_blocks.clear(); }, ix);
    catch_up(
        ctx->modules, &ix->modules_seen, [ix](const module_decl &m, int i) { ix->modules.emplace(m.name, i); },
        [](name_index *x) { x->modules.clear(); }, ix);
    catch_up(
        ctx->enums, &ix->enums_seen, [ix](const enum_decl &e, int i) { ix->enums.emplace(e.name, i); },
        [](name_index *x) { x->enums.clear(); }, ix);
    return *ix;
}

const std::vector<int> *index_values_named(const project_context *ctx, std::string_view name) {
    name_index &ix = context_index(ctx);
    // Searching with a string_view builds no std::string, because text_hash and std::equal_to<>
    // are both transparent.
    auto it = ix.values.find(name);
    return it == ix.values.end() ? nullptr : &it->second;
}

const std::vector<int> *index_callables_named(const project_context *ctx, std::string_view name) {
    name_index &ix = context_index(ctx);
    auto it = ix.callables.find(name);
    return it == ix.callables.end() ? nullptr : &it->second;
}

int index_find(const text_map<int> &map, std::string_view key) {
    auto it = map.find(key);
    return it == map.end() ? -1 : it->second;
}
