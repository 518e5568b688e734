/*
 * Resolves type names, names types for messages and sums element sizes against a project's
 * declarations. Aliases, enums, structs, interfaces and handle names are read from the root
 * context, whichever module's context is passed, while type_decl_find searches the given context
 * alone. type_parse_name hands out positions in the root's vectors, and type_describe and
 * type_byte_size take those positions back, so reordering a vector would make stored indices name
 * other types. handle_type_intern is the one function here that changes the project.
 */
#include "project/usertypes.h"

#include <cstring>
#include <vector>

#include "base/diag.h"
#include "project/context.h"

// The first match wins: built-in names, aliases, enums, structs, interfaces, then Block.
int type_parse_name(const project_context *ctx, const char *name, type_code *code, type_code *target, int *index,
                    std::string *alias_name) {
    *code = -1;
    *target = -1;
    *index = -1;
    if (alias_name) alias_name->clear();
    if (type_parse_builtin(name, code, index)) return 1;
    if (ctx) {
        const project_context *root = project_root(ctx);
        // An alias gives only its base code; index stays -1 and alias_name is what tells it from
        // the base type itself.
        for (const type_alias &a : root->type_aliases) {
            if (a.name == name) {
                *code = a.base;
                if (alias_name) *alias_name = a.name;
                return 1;
            }
        }
        for (size_t i = 0; i < root->enums.size(); i++) {
            if (root->enums[i].name == name) {
                *code = TYPE_ENUM;
                *index = (int)i;
                return 1;
            }
        }
        for (size_t i = 0; i < root->structs.size(); i++) {
            if (root->structs[i].name == name) {
                *code = TYPE_STRUCT;
                *index = (int)i;
                return 1;
            }
        }
        for (size_t i = 0; i < root->interfaces.size(); i++) {
            if (root->interfaces[i].name == name) {
                *code = TYPE_INTERFACE;
                *index = (int)i;
                return 1;
            }
        }
    }
    // Tested last so that a project type named Block hides it, and outside the ctx test so that it
    // is found without a project too.
    if (strcmp(name, "Block") == 0) {
        *code = TYPE_BLOCK;
        return 1;
    }
    return 0;
}

// The callback type_describe_with uses to turn an index into a name. It returns null for an index
// past the end and for codes without a case, such as TYPE_INTERFACE.
static const char *context_namer(const void *p, type_code code, int index) {
    const project_context *root = project_root((const project_context *)p);
    switch (code) {
    case TYPE_ENUM:
        if (index < (int)root->enums.size()) return root->enums[index].name.c_str();
        break;
    case TYPE_STRUCT:
        if (index < (int)root->structs.size()) return root->structs[index].name.c_str();
        break;
    case TYPE_HANDLE:
        if (index < (int)root->type_names.size()) return root->type_names[index];
        break;
    default:
        break;
    }
    return nullptr;
}

std::string type_describe(const project_context *ctx, type_code code, type_code target, int index) {
    // Without a project no namer is passed, so context_namer can rely on a non-null pointer.
    return type_describe_with(ctx ? context_namer : nullptr, ctx, code, target, index);
}

const char *type_suggest(const project_context *ctx, const char *name) {
    // The candidates point at the names' own text, so the vector copies no strings.
    std::vector<const char *> candidates(type_builtin_suggestions,
                                         type_builtin_suggestions + TYPE_BUILTIN_SUGGESTION_COUNT);
    if (ctx) {
        const project_context *root = project_root(ctx);
        for (const type_alias &a : root->type_aliases) candidates.push_back(a.name.c_str());
        for (const enum_decl &e : root->enums) candidates.push_back(e.name.c_str());
        for (const struct_decl &s : root->structs) candidates.push_back(s.name.c_str());
    }
    return did_you_mean(name, candidates.data(), (int)candidates.size());
}

// Structs nest only as deep as their declarations allow (containment order
// refuses cycles), so the recursion is bounded by the number of structs.
uint64_t type_byte_size(const project_context *ctx, type_code code, int index, uint64_t string_size,
                        std::string *bad_field) {
    // A String on its own counts as string_size, although a String field inside a struct is
    // refused below.
    if (code != TYPE_STRUCT) return type_scalar_size(code, index, string_size);
    const project_context *root = project_root(ctx);
    // An unknown struct counts as 1 byte, because 0 is the answer for a refused field.
    if (index < 0 || index >= (int)root->structs.size()) return 1;
    uint64_t total = 0;
    for (const value_decl &f : root->structs[index].fields) {
        // An array is judged by its element type, with f.index describing the element.
        type_code t = f.code == TYPE_ARRAY ? f.target : f.code;
        if (t != TYPE_CHAR && t != TYPE_INT && t != TYPE_BOOL && t != TYPE_FLOAT && t != TYPE_ENUM && t != TYPE_STRUCT) {
            if (bad_field) *bad_field = f.name;
            return 0;
        }
        uint64_t size = type_byte_size(ctx, t, f.index, string_size, bad_field);
        // When a nested struct was refused, bad_field already holds the inner field's name, so it
        // is not overwritten here.
        if (size == 0 && t == TYPE_STRUCT) return 0;
        // Ten UInt16 elements give 2 * 10 = 20 bytes; a size of 0 or less adds nothing.
        if (f.code == TYPE_ARRAY) size = type_size_mul(size, f.size > 0 ? (uint64_t)f.size : 0);
        total = type_size_add(total, size);
        if (total > BLOCK_ELEMENT_LIMIT) return total;
    }
    return total;
}

int type_decl_find(const project_context *ctx, const char *name) {
    for (size_t i = 0; i < ctx->abilities.size(); i++) {
        const ability_decl &a = ctx->abilities[i];
        // A name match of another kind does not end the search, so a print named Point is passed
        // over for a struct Point further on.
        if (a.name != name) continue;
        if (a.kind == "struct" || a.kind == "class" || a.kind == "component" || a.kind == "enum" || a.kind == "type")
            return (int)i;
    }
    return -1;
}

int handle_type_intern(project_context *ctx, const char *name) {
    project_context *root = project_root(ctx);
    for (size_t i = 0; i < root->type_names.size(); i++)
        if (strcmp(root->type_names[i], name) == 0) return (int)i;
    // Only the pointer is stored, so the name must live as long as the root context. Appending at
    // the end keeps earlier indices valid.
    root->type_names.push_back(name);
    return (int)root->type_names.size() - 1;
}
