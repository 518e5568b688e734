/*
 * Brings the enums and constants that providers declare into the root project, so that later
 * lookups treat them like the project's own declarations. The enums go in first, because struct
 * fields that name a type not known at load time are then matched against them. An enum name that
 * is already taken is skipped without a report, while a constant name that is taken is an error.
 * Module contexts get no copies; a separate check compares their constants with those in the root,
 * so it has to run after the import.
 */
#include "check/provider_decls.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/diag.h"
#include "base/mem.h"
#include "check/check_run.h"
#include "project/context.h"
#include "provider/provider.h"

// Searches from the end, where import_enums appends. A project enum of the same name does not
// count, and -1 means that no provider enum has the name.
int provider_enum_find(const project_context *root, const char *name) {
    for (int i = (int)root->enums.size() - 1; i >= 0; i--) {
        const enum_decl &e = root->enums[(size_t)i];
        if (e.from_provider && e.name == name) return i;
    }
    return -1;
}

// index must be the position the enum will take in root->enums, because each member stores it as
// its type.
static enum_decl enum_from_provider(const provider_enum &pe, int index) {
    enum_decl e;
    e.name = pe.name;
    if (pe.rs_path)
        e.c_prefix = *pe.rs_path;
    else if (pe.c_type)
        e.c_prefix = *pe.c_type;
    else
        e.c_prefix = make_identifier(pe.name);
    e.file = pe.file;
    e.loc = pe.loc;
    e.from_provider = 1;
    // For a word `fast`, a C type gives the member the name fast; with only a Rust path P it
    // starts with P_; with neither, the joined name goes through make_identifier as a whole.
    for (const std::string &word : pe.values) {
        value_decl m;
        m.name = word;
        m.is_constant = 1;
        m.code = TYPE_ENUM;
        m.index = index;
        m.is_enum_member = 1;
        // A C type means the provider's own enumerators, named as written;
        // a joined name can itself be a header's, as in decl_read_enum.
        if (pe.c_type)
            m.c_name = word;
        else if (pe.rs_path)
            m.c_name = e.c_prefix + "_" + make_identifier(word);
        else
            m.c_name = make_identifier(e.c_prefix + "_" + make_identifier(word));
        m.file = pe.file;
        m.loc = pe.loc;
        e.members.push_back(std::move(m));
    }
    return e;
}

// Generated code may use a provider constant under its own name only where
// the output language sees the provider's declaration: C providers in C
// output, and the built-in C family also in Rust output.
static int constant_usable(const provider &p, const std::string &project_lang) {
    if (p.lang == "Rust") return 0;
    // rfind with position 0 tests whether the source starts with the prefix, without searching the
    // rest.
    if (project_lang == "Rust" && p.lang == "C") return p.source.rfind("Quillbay/", 0) == 0 ? 1 : 0;
    return 1;
}

// The value node is shared with the provider and not copied. For these constants index carries the
// width, not a position in a table.
static value_decl constant_from_provider(const provider &p, const provider_constant &pc, const std::string &lang) {
    value_decl v;
    v.name = pc.name;
    v.is_constant = 1;
    v.code = pc.code;
    v.index = pc.width;
    // The checker types the node in place like any other value's.
    v.value = const_cast<expr_node *>(pc.value);
    v.is_provider_constant = 1;
    v.provider_usable = constant_usable(p, lang);
    v.c_name = pc.name;
    v.file = pc.file;
    v.loc = pc.loc;
    return v;
}

static int import_enums(check_run *run) {
    project_context *root = run->root;
    std::unordered_set<std::string> names;
    // Starting with the project's names lets a project enum win over a provider's; among providers
    // the first one wins.
    for (const enum_decl &e : root->enums) names.insert(e.name);
    for (int i = 0; i < run->provider_count; i++) {
        for (const provider_enum &pe : run->providers[i]->enums) {
            if (!names.insert(pe.name).second) continue;
            // The size is read before the push, so it equals the new enum's position.
            root->enums.push_back(enum_from_provider(pe, (int)root->enums.size()));
        }
    }
    return 0;
}

static int import_constants(check_run *run) {
    project_context *root = run->root;
    // The first project (or earlier provider) constant of each name.
    std::unordered_map<std::string, int> constants;
    for (int i = 0; i < (int)root->values.size(); i++) {
        const value_decl &v = root->values[(size_t)i];
        // Enum members are constants too, but are reached through their enum, so they cannot clash
        // here.
        if (v.is_constant && !v.is_enum_member) constants.emplace(v.name, i);
    }
    for (int i = 0; i < run->provider_count; i++) {
        const provider &p = *run->providers[i];
        for (const provider_constant &pc : p.constants) {
            auto found = constants.find(pc.name);
            if (found != constants.end()) {
                const value_decl &v = root->values[(size_t)found->second];
                diag_error(v.file, v.loc, nullptr, "constant \"%s\" is also declared by provider %s; rename yours",
                           pc.name.c_str(), p.source.c_str());
                return 1;
            }
            // The position is noted before the push, while the size still equals it.
            constants.emplace(pc.name, (int)root->values.size());
            root->values.push_back(constant_from_provider(p, pc, root->lang));
        }
    }
    return 0;
}

static int resolve_enum_fields(check_run *run) {
    project_context *root = run->root;
    for (struct_decl &s : root->structs) {
        for (value_decl &f : s.fields) {
            // A field still marked as a handle holds a type name that was not resolved at load
            // time. It has to be a provider enum or the import fails.
            if (f.code != TYPE_HANDLE) continue;
            const char *name = f.index >= 0 && f.index < (int)root->type_names.size() ? root->type_names[(size_t)f.index] : "";
            int found = provider_enum_find(root, name);
            if (found < 0) {
                diag_error(f.file, f.loc, nullptr, "unknown type \"%s\" for field \"%s\" of struct %s", name,
                           f.name.c_str(), s.name.c_str());
                return 1;
            }
            // Code and index change together: index pointed into type_names and now points into
            // root->enums.
            f.code = TYPE_ENUM;
            f.index = found;
        }
    }
    return 0;
}

int provider_decls_import(check_run *run) {
    if (int rc = import_enums(run)) return rc;
    if (int rc = import_constants(run)) return rc;
    return resolve_enum_fields(run);
}

int provider_constants_shadow_check(check_run *run) {
    // The views point into the names in root->values, so that vector must not change while the set
    // is in use.
    std::unordered_set<std::string_view> provided;
    for (const value_decl &v : run->root->values)
        if (v.is_provider_constant) provided.insert(v.name);
    // ctx has to be a module instance: in the root, the imported constants would match their own
    // names.
    for (const value_decl &v : run->ctx->values) {
        if (!v.is_constant || v.is_enum_member || !provided.count(v.name)) continue;
        diag_error(v.file, v.loc, nullptr, "constant \"%s\" is also declared by a provider; rename yours", v.name.c_str());
        return 1;
    }
    return 0;
}
