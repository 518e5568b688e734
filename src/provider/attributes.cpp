/*
 * Reads one attribute block of an ability's schema into an attribute_decl and appends it to the
 * ability type. attribute_decl_read checks the block's shape, its name and the setting names,
 * finds the kind, then lets read_settings check and store the settings through a reader that
 * points at a local declaration. That declaration joins the type only after every check has
 * passed, so a refused block leaves the type's list as it was. Checks return 0 to go on or 1 once
 * an error has been reported, and the first error ends the reading. The order of the settings
 * matters, because later ones look at what earlier ones stored.
 */
#include "provider/attributes.h"

#include <climits>
#include <cstring>

#include "lang/syntax.h"
#include "lang/syntax_util.h"
#include "lang/types.h"
#include "provider/names.h"
#include "provider/syntax_read.h"

// A word's position is its attribute_kind value: attribute_kind_parse returns the index and
// attribute_decl_read casts it. A new kind needs its word at the matching place, and in
// TYPE_MESSAGE as well.
const char *const attribute_kind_names[attribute_kind_count] = {
    "String",     "VarRef",         "Length",    "Expression",    "AbilityList",     "CaseList",
    "Keyword",    "Type",           "ParamList", "AbilityRef",    "ExpressionList",  "FieldList",
    "NameList",   "ComponentList",  "ComponentValues", "BindList", "AbilityRefList", "SignatureList",
};

// Any setting missing from this list is refused as unknown before read_settings runs, so a new
// setting needs an entry here besides the code that reads it. The list also feeds the spelling
// suggestions.
const char *const attribute_setting_names[attribute_setting_count] = {
    "type",        "required",   "default",    "of",         "values",  "same_as",    "pointee", "buffer",
    "list",        "plain",      "count",      "handler",    "event_arg", "handlers_of", "result_of", "max",
    "for_owner",   "edges_of",   "declares",   "map",        "columns_for", "columns_of", "fits", "fits_column",
    "ids_for",     "id_of",      "whole",      "calls",      "lists",   "fixed_width", "position_in", "width_of",
};

// A null word gives -1, so the result of expr_bare_word can be passed on unchecked.
int attribute_kind_parse(const char *word) {
    if (!word) return -1;
    for (int i = 0; i < attribute_kind_count; i++)
        if (strcmp(word, attribute_kind_names[i]) == 0) return i;
    return -1;
}

// Writes row in every case, but code only when the word is known. Plain names leave row at -1; an
// exact number type gives its base type and its position in fixed_width_types.
int schema_type_parse(const char *word, int32_t *code, int32_t *row) {
    static const struct {
        const char *word;
        int32_t code;
    } plain[] = {
        {"String", TYPE_STRING}, {"Char", TYPE_CHAR},   {"Int", TYPE_INT},       {"Int64", TYPE_INT},
        {"Bool", TYPE_BOOL},     {"Float", TYPE_FLOAT}, {"Pointer", TYPE_POINTER}, {"Array", TYPE_ARRAY},
        {"File", TYPE_FILE},     {"Enum", TYPE_ENUM},   {"Struct", TYPE_STRUCT}, {"Bytes", TYPE_BYTES},
        {"Block", TYPE_BLOCK},
    };
    *row = -1;
    if (!word) return 0;
    // Searched before the exact widths, so Int64 is the same as Int, with row -1.
    for (const auto &p : plain) {
        if (strcmp(word, p.word) == 0) {
            *code = p.code;
            return 1;
        }
    }
    for (int i = 0; i < FIXED_WIDTH_COUNT; i++) {
        if (strcmp(word, fixed_width_types[i].name) == 0) {
            *code = fixed_width_types[i].base;
            *row = i;
            return 1;
        }
    }
    return 0;
}

// Appends to names without clearing it, and a failure part way leaves the earlier names in place,
// so the caller must drop the list when 1 comes back. An empty list is refused like a value that
// is no list.
int read_name_list(const expr_node *value, const char *message, std::vector<std::string> *names) {
    if (!value || value->kind != EXPR_LIST || value->element_count == 0) {
        diag_error(expr_file_of(value), expr_loc_of(value), nullptr, "%s", message);
        return 1;
    }
    for (int i = 0; i < value->element_count; i++) {
        const expr_node *e = value->elements[i];
        const char *text = expr_plain_text(e);
        if (!text) {
            // Points at the offending element rather than at the whole list.
            diag_error(e->file, e->loc, nullptr, "%s", message);
            return 1;
        }
        names->push_back(text);
    }
    return 0;
}

