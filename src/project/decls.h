// Readers of value and type declarations: constants, variables, parameters,
// value abilities, defines, type aliases, enums, interfaces, structs,
// classes and components.
#pragma once
#include <string>
#include <vector>

#include "lang/syntax.h"

struct project_context;
struct value_decl;

// A struct, class or component block waiting for the containment order,
// with the index its ability_decl gets.
struct deferred_type {
    syntax_block *block;
    int ability_index;
};

// What a folder load reads after all its files: type blocks in containment
// order, then value blocks in the order they were met.
struct load_deferred {
    std::vector<deferred_type> types;
    std::vector<syntax_block *> values;
};

int decl_read_deferred(project_context *ctx, load_deferred *deferred);

int decl_check_type_name(project_context *ctx, const syntax_block *block);
int decl_read_type_alias(project_context *ctx, const syntax_block *block);
int decl_read_define(project_context *ctx, const syntax_block *block);
int decl_read_enum(project_context *ctx, const syntax_block *block);
int decl_read_interface(project_context *ctx, const syntax_block *block);
int decl_read_struct_fields(project_context *ctx, const syntax_block *block, int ability_index);

// Position of a pending (not done) record that record pos names in a
// field's type or of; -1 when none.
int struct_find_container(const deferred_type *records, int count, const char *done, int pos);

// The first pending record on a containment cycle reachable from pos and
// the record it names, for the cycle message.
void struct_find_cycle(const deferred_type *records, int count, const char *done, int pos, int *on_cycle,
                       int *named);

int decl_read_value_block(project_context *ctx, const syntax_block *block);
int decl_resolve_value_type(project_context *ctx, const syntax_attr *type_attr, value_decl *v);
int decl_check_type_options(project_context *ctx, const syntax_body *body, const char *kind, const char *file,
                            source_loc loc, value_decl *v);
