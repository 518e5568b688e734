/*
 * Turns a provider's declarations into a cJSON tree. schema_provider_json builds the outer object
 * and calls schema_kind_json for the abilities and data kinds it keeps, which goes down through
 * attribute_json, constraints_json and returns_json to small helpers for names and strings. Each
 * builder returns a new item that its caller attaches to a parent, so whoever holds the outermost
 * item owns the whole tree and frees it with one cJSON_Delete. Keys print in the order they are
 * added here, and the tests compare printed text, so moving a line changes the output.
 */
#include <cstring>

#include "lang/types.h"
#include "provider/attributes.h"
#include "provider/schema.h"
#include "provider/syntax_read.h"

// Named by the width row when it has one, else by the type code.
static cJSON *type_name_json(int32_t code, int32_t row) {
    // Indexed by type code, so the order must follow the TYPE_ values; a name missing at the end
    // would leave a null pointer in its slot.
    static const char *const names[TYPE_CODE_COUNT] = {"String", "Char",  "Int",    "Bool",   "Float",
                                                       "Pointer", "Array", "File",   "Enum",   "Struct",
                                                       "Handle", "Interface", "Bytes", "Block"};
    // The row is tried first because it is more exact: of = UInt64 prints "UInt64", not the name
    // of its type code. A row outside the table falls through to the code, and a code outside its
    // range gives null.
    if (row >= 0 && row < FIXED_WIDTH_COUNT) return cJSON_CreateString(fixed_width_types[row].name);
    if (code >= 0 && code < TYPE_CODE_COUNT) return cJSON_CreateString(names[code]);
    return cJSON_CreateNull();
}

// Keeps the key visible with an explicit null, where add_opt_string leaves the key out.
static cJSON *opt_string_json(const std::optional<std::string> &s) {
    return s ? cJSON_CreateString(s->c_str()) : cJSON_CreateNull();
}

static cJSON *string_array_json(const std::vector<std::string> &items) {
    cJSON *a = cJSON_CreateArray();
    for (const std::string &s : items) cJSON_AddItemToArray(a, cJSON_CreateString(s.c_str()));
    return a;
}

static void add_opt_string(cJSON *obj, const char *key, const std::optional<std::string> &s) {
    if (s) cJSON_AddStringToObject(obj, key, s->c_str());
}

// Never writes false, so a reader has to take a missing key as a cleared flag.
static void add_flag(cJSON *obj, const char *key, int32_t flag) {
    if (flag) cJSON_AddTrueToObject(obj, key);
}

// Needs a default_value that is set, which constraints_json checks before calling.
static cJSON *default_json(const attribute_decl &a) {
    if (a.kind == ATTR_LENGTH) {
        // A count of 1 or more is written as a number, so default = 8 gives 8; anything lower, as
        // for default = auto, gives the string "auto".
        int64_t n = value_count_or_auto(a.default_value);
        if (n >= 1) return cJSON_CreateNumber((double)n);
        return cJSON_CreateString("auto");
    }
    const char *word = expr_bare_word(a.default_value);
    if (!word) word = expr_plain_text(a.default_value);
    // An expression that is neither a bare word nor plain text still yields an empty string, so
    // the "default" key shows that a default exists.
    return cJSON_CreateString(word ? word : "");
}