// Accepts the name bare or in quotes, so before and "before" find the same entry. Gives -1 when
// the value is neither or is not in the list.
int value_index_in_names(const std::vector<std::string> &names, const expr_node *value) {
    const char *word = expr_bare_word(value);
    if (!word) word = expr_plain_text(value);
    if (!word) return -1;
    for (size_t i = 0; i < names.size(); i++)
        if (names[i] == word) return (int)i;
    return -1;
}

// Gives 0 for auto, the number itself from 1 to 1000000, and -1 for anything else. A written 0 is
// refused with -1, so 0 can only mean auto.
int64_t value_count_or_auto(const expr_node *value) {
    const char *word = expr_bare_word(value);
    if (word && strcmp(word, "auto") == 0) return 0;
    int64_t n;
    if (expr_whole_number(value, &n) && n >= 1 && n <= 1000000) return n;
    return -1;
}

namespace {

// A format with one %s for the attribute's name. The kinds are spelled out by hand and must be
// kept in step with attribute_kind_names.
#define TYPE_MESSAGE                                                                                  \
    "attribute \"%s\" needs type = String, VarRef, Length, Expression, AbilityList, CaseList, Keyword, Type, " \
    "ParamList, AbilityRef, ExpressionList, FieldList, NameList, ComponentList, ComponentValues, BindList, " \
    "AbilityRefList or SignatureList"

// One attribute block being checked.
struct reader {
    // Gives the place for errors about a missing setting, where there is no setting to point at.
    const syntax_block *block;
    const syntax_body *body;
    // Borrowed from the caller. The reader's const methods and the read functions still fill it,
    // since only the pointer is const in them.
    attribute_decl *d;

    const syntax_attr *find(const char *name) const { return body_find_attr(body, name); }

    // Reports at the setting's name, for a setting that does not belong here. The constant 1 lets
    // callers report and return in one statement.
    int at_setting(const syntax_attr *a, const char *message) const {
        diag_error(a->file, a->loc, nullptr, "%s", message);
        return 1;
    }
    // Reports at the value, for a setting that is allowed but holds the wrong thing.
    int at_value(const syntax_attr *a, const char *message) const {
        diag_error(a->value->file, a->value->loc, nullptr, "%s", message);
        return 1;
    }

    // A setting allowed only where `allowed` holds, whose value is a flag.
    // Returns 1 after reporting; stores the flag.
    int flag(const char *name, bool allowed, const char *not_allowed, const char *not_flag, int32_t *out) const {
        const syntax_attr *a = find(name);
        // An absent setting is no error and leaves *out at the default of attribute_decl.
        if (!a) return 0;
        // Tested before the value, so a misplaced setting is reported as misplaced even when its
        // value is wrong too.
        if (!allowed) return at_setting(a, not_allowed);
        int v;
        // With a null not_flag, one message covers both the wrong kind and the wrong value, and it
        // is reported at the setting; whole and calls use this.
        if (!expr_bool(a->value, &v)) return not_flag ? at_value(a, not_flag) : at_setting(a, not_allowed);
        *out = v;
        return 0;
    }

    // A setting allowed only where `allowed` holds, whose value is a quoted
    // name.
    int quoted(const char *name, bool allowed, const char *not_allowed, const char *bad_value,
               std::optional<std::string> *out) const {
        const syntax_attr *a = find(name);
        // The optional stays unset when the setting is absent, which later checks such as the one
        // for pointee rely on.
        if (!a) return 0;
        if (!allowed) return at_setting(a, not_allowed);
        const char *text = expr_plain_text(a->value);
        if (!text) return at_value(a, bad_value);
        *out = text;
        return 0;
    }

