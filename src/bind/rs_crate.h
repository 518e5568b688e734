// A Rust crate as read from rustdoc JSON: its structs, enums and primitive
// types, its functions and methods, its constants, and the type trees of
// their signatures. One crate, or the standard library's three files read
// into one record with id offsets that keep their ids apart.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct bind_rs_type;
typedef std::shared_ptr<bind_rs_type> bind_rs_type_ptr;  // null: no type

// One bound of a generic parameter or of an impl Trait type.
struct bind_rs_bound {
    std::string trait_name;  // last path segment; "'outlives" / "'lifetime" for lifetimes
    bind_rs_type_ptr first_arg;
    std::vector<bind_rs_type_ptr> fn_inputs;
    bind_rs_type_ptr fn_output;  // null: unit
    int is_fn = 0;
};

enum {
    BIND_RS_PRIMITIVE = 0,
    BIND_RS_PATH = 1,
    BIND_RS_REF = 2,
    BIND_RS_SLICE = 3,
    BIND_RS_GENERIC = 4,
    BIND_RS_TUPLE = 5,
    BIND_RS_IMPL = 6,
    BIND_RS_OTHER = 7,
};

struct bind_rs_type {
    int kind = BIND_RS_OTHER;
    std::string name;
    std::string path;                      // kind 1
    std::optional<std::string> item_path;  // kind 1
    int id = -1;                           // kind 1, with the file's offset
    int is_mutable = 0;                    // kind 2
    bind_rs_type_ptr inner;                // kinds 2 and 3
    std::vector<bind_rs_type_ptr> args;    // kind 1 type arguments, kind 5 elements
    std::vector<bind_rs_bound> bounds;     // kind 6
};

struct bind_rs_generic_param {
    std::string name;
    std::vector<bind_rs_bound> bounds;
    int is_static = 0;
};

struct bind_rs_item {
    std::string name;
    std::string path;
    int id = -1;
    int is_primitive = 0;
    std::string lang_name;
    int lifetime_count = 0;
    std::vector<std::string> param_names;
    int is_enum = 0;
    int data_free = 0;
    std::vector<std::string> variant_names;
    std::vector<std::string> trait_names;
    bind_rs_type_ptr iterator_item;
};

enum { BIND_RS_NO_SELF = 0, BIND_RS_REF_SELF = 1, BIND_RS_MUT_SELF = 2, BIND_RS_VALUE_SELF = 3 };

struct bind_rs_fn {
    std::string name;
    std::optional<std::string> owner_name;
    std::optional<std::string> trait_name;
    std::optional<std::string> trait_path;
    int owner_index = -1;
    std::optional<std::string> module_path;  // free functions
    std::vector<std::string> param_names;
    std::vector<bind_rs_type_ptr> param_types;
    bind_rs_type_ptr output;  // null: unit
    std::vector<bind_rs_generic_param> generics;
    int self_kind = BIND_RS_NO_SELF;
    int is_unsafe = 0;
    int is_async = 0;
    int provided_only = 0;
};

struct bind_rs_const {
    std::string name;
    std::string path;
    bind_rs_type_ptr type;
    std::string expr;
};

// One per bind run; empty before the first file.
struct bind_rs_crate {
    std::string crate_name;
    std::string crate_version;
    int format_version = 0;
    std::vector<bind_rs_fn> functions;
    std::vector<bind_rs_item> items;
    std::vector<bind_rs_const> constants;
};

// The format version this reader understands.
constexpr int BIND_RS_FORMAT = 61;

// Reads one rustdoc JSON text into the crate, its ids moved up by
// id_offset. 0, or 2 after reporting text that cannot be read or a format
// other than 61.
int bind_rs_read_crate(const std::string &text, bind_rs_crate *crate, int id_offset);

// A standard-library path as std::MODULE::NAME (core::option::Option gives
// std::option::Option); any other text unchanged.
std::string bind_rs_std_path(const std::string &path);

// The item a type names (by id, else by name, else by standard path), or
// null.
const bind_rs_item *bind_rs_find_item(const bind_rs_crate *crate, const bind_rs_type *type);

// Whether a path written in a hints file (get, Client::get,
// mycrate::net::get) names this function or method.
bool bind_rs_path_matches(const bind_rs_crate *crate, const std::string &hint, const bind_rs_fn *fn);

// Builders of the type trees that the binder makes up itself.
bind_rs_type_ptr bind_rs_make_type(int kind, const std::string &name);
// A resolved path named by the last segment of `path`.
bind_rs_type_ptr bind_rs_make_path(const std::string &path, int id, std::vector<bind_rs_type_ptr> args = {});
