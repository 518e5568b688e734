// Literals written for declared values: defaults, initial values, .qbvars
// values, struct field defaults and object initialisers.
#include <cstring>
#include <string>
#include <vector>

#include "base/diag.h"
#include "check/assign.h"
#include "check/constants.h"
#include "check/declared_values.h"
#include "check/names.h"
#include "check/value_forms.h"
#include "project/context.h"
#include "project/usertypes.h"

// How messages name a value: a value ability by the reference a program would write, such as
// ability.value.win, anything else by its name in quotes.
std::string value_ref_text(const value_decl &v) {
    return v.is_value_ability ? "ability.value." + v.name : "\"" + v.name + "\"";
}

// The phrase that follows "must be" in a report. Integer widths are not told apart here: an Int8
// also reads "an Int: a whole number", which is why literal_matches_type words fixed widths
// itself.
std::string value_form_text(const project_context *ctx, type_code code, int index) {
    switch (code) {
    case TYPE_STRING: return "a String in quotes";
    case TYPE_CHAR: return "a Char: exactly one character in quotes";
    case TYPE_INT: return "an Int: a whole number";
    case TYPE_BOOL: return "a Bool: true or false";
    case TYPE_FLOAT: return "a Float: a number such as 3.5";
    case TYPE_POINTER: return "a Pointer (no value allowed)";
    default: return type_describe(ctx, code, -1, index);
    }
}

// True when node refers to a member of the enum at row index. Comparing the index keeps out
// members of other enums, and an unknown name gives false.
bool enum_member_of(const project_context *ctx, const expr_node *node, int index) {
    if (node->kind != EXPR_REF) return false;
    const value_decl *v = decl_lookup(ctx, node->ref_name);
    return v && v->is_enum_member && v->index == index;
}

// Judges only the form of a literal, not its range, its length or the entries of a list; callers
// check those separately. Codes without a case, such as struct, Pointer and File, match no
// literal.
bool literal_form_matches(const project_context *ctx, type_code code, int index, const expr_node *node) {
    switch (code) {
    case TYPE_STRING: return template_plain(node);
    case TYPE_CHAR: return template_one_byte(node);
    case TYPE_INT: return whole_number_literal(node);
    case TYPE_FLOAT: return node->kind == EXPR_NUMBER;
    case TYPE_BOOL:
    // These share the Bool form. initial_value_check reports a Handle before it gets here, so a
    // true or false written for one is still refused there.
    case TYPE_HANDLE:
    case TYPE_INTERFACE:
    case TYPE_BYTES:
    case TYPE_BLOCK: return node->kind == EXPR_BOOL;
    case TYPE_ARRAY: return node->kind == EXPR_LIST;
    case TYPE_ENUM: return enum_member_of(ctx, node, index);
    default: return false;
    }
}

// The field an initialiser's item sets, or null after reporting an unknown key. Searching from the
// back makes the later field win when two share a name. The pointer leads into s.fields, so it
// lasts only as long as that vector is unchanged.
const value_decl *struct_item_field(const struct_decl &s, const object_item &item) {
    for (auto f = s.fields.rbegin(); f != s.fields.rend(); ++f)
        if (f->name == item.key) return &*f;
    // Collected only on failure, to suggest a close name: the key xx on a struct with field x is
    // reported with [x].
    std::vector<std::string> names;
    for (const value_decl &f : s.fields) names.push_back(f.name);
    diag_error(item.file, item.loc, did_you_mean(item.key, names), "struct %s has no field \"%s\"", s.name.c_str(),
               item.key);
    return nullptr;
}

// Struct rows are kept in the root context, so the index is tested against the root's table even
// when ctx is a module instance.
static bool struct_index_valid(const project_context *ctx, int index) {
    return index >= 0 && index < (int)project_root(ctx)->structs.size();
}

