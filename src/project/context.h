// The loaded configuration of a project folder: the root context and one
// child context per module instance, with their declaration records. The
// loader fills them; the checker completes them (the fields marked
// "checker") and generation, plan and graph read the checked records.
//
// Records live in std::vectors, and the checker appends to some of them
// (provider enums and constants, data values, `#base` outputs, function
// locals), which can move every element: across such appends hold indices,
// not pointers. Module instance contexts are owned by their module_decl
// through unique_ptr and never move; syntax trees never move either.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/diag.h"
#include "lang/syntax.h"
#include "lang/types.h"
#include "project/rare_text.h"

struct provider;  // a loaded provider folder (provider layer)
struct project_context;

// One constant, variable, parameter, value ability, define, enum member or
// struct field; the checker adds provider constants, data values, function
// parameters and locals.
struct value_decl {
    std::string name;
    int is_constant = 0;
    int is_parameter = 0;
    int64_t position = 0;
    int rest = 0;
    type_code code = -1;
    type_code target = -1;  // -2 after an invalid `to`
    int64_t size = 0;
    int is_list = 0;
    int index = -1;
    std::string alias_name;  // empty unless the type came through an alias
    int is_atomic = 0;
    int is_value_ability = 0;
    int is_enum_member = 0;
    int provider_usable = 0;  // generated code uses the C name as given
    expr_node *value = nullptr;  // default, initial, or a define's value
    // The text generated code reads the value through: for a value ability
    // "qb->" and its state field. The generator may swap it for a while
    // (loop copies) and puts it back.
    std::string c_name;
    const char *file = nullptr;
    source_loc loc = 0;

    // Filled by the checker.
    std::string state_field;          // value abilities: the program-state field
    std::string handle_type;          // provider handle: its C or Rust type text
    expr_node *assigned = nullptr;    // a .qbvars assignment or a literal module input
    expr_node *input_ref = nullptr;   // a module input that reads a parent's value
    int is_provider_constant = 0;
    int in_function = 0;              // a value ability that lives in a function
    int handler_scope = 0;            // handler-list local: the list's scope id
    int component_ref = 0;            // component binding: component index + 1
    int guard_ref = 0;                // guarded value: guard ability index + 1
    // Data values (returns of a data block): the block's index in its
    // context's data_blocks plus 1 (0 for every other value), the return's
    // index in the data kind, the context that owns the block and the
    // block's attribute expression the type came from (or none).
    int data_block_ref = 0;
    int returns_index = 0;
    project_context *data_context = nullptr;
    expr_node *source_expr = nullptr;
};

inline expr_type value_type(const value_decl &v) { return expr_type{v.code, v.target, v.index}; }

// One ability or data block. The loader sets kind, name, body, place,
// enabled and struct containment deps; the rest is the checker's.
struct ability_decl {
    std::string kind;
    std::string name;
    syntax_body *body = nullptr;
    const char *file = nullptr;
    source_loc loc = 0;
    // Run-order nodes that must run first: ability i, or module declaration
    // j as node (ability count + j).
    std::vector<int> deps;
    int provider_index = -1;   // data blocks: their data kind's provider
    int type_index = -1;       // ability type, or data kind, in that provider
    int parent = -1;           // the ability whose list holds this one
    int handler_scope = 0;     // listed in a handler list: 1 + its attribute's position
    expr_node *list_expr = nullptr;  // that list
    int enabled = 1;
    int param_count = 0;
    std::vector<value_decl> locals;  // functions: parameters (self first), then locals
    int return_code = -1;      // result type, -1 for none
    int return_index = -1;
    int class_index = -1;      // class methods: the class's struct index
    int handle_referred = 0;   // its produced handle is read as a value
    // The texts below are empty for most abilities (millions of records in
    // a project of module instances), hence one pointer each.
    rare_text function_ident;  // generated name of a function, macro or define
    rare_text method_name;
    std::vector<std::string> var_ref_attrs;  // attributes it writes through
    rare_text calls_attr;
    int ends_list = 0;
    rare_text produced_handle;
};

struct enum_decl {
    std::string name;
    std::vector<value_decl> members;
    std::string c_prefix;
    const char *file = nullptr;
    source_loc loc = 0;
    int printed = 0;        // checker: a value of it is printed in a text
    int from_provider = 0;  // copied from a provider by the checker
};

