// Rust types of a crate mapped to the configuration language's types, and
// the state of one run of the crate's provider writer: the handles and
// enums its bound functions use, its provider text and its template files.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/mem.h"
#include "bind/hints.h"
#include "bind/rs_crate.h"

enum {
    BIND_RS_NOTHING = 0,
    BIND_RS_SCALAR = 1,
    BIND_RS_STRING = 2,
    BIND_RS_BYTES = 3,
    BIND_RS_HANDLE = 4,
    BIND_RS_BORROWED_HANDLE = 5,
    BIND_RS_ENUM = 6,
    BIND_RS_LIST = 7,
};

enum { BIND_RS_NO_CONVERSION = 0, BIND_RS_AS_REF = 1, BIND_RS_INTO = 2, BIND_RS_UNIT_PIN = 3 };

struct bind_rs_mapped_type {
    int kind = BIND_RS_NOTHING;
    std::string lang_type;  // "" for nothing
    std::string rust_text;
    int borrowed = 0;
    int mutable_ref = 0;
    int conversion = BIND_RS_NO_CONVERSION;
};

// One registered handle: the item it stands for, its language name and the
// Rust type its variables hold.
struct bind_rs_handle {
    int item = -1;
    std::string name;
    std::string rust_type;
    int borrowed = 0;
};

struct bind_rs_writer {
    const bind_rs_crate *crate = nullptr;
    const bind_settings *settings = nullptr;
    std::string folder;
    strbuf *skipped = nullptr;
    strbuf ability_text;
    strbuf data_text;
    std::vector<bind_rs_handle> handles;  // registration order, never removed
    std::vector<int> enum_used;           // one per crate item, plus one
    std::vector<std::pair<std::string, std::string>> files;  // file name in the folder, text
    int ability_count = 0;
};

// A writer over the crate with empty texts and lists.
void bind_rs_writer_init(bind_rs_writer *w, const bind_rs_crate *crate, const bind_settings *s,
                         const std::string &folder, strbuf *skipped);

// Appends a template file (a name inside the provider folder).
void bind_rs_add_file(bind_rs_writer *w, const std::string &name, const std::string &text);

// Maps a type (null: nothing) of a function bound with the given variant
// (or none). 1, or 0 with the reason the function cannot be bound.
int bind_rs_map_type(bind_rs_writer *w, const bind_rs_fn *fn, const bind_function_hints *variant,
                     const bind_rs_type *type, bind_rs_mapped_type *out, std::string *reason);

// The Self of a method of a standard primitive type (str, slice, u8, ...).
int bind_rs_map_primitive_self(bind_rs_writer *w, const bind_rs_fn *fn, const bind_function_hints *variant,
                               const bind_rs_item *owner, bind_rs_mapped_type *out, std::string *reason);

// A pinned type (code -2: Nothing; row -1: plain Int or Float).
void bind_rs_pin_type(int code, int row, bind_rs_mapped_type *out);

// The handle of a struct, registered once per item: its language name, or
// "" with a reason.
std::string bind_rs_register_handle(bind_rs_writer *w, const bind_rs_item *item, std::string *reason);

// The Rust type a value of the handle is passed as; "?" when unknown.
std::string bind_rs_lookup_registered(const bind_rs_writer *w, const std::string &name);

const bind_struct_pin *bind_rs_find_struct_pin(const bind_settings *s, const bind_rs_item *item);

// A resolved path named `name` with at least one type argument.
bool bind_rs_type_named_with_args(const bind_rs_type *type, const char *name);

// WebClient gives web_client.
std::string camel_to_snake(const std::string &name);

// The language type of a Rust primitive, or null when it has none.
const char *bind_rs_primitive_lang(const std::string &rust);
