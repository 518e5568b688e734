/*
 * Holds the fixed tables of the type system and the functions that read them: names to codes,
 * codes to message texts, codes to byte sizes. A type is a code plus an index. For Int and Float
 * the index picks a row of fixed_width_types, with -1 for the plain type; for declared types it
 * goes to a namer callback that knows the project. The functions keep no state, and unknown codes
 * or indices get a fallback answer.
 */
#include "lang/types.h"

#include <cctype>
#include <cstring>

#include "base/mem.h"

// Indexed by type_code, so the order must follow the enum in types.h; a name inserted in the
// middle would shift those after it.
const char *const type_code_names[TYPE_CODE_COUNT] = {
    "String", "Char", "Int", "Bool", "Float", "Pointer", "Array",
    "File", "Enum", "Struct", "Handle", "Interface", "Bytes", "Block",
};

// The ROW_ constants and the indices stored in type records address these rows by position, so the
// order must stay as it is.
const fixed_width_type fixed_width_types[FIXED_WIDTH_COUNT] = {
    {"Int8", TYPE_INT, "int8_t", "i8", "%ld", "(long)", -128, 127, 0, 8},
    {"Int16", TYPE_INT, "int16_t", "i16", "%ld", "(long)", -32768, 32767, 0, 16},
    {"Int32", TYPE_INT, "int32_t", "i32", "%ld", "(long)", -2147483648LL, 2147483647, 0, 32},
    {"UInt8", TYPE_INT, "uint8_t", "u8", "%lu", "(unsigned long)", 0, 255, 1, 8},
    {"UInt16", TYPE_INT, "uint16_t", "u16", "%lu", "(unsigned long)", 0, 65535, 1, 16},
    {"UInt32", TYPE_INT, "uint32_t", "u32", "%lu", "(unsigned long)", 0, 4294967295ULL, 1, 32},
    {"UInt64", TYPE_INT, "uint64_t", "u64", "%llu", "(unsigned long long)", 0, UINT64_MAX, 1, 64},
    {"Size", TYPE_INT, "size_t", "usize", "%zu", "", 0, UINT64_MAX, 1, 64},
    {"Float64", TYPE_FLOAT, "double", "f64", "%f", "", 0, 0, 0, 64},
};

// Plain Int is 64 bits wide but plain Float 32, hence the sizes 8 and 4 from type_scalar_size.
const fixed_width_type plain_int_type = {"Int", TYPE_INT, "", "", "", "", INT64_MIN, INT64_MAX, 0, 64};
const fixed_width_type plain_float_type = {"Float", TYPE_FLOAT, "", "", "", "", 0, 0, 0, 32};

const fixed_width_type *type_row(type_code code, int index) {
    if (code != TYPE_INT && code != TYPE_FLOAT) return nullptr;
    if (index == -1) return code == TYPE_INT ? &plain_int_type : &plain_float_type;
    if (index < 0 || index >= FIXED_WIDTH_COUNT) return nullptr;
    return &fixed_width_types[index];
}

// Int64 sits in the plain table with index -1, so from here on it is the same type as Int. The
// comparison is case-sensitive, and on false neither output is written.
bool type_parse_builtin(const char *name, type_code *code, int *index) {
    static const struct {
        const char *name;
        type_code code;
    } plain[] = {
        {"String", TYPE_STRING}, {"Char", TYPE_CHAR},       {"Int", TYPE_INT},    {"Bool", TYPE_BOOL},
        {"Float", TYPE_FLOAT},   {"Pointer", TYPE_POINTER}, {"Array", TYPE_ARRAY}, {"File", TYPE_FILE},
        {"Int64", TYPE_INT},     {"Bytes", TYPE_BYTES},
    };
    for (const auto &p : plain) {
        if (strcmp(name, p.name) == 0) {
            *code = p.code;
            *index = -1;
            return true;
        }
    }
    for (int i = 0; i < FIXED_WIDTH_COUNT; i++) {
        if (strcmp(name, fixed_width_types[i].name) == 0) {
            *code = fixed_width_types[i].base;
            *index = i;
            return true;
        }
    }
    return false;
}

