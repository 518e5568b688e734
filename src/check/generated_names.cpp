/*
 * Gathers the C identifiers that values, functions and handler lists turn into, and reports two
 * names that end up as the same one. The context tree of modules and instances is walked with an
 * explicit stack, both to fill the list and to look for names that C code uses bare. The collision
 * check runs for the root alone, on one list covering the whole project, so a clash between two
 * modules is seen too. The define lookup shares no state with that check and can be called on its
 * own.
 */
#include "check/generated_names.h"

#include <unordered_map>

#include "base/mem.h"
#include "check/ability_schema.h"
#include "check/check.h"
#include "check/check_run.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "provider/provider.h"

// Adds entries for one context without descending into its modules; generated_names_collect does
// the descent.
static void collect_one(const project_context *ctx, std::vector<generated_name> &list) {
    for (const value_decl &v : ctx->values) list.push_back(generated_name{v.c_name, v.name, v.file, v.loc});
    for (const ability_decl &a : ctx->abilities) {
        // An ability with a class_index of 0 or more is left out here; bare_in_one looks at the
        // function_ident of those instead.
        if (a.kind == "function" && !a.function_ident.empty() && a.class_index < 0)
            list.push_back(generated_name{a.function_ident, "ability." + a.kind + "." + a.name, a.file, a.loc});
        const ability_type *type = a.body ? ability_type_of(&a, checked_providers, checked_provider_count) : nullptr;
        if (!type) continue;
        for (const attribute_decl &d : type->attrs) {
            // A handler attribute counts when the body really sets it. With c_prefix "m_", an
            // ability whose identifier is "poll" and a handler attribute "done", the entry is
            // "qb_m_poll_done".
            if (!d.handler || !body_find_attr(a.body, d.name.c_str())) continue;
            list.push_back(generated_name{"qb_" + ctx->c_prefix + make_identifier(a.name) + "_" + d.name,
                                          "the " + d.name + " list of ability." + a.kind + "." + a.name, a.file,
                                          a.loc});
        }
    }
}

void generated_names_collect(const project_context *ctx, std::vector<generated_name> &list) {
    // Depth first, in declaration and instance order, without recursion.
    std::vector<const project_context *> pending{ctx};
    while (!pending.empty()) {
        const project_context *c = pending.back();
        pending.pop_back();
        collect_one(c, list);
        // Both loops push in reverse because the stack pops the last entry first. With module A
        // holding instances 1 and 2, then module B, the pushes are B, A2, A1, so A1 and everything
        // below it come out before A2. This order decides which of two clashing names is reported
        // as the earlier one.
        for (auto m = c->modules.rbegin(); m != c->modules.rend(); ++m)
            for (auto in = m->instances.rbegin(); in != m->instances.rend(); ++in) pending.push_back(in->get());
    }
}

static bool bare_in_one(const project_context *ctx, const std::string &id) {
    for (const value_decl &v : ctx->values)
        if (v.is_value_ability && ctx->c_prefix + make_identifier(v.name) == id) return true;
    for (const ability_decl &a : ctx->abilities)
        if (a.class_index >= 0 && a.function_ident == id) return true;
    for (const enum_decl &e : ctx->enums) {
        if (e.c_prefix == id || e.c_prefix + "_names" == id) return true;
        for (const value_decl &m : e.members)
            if (m.c_name == id) return true;
    }
    // The last test here matches a whole family of names by prefix, and the 2 in its length stands
    // for the two underscores. For class "Row" and interface "Draw" it compares 3 + 4 + 2 = 9
    // characters with "Row_Draw_", so "Row_Draw_paint" matches and the shorter "Row_Draw" does
    // not.
    for (const struct_decl &s : ctx->structs) {
        if (s.c_name == id) return true;
        for (const value_decl &f : s.fields)
            if (f.c_name == id) return true;
        // A class's table and functions for an interface: S_as_I, S_I_method.
        for (const interface_decl &i : ctx->interfaces)
            if (s.is_class && (id == s.c_name + "_as_" + i.c_name ||
                               id.compare(0, s.c_name.size() + i.c_name.size() + 2, s.c_name + "_" + i.c_name + "_") == 0))
                return true;
    }
    for (const interface_decl &i : ctx->interfaces) {
        if (i.c_name == id || i.c_name + "_methods" == id) return true;
        for (const interface_method &m : i.methods)
            if (m.name == id || m.function.function_ident == id) return true;
    }
    for (const type_alias &t : ctx->type_aliases)
        if (t.c_name == id) return true;
    for (const component_decl &c : ctx->components)
        if (c.c_name == id) return true;
    return false;
}

std::string define_identifier(const project_context *ctx, const std::string &name) {
    std::string id = make_identifier(name);
    // An identifier that already starts with qv_ is returned as it is, so the prefix is not added
    // twice.
    if (id.empty() || id.compare(0, 3, "qv_") == 0) return id;
    bool bare = identifier_is_member(id.c_str());
    // The search starts at the project root whatever ctx is, so a name used bare in one module
    // also changes a define of another. Visiting order does not matter, since one match anywhere
    // settles the answer and ends the loop.
    std::vector<const project_context *> pending{project_root(ctx)};
    while (!bare && !pending.empty()) {
        const project_context *c = pending.back();
        pending.pop_back();
        bare = bare_in_one(c, id);
        for (const module_decl &m : c->modules)
            for (const auto &in : m.instances) pending.push_back(in.get());
    }
    return bare ? "qv_" + id : id;
}

int generated_names_check(check_run *run) {
    if (!check_is_root(run)) return 0;
    std::vector<generated_name> list;
    generated_names_collect(run->ctx, list);
    std::unordered_map<std::string, size_t> first;
    first.reserve(list.size());
    for (size_t i = 0; i < list.size(); i++) {
        const generated_name &later = list[i];
        if (later.ident.empty()) continue;
        // emplace leaves an existing entry alone, so the map holds the index of the first use. For
        // the identifiers a, b, a, the third insert fails and it->second is 0, which leads back to
        // the first a.
        auto [it, added] = first.emplace(later.ident, i);
        if (added) continue;
        const generated_name &earlier = list[it->second];
        // An entry may have no file, and then the message leaves out the place of the earlier
        // name.
        if (earlier.file)
            diag_error(later.file, later.loc, nullptr, "\"%s\" (%s line %d) and \"%s\" both become the C name \"%s\"; rename one",
                       earlier.description.c_str(), earlier.file, (int)loc_line(earlier.loc), later.description.c_str(),
                       later.ident.c_str());
        else
            diag_error(later.file, later.loc, nullptr, "\"%s\" and \"%s\" both become the C name \"%s\"; rename one",
                       earlier.description.c_str(), later.description.c_str(), later.ident.c_str());
        return 1;
    }
    return 0;
}