// Holds only what the declaration sets; an attribute with no extra rules gets an empty object, not
// null.
static cJSON *constraints_json(const attribute_decl &a) {
    cJSON *c = cJSON_CreateObject();
    if (a.default_value) cJSON_AddItemToObject(c, "default", default_json(a));
    if (!a.values.empty()) cJSON_AddItemToObject(c, "values", string_array_json(a.values));
    // fits_words and fits_types run in parallel: entry i of one belongs to entry i of the other,
    // so both must have the same length.
    if (!a.fits_words.empty()) {
        cJSON *fits = cJSON_AddObjectToObject(c, "fits");
        for (size_t i = 0; i < a.fits_words.size(); i++)
            cJSON_AddItemToObject(fits, a.fits_words[i].c_str(), string_array_json(a.fits_types[i]));
    }
    add_opt_string(c, "fits_column", a.fits_column);
    add_opt_string(c, "same_as", a.same_as);
    add_flag(c, "pointee", a.pointee);
    add_flag(c, "buffer", a.buffer);
    add_flag(c, "list", a.list);
    add_flag(c, "whole", a.whole);
    add_flag(c, "plain", a.plain);
    add_flag(c, "fixed_width", a.fixed_width);
    add_opt_string(c, "position_in", a.position_in);
    add_opt_string(c, "width_of", a.width_of);
    // Zero stands for unset here and for max, so neither is ever printed as 0.
    if (a.count) cJSON_AddNumberToObject(c, "count", a.count);
    if (a.max) cJSON_AddNumberToObject(c, "max", a.max);
    add_flag(c, "event_arg", a.event_arg);
    add_opt_string(c, "result_of", a.result_of);
    add_flag(c, "handlers_of", a.handlers_of);
    add_flag(c, "calls", a.calls);
    add_opt_string(c, "lists", a.lists);
    add_opt_string(c, "for_owner", a.for_owner);
    // The two names are written as a pair in first, second order, and not at all if one is
    // missing.
    if (a.edges_of_first && a.edges_of_second) {
        cJSON *e = cJSON_AddArrayToObject(c, "edges_of");
        cJSON_AddItemToArray(e, cJSON_CreateString(a.edges_of_first->c_str()));
        cJSON_AddItemToArray(e, cJSON_CreateString(a.edges_of_second->c_str()));
    }
    add_opt_string(c, "declares", a.declares);
    // map_names and map_texts are parallel too; A = "a_t" becomes {"A":"a_t"}.
    if (!a.map_names.empty()) {
        cJSON *m = cJSON_AddObjectToObject(c, "map");
        for (size_t i = 0; i < a.map_names.size(); i++)
            cJSON_AddStringToObject(m, a.map_names[i].c_str(), a.map_texts[i].c_str());
    }
    add_opt_string(c, "columns_for", a.columns_for);
    add_opt_string(c, "columns_of", a.columns_of);
    add_opt_string(c, "ids_for", a.ids_for);
    add_opt_string(c, "id_of", a.id_of);
    return c;
}

static cJSON *attribute_json(const attribute_decl &a) {
    cJSON *o = cJSON_CreateObject();
    cJSON_AddStringToObject(o, "name", a.name.c_str());
    cJSON_AddStringToObject(o, "type", attribute_kind_names[a.kind]);
    // An attribute required only for one owner must not look required everywhere. With required =
    // true and for_owner = "box", "required" is false and "required_in" is "box"; if for_owner is
    // set without required, "required_in" is null and the owner shows only among the constraints.
    bool required_in = a.required && a.for_owner;
    cJSON_AddBoolToObject(o, "required", a.required && !a.for_owner);
    cJSON_AddItemToObject(o, "required_in", required_in ? cJSON_CreateString(a.for_owner->c_str()) : cJSON_CreateNull());
    cJSON *of;
    // A negative code means no "of" was given. A handle is shown by its own name, such as
    // "Widget", and only falls back to the general type name when it has none.
    if (a.of_code < 0)
        of = cJSON_CreateNull();
    else if (a.of_code == TYPE_HANDLE && a.of_handle)
        of = cJSON_CreateString(a.of_handle->c_str());
    else
        of = type_name_json(a.of_code, a.of_width);
    cJSON_AddItemToObject(o, "of", of);
    cJSON_AddBoolToObject(o, "handler", a.handler != 0);
    cJSON_AddItemToObject(o, "constraints", constraints_json(a));
    return o;
}

static cJSON *returns_json(const returns_decl &r) {
    cJSON *o = cJSON_CreateObject();
    cJSON_AddStringToObject(o, "name", r.name.c_str());
    // The tests run from strongest to weakest: a list hides the other forms, and a value typed by
    // same_as has a null type because its type comes from elsewhere; the "same_as" key below
    // carries the name.
    cJSON *type;
    if (r.list)
        type = cJSON_CreateString("List");
    else if (r.same_as)
        type = cJSON_CreateNull();
    else if (r.handle)
        type = cJSON_CreateString(r.handle->c_str());
    else
        type = type_name_json(r.code, r.width);
    cJSON_AddItemToObject(o, "type", type);
    // For a list the width row describes the element, which is why it is used here and not for
    // "type".
    cJSON_AddItemToObject(o, "of", r.list ? type_name_json(r.element_code, r.width) : cJSON_CreateNull());
    cJSON_AddItemToObject(o, "same_as", opt_string_json(r.same_as));
    cJSON_AddNumberToObject(o, "keeps", r.keeps);
    return o;
}

