// Running the outside tools that read a library: clang for a C library,
// cargo rustdoc for a crate, the sysroot's JSON for the standard library.
// Each works in its own temporary folder, gone when it returns.
#pragma once

#include <string>
#include <vector>

#include "bind/clang_reader.h"
#include "bind/hints.h"

// The C library's declarations through clang. With a package and no
// version, the version becomes pkg-config's --modversion. 0, or 2 after
// reporting.
int bind_c_read_library(bind_settings *s, bind_c_decls *decls);

// One rustdoc JSON file and the id offset it is read with.
struct bind_rs_json {
    std::string text;
    int id_offset = 0;
};

// The crate's rustdoc JSON (one file), or for std the standard library's
// std, core and alloc files in that order. 0, or 2 after reporting.
int bind_rs_fetch_json(const bind_settings *s, std::vector<bind_rs_json> *files);

// The crate's line in Cargo's dependency syntax: its local folder (made
// absolute) or its exact version, and its features.
std::string bind_rs_dependency_line(const bind_settings *s);