// Structs and classes.
struct struct_decl {
    std::string name;
    std::vector<value_decl> fields;
    std::string c_name;
    const char *file = nullptr;
    source_loc loc = 0;
    int is_class = 0;
    int ability_index = -1;
    std::vector<int> implements;  // interface indices (checker)
};

struct interface_method {
    std::string name;
    expr_node *params = nullptr;   // as written; read by the checker
    expr_node *returns = nullptr;  // as written; read by the checker
    const char *file = nullptr;
    source_loc loc = 0;
    ability_decl function;  // filled by the checker
};

struct interface_decl {
    std::string name;
    std::string c_name;
    std::vector<interface_method> methods;
    const char *file = nullptr;
    source_loc loc = 0;
};

struct type_alias {
    std::string name;
    type_code base = -1;
    std::string c_name;
    const char *file = nullptr;
    source_loc loc = 0;
};

struct component_decl {
    std::string name;
    int struct_index = -1;
    std::string c_name;
    const char *file = nullptr;
    source_loc loc = 0;
};

struct output_decl {
    std::string name;
    expr_node *value = nullptr;
    const char *file = nullptr;
    source_loc loc = 0;
};

struct lib_provider_entry {
    std::string source;       // for a pair: the C source until resolution
    std::string version;      // "@latest" or N.N.N
    const char *file = nullptr;
    source_loc loc = 0;
    std::string rust_source;  // empty unless the entry is a C/Rust pair
};

struct export_decl {
    std::string name;
    std::string path;
    const char *file = nullptr;
    source_loc loc = 0;
};

// One input of a module instance, with count.index / each.* replaced.
struct module_input {
    std::string name;
    expr_node *value = nullptr;
    const char *file = nullptr;
    source_loc loc = 0;
};

struct module_decl {
    std::string name;
    const char *file = nullptr;
    source_loc loc = 0;
    std::string source;
    std::vector<syntax_attr *> inputs;
    syntax_attr *depends_on = nullptr;
    int instance_count = 1;
    int has_count = 0;
    int has_for_each = 0;
    std::vector<std::string> for_each_keys;
    std::vector<std::unique_ptr<project_context>> instances;
    std::vector<int> deps;  // checker: run-order nodes, as ability_decl::deps
};

// One ability list that the checker ordered by its entries' dependencies:
// the entries' ability indices in run order.
struct list_order_group {
    std::vector<int> nodes;
};

struct project_context {
    int needs_state_index = 0;
    // Every file read, in reading order. A deque, so the texts that syntax
    // trees and records borrow never move.
    std::deque<std::string> files;
    const char *quillbay_file = nullptr;
    source_loc quillbay_loc = 0;
    std::string lang;
    std::string standard;
    int portable = 0;
    std::vector<lib_provider_entry> lib_providers;
    std::vector<export_decl> exports;
    std::vector<value_decl> values;
    std::vector<ability_decl> abilities;
    std::vector<syntax_attr *> var_assignments;
    std::vector<module_decl> modules;
    std::vector<output_decl> outputs;
    std::vector<ability_decl> data_blocks;
    std::vector<enum_decl> enums;
    std::vector<struct_decl> structs;
    std::vector<type_alias> type_aliases;
    std::vector<interface_decl> interfaces;
    std::vector<component_decl> components;
    std::vector<const char *> type_names;  // pending handle type names (root only; borrowed)
    std::string folder;
    std::string address_prefix;
    std::string c_prefix;
    project_context *parent = nullptr;
    std::vector<module_input> module_inputs;
    // Checker: run-order nodes (ability i, module declaration j as ability
    // count + j), each once; and the lists it reordered.
    std::vector<int> run_order;
    std::vector<list_order_group> list_groups;
    // Loaded providers (root only). Filled by provider loading, which owns
    // and releases them.
    std::vector<provider *> providers;
    // Root only: the checked run order, published once the whole check
    // passed; null until then (and after a failed check).
    const std::vector<int> *root_run_order = nullptr;
    // The checker's name index over these records (opaque here): made on
    // first use, extended as records are appended, released with the context.
    mutable std::shared_ptr<void> lookup_index;
};

// The root of the context's parent chain.
project_context *project_root(project_context *ctx);
const project_context *project_root(const project_context *ctx);

// Releases the module instance contexts below ctx (recursively) and the
// per-ability lists; the records themselves stay until the context goes.
void project_context_free(project_context *ctx);

// Configuration names: ASCII letters, digits, '_' and '-'. Reports "name
// must not be empty" or the invalid-character message at the place; 0 or 1.
int name_check(const char *name, const char *file, source_loc loc);
