// Type spellings: the C text of types, values and declarators, and the
// short type names that C helper names and Rust scalar types share.
#pragma once

#include <cstdint>
#include <string>

#include "lang/types.h"

struct project_context;
struct value_decl;

// The C type text of a type, ending in a space or '*' (empty for types
// without a plain C spelling: Array, Handle, Bytes, Block). With `name`
// (an alias's C name) that name is the type.
std::string gen_c_type_name(const project_context *ctx, type_code code, type_code target, int index,
                            const char *name, int is_const);

// The short type name used inside generated helper names ("i64", "u8",
// "EColor", "SPoint", "t16").
std::string gen_type_code_name(const project_context *ctx, type_code code, int index, int64_t size);

// The C type text of a declared value, ending in a space or '*'.
std::string gen_c_value_type(const project_context *ctx, const value_decl *value);

// The value's declarator under `name`: "char NAME[40]", "long NAME[10]",
// "float NAME".
std::string gen_c_declarator(const project_context *ctx, const value_decl *value, const char *name);
