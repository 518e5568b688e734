// Value types of the configuration language: type codes, exact-width number
// rows, built-in type names, descriptions for messages and element sizes.
//
// User types (aliases, enums, structs, interfaces, handle types) live in the
// loaded project; the lookups that need them are in project/usertypes.h and
// build on the context-free pieces here.
#pragma once
#include <cstdint>
#include <string>

typedef int32_t type_code;
enum : type_code {
    TYPE_VOID = -1,
    TYPE_STRING = 0,
    TYPE_CHAR = 1,
    TYPE_INT = 2,
    TYPE_BOOL = 3,
    TYPE_FLOAT = 4,
    TYPE_POINTER = 5,
    TYPE_ARRAY = 6,
    TYPE_FILE = 7,
    TYPE_ENUM = 8,
    TYPE_STRUCT = 9,
    TYPE_HANDLE = 10,
    TYPE_INTERFACE = 11,
    TYPE_BYTES = 12,
    TYPE_BLOCK = 13,
};
constexpr int TYPE_CODE_COUNT = 14;

// Display names by code (Array, Struct, ...).
extern const char *const type_code_names[TYPE_CODE_COUNT];

struct expr_type {
    int32_t code = -1;
    int32_t target = -1;
    int32_t index = -1;
};

struct fixed_width_type {
    const char *name;
    type_code base;
    const char *c_type;
    const char *rust_type;
    const char *printf_format;
    const char *c_cast;
    int64_t min;
    uint64_t max;
    int32_t is_unsigned;
    int32_t bits;
};

constexpr int FIXED_WIDTH_COUNT = 9;
enum {
    ROW_INT8 = 0,
    ROW_INT16 = 1,
    ROW_INT32 = 2,
    ROW_UINT8 = 3,
    ROW_UINT16 = 4,
    ROW_UINT32 = 5,
    ROW_UINT64 = 6,
    ROW_SIZE = 7,
    ROW_FLOAT64 = 8,
};
extern const fixed_width_type fixed_width_types[FIXED_WIDTH_COUNT];
// Row -1: the plain Int and Float types (no texts).
extern const fixed_width_type plain_int_type;
extern const fixed_width_type plain_float_type;

// The row of an Int or Float with the given index, the plain row for -1;
// null for other codes or a row out of range.
const fixed_width_type *type_row(type_code code, int index);

// The built-in names that come before user types when a name is looked up:
// String, Char, Int, Bool, Float, Pointer, Array, File, Int64, Bytes and the
// width names. True with code and index (-1 or the row) set.
bool type_parse_builtin(const char *name, type_code *code, int *index);

// "an" before a vowel (not UInt...), else "a".
const char *type_article(const char *name);

// Names of enums, structs and handle types for type_describe_with; null when
// the index is unknown.
typedef const char *(*type_decl_namer)(const void *ctx, type_code code, int index);

// The type's name as messages show it; namer may be null.
std::string type_describe_with(type_decl_namer namer, const void *ctx, type_code code, type_code target, int index);

// Candidate names offered for a misspelt type, before the user types.
extern const char *const type_builtin_suggestions[20];
constexpr int TYPE_BUILTIN_SUGGESTION_COUNT = 20;

// One element of a Block holds at most this many bytes.
constexpr uint64_t BLOCK_ELEMENT_LIMIT = 1048576;
constexpr uint64_t TYPE_SIZE_OVERFLOW = UINT64_MAX;

// Size of one Block element of a type without fields: String takes
// string_size, numbers their width, enums 4, anything else 1. Structs are
// walked by the project layer.
uint64_t type_scalar_size(type_code code, int index, uint64_t string_size);

// Sums and products of sizes that stick at TYPE_SIZE_OVERFLOW instead of
// wrapping.
uint64_t type_size_add(uint64_t a, uint64_t b);
uint64_t type_size_mul(uint64_t a, uint64_t b);
