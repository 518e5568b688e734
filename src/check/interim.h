// Stand-ins for checker pieces that other branches are building (ability
// type links and queries, function parameters, expression walks). Each
// keeps the name and meaning the real piece will have, so the rules here
// switch over by dropping the stand-in. Nothing outside the rules of
// classes, components, attribute settings, calls and handler locals uses
// them.
#pragma once

#include <string>
#include <vector>

#include "lang/syntax.h"

struct ability_decl;
struct ability_type;
struct project_context;
struct provider;
struct value_decl;

#include "check/ability_schema.h"
#include "check/expr_analyses.h"
#include "check/function_decls.h"

// Expression walks.
void expr_mark_called_functions(const project_context *ctx, const expr_node *expr, unsigned char *marks);

struct call_count_record {
    const project_context *ctx;
    const ability_decl *watched;  // may be null
    int reads_watched = 0;
    int calls = 0;
    int string_calls = 0;
};
void expr_count_calls(const expr_node *expr, call_count_record *record);

expr_node *expr_find_bytes_call(const expr_node *expr);
expr_node *expr_find_local_pointer_read(const project_context *ctx, const ability_decl *scope, const expr_node *expr,
                                        const expr_node *skip, value_decl **decl);
bool is_function_or_macro(const std::string &kind);

struct first_input_record {
    const project_context *ctx;
    const ability_decl *scope;
    const char *found = nullptr;
    int through_changing = 0;
};
void ref_first_input_cb(const char *name, void *record);

struct data_depth_record {
    const project_context *ctx;
    provider *const *providers;
    int provider_count;
    int count = 0;
    int smallest = 0;
};
void ref_data_depth_cb(const char *name, void *record);

struct foreign_local_record {
    const project_context *ctx;
    const ability_decl *scope;
    const char *result = nullptr;
};
void ref_foreign_handler_local_cb(const char *name, void *record);

struct alias_record {
    const project_context *ctx;
    const ability_decl *scope;
    const value_decl *target;
    int found = 0;
};
bool scope_alias_target_matches(const char *name, alias_record *record);
