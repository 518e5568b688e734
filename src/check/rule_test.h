// Helpers for tests that run single checker rules on a loaded project: the
// links the ability schema check would make (ability types by kind word,
// list owners and handler scopes), typing of attribute values, and the
// check_run a phase gets.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "check/check.h"
#include "check/check_run.h"
#include "check/expr_check.h"
#include "check/names.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "provider/provider.h"

// Links every ability to the first type of its kind among ctx's providers,
// and the entries of its AbilityList attributes to it (handler lists with
// their scope id).
inline void link_abilities(project_context *ctx) {
    for (ability_decl &a : ctx->abilities) {
        for (size_t p = 0; p < ctx->providers.size() && a.provider_index < 0; p++)
            for (size_t t = 0; t < ctx->providers[p]->abilities.size(); t++)
                if (ctx->providers[p]->abilities[t].name == a.kind) {
                    a.provider_index = (int)p;
                    a.type_index = (int)t;
                    break;
                }
    }
    for (size_t owner = 0; owner < ctx->abilities.size(); owner++) {
        ability_decl &a = ctx->abilities[owner];
        if (a.provider_index < 0) continue;
        const ability_type &t = ctx->providers[(size_t)a.provider_index]->abilities[(size_t)a.type_index];
        for (size_t d = 0; d < t.attrs.size(); d++) {
            if (t.attrs[d].kind != ATTR_ABILITY_LIST) continue;
            const syntax_attr *list = body_find_attr(a.body, t.attrs[d].name.c_str());
            for (int e = 0; list && list->value->kind == EXPR_LIST && e < list->value->element_count; e++) {
                int i = ability_index_by_address(ctx, list->value->elements[e]->ref_name);
                if (i < 0) continue;
                ctx->abilities[(size_t)i].parent = (int)owner;
                ctx->abilities[(size_t)i].list_expr = list->value;
                if (t.attrs[d].handler) ctx->abilities[(size_t)i].handler_scope = (int)d + 1;
            }
        }
    }
}

// What a phase of the check of ctx gets.
inline check_run rule_run(project_context *ctx) {
    check_run run{ctx, project_root(ctx), ctx->providers.data(), (int)ctx->providers.size(), {}};
    for (const ability_decl &a : ctx->abilities) run.ability_names.push_back("ability." + a.kind + "." + a.name);
    checked_providers = run.providers;
    checked_provider_count = run.provider_count;
    return run;
}

// Types every attribute value of the ability in its scope (0 when all typed).
inline int type_attributes(project_context *ctx, ability_decl *a) {
    const ability_decl *scope = enclosing_function(ctx, a);
    for (int i = 0; i < a->body->attr_count; i++)
        if (int rc = expr_check(ctx, scope, a->body->attrs[i].value, 0)) return rc;
    return 0;
}

// An attribute declaration for hand-made ability types.
inline attribute_decl attr_decl(const char *name, attribute_kind kind) {
    attribute_decl d;
    d.name = name;
    d.kind = kind;
    return d;
}
