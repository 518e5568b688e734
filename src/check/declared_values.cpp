/*
 * Settles what a declared value is before other code uses it: pending type names become handles or
 * enums, repeated names are refused, and C names are given out. The steps take the declarations
 * from run->ctx but type names and enums from run->root, since the two contexts can differ.
 * Duplicates have to be found before C names are given, because two variables of one name would
 * otherwise be reported as a clash of C names.
 */
#include "check/declared_values.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/diag.h"
#include "base/mem.h"
#include "check/check_run.h"
#include "check/generated_names.h"
#include "check/provider_decls.h"
#include "project/context.h"
#include "provider/provider.h"

// The handle the providers declare under that name: the first provider that
// has one decides, and within it the last declaration.
static const provider_handle *handle_find(const check_run *run, const char *name) {
    for (int i = 0; i < run->provider_count; i++) {
        const std::vector<provider_handle> &handles = run->providers[i]->handles;
        // Walking backwards lets the last declaration of a name win. The result points into the
        // provider's own vector, so it holds only while that vector is unchanged.
        for (auto h = handles.rbegin(); h != handles.rend(); ++h)
            if (h->name == name) return &*h;
    }
    return nullptr;
}

static void report_unknown_type(const check_run *run, const value_decl &v, const char *name) {
    // These names only feed the suggestion and do not decide which types exist. Block is not among
    // them, so Blok is answered with Bool.
    static const char *const builtin[] = {"String", "Char",  "Int",    "Bool",   "Float",  "Pointer", "Array",
                                          "File",   "Int8",  "Int16",  "Int32",  "UInt8",  "UInt16",  "UInt32",
                                          "UInt64", "Size",  "Float64", "Int64", "Bytes"};
    const project_context *root = run->root;
    std::vector<std::string> names(std::begin(builtin), std::end(builtin));
    for (const type_alias &a : root->type_aliases) names.push_back(a.name);
    for (const enum_decl &e : root->enums) names.push_back(e.name);
    for (const struct_decl &s : root->structs) names.push_back(s.name);
    for (int i = 0; i < run->provider_count; i++)
        for (const provider_handle &h : run->providers[i]->handles) names.push_back(h.name);
    diag_error(v.file, v.loc, did_you_mean(name, names), "unknown type \"%s\"", name);
}

int values_resolve_pending_types(check_run *run) {
    const project_context *root = run->root;
    for (value_decl &v : run->ctx->values) {
        // TYPE_HANDLE also marks a name that is still open; index then counts into type_names of
        // the root.
        if (v.code != TYPE_HANDLE) continue;
        if (v.index < 0 || v.index >= (int)root->type_names.size()) continue;
        const char *name = root->type_names[(size_t)v.index];
        if (v.handle_type.empty()) {
            if (const provider_handle *h = handle_find(run, name)) {
                v.handle_type = h->type_text;
                // A borrowed handle is refused here only for a value ability. A variable goes on
                // to the next test, which refuses handle types for variables unless data_block_ref
                // is set.
                if (h->borrowed && v.is_value_ability) {
                    diag_error(v.file, v.loc, nullptr,
                               "%s borrows from another value, so no value can hold it; use it inside the callback or "
                               "chain that gives it",
                               name);
                    return 1;
                }
            }
        }
        if (!v.handle_type.empty()) {
            if (!v.is_value_ability && !v.data_block_ref) {
                diag_error(v.file, v.loc, nullptr,
                           "variables of handle type %s are removed; refer to the widget as ability.<kind>.<name>", name);
                return 1;
            }
            continue;
        }
        // Enums are tried only after handles, so the handle wins when both have the name.
        int e = provider_enum_find(root, name);
        if (e < 0) {
            report_unknown_type(run, v, name);
            return 1;
        }
        // Code and index change together, because index now counts into the enums and no longer
        // into type_names.
        v.code = TYPE_ENUM;
        v.index = e;
    }
    return 0;
}

const char *value_kind_word(const value_decl &v) {
    if (v.is_parameter) return "parameter";
    if (v.is_constant) return "constant";
    if (v.is_value_ability) return "value";
    return "variable";
}