    // count and max: a whole number from 1 (kept within 32 bits).
    int number(const char *name, bool allowed, const char *not_allowed, const char *bad_value, int32_t *out) const {
        const syntax_attr *a = find(name);
        if (!a) return 0;
        if (!allowed) return at_setting(a, not_allowed);
        int64_t n;
        // The upper bound makes the cast to int32_t below lossless.
        if (!expr_whole_number(a->value, &n) || n < 1 || n > INT32_MAX) return at_value(a, bad_value);
        *out = (int32_t)n;
        return 0;
    }
};

// Reads the value type of a VarRef or Expression. A known type word fills of_code and of_width; on
// these two kinds another bare word is taken as the name of a handle type.
int read_of(const reader &r) {
    const syntax_attr *a = r.find("of");
    if (!a) return 0;
    attribute_decl *d = r.d;
    if (d->kind != ATTR_VAR_REF && d->kind != ATTR_EXPRESSION && d->kind != ATTR_EXPRESSION_LIST)
        return r.at_setting(a, "of is only allowed on VarRef, Expression and ExpressionList attributes");
    const char *not_type =
        "of must be a type: String, Char, Int, Float, Bool, Pointer, File, Bytes, an exact number type such as "
        "Int32, or a handle";
    const char *word = expr_bare_word(a->value);
    if (!word) return r.at_value(a, not_type);
    int32_t code = -1, row = -1;
    if (schema_type_parse(word, &code, &row)) {
        // Only a VarRef may refer to a Pointer, Array or Bytes; the two expression kinds refuse
        // them.
        if (d->kind != ATTR_VAR_REF && (code == TYPE_POINTER || code == TYPE_ARRAY || code == TYPE_BYTES))
            return r.at_value(a, "of on an Expression must be String, Char, Int, Float or Bool");
        d->of_code = code;
        d->of_width = row;
        return 0;
    }
    // An ExpressionList takes no handles, so an unknown word is an error there.
    if (d->kind == ATTR_EXPRESSION_LIST) return r.at_value(a, not_type);
    // The handle's name is kept as text and is not looked up here.
    d->of_code = TYPE_HANDLE;
    d->of_width = -1;
    d->of_handle = word;
    return 0;
}

int read_map(const reader &r) {
    const syntax_attr *a = r.find("map");
    if (!a) return 0;
    if (r.d->kind != ATTR_NAME_LIST) return r.at_setting(a, "map is only allowed on NameList attributes");
    const char *message = "map must be { Name = \"C text\", ... }";
    if (a->value->kind != EXPR_OBJECT) return r.at_value(a, message);
    for (int i = 0; i < a->value->item_count; i++) {
        const object_item &item = a->value->items[i];
        const char *text = expr_plain_text(item.value);
        if (!text) {
            diag_error(item.file, item.loc, nullptr, "%s", message);
            return 1;
        }
        // map_names and map_texts grow together: entry i of one belongs to entry i of the other.
        r.d->map_names.push_back(item.key);
        r.d->map_texts.push_back(text);
    }
    return 0;
}

int read_fits(const reader &r) {
    const syntax_attr *a = r.find("fits");
    if (!a) return 0;
    if (r.d->kind != ATTR_KEYWORD) return r.at_setting(a, "fits is only allowed on Keyword attributes");
    const char *message = "fits must be { word = [\"Type\", ...], ... }";
    if (a->value->kind != EXPR_OBJECT) return r.at_value(a, message);
    for (int i = 0; i < a->value->item_count; i++) {
        const object_item &item = a->value->items[i];
        std::vector<std::string> types;
        // The type names are kept as written; here they only have to be plain strings in a list
        // that is not empty.
        if (read_name_list(item.value, message, &types) != 0) return 1;
        // Pushed only once the list has been read, so fits_words and fits_types keep the same
        // length and share their index.
        r.d->fits_words.push_back(item.key);
        r.d->fits_types.push_back(std::move(types));
    }
    return 0;
}

// Must run after values has been read, because a Keyword's default is looked up in d->values.
int read_default(const reader &r) {
    const syntax_attr *a = r.find("default");
    if (!a) return 0;
    attribute_decl *d = r.d;
    if (d->kind == ATTR_LENGTH) {
        // auto gives 0 and passes; only -1 is refused.
        if (value_count_or_auto(a->value) < 0) {
            // The limit is written out again here and must match the one in value_count_or_auto.
            diag_error(a->value->file, a->value->loc, nullptr, "default must be auto or a whole number from 1 to %ld",
                       1000000L);
            return 1;
        }
    } else if (d->kind == ATTR_KEYWORD) {
        if (value_index_in_names(d->values, a->value) < 0) return r.at_value(a, "default must be one of the values");
    } else {
        return r.at_setting(a, "default is only allowed on Length and Keyword attributes");
    }
    // Stores the value's node rather than a converted value, so the syntax tree must outlive the
    // declaration.
    d->default_value = a->value;
    return 0;
}

// The checks in their fixed order; the first failure is reported.
int read_settings(const reader &r) {
    attribute_decl *d = r.d;
    const attribute_kind k = d->kind;

    // Allowed on every kind, so it is read directly instead of through flag, which needs a
    // condition and a message for misuse.
    if (const syntax_attr *a = r.find("required")) {
        int v;
        if (!expr_bool(a->value, &v)) return r.at_setting(a, "required must be true or false");
        d->required = v;
    }
    // Has to come before columns_of, which looks at of_code.
    if (read_of(r) != 0) return 1;
    if (r.quoted("same_as", k == ATTR_EXPRESSION, "same_as is only allowed on Expression attributes",
                 "same_as must name a VarRef attribute in quotes, e.g. \"target\"", &d->same_as) != 0)
        return 1;
    if (const syntax_attr *a = r.find("pointee")) {
        int v;
        if (!expr_bool(a->value, &v)) return r.at_value(a, "pointee must be true or false");
        // Relies on same_as having been read just above.
        if (!d->same_as) return r.at_setting(a, "pointee needs same_as");
        d->pointee = v;
    }
    if (r.flag("handler", k == ATTR_ABILITY_LIST, "handler is only allowed on AbilityList attributes",
               "handler must be true or false", &d->handler) != 0)
        return 1;
    // The condition is the stored flag, not the presence of the setting: handler = false still
    // refuses event_arg, even event_arg = false.
    if (r.flag("event_arg", d->handler != 0, "event_arg is only allowed on handler attributes",
               "event_arg must be true or false", &d->event_arg) != 0)
        return 1;
    if (r.flag("whole", k == ATTR_VAR_REF, "whole = true|false is only allowed on VarRef attributes", nullptr,
               &d->whole) != 0)
        return 1;
    if (r.flag("calls", k == ATTR_ABILITY_REF, "calls = true|false is only allowed on AbilityRef attributes", nullptr,
               &d->calls) != 0)
        return 1;
    if (const syntax_attr *a = r.find("lists")) {
        const char *text = expr_plain_text(a->value);
        // The null test comes before the strcmp calls, which need a text. One message serves a
        // wrong kind, a value that is no string and an unknown word.
        if (k != ATTR_ABILITY_REF_LIST || !text || (strcmp(text, "function") != 0 && strcmp(text, "interface") != 0))
            return r.at_setting(a, "lists = \"function\" or \"interface\" is only allowed on AbilityRefList attributes");
        d->lists = text;
    }
    if (r.flag("handlers_of", k == ATTR_ABILITY_REF, "handlers_of is only allowed on AbilityRef attributes",
               "handlers_of must be true or false", &d->handlers_of) != 0)
        return 1;
    if (r.quoted("result_of", k == ATTR_EXPRESSION, "result_of is only allowed on Expression attributes",
                 "result_of must name a handler attribute in quotes, e.g. \"on_close\"", &d->result_of) != 0)
        return 1;
    // quoted stores only the text, so the place of the value is recorded separately. This is
    // reached only when the setting is absent or was accepted.
    if (const syntax_attr *a = r.find("result_of")) {
        d->result_of_file = a->value->file;
        d->result_of_loc = a->value->loc;
    }
    if (r.flag("buffer", k == ATTR_VAR_REF, "buffer is only allowed on VarRef attributes",
               "buffer must be true or false", &d->buffer) != 0)
        return 1;
    if (r.flag("fixed_width", k == ATTR_EXPRESSION, "fixed_width is only allowed on Expression attributes",
               "fixed_width must be true or false", &d->fixed_width) != 0)
        return 1;
    if (r.quoted("position_in", k == ATTR_EXPRESSION, "position_in is only allowed on Expression attributes",
                 "position_in must name a VarRef attribute in quotes, e.g. \"target\"", &d->position_in) != 0)
        return 1;
    // Depends on position_in having been stored just before; swapping the two would refuse every
    // width_of.
    if (r.quoted("width_of", d->position_in.has_value(), "width_of needs position_in",
                 "width_of must name an Expression attribute in quotes, e.g. \"value\"", &d->width_of) != 0)
        return 1;
    if (r.flag("list", k == ATTR_VAR_REF, "list is only allowed on VarRef attributes", "list must be true or false",
               &d->list) != 0)
        return 1;
    if (r.flag("plain", k == ATTR_STRING, "plain is only allowed on String attributes", "plain must be true or false",
               &d->plain) != 0)
        return 1;
    // Stored before edges_of is checked, which asks for exactly 4.
    if (r.number("count", k == ATTR_EXPRESSION_LIST, "count is only allowed on ExpressionList attributes",
                 "count must be a whole number of 1 or more", &d->count) != 0)
        return 1;
    if (r.number("max", k == ATTR_ABILITY_LIST, "max is only allowed on AbilityList attributes",
                 "max must be a whole number of 1 or more", &d->max) != 0)
        return 1;
    if (const syntax_attr *a = r.find("for_owner")) {
        const char *text = expr_plain_text(a->value);
        // An empty name is refused as well as a value that is no plain string.
        if (!text || !*text) return r.at_value(a, "for_owner must name an ability in quotes, e.g. \"box\"");
        d->for_owner = text;
        d->for_owner_file = a->value->file;
        d->for_owner_loc = a->value->loc;
    }
    // Needs the plain flag read above; plain = false counts the same as leaving it out. declares,
    // ids_for and id_of all depend on it.
    const bool plain_string = k == ATTR_STRING && d->plain;
    if (const syntax_attr *a = r.find("declares")) {
        if (!plain_string) return r.at_setting(a, "declares is only allowed on plain String attributes");
        const char *text = expr_plain_text(a->value);
        // The marker must appear literally, at least once, anywhere in the text.
        if (!text || !strstr(text, "{{value}}")) return r.at_value(a, "declares text must contain {{value}}");
        d->declares = text;
    }
    if (read_map(r) != 0) return 1;
    if (r.quoted("columns_for", k == ATTR_NAME_LIST, "columns_for is only allowed on NameList attributes",
                 "columns_for must name a VarRef attribute in quotes, e.g. \"store\"", &d->columns_for) != 0)
        return 1;
    // of_code holds the base type, so an exact integer type such as Int32 passes here just as Int
    // does.
    if (r.quoted("columns_of", k == ATTR_EXPRESSION_LIST || (k == ATTR_EXPRESSION && d->of_code == TYPE_INT),
                 "columns_of is only allowed on ExpressionList and Int Expression attributes",
                 "columns_of must name a VarRef attribute in quotes, e.g. \"store\"", &d->columns_of) != 0)
        return 1;
    if (read_fits(r) != 0) return 1;
    if (const syntax_attr *a = r.find("fits_column")) {
        const char *text = expr_plain_text(a->value);
        if (!text) return r.at_value(a, "fits_column must name an attribute in quotes, e.g. \"show\"");
        // An empty fits = { } stores no words, so the setting itself is looked up as well before
        // fits is called missing.
        if (d->fits_words.empty() && !r.find("fits")) return r.at_setting(a, "fits_column needs fits");
        d->fits_column = text;
    }
    // With both given, ids_for alone counts.
    for (const char *name : {"ids_for", "id_of"}) {
        const syntax_attr *a = r.find(name);
        if (!a) continue;
        if (!plain_string) {
            diag_error(a->file, a->loc, nullptr, "%s is only allowed on plain String attributes", name);
            return 1;
        }
        const char *text = expr_plain_text(a->value);
        if (!text) {
            diag_error(a->value->file, a->value->loc, nullptr,
                       "%s must name a VarRef attribute in quotes, e.g. \"into\"", name);
            return 1;
        }
        (strcmp(name, "ids_for") == 0 ? d->ids_for : d->id_of) = text;
        // Leaves after the first one found, so an id_of next to ids_for is neither stored nor
        // checked.
        break;
    }
    if (const syntax_attr *a = r.find("edges_of")) {
        if (k != ATTR_EXPRESSION_LIST || d->count != 4)
            return r.at_setting(a, "edges_of is only allowed on ExpressionList attributes with count = 4");
        const char *message = "edges_of must name two attributes, e.g. [\"columns\", \"rows\"]";
        std::vector<std::string> names;
        if (read_name_list(a->value, message, &names) != 0) return 1;
        // read_name_list has already refused an empty list; one name, or three, is refused here
        // with the same message.
        if (names.size() != 2) return r.at_value(a, message);
        d->edges_of_first = names[0];
        d->edges_of_second = names[1];
    }
    if (const syntax_attr *a = r.find("values")) {
        // Optional on a NameList, required on a Keyword by the branch below.
        if (k != ATTR_KEYWORD && k != ATTR_NAME_LIST)
            return r.at_setting(a, "values is only allowed on Keyword and NameList attributes");
        if (read_name_list(a->value, "values must be a list of words, e.g. [\"before\", \"after\"]", &d->values) != 0)
            return 1;
    } else if (k == ATTR_KEYWORD) {
        diag_error(r.block->file, r.block->loc, nullptr, "Keyword attribute \"%s\" needs values = [...]",
                   d->name.c_str());
        return 1;
    }
    // Comes last because it needs the values stored just above.
    return read_default(r);
}

}  // namespace