const char *type_article(const char *name) {
    // Must come before the vowel test, which would otherwise give "an UInt8".
    if (strncmp(name, "UInt", 4) == 0) return "a";
    switch (tolower((unsigned char)name[0])) {
    case 'a': case 'e': case 'i': case 'o': case 'u':
        return "an";
    default:
        return "a";
    }
}

// Null for index -1 too, which makes the callers fall back to the generic Int or Float.
static const char *row_name(type_code code, int index) {
    if ((code == TYPE_INT || code == TYPE_FLOAT) && index >= 0 && index < FIXED_WIDTH_COUNT)
        return fixed_width_types[index].name;
    return nullptr;
}

static const char *decl_name(type_decl_namer namer, const void *ctx, type_code code, int index) {
    if (!namer || index < 0) return nullptr;
    return namer(ctx, code, index);
}

// Elements of arrays and Blocks: rows and struct names, never enum names.
static std::string describe_element(type_decl_namer namer, const void *ctx, type_code elem, int index) {
    if (const char *r = row_name(elem, index)) return r;
    if (elem == TYPE_STRUCT) {
        if (const char *n = decl_name(namer, ctx, elem, index)) return n;
    }
    // Keeps codes such as TYPE_VOID (-1) from indexing outside the name table.
    if (elem < 0 || elem >= TYPE_CODE_COUNT) return "unknown";
    return type_code_names[elem];
}

std::string type_describe_with(type_decl_namer namer, const void *ctx, type_code code, type_code target, int index) {
    if (code < 0) return "nothing";
    if (code >= TYPE_CODE_COUNT) return "unknown";
    switch (code) {
    case TYPE_ENUM:
    case TYPE_STRUCT:
    case TYPE_HANDLE:
        if (const char *n = decl_name(namer, ctx, code, index)) return n;
        break;
    case TYPE_INT:
    case TYPE_FLOAT:
        if (const char *r = row_name(code, index)) return r;
        break;
    case TYPE_POINTER: {
        std::string inner;
        const char *n = nullptr;
        // The index belongs to the type pointed to. Enums are named here, unlike in
        // describe_element.
        if (target == TYPE_STRUCT || target == TYPE_ENUM) n = decl_name(namer, ctx, target, index);
        if (n)
            inner = n;
        else if (const char *r = row_name(target, index))
            inner = r;
        else if (target < 0)
            inner = "Void";
        else if (target >= TYPE_CODE_COUNT)
            inner = "unknown";
        else
            inner = type_code_names[target];
        return "Pointer to " + inner;
    }
    case TYPE_ARRAY:
        return "Array of " + describe_element(namer, ctx, target, index);
    case TYPE_BLOCK:
        return "Block of " + describe_element(namer, ctx, target, index);
    default:
        break;
    }
    return type_code_names[code];
}

const char *const type_builtin_suggestions[TYPE_BUILTIN_SUGGESTION_COUNT] = {
    "String", "Char",  "Int",   "Bool",   "Float",  "Pointer", "Array",  "File",  "Int8",  "Int16",
    "Int32",  "UInt8", "UInt16", "UInt32", "UInt64", "Size",    "Float64", "Int64", "Bytes", "Block",
};

uint64_t type_scalar_size(type_code code, int index, uint64_t string_size) {
    switch (code) {
    case TYPE_STRING:
        return string_size;
    case TYPE_INT:
    case TYPE_FLOAT:
        // UInt16 has 16 bits and yields 2; an index without a row falls through to 1.
        if (const fixed_width_type *r = type_row(code, index)) return (uint64_t)r->bits / 8;
        return 1;
    case TYPE_ENUM:
        return 4;
    default:
        return 1;
    }
}

uint64_t type_size_add(uint64_t a, uint64_t b) {
    uint64_t sum;
    // UINT64_MAX - 1 plus 2 would wrap to 0; the builtin notices and the marker value is returned
    // instead.
    if (__builtin_add_overflow(a, b, &sum)) return TYPE_SIZE_OVERFLOW;
    return sum;
}

uint64_t type_size_mul(uint64_t a, uint64_t b) {
    // A factor of 0 gives 0 even against TYPE_SIZE_OVERFLOW, since that product does not overflow.
    uint64_t product;
    if (__builtin_mul_overflow(a, b, &product)) return TYPE_SIZE_OVERFLOW;
    return product;
}
