// A C library's declarations, read from clang's JSON syntax dump and its
// macro listing over the probe source (one include line per header). The
// reader only records; what is bound is decided by c_types.h and the C
// writer.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Type spellings below are cleaned (bind_c_clean_type).
struct bind_c_param {
    std::optional<std::string> name;  // none for an unnamed parameter
    std::string type;
};

struct bind_c_function_decl {
    std::string name;
    std::string return_type;
    std::vector<bind_c_param> params;
    int variadic = 0;
    std::string file;  // the declaring file, as clang spells it
};

struct bind_c_enum {
    std::string name;        // the typedef name, or the tag
    std::string c_spelling;  // the typedef name, or "enum TAG"
    std::vector<std::string> constants;
    std::string file;
};

// A #define of a number (value: its decimal text) or of a text (value: the
// characters between the quotes).
struct bind_c_define {
    std::string name;
    std::string value;
    int is_text = 0;
    std::string file;
};

struct bind_c_decls {
    std::vector<bind_c_function_decl> functions;  // first declaration of each name
    std::vector<std::string> typedef_names;       // parallel to typedef_types
    std::vector<std::string> typedef_types;
    std::vector<std::string> declared_records;    // structs and unions declared, not (yet) defined
    std::vector<std::string> defined_records;     // ... with a complete definition
    std::vector<bind_c_enum> enums;
    std::vector<bind_c_define> defines;           // in listing order, redefinitions again
    std::vector<std::string> headers;             // files the probe includes directly
};

// Fills *decls (cleared first) from the syntax dump (null when clang gave
// none) and the macro listing. 0, or 2 after reporting a dump that is
// missing or not JSON.
int bind_c_read_clang(const std::string *dump, const std::string &macros, const std::string &probe_path,
                      bind_c_decls *decls);

// The spelling without _Nonnull, _Nullable, _Null_unspecified, __restrict
// and restrict, its blanks squeezed.
std::string bind_c_clean_type(const std::string &spelling);