// Checks { field = value } against a struct and recurses through literal_matches_type for nested
// structs. struct_index must already be valid, as it is used unchecked. Fields left out are not
// reported, so {} passes.
int struct_init_check(project_context *ctx, int struct_index, expr_node *node, const char *label) {
    const struct_decl &s = project_root(ctx)->structs[(size_t)struct_index];
    if (node->kind != EXPR_OBJECT) {
        diag_error(node->file, node->loc, nullptr, "%s must be { field = value, ... } for struct %s", label,
                   s.name.c_str());
        return 1;
    }
    // 11 is the length of "default for". Such a label is carried down, giving: default for field
    // "f": field "x". With other labels an inner report names just the field.
    bool carry = strncmp(label, "default for", 11) == 0;
    for (int i = 0; i < node->item_count; i++) {
        object_item &item = node->items[i];
        const value_decl *field = struct_item_field(s, item);
        if (!field) return 1;
        // Looks back at the earlier items, so the report lands on the second use: in { x = 1, x =
        // 2 } it points at the second x.
        for (int j = 0; j < i; j++) {
            if (strcmp(node->items[j].key, item.key) != 0) continue;
            diag_error(item.file, item.loc, nullptr, "field \"%s\" is given twice", item.key);
            return 1;
        }
        std::string item_label =
            carry ? std::string(label) + ": field \"" + field->name + "\"" : "field \"" + field->name + "\"";
        if (int rc = literal_matches_type(ctx, *field, item.value, item_label.c_str())) return rc;
    }
    // Set only once every item has passed; a node that fails keeps the type it had.
    node->type = expr_type{TYPE_STRUCT, -1, struct_index};
    return 0;
}

// Needs one byte more than the text, for the closing zero: "abc" has length 3, so size 3 is
// refused and the report asks for 4. Only the first part is measured, so the caller must have made
// sure the template is plain.
int string_literal_fits(const value_decl &decl, const expr_node *node, const char *word) {
    const char *text = node->kind == EXPR_TEMPLATE && node->part_count > 0 ? node->parts[0].text : "";
    size_t length = strlen(text);
    if ((int64_t)length < decl.size) return 0;
    diag_error(node->file, node->loc, nullptr, "%s \"%s\" has %zu characters but %s has size %lld; it needs size %zu or more",
               word, text, length, value_ref_text(decl).c_str(), (long long)decl.size, length + 1);
    return 1;
}

// The entries of an Array's list (element code and row or type index),
// each labelled "element N of WHOLE": struct entries as initialisers,
// numbers fitted to the element's kind (reported as number_label, or the
// entry's own label when null), anything else by its literal form.
static int array_entries_check(project_context *ctx, type_code code, int index, const expr_node *list,
                               const std::string &whole, const char *number_label) {
    for (int i = 0; i < list->element_count; i++) {
        expr_node *entry = list->elements[i];
        std::string label = "element " + std::to_string(i + 1) + " of " + whole;
        // With an invalid index a struct entry goes on to the form check below, which has no form
        // for structs and so reports it.
        if (code == TYPE_STRUCT && struct_index_valid(ctx, index)) {
            if (int rc = struct_init_check(ctx, index, entry, label.c_str())) return rc;
            continue;
        }
        // 0 means the number fits and -1 that this check does not decide, leaving the literal form
        // to judge. Any other result is passed up as a failure. For Int8, 200 fails here, while
        // 1.5 is refused by its form.
        int rc = attr_number_fit_check(ctx, code, index, entry, number_label ? number_label : label.c_str());
        if (rc == 0) continue;
        if (rc != -1) return rc;
        if (literal_form_matches(ctx, code, index, entry)) continue;
        diag_error(entry->file, entry->loc, nullptr, "%s must be %s", label.c_str(),
                   value_form_text(ctx, code, index).c_str());
        return 1;
    }
    return 0;
}

// For an Array field, target holds the element's type code and index the row of that element type.
// A list shorter than the size is accepted, the empty one included.
int check_array_field_values(project_context *ctx, const value_decl &field, expr_node *list) {
    const char *name = field.name.c_str();
    if (list->kind != EXPR_LIST) {
        diag_error(list->file, list->loc, nullptr, "field \"%s\" is an Array; write its values as a list, e.g. [1, 2]",
                   name);
        return 1;
    }
    if (list->element_count > field.size) {
        diag_error(list->file, list->loc, nullptr, "field \"%s\" has size %lld but %d values are given", name,
                   (long long)field.size, list->element_count);
        return 1;
    }
    return array_entries_check(ctx, field.target, field.index, list, "field \"" + field.name + "\"", nullptr);
}

// Struct and Array go first because their parts are checked one by one. The Array branch drops
// label, so a list that is too long is reported under the field's name even inside a default.
int literal_matches_type(project_context *ctx, const value_decl &decl, expr_node *node, const char *label) {
    type_code code = decl.code;
    if (code == TYPE_STRUCT && struct_index_valid(ctx, decl.index))
        return struct_init_check(ctx, decl.index, node, label);
    if (code == TYPE_ARRAY) return check_array_field_values(ctx, decl, node);
    int rc = attr_number_fit_check(ctx, code, decl.index, node, label);
    if (rc != -1) return rc;
    if (literal_form_matches(ctx, code, decl.index, node)) return 0;
    // For an Int, an index within the table names a fixed width, giving "must be an Int8: a whole
    // number". A plain Int falls through to the general wording.
    if (code == TYPE_INT && decl.index >= 0 && decl.index < FIXED_WIDTH_COUNT) {
        const char *row = fixed_width_types[decl.index].name;
        diag_error(node->file, node->loc, nullptr, "%s must be %s %s: a whole number", label, type_article(row), row);
    } else if (code == TYPE_ENUM) {
        diag_error(node->file, node->loc, nullptr, "%s must be a value of enum %s", label,
                   type_describe(ctx, TYPE_ENUM, -1, decl.index).c_str());
    } else {
        diag_error(node->file, node->loc, nullptr, "%s must be %s", label, value_form_text(ctx, code, decl.index).c_str());
    }
    return 1;
}

