// Type names looked up in a project: the built-in names plus the root
// context's aliases, enums, structs and classes, interfaces and pending
// handle types.
#pragma once
#include <cstdint>
#include <string>

#include "lang/types.h"

struct project_context;

// 1 when the name is a type (outputs written), 0 when unknown. Outputs start
// as -1, -1, -1 and empty; the target is never set here. alias_name gets an
// alias's own name.
int type_parse_name(const project_context *ctx, const char *name, type_code *code, type_code *target, int *index,
                    std::string *alias_name);

// The type as messages name it; ctx may be null.
std::string type_describe(const project_context *ctx, type_code code, type_code target, int index);

// The nearest type name for a misspelt one, or null.
const char *type_suggest(const project_context *ctx, const char *name);

// Bytes in one Block element of the type. A struct holding a field that
// cannot sit in a Block gives 0 and the field's name in bad_field; a sum
// past the 64-bit range gives TYPE_SIZE_OVERFLOW. Summing stops once the
// total passes BLOCK_ELEMENT_LIMIT.
uint64_t type_byte_size(const project_context *ctx, type_code code, int index, uint64_t string_size,
                        std::string *bad_field);

// Index among ctx's abilities of the first struct, class, component, enum or
// type declaration with that name; -1 when none.
int type_decl_find(const project_context *ctx, const char *name);

// Index of the handle type name in the root's pending list, appending the
// pointer as given when missing.
int handle_type_intern(project_context *ctx, const char *name);
