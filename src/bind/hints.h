// The hints of one bind run: the bind block's settings and the function and
// struct blocks beside it, read from FILE.bind.qb (or made from -header=).
//
// Every name that later becomes part of a file name, an identifier or an
// argument of an outside tool is checked here, so the binders can use the
// texts as they stand: the label, the version, headers, package, crate,
// features, variant labels, parameter and argument names, freeing functions
// and callback types.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/diag.h"

struct expr_node;
struct syntax_block;

// A generic parameter pinned to a type: code -2 stands for Nothing.
struct bind_pin {
    std::string name;
    int code = -1;
    int row = -1;
};

// out_text: the parameter that receives library-allocated text and the
// function that frees it ("library" when the library keeps it).
struct bind_out_text {
    std::string parameter;
    std::string freer;
};

// One bytes or text entry. A single-text length is both `length` and the
// only element of `lengths`; a list (text only) fills `lengths` alone.
struct bind_buffer_hint {
    std::string data;
    std::optional<std::string> length;
    std::vector<std::string> lengths;
};

// One array entry: the parameters holding the elements, their number and
// the size of one, and the element type.
struct bind_array_hint {
    std::string data;
    std::string count;
    std::string size;
    int of_code = -1;
    int of_row = -1;
};

// arg_names: a callback parameter and the names of its arguments; an empty
// name marks the argument that carries the user data.
struct bind_callback_names {
    std::string callback;
    std::vector<std::string> names;
};

// One function block, or one variant block inside it. Types are a
// type_code and a fixed_width_types row; -1, -1 when absent.
struct bind_function_hints {
    std::string name;  // function name, or the variant's ability kind
    const char *file = nullptr;
    source_loc loc = 0;
    std::vector<std::string> names;  // parameter names by position; "" keeps the derived one
    std::optional<std::string> returns_text;
    std::vector<bind_out_text> out_text;
    std::vector<bind_buffer_hint> bytes;
    std::vector<std::string> out;
    std::vector<bind_array_hint> array;
    std::vector<bind_callback_names> arg_names;
    std::vector<bind_buffer_hint> text;
    int points_to_code = -1;
    int points_to_row = -1;
    std::vector<bind_function_hints> variants;  // always empty inside a variant
    std::optional<std::string> callback_type;   // value = callback("...")
    int value_code = -1;
    int value_row = -1;
    std::optional<std::string> user_data;
    std::vector<std::string> then;
    std::vector<bind_pin> pins;
};

// One struct block: generic parameters of a Rust struct pinned to types.
struct bind_struct_pin {
    std::string name;
    const char *file = nullptr;
    source_loc loc = 0;
    std::vector<bind_pin> pins;
};

// Everything the readers and writers of both languages need.
struct bind_settings {
    // The label: the provider's name (C/NAME or Crate/NAME) and the folder
    // above its version folder.
    std::string name;
    const char *file = nullptr;  // the bind block's place; none in header mode
    source_loc loc = 0;
    std::vector<std::string> headers;
    std::optional<std::string> package;
    std::optional<std::string> version;
    std::vector<std::string> prefix;
    std::vector<std::string> skip;
    std::vector<bind_function_hints> function_hints;
    std::string folder;  // the hints file's folder ("." in header mode)
    std::optional<std::string> crate;
    std::optional<std::string> path;  // local crate folder as written
    std::vector<std::string> items;
    std::vector<std::string> features;
    std::vector<bind_struct_pin> struct_pins;
};

// Reads the hints file into *s. 0; 1 after a reported error in the file;
// 2 when it cannot be read.
int bind_hints_read_file(const char *path, bind_settings *s);

// The hints file's folder: the path cut at its last "/", "/" for a file
// at the root, "." without a "/".
std::string bind_hints_folder(const char *path);

// Header mode: the settings of -header= and -package= with every default.
// 0, or 1 after reporting a header, package or label that cannot be used.
int bind_hints_from_header(const char *header, const char *package, bind_settings *s);

// A function block (variant 0) or a variant block (variant 1) into *h
// (cleared first). 0, or 1 after reporting.
int bind_hints_read_function(const syntax_block *block, int variant, bind_function_hints *h);

// A struct block into *pin. 0, or 1 after reporting.
int bind_hints_read_struct(const syntax_block *block, bind_struct_pin *pin);

// Appends every element of a list of texts in quotes (empty ones too).
// When the value is not a list, an element is not such a text, or an
// element fails `element_ok` (when given), reports `message` there and
// gives 1; otherwise 0.
int bind_hints_read_names(const expr_node *value, const char *message, std::vector<std::string> *out,
                          bool (*element_ok)(const char *text) = nullptr);

// A type name of a hint (String, Char, Int, Int64, Bool, Float, Bytes or an
// exact-width name): 1 with its type_code and row, else 0.
int bind_hints_read_type(const expr_node *value, int *code, int *row);

// A bytes (is_text 0) or text (is_text 1) list into *out. 0, or 1 after
// reporting.
int bind_hints_read_text_bytes(const expr_node *value, int is_text, std::vector<bind_buffer_hint> *out);

// The text of a string in quotes without ${...} parts ("" for an empty
// one), else null.
const char *bind_hint_text(const expr_node *e);

// The rules for names that leave the hints file.
bool bind_version_ok(const char *v);      // letters, digits, ._+-; not "." or ".."
// Reports a version that cannot name a provider folder (file null: no place).
void bind_version_report(const char *file, source_loc loc, const char *version);
bool bind_header_ok(const char *h);       // the provider reader's header-name rule
bool bind_package_ok(const char *p);      // letters, digits, _.+-; no leading '-'
bool bind_crate_ok(const char *c);        // letters, digits, _-; no leading '-'
bool bind_feature_ok(const char *f);      // letters, digits, _+./-
bool bind_identifier_ok(const char *n);   // a C identifier
bool bind_name_or_empty_ok(const char *n);  // "" or a C identifier
bool bind_callback_type_ok(const char *t);  // letters, digits, _, blanks and *(),