// An Array value's list: its length, then each entry by the element type.
static int array_initial_check(project_context *ctx, const value_decl &decl, expr_node *node, const char *w,
                               const std::string &ref) {
    if (node->kind != EXPR_LIST) {
        diag_error(node->file, node->loc, nullptr, "%s for array %s must be a list, e.g. [1, 2]", w, ref.c_str());
        return 1;
    }
    if (node->element_count > decl.size) {
        diag_error(node->file, node->loc, nullptr, "%s has %d values but %s has size %lld", w, node->element_count,
                   ref.c_str(), (long long)decl.size);
        return 1;
    }
    // A number that does not fit is reported as "default for REF", without its position; other bad
    // entries read "element N of default for array REF".
    std::string number_label = std::string(w) + " for " + ref;
    return array_entries_check(ctx, decl.target, decl.index, node, std::string(w) + " for array " + ref,
                               number_label.c_str());
}

// The order matters: numbers first, so that a range error gets its own report, then the types that
// need their own check or wording, and the plain literal form last. word opens most messages,
// while path is the setting the value is written in.
int initial_value_check(project_context *ctx, const value_decl &decl, expr_node *node, const char *word) {
    std::string ref = value_ref_text(decl);
    const char *path = decl.is_value_ability ? "initial" : "default";
    type_code code = decl.code;
    if (code == TYPE_INT || code == TYPE_FLOAT) {
        std::string label = std::string(word) + " for " + ref;
        int rc = attr_number_fit_check(ctx, code, decl.index, node, label.c_str());
        if (rc != -1) return rc;
    }
    if (code == TYPE_STRUCT && struct_index_valid(ctx, decl.index))
        return struct_init_check(ctx, decl.index, node, word);
    if (code == TYPE_ARRAY) return array_initial_check(ctx, decl, node, strcmp(word, "value") == 0 ? "value" : path, ref);
    // Refuses whatever literal is given. It has to come before literal_form_matches, which would
    // accept true or false for a Handle.
    if (code == TYPE_HANDLE) {
        const project_context *root = project_root(ctx);
        const char *handle = decl.index >= 0 && decl.index < (int)root->type_names.size()
                                 ? root->type_names[(size_t)decl.index]
                                 : "Handle";
        diag_error(node->file, node->loc, nullptr, "%s is %s %s, which starts empty; remove %s, an ability sets it",
                   ref.c_str(), type_article(handle), handle, path);
        return 1;
    }
    if (code == TYPE_ENUM) {
        if (enum_member_of(ctx, node, decl.index)) return 0;
        const project_context *root = project_root(ctx);
        if (decl.index >= 0 && decl.index < (int)root->enums.size()) {
            const enum_decl &e = root->enums[(size_t)decl.index];
            diag_error(node->file, node->loc, nullptr, "%s of %s must be a value of %s, e.g. %s.%s", word, ref.c_str(),
                       e.name.c_str(), e.name.c_str(), e.members.empty() ? "" : e.members[0].name.c_str());
        } else {
            diag_error(node->file, node->loc, nullptr, "%s of %s must be a value of Enum", word, ref.c_str());
        }
        return 1;
    }
    if (code == TYPE_FILE) {
        diag_error(node->file, node->loc, nullptr, "%s is a File, which starts empty; remove %s, open sets it",
                   ref.c_str(), path);
        return 1;
    }
    if (literal_form_matches(ctx, code, decl.index, node)) {
        // A String with no size of its own has nothing to be measured against, so its length is
        // checked only when size is above zero.
        if (code == TYPE_STRING && decl.size > 0)
            return string_literal_fits(decl, node, strcmp(word, "value") == 0 ? "value" : path);
        return 0;
    }
    std::string whose = decl.is_value_ability ? ref : std::string(value_kind_word(decl)) + " " + ref;
    diag_error(node->file, node->loc, nullptr, "%s for %s must be %s", word, whose.c_str(),
               value_form_text(ctx, code, decl.index).c_str());
    return 1;
}