// Abilities carry "inside" and "produces", data kinds carry "returns"; the rest is common to both.
// The type is only read, and cJSON copies the strings, so the tree does not depend on it
// afterwards.
cJSON *schema_kind_json(const ability_type *type, int is_data) {
    cJSON *o = cJSON_CreateObject();
    cJSON_AddStringToObject(o, "kind", type->name.c_str());
    if (!is_data) {
        cJSON_AddItemToObject(o, "inside", string_array_json(type->inside));
        cJSON_AddItemToObject(o, "produces", opt_string_json(type->produces));
    }
    cJSON *attrs = cJSON_AddArrayToObject(o, "attributes");
    for (const attribute_decl &a : type->attrs) cJSON_AddItemToArray(attrs, attribute_json(a));
    if (is_data) {
        cJSON *rets = cJSON_AddArrayToObject(o, "returns");
        for (const returns_decl &r : type->returns) cJSON_AddItemToArray(rets, returns_json(r));
    }
    cJSON_AddNullToObject(o, "description");
    return o;
}

// The kind filter is an exact, case-sensitive match, and a name found among both abilities and
// data kinds yields both. A name that matches nothing gives empty arrays, so callers can ask
// schema_has_kind first.
cJSON *schema_provider_json(const provider *p, const char *kind) {
    cJSON *o = cJSON_CreateObject();
    cJSON_AddStringToObject(o, "source", p->source.c_str());
    cJSON_AddStringToObject(o, "version", p->version.c_str());
    cJSON_AddStringToObject(o, "language", p->lang.empty() ? "C" : p->lang.c_str());
    cJSON *abilities = cJSON_AddArrayToObject(o, "abilities");
    for (const ability_type &t : p->abilities)
        if (!kind || t.name == kind) cJSON_AddItemToArray(abilities, schema_kind_json(&t, 0));
    cJSON *data = cJSON_AddArrayToObject(o, "data");
    for (const ability_type &t : p->data_kinds)
        if (!kind || t.name == kind) cJSON_AddItemToArray(data, schema_kind_json(&t, 1));
    // These arrays are created before the early return so that a filtered object has the same keys
    // as a full one.
    cJSON *enums = cJSON_AddArrayToObject(o, "enums");
    cJSON *constants = cJSON_AddArrayToObject(o, "constants");
    cJSON *handles = cJSON_AddArrayToObject(o, "handles");
    if (kind) return o;
    for (const provider_enum &e : p->enums) {
        cJSON *eo = cJSON_CreateObject();
        cJSON_AddStringToObject(eo, "name", e.name.c_str());
        cJSON_AddItemToObject(eo, "values", string_array_json(e.values));
        cJSON_AddItemToObject(eo, "c", opt_string_json(e.c_type));
        cJSON_AddItemToObject(eo, "rs", opt_string_json(e.rs_path));
        cJSON_AddItemToArray(enums, eo);
    }
    for (const provider_constant &c : p->constants) {
        cJSON *co = cJSON_CreateObject();
        cJSON_AddStringToObject(co, "name", c.name.c_str());
        cJSON_AddItemToObject(co, "type", type_name_json(c.code, c.width));
        // The value is always a string, whatever the constant's type; "type" tells how to read it.
        cJSON_AddStringToObject(co, "value", constant_value_text(c.value).c_str());
        cJSON_AddItemToArray(constants, co);
    }
    for (const provider_handle &h : p->handles) {
        cJSON *ho = cJSON_CreateObject();
        cJSON_AddStringToObject(ho, "name", h.name.c_str());
        cJSON_AddBoolToObject(ho, "borrowed", h.borrowed != 0);
        cJSON_AddItemToArray(handles, ho);
    }
    return o;
}

// The caller owns the returned array, as with the other schema_ builders.
cJSON *schema_common_attributes_json() {
    static const char *const rows[2][2] = {{"depends_on", "AddressList"}, {"enabled", "Bool"}};
    cJSON *a = cJSON_CreateArray();
    for (const auto &row : rows) {
        cJSON *o = cJSON_CreateObject();
        cJSON_AddStringToObject(o, "name", row[0]);
        cJSON_AddStringToObject(o, "type", row[1]);
        cJSON *applies = cJSON_AddArrayToObject(o, "applies_to");
        cJSON_AddItemToArray(applies, cJSON_CreateString("ability"));
        cJSON_AddItemToArray(a, o);
    }
    return a;
}

// Searches the same two lists that schema_provider_json filters, with the same comparison. The
// name must not be null.
int schema_has_kind(const provider *p, const char *name) {
    for (const ability_type &t : p->abilities)
        if (t.name == name) return 1;
    for (const ability_type &t : p->data_kinds)
        if (t.name == name) return 1;
    return 0;
}
