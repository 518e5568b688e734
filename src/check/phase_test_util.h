// Tests only. The links the ability-schema phase makes, for tests that run a
// later phase's functions by hand on a loaded, unchecked project: each
// ability and data block to the first provider type of its kind word, each
// listed ability to the owner of its list, and the params, locals and
// result type of functions.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "check/check_run.h"
#include "check/names.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "project/usertypes.h"
#include "provider/provider.h"

inline void link_item_for_test(const project_context *root, ability_decl *item, bool is_data_block) {
    for (size_t p = 0; p < root->providers.size() && item->provider_index < 0; p++) {
        const std::vector<ability_type> &types =
            is_data_block ? root->providers[p]->data_kinds : root->providers[p]->abilities;
        for (size_t t = 0; t < types.size(); t++)
            if (types[t].name == item->kind) {
                item->provider_index = (int)p;
                item->type_index = (int)t;
                break;
            }
    }
}

inline void link_locals_for_test(const project_context *ctx, ability_decl *function, const char *attr, bool params) {
    const syntax_attr *list = body_find_attr(function->body, attr);
    if (!list || list->value->kind != EXPR_LIST) return;
    for (int i = 0; i < list->value->element_count; i++) {
        const expr_node *entry = list->value->elements[i];
        const object_item *name = object_find_item(entry, "name");
        const object_item *type = object_find_item(entry, "type");
        if (!name || !type || type->value->kind != EXPR_REF) continue;
        value_decl v;
        v.name = name->value->parts[0].text;
        v.is_parameter = params;
        type_code target;
        type_parse_name(ctx, type->value->ref_name, &v.code, &target, &v.index, nullptr);
        v.file = name->value->file;
        v.loc = name->value->loc;
        function->locals.push_back(v);
        if (params) function->param_count++;
    }
}

// Links only what is not linked yet, so a second call changes nothing.
inline void link_for_test(project_context *ctx) {
    const project_context *root = project_root(ctx);
    std::vector<size_t> linked;
    for (size_t i = 0; i < ctx->abilities.size(); i++)
        if (ctx->abilities[i].provider_index < 0) {
            link_item_for_test(root, &ctx->abilities[i], false);
            if (ctx->abilities[i].provider_index >= 0) linked.push_back(i);
        }
    for (ability_decl &b : ctx->data_blocks)
        if (b.provider_index < 0) link_item_for_test(root, &b, true);
    for (size_t i : linked) {
        ability_decl &owner = ctx->abilities[i];
        const ability_type &type = root->providers[(size_t)owner.provider_index]->abilities[(size_t)owner.type_index];
        for (size_t d = 0; d < type.attrs.size(); d++) {
            const syntax_attr *list = body_find_attr(owner.body, type.attrs[d].name.c_str());
            if (type.attrs[d].kind != ATTR_ABILITY_LIST || !list || list->value->kind != EXPR_LIST) continue;
            for (int e = 0; e < list->value->element_count; e++) {
                const expr_node *entry = list->value->elements[e];
                int k = entry->kind == EXPR_REF ? ability_index_by_address(ctx, entry->ref_name) : -1;
                if (k < 0) continue;
                ctx->abilities[(size_t)k].parent = (int)i;
                ctx->abilities[(size_t)k].list_expr = list->value;
                ctx->abilities[(size_t)k].handler_scope = type.attrs[d].handler ? (int)d + 1 : 0;
            }
        }
        if (owner.kind != "function") continue;
        link_locals_for_test(ctx, &owner, "params", true);
        link_locals_for_test(ctx, &owner, "locals", false);
        if (const syntax_attr *returns = body_find_attr(owner.body, "returns"))
            if (returns->value->kind == EXPR_REF) {
                type_code target;
                type_parse_name(ctx, returns->value->ref_name, &owner.return_code, &target, &owner.return_index,
                                nullptr);
            }
    }
}

// Links ctx (a root or a loaded module instance) and runs one phase function
// on it with the root's providers.
inline int run_linked_for_test(project_context *ctx, int (*phase)(const check_run *)) {
    link_for_test(ctx);
    project_context *root = project_root(ctx);
    check_run run{ctx, root, root->providers.data(), (int)root->providers.size(), {}};
    return phase(&run);
}

// Removes the ^ that marks where a report lands in *text and answers the
// report line "FILE LINE:COLUMN MESSAGE\n" for that place; "" when the text
// holds no mark.
inline std::string marked_report(std::string *text, const char *file, const std::string &message) {
    size_t mark = text->find('^');
    if (mark == std::string::npos) return "";
    size_t newline = mark == 0 ? std::string::npos : text->rfind('\n', mark - 1);
    size_t line_start = newline == std::string::npos ? 0 : newline + 1;
    int line = 1;
    for (size_t i = 0; i < mark; i++) line += (*text)[i] == '\n';
    text->erase(mark, 1);
    return std::string(file) + " " + std::to_string(line) + ":" + std::to_string(mark - line_start + 1) + " " +
           message + "\n";
}
