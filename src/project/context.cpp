/*
 * Moves through the tree of module contexts and checks configuration names. project_root climbs
 * the parent links, while project_context_free goes down through the instances that the modules
 * own.
 */
#include "project/context.h"

#include <cctype>

project_context *project_root(project_context *ctx) {
    while (ctx->parent) ctx = ctx->parent;
    return ctx;
}

const project_context *project_root(const project_context *ctx) {
    while (ctx->parent) ctx = ctx->parent;
    return ctx;
}

void project_context_free(project_context *ctx) {
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    for (ability_decl &a : ctx->abilities) std::vector<std::string>().swap(a.var_ref_attrs);
    // Iteratively, so a deep module tree cannot exhaust the stack here.
    std::vector<std::unique_ptr<project_context>> pending;
    for (module_decl &m : ctx->modules) {
        for (auto &inst : m.instances) pending.push_back(std::move(inst));
        m.instances.clear();
    }
    while (!pending.empty()) {
        // When c is destroyed at the end of the round, its children have moved to pending, so its
        // destructor has no instances to recurse into.
        std::unique_ptr<project_context> c = std::move(pending.back());
        pending.pop_back();
        for (module_decl &m : c->modules) {
            for (auto &inst : m.instances) pending.push_back(std::move(inst));
            m.instances.clear();
        }
    }
}

int name_check(const char *name, const char *file, source_loc loc) {
    if (!name || !*name) {
        diag_error(file, loc, nullptr, "name must not be empty");
        return 1;
    }
    for (const char *p = name; *p; p++) {
        unsigned char c = (unsigned char)*p;
        // c < 128 keeps out letters that a locale may add.
        if (!(isalnum(c) && c < 128) && c != '_' && c != '-') {
            diag_error(file, loc, nullptr, "name \"%s\" may only contain letters, digits, '_' and '-'", name);
            return 1;
        }
    }
    return 0;
}
