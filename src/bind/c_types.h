// What a C type spelling is in the configuration language, the language
// names of handle types, and which declarations are bound without a hint.
// Also the C writer's context, which the handle registry lives in and which
// the C function binder and provider writer share.
#pragma once

#include <string>
#include <vector>

#include "base/mem.h"
#include "bind/clang_reader.h"
#include "bind/hints.h"

enum bind_c_class {
    BIND_C_NUMBER = 0,
    BIND_C_BOOL = 1,
    BIND_C_CHAR = 2,
    BIND_C_VOID = 3,
    BIND_C_ENUM = 4,
    BIND_C_HANDLE = 5,
    BIND_C_STRUCT = 6,  // a struct or union that needs hints
    BIND_C_FUNCTION_POINTER = 7,
    BIND_C_UNKNOWN = 8,
};

struct bind_c_type {
    int cls = BIND_C_UNKNOWN;  // a bind_c_class
    int code = 0;              // type_code of a number: Int or Float
    int row = -1;              // fixed_width_types row; -1 plain Int or Float, -2 long double
    int pointer_depth = 0;     // "*"s after the base type, over the typedefs followed
    int is_const = 0;          // "const " before the base type
    int enum_index = -1;       // into decls.enums for BIND_C_ENUM
    std::string name;          // handle or struct: its C name; "" otherwise
    std::string fn_text;       // function pointer: the spelling after typedefs
    std::string base;          // the first round's text without pointers, const and volatile
};

// The C writer's context for one bind_c_write_provider call.
struct bind_c_writer {
    const bind_c_decls *decls = nullptr;
    const bind_settings *settings = nullptr;
    std::string folder;  // where the provider's files go (the staging folder)
    // The handle registry, in order of first use: C name and language name.
    std::vector<std::string> handle_c_names;
    std::vector<std::string> handle_names;
    std::vector<int> enum_used;  // one flag per decls->enums entry
    strbuf ability_text;
    strbuf data_text;
    int ability_count = 0;
    // Names already given to abilities and data kinds: a second one would
    // overwrite the first one's templates.
    std::vector<std::string> ability_names;
    std::vector<std::string> data_kind_names;
};

// Classifies a cleaned spelling against the library's declarations,
// following typedefs (at most 32 rounds).
void bind_c_parse_type(bind_c_type *out, const bind_c_decls *decls, const std::string &spelling);

// The language name of a handle's C name (sqlite3_stmt gives Sqlite3Stmt),
// registered in the writer's handle registry the first time. Two C names
// that give one language name (sqlite3 and SQLITE3) cannot both be handles:
// the later one gives "" with the reason in *clash (when given).
std::string bind_c_handle_name(bind_c_writer *w, const std::string &c_name, std::string *clash = nullptr);

// 1 when a function, enum or #define of that name and declaring file is
// bound without a hint, else 0.
int bind_c_decl_wanted(const bind_c_decls *decls, const bind_settings *s, const std::string &name,
                       const std::string &file);