int attribute_decl_read(ability_type *type, const syntax_block *block) {
    // Exactly one label is accepted, the attribute's name.
    if (strcmp(block->kind, "attribute") != 0 || block->label_count != 1) {
        diag_error(block->file, block->loc, nullptr, "expected attribute \"<name>\" { ... } inside ability \"%s\"",
                   type->name.c_str());
        return 1;
    }
    // Nothing is reported here on failure; the check's result is simply passed on as 1.
    if (provider_label_check(block) != 0) return 1;
    const char *name = block->label1;
    for (const attribute_decl &a : type->attrs) {
        // Names are unique within one ability type; the same name in another type does not clash,
        // since only type->attrs is searched.
        if (a.name == name) {
            diag_error(block->file, block->loc, nullptr, "attribute \"%s\" is declared twice in ability \"%s\"", name,
                       type->name.c_str());
            return 1;
        }
    }
    const syntax_body *body = block->body;
    // An empty body cannot hold the required type, so it gets the same message as a missing type
    // further down.
    if (body->attr_count == 0) {
        diag_error(block->file, block->loc, nullptr, TYPE_MESSAGE, name);
        return 1;
    }
    // Runs before the type is looked for, so a misspelt typ = String is reported as an unknown
    // setting, with a suggestion where one is found, and not as a missing type.
    for (int i = 0; i < body->attr_count; i++) {
        const syntax_attr &a = body->attrs[i];
        bool known = false;
        for (const char *s : attribute_setting_names) known = known || strcmp(a.name, s) == 0;
        if (!known) {
            const char *suggestion = did_you_mean(a.name, attribute_setting_names, attribute_setting_count);
            diag_error(a.file, a.loc, suggestion, "unknown setting \"%s\" in attribute \"%s\" of \"%s\"", a.name, name,
                       type->name.c_str());
            return 1;
        }
    }
    attribute_decl d;
    d.name = name;
    const syntax_attr *t = body_find_attr(body, "type");
    // A missing type, a value that is no bare word and an unknown word all end up as -1 and share
    // one message.
    int kind = t ? attribute_kind_parse(expr_bare_word(t->value)) : -1;
    if (kind < 0) {
        diag_error(block->file, block->loc, nullptr, TYPE_MESSAGE, name);
        return 1;
    }
    // The kind must be set before read_settings, which decides by it which settings are allowed.
    d.kind = (attribute_kind)kind;
    reader r{block, body, &d};
    if (read_settings(r) != 0) return 1;
    type->attrs.push_back(std::move(d));
    return 0;
}
