// Binding one C function as an ability of the provider: its attributes, its
// call template and support source, and (c_callback.cpp) the handler and
// data templates of its callback parameters.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bind/c_types.h"

// How a parameter (or a variant's value) is passed.
enum bind_c_pass {
    BIND_PASS_UNDECIDED = 0,  // while classifying; also the callback user data once decided (link -2)
    BIND_PASS_VALUE = 1,      // number, Bool, Char, enum, const char * (String), the variadic value
    BIND_PASS_HANDLE = 2,
    BIND_PASS_OUT_VALUE = 3,
    BIND_PASS_OUT_HANDLE = 4,
    BIND_PASS_BYTES_IN = 5,
    BIND_PASS_BYTES_OUT = 6,
    BIND_PASS_LENGTH = 7,
    BIND_PASS_VOID_POINTER = 8,
    BIND_PASS_OUT_TEXT = 9,
    BIND_PASS_CALLBACK = 10,
    BIND_PASS_ARRAY = 11,
    BIND_PASS_ARRAY_COUNT = 12,
    BIND_PASS_ARRAY_SIZE = 13,
};

// One parameter of the function, or the variant's value slot (last).
struct bind_c_param_binding {
    std::string name;    // binding name: the attribute's and the template's
    std::string c_type;  // the C spelling ("the variadic value" for the value slot)
    int kind = BIND_PASS_UNDECIDED;
    bind_c_type type;
    int link = -1;          // data parameter of a length, count or size; -2 for callback user data
    std::string lang_type;  // Int32, String, a handle or enum name ...
    std::string freer;      // out text: the freeing function
    bool is_value = false;  // the variant's value slot
};

// What one function's binding makes before anything is kept.
struct bind_c_function_out {
    std::vector<bind_c_param_binding> slots;
    std::string ability_name;
    std::string attributes;  // callback attributes, after the parameters'
    std::vector<std::string> attribute_names;  // of the callback attributes
    std::vector<std::string> data_kinds;       // the callbacks' data kinds
    std::string before;      // the template's before text
    std::string support;     // callback support texts
    std::string data_text;   // callback data blocks
    // Files to write once the function is bound: (name in the folder, text).
    std::vector<std::pair<std::string, std::string>> files;
};

// Binds one function, with its hint and one of its variants when given.
// 0 with *reason none when the ability was made (texts appended to the
// writer, files written); 0 with *reason set when it is skipped (nothing
// kept); 1 after reporting a hint error; 2 after reporting a file that
// cannot be written.
int bind_c_function(bind_c_writer *w, const bind_c_function_decl *f, const bind_function_hints *hint,
                    const bind_function_hints *variant, std::optional<std::string> *reason);

// "hint names parameter ... of FUNCTION, which has A, B" (or "none") at the
// hint block.
void bind_c_report_unknown_parameter(const bind_function_hints *hint, const std::string &function,
                                     const std::string &unknown, const std::vector<std::string> &names);

// Queues a file of the function, written when the whole function is bound.
void bind_c_add_file(bind_c_function_out *out, const std::string &name, const std::string &text);

// The callbacks of an ability (kind 10 slots), in slot order. hints: the
// variant's when one is bound, else the function's (or null). 0, or 0 with
// *reason set.
int bind_c_callbacks(bind_c_writer *w, const bind_c_function_decl *f, const bind_function_hints *hints,
                     const bind_function_hints *variant, bind_c_function_out *out, std::optional<std::string> *reason);

// An enum whose name and constants can all be written into provider.qb.
bool bind_c_enum_plain(const bind_c_enum &e);

// The language type name of a number: its exact-width name, or Int / Float.
std::string bind_c_number_name(int code, int row);
