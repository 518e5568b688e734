// Type spellings of the C writer, and the short type names it shares with
// the Rust writer.
#include "gen/type_names.h"

#include <cstring>

#include "base/mem.h"
#include "project/context.h"

// These three tables are indexed directly by type code, so their order must match the codes from
// TYPE_STRING to TYPE_FLOAT. Each entry ends in a space or '*' so that a name can follow at once.
static const char *const plain_c_types[] = {"const char *", "char ", "long ", "bool ", "float "};
static const char *const const_c_types[] = {"const char *const ", "const char ", "const long ", "const bool ",
                                            "const float "};
static const char *const pointer_c_types[] = {"const char **", "char *", "long *", "bool *", "float *"};

// For Int and Float, the index selects a fixed-width row; -1 means the plain type, such as "long"
// or "float".
static bool width_row(type_code code, int index) {
    return (code == TYPE_INT || code == TYPE_FLOAT) && index >= 0 && index < FIXED_WIDTH_COUNT;
}

// An index out of range gives null, which callers turn into an empty or fallback spelling.
template <typename T>
static const T *at(const std::vector<T> &list, int index) {
    return index >= 0 && (size_t)index < list.size() ? &list[(size_t)index] : nullptr;
}

// An alias name wins over everything, then a fixed width, then the code itself. Enum, struct and
// interface indexes refer to the root project's lists, so the root is looked up first. Files,
// structs, interfaces and pointers ignore is_const.
std::string gen_c_type_name(const project_context *ctx, type_code code, type_code target, int index,
                            const char *name, int is_const) {
    const char *konst = is_const ? "const " : "";
    if (name) return strprintf("%s%s ", konst, name);
    if (width_row(code, index)) return strprintf("%s%s ", konst, fixed_width_types[index].c_type);
    const project_context *root = project_root(ctx);
    switch (code) {
    case TYPE_FILE:
        return "FILE *";
    case TYPE_ENUM: {
        const enum_decl *e = at(root->enums, index);
        return e ? strprintf("%s%s ", konst, e->c_prefix.c_str()) : std::string();
    }
    case TYPE_STRUCT: {
        const struct_decl *s = at(root->structs, index);
        return s ? s->c_name + " " : std::string();
    }
    case TYPE_INTERFACE: {
        const interface_decl *i = at(root->interfaces, index);
        return i ? i->c_name + " " : std::string();
    }
    case TYPE_POINTER:
        // For a pointer the index belongs to the target: a struct's position or a fixed-width row.
        // Targets without a spelling here, such as enums, become "void *".
        if (target == TYPE_STRUCT) {
            const struct_decl *s = at(root->structs, index);
            return s ? s->c_name + " *" : std::string("void *");
        }
        if (width_row(target, index)) return strprintf("%s *", fixed_width_types[index].c_type);
        if (target >= TYPE_STRING && target <= TYPE_FLOAT) return pointer_c_types[target];
        return "void *";
    case TYPE_STRING:
    case TYPE_CHAR:
    case TYPE_INT:
    case TYPE_BOOL:
    case TYPE_FLOAT:
        return is_const ? const_c_types[code] : plain_c_types[code];
    default:
        return std::string();
    }
}

// The result is joined into C identifiers, so it holds no spaces or '*'. Enums and structs get the
// prefixes E and S, which keeps an enum and a struct of the same name apart.
std::string gen_type_code_name(const project_context *ctx, type_code code, int index, int64_t size) {
    if (width_row(code, index)) return fixed_width_types[index].rust_type;
    const project_context *root = project_root(ctx);
    switch (code) {
    case TYPE_CHAR:
        return "char";
    case TYPE_INT:
        return "i64";
    case TYPE_BOOL:
        return "bool";
    case TYPE_FLOAT:
        return "f32";
    case TYPE_ENUM:
        if (const enum_decl *e = at(root->enums, index)) return "E" + e->c_prefix;
        break;
    case TYPE_STRUCT:
        if (const struct_decl *s = at(root->structs, index)) return "S" + s->c_name;
        break;
    default:
        break;
    }
    // Other types, and an enum or struct whose index is out of range, are named by size: a String
    // of 16 gives "t16".
    return strprintf("t%ld", (long)size);
}

std::string gen_c_value_type(const project_context *ctx, const value_decl *value) {
    if (value->code == TYPE_HANDLE) {
        // A handle type text such as "int" still needs the space before the
        // name that follows it.
        std::string text = value->handle_type;
        if (!text.empty() && text.back() != ' ' && text.back() != '*') text += ' ';
        return text;
    }
    if (value->code == TYPE_BYTES) return strprintf("qb_bytes_%ld ", (long)value->size);
    // The block is named after its element: target Int with the 16-bit row gives "qb_block_i16 ".
    if (value->code == TYPE_BLOCK)
        return "qb_block_" + gen_type_code_name(ctx, value->target, value->index, value->size) + " ";
    // An alias is spelt by its C name: the alias's own name may hold '-'.
    const char *alias = nullptr;
    // Iterating by reference matters: alias points into the root's list and must outlive the loop.
    if (!value->alias_name.empty())
        for (const type_alias &a : project_root(ctx)->type_aliases)
            if (a.name == value->alias_name) alias = a.c_name.c_str();
    // A constant parameter is spelt without const; other constants keep it where the type allows.
    return gen_c_type_name(ctx, value->code, value->target, value->index, alias,
                           value->is_constant && !value->is_parameter);
}

// Arrays and sized strings put their length after the name, so they cannot be built as type plus
// name. An array's target becomes the element's code, with the index still selecting its width or
// declaration: Int, the 8-bit row and size 4 give "int8_t NAME[4]".
std::string gen_c_declarator(const project_context *ctx, const value_decl *value, const char *name) {
    bool sized_string = value->code == TYPE_STRING && value->size != 0;
    if (value->code == TYPE_ARRAY) {
        std::string element = gen_c_type_name(ctx, value->target, -1, value->index, nullptr, 0);
        return strprintf("%s%s[%ld]", element.c_str(), name, (long)value->size);
    }
    if (sized_string) return strprintf("char %s[%ld]", name, (long)value->size);
    return gen_c_value_type(ctx, value) + name;
}