// The first item whose key an earlier item has, and the earliest such item;
// false when every key is new.
template <typename Key, typename T, typename Fn>
static bool first_repeat(const std::vector<T> &items, Fn key_of, size_t *later, size_t *earlier) {
    // An emplace does not overwrite, so an entry keeps the index of the first item with that key.
    // For the names a, b, a, b the walk stops at index 2 and gives later 2 and earlier 0.
    std::unordered_map<Key, size_t> first;
    for (size_t i = 0; i < items.size(); i++) {
        auto [it, added] = first.emplace(key_of(items[i]), i);
        if (added) continue;
        *later = i;
        *earlier = it->second;
        return true;
    }
    return false;
}

int values_check_duplicates(check_run *run) {
    const std::vector<value_decl> &values = run->ctx->values;
    // Both are set only when first_repeat returns true. The string_view keys point into the names
    // held by values, which stay unchanged during the walk.
    size_t i, j;
    if (!first_repeat<std::string_view>(
            values, [](const value_decl &v) { return std::string_view(v.name); }, &i, &j))
        return 0;
    const value_decl &v = values[i], &earlier = values[j];
    diag_error(v.file, v.loc, nullptr, "\"%s\" is already declared as a %s on %s line %d", v.name.c_str(),
               value_kind_word(earlier), earlier.file, (int)loc_line(earlier.loc));
    return 1;
}

int abilities_check_duplicates(check_run *run) {
    const std::vector<ability_decl> &abilities = run->ctx->abilities;
    // The key joins kind and name, so a counter c and a bump c may stand side by side. It is a
    // string of its own, not a view, because the joined text is stored nowhere else.
    size_t i, j;
    // Kind words and names are configuration names, which hold no NUL.
    if (!first_repeat<std::string>(
            abilities, [](const ability_decl &a) { return a.kind + '\0' + a.name; }, &i, &j))
        return 0;
    const ability_decl &a = abilities[i], &earlier = abilities[j];
    diag_error(a.file, a.loc, nullptr, "ability.%s.%s is already declared on %s line %d", a.kind.c_str(), a.name.c_str(),
               earlier.file, (int)loc_line(earlier.loc));
    return 1;
}

int modules_check_duplicates(check_run *run) {
    const std::vector<module_decl> &modules = run->ctx->modules;
    size_t i, j;
    if (!first_repeat<std::string_view>(
            modules, [](const module_decl &m) { return std::string_view(m.name); }, &i, &j))
        return 0;
    const module_decl &m = modules[i], &earlier = modules[j];
    diag_error(m.file, m.loc, nullptr, "module \"%s\" is already declared on %s line %d", m.name.c_str(), earlier.file,
               (int)loc_line(earlier.loc));
    return 1;
}

int values_assign_c_names(check_run *run) {
    std::vector<value_decl> &values = run->ctx->values;
    const std::string &prefix = run->ctx->c_prefix;
    std::unordered_map<std::string, size_t> first;
    for (size_t i = 0; i < values.size(); i++) {
        value_decl &v = values[i];
        if (v.provider_usable) {
            // Defines are the provider-usable values without a C name.
            if (v.c_name.empty()) v.c_name = define_identifier(run->ctx, v.name);
        } else {
            // In an instance with the prefix x_0_, a variable count becomes qv_x_0_count, and a
            // value ability count-2 gets the state field x_0_count_2 and the C name
            // qb->x_0_count_2.
            std::string name = (v.is_value_ability ? "" : "qv_") + prefix + make_identifier(v.name);
            if (v.is_value_ability) {
                v.state_field = name;
                v.c_name = "qb->" + name;
            } else {
                v.c_name = std::move(name);
            }
        }
        // Names are compared after the conversion, since different ones can meet there: max-size
        // and max_size both give qv_max_size. Provider constants and defines share the map, so a
        // variable can also clash with one of them.
        auto [it, added] = first.emplace(v.c_name, i);
        if (added) continue;
        diag_error(v.file, v.loc, nullptr, "\"%s\" and \"%s\" both become the C name \"%s\"; rename one",
                   values[it->second].name.c_str(), v.name.c_str(), v.c_name.c_str());
        return 1;
    }
    return 0;
}
