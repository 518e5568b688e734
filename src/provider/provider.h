// A provider folder read into memory: provider.qb's declarations (handles,
// enums, constants, ability kinds and data kinds with their attribute
// declarations) and the templates and support texts beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/diag.h"

struct expr_node;
struct syntax_body;
struct syntax_block;

// The 18 attribute kinds; the names are the words written after `type =`.
enum attribute_kind : uint32_t {
    ATTR_STRING = 0,
    ATTR_VAR_REF = 1,
    ATTR_LENGTH = 2,
    ATTR_EXPRESSION = 3,
    ATTR_ABILITY_LIST = 4,
    ATTR_CASE_LIST = 5,
    ATTR_KEYWORD = 6,
    ATTR_TYPE = 7,
    ATTR_PARAM_LIST = 8,
    ATTR_ABILITY_REF = 9,
    ATTR_EXPRESSION_LIST = 10,
    ATTR_FIELD_LIST = 11,
    ATTR_NAME_LIST = 12,
    ATTR_COMPONENT_LIST = 13,
    ATTR_COMPONENT_VALUES = 14,
    ATTR_BIND_LIST = 15,
    ATTR_ABILITY_REF_LIST = 16,
    ATTR_SIGNATURE_LIST = 17,
};
constexpr int attribute_kind_count = 18;
extern const char *const attribute_kind_names[attribute_kind_count];

// The 32 setting names of an attribute block, in checking order.
constexpr int attribute_setting_count = 32;
extern const char *const attribute_setting_names[attribute_setting_count];

// One `attribute` block of an ability or data kind. Flags are 0 or 1;
// texts are none when the setting is absent.
struct attribute_decl {
    std::string name;
    attribute_kind kind = ATTR_STRING;
    int32_t required = 0;
    const expr_node *default_value = nullptr;  // borrowed from the tree
    int32_t of_code = -1;                      // type_code of `of`, -1 without
    int32_t of_width = -1;                     // fixed_width_types row, -1 for none
    std::optional<std::string> same_as;
    int32_t pointee = 0;
    int32_t buffer = 0;
    int32_t fixed_width = 0;
    std::optional<std::string> position_in;
    std::optional<std::string> width_of;
    int32_t list = 0;
    int32_t scanf = 0;  // String attribute whose {{NAME+scanf}} the main template uses
    std::optional<std::string> of_handle;
    int32_t plain = 0;
    int32_t handler = 0;
    std::optional<std::string> handler_template;
    int32_t event_arg = 0;
    int32_t handlers_of = 0;
    int32_t whole = 0;
    int32_t calls = 0;
    std::optional<std::string> lists;  // "function" or "interface"
    std::optional<std::string> result_of;
    const char *result_of_file = nullptr;
    source_loc result_of_loc = 0;
    int32_t count = 0;
    int32_t max = 0;
    std::vector<std::string> values;
    std::optional<std::string> for_owner;
    const char *for_owner_file = nullptr;
    source_loc for_owner_loc = 0;
    std::optional<std::string> declares;
    std::optional<std::string> edges_of_first;
    std::optional<std::string> edges_of_second;
    std::vector<std::string> map_names;
    std::vector<std::string> map_texts;
    std::optional<std::string> columns_for;
    std::optional<std::string> columns_of;
    std::vector<std::string> fits_words;
    std::vector<std::vector<std::string>> fits_types;  // one list per word
    std::optional<std::string> fits_column;
    std::optional<std::string> ids_for;
    std::optional<std::string> id_of;
};

struct returns_decl {
    std::string name;
    int32_t code = -1;          // type_code; Array for a List, -1 with same_as
    int32_t width = -1;         // fixed_width_types row (of the element for a List)
    int32_t element_code = -1;  // element type_code of a List
    int32_t list = 0;
    std::optional<std::string> same_as;
    std::optional<std::string> handle;  // when the type or element is a handle
    int32_t keeps = 0;
    const char *file = nullptr;
    source_loc loc = 0;
};

// One `ability` block (an ability kind) or one `data` block (a data kind).
struct ability_type {
    std::string name;
    std::vector<attribute_decl> attrs;
    std::optional<std::string> main_template;  // KIND.data.EXT.tmpl for a data kind
    std::optional<std::string> support;
    std::optional<std::string> support_attr;  // ATTR of NAME.ATTR.support.EXT
    std::vector<std::string> inside;           // abilities only
    int32_t top = 0;                           // placement = "top"
    std::vector<returns_decl> returns;         // data kinds only
    std::optional<std::string> produces;       // handle name
    std::optional<std::string> item_template;
    const char *file = nullptr;
    source_loc loc = 0;
};

struct provider_handle {
    std::string name;
    std::string type_text;  // rs for a Rust provider, c otherwise
    int32_t borrowed = 0;
    const char *file = nullptr;
    source_loc loc = 0;
};

struct provider_enum {
    std::string name;
    std::vector<std::string> values;
    std::optional<std::string> c_type;
    std::optional<std::string> rs_path;
    const char *file = nullptr;
    source_loc loc = 0;
};

struct provider_constant {
    std::string name;
    int32_t code = -1;   // String, Int or Float
    int32_t width = -1;  // fixed_width_types row, -1 for plain types
    const expr_node *value = nullptr;  // as written, minus sign included
    const char *file = nullptr;
    source_loc loc = 0;
};

struct provider {
    std::string source;
    std::string version;
    std::string folder;
    std::vector<std::string> includes;
    std::vector<std::string> packages;
    std::vector<std::string> cflags;
    std::string lang;  // "C" or "Rust"
    std::optional<std::string> needs;
    int32_t main_args = 0;
    int32_t fault_path = 0;
    int32_t float_text = 0;
    int32_t buffered_file = 0;
    std::optional<std::string> prelude;
    std::vector<provider_handle> handles;
    std::vector<provider_enum> enums;
    std::vector<provider_constant> constants;
    std::optional<std::string> handler_template;
    std::optional<std::string> context_text;       // context.rs
    std::optional<std::string> dependencies_text;  // dependencies.toml
    int32_t shared = 0;                            // shared.rs exists
    std::vector<ability_type> abilities;
    std::vector<ability_type> data_kinds;

    // The parsed provider.qb (in the syntax arena, alive for the whole
    // command); the records above borrow expressions and places from it.
    const syntax_body *tree = nullptr;
};

// "c" or "rs": the template extension of the project being loaded. Set by
// the provider loaders before each provider_read.
extern std::string template_ext;

// Reads FOLDER into the record (cleared first). 0 when read (also when the
// provider's language does not match template_ext: then it holds no
// declarations and the caller reports the mismatch); 1 after a reported
// error in the folder's files; 2 when provider.qb cannot be read, a required
// template is missing or an ability produces no declared handle.
int provider_read(const std::string &folder, const std::string &source, const std::string &version,
                  provider *p);

// Applies the provider block's settings (needs skipped) to the record.
int provider_block_read(provider *p, const syntax_body *body);

// 1 when a C provider outside Quillbay/ serves a Rust project through its
// C templates.
int provider_c_serves_rust(const provider *p, const std::string &project_lang);

// The ability kind or data kind of that name, or null.
const ability_type *provider_find_ability(const provider *p, const std::string &name);
const ability_type *provider_find_data_kind(const provider *p, const std::string &name);
const provider_handle *provider_find_handle(const provider *p, const std::string &name);
