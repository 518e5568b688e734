/*
 * Turns params and locals lists into value_decl records, checks the type in returns, and writes a
 * function's parameter types as text. decl_read_params_locals passes each entry to read_entry,
 * which resolves its type, applies the refusals and appends it to ability->locals. Parameters and
 * locals share that vector, and param_count tells how many at its front are parameters, so params
 * must be read before locals. The first error is reported through diag_error and ends the reading.
 */
#include "check/function_decls.h"

#include <cstring>

#include "base/mem.h"
#include "check/check.h"
#include "lang/syntax.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "project/usertypes.h"
#include "provider/provider.h"

static const char entry_form[] = "{ name = \"a\", type = Int }";

// A reference without dots: how a type is written.
static const char *bare_word(const expr_node *node) {
    // A quoted "Int" is a template and not a reference, so it gives null, as var.x does for its
    // dot.
    if (node->kind != EXPR_REF || strchr(node->ref_name, '.')) return nullptr;
    return node->ref_name;
}

// The name of an entry: one non-empty plain text part, not starting with a
// digit. Null when it is not written so.
static const char *entry_name_text(const expr_node *node) {
    // "${var.x}" has a single part too, but that part is an expression, so it is refused along
    // with text that mixes both.
    if (node->kind != EXPR_TEMPLATE || node->part_count != 1 || node->parts[0].is_expr) return nullptr;
    const char *text = node->parts[0].text;
    if (!*text || (*text >= '0' && *text <= '9')) return nullptr;
    return text;
}

// Accepts ASCII letters, digits and _ only, so a-b fails at the dash. An empty string would pass;
// entry_name_text has refused it before this is called.
static bool name_chars_ok(const char *text) {
    for (const char *c = text; *c; c++)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_'))
            return false;
    return true;
}

// The handle of that name in the checked providers: the first provider that
// has one decides, within it the last match.
static const provider_handle *checked_handle_find(const char *name) {
    for (int p = 0; p < checked_provider_count; p++) {
        const provider_handle *found = nullptr;
        for (const provider_handle &h : checked_providers[p]->handles)
            if (h.name == name) found = &h;
        if (found) return found;
    }
    return nullptr;
}

// The target a Pointer entry's `to` names: Void (-1), String, Char, Int and
// Float with their rows, Bool or a struct. False for anything else.
static bool pointer_target_parse(const project_context *ctx, const expr_node *to, type_code *code, int *index) {
    const char *word = bare_word(to);
    if (!word) return false;
    // Void is handled before the type parser sees the word, and -1 is its code, as it is for
    // return_code.
    if (strcmp(word, "Void") == 0) {
        *code = -1;
        *index = -1;
        return true;
    }
    type_code target;
    if (!type_parse_name(ctx, word, code, &target, index, nullptr)) return false;
    // type_parse_name knows more types than a pointer may have as its target: File parses, yet is
    // refused here.
    switch (*code) {
    case TYPE_STRING:
    case TYPE_CHAR:
    case TYPE_INT:
    case TYPE_BOOL:
    case TYPE_FLOAT:
    case TYPE_STRUCT:
        return true;
    default:
        return false;
    }
}

// What a parameter or local of this type is refused for; null when allowed.
static std::string entry_type_refusal(type_code code, const char *word, int parameters) {
    switch (code) {
    case TYPE_INTERFACE:
        if (parameters) return "";
        return std::string(word) + " can only be the type of a function parameter";
    case TYPE_ARRAY:
        return "arrays are not supported in params or locals";
    case TYPE_FILE:
        return "params cannot be File";
    case TYPE_BYTES:
        return "Bytes cannot be in params or locals; keep it in a value";
    case TYPE_BLOCK:
        return "a Block cannot be a parameter or function local in this version; declare it as a file-level value";
    case TYPE_STRUCT:
        if (!parameters) return "";
        return "pass a Pointer to " + std::string(word) + "; structs are not copied into functions";
    default:
        return "";
    }
}

// One entry of the list, appended to the ability's params or locals.
static int read_entry(project_context *ctx, ability_decl *ability, const char *label, expr_node *entry,
                      int parameters) {
    if (entry->kind != EXPR_OBJECT) {
        diag_error(entry->file, entry->loc, nullptr, "each entry of \"%s\" must be %s", label, entry_form);
        return 1;
    }
    const object_item *name = object_find_item(entry, "name");
    const object_item *type = object_find_item(entry, "type");
    // Both keys must be present before their values are used below; this also catches the empty
    // object {}.
    if (entry->item_count == 0 || !name || !type) {
        diag_error(entry->file, entry->loc, nullptr, "each entry of \"%s\" needs name and type", label);
        return 1;
    }
    // size is a known key for locals only. In params it is reported here as unknown, which is why
    // the later size step does not look for it there.
    for (int i = 0; i < entry->item_count; i++) {
        const object_item &item = entry->items[i];
        if (strcmp(item.key, "name") == 0 || strcmp(item.key, "type") == 0 || strcmp(item.key, "to") == 0 ||
            (!parameters && strcmp(item.key, "size") == 0))
            continue;
        diag_error(item.file, item.loc, nullptr, "unknown setting \"%s\" in %s; use name, type%s and to", item.key,
                   label, parameters ? "" : ", size");
        return 1;
    }
    const expr_node *name_node = name->value;
    const char *text = entry_name_text(name_node);
    if (!text) {
        diag_error(name_node->file, name_node->loc, nullptr, "name in %s must be a word in quotes", label);
        return 1;
    }
    if (!name_chars_ok(text)) {
        diag_error(name_node->file, name_node->loc, nullptr, "name \"%s\" in %s may only use letters, digits and _",
                   text, label);
        return 1;
    }

    value_decl v;
    v.name = text;
    const expr_node *type_node = type->value;
    const char *word = bare_word(type_node);
    type_code target_unused;
    bool known = word && type_parse_name(ctx, word, &v.code, &target_unused, &v.index, nullptr);
    // Provider handles are tried only for a word the type parser does not know, so a language or
    // project type wins over a handle of the same name. Locals never get this second try: Counter
    // is fine in params and an unknown type in locals.
    if (!known && word && parameters) {
        if (const provider_handle *h = checked_handle_find(word)) {
            v.code = TYPE_HANDLE;
            // The index is the interned number of the handle's name, while handle_type keeps the C
            // type from the provider, such as struct tally_counter * for Counter.
            v.index = handle_type_intern(ctx, word);
            v.handle_type = h->type_text;
            known = true;
        }
    }
    if (!known) {
        diag_error(type_node->file, type_node->loc, nullptr,
                   "type of \"%s\" in %s must be String, Char, Int, Float, Bool, Pointer or an enum", text, label);
        return 1;
    }
    std::string refusal = entry_type_refusal(v.code, word, parameters);
    if (!refusal.empty()) {
        diag_error(type_node->file, type_node->loc, nullptr, "%s", refusal.c_str());
        return 1;
    }

    const object_item *to = object_find_item(entry, "to");
    // -1 means no target, but a Pointer to Void has -1 as well, so code must be looked at first to
    // tell them apart.
    v.target = -1;
    if (v.code == TYPE_POINTER) {
        if (!to) {
            diag_error(entry->file, entry->loc, nullptr, "\"%s\" in %s is a Pointer but has no to", text, label);
            return 1;
        }
        int target_index = -1;
        if (!pointer_target_parse(ctx, to->value, &v.target, &target_index)) {
            diag_error(to->value->file, to->value->loc, nullptr,
                       "unknown type in to for \"%s\"; use Int, Float, Char, String or Void", text);
            return 1;
        }
        // For a Pointer, index describes the target and replaces what the parser set for the word
        // Pointer. Only Int, Float and struct targets need a row; a Pointer to the first struct
        // becomes target TYPE_STRUCT with index 0, a Pointer to Char gets -1.
        v.index = (v.target == TYPE_INT || v.target == TYPE_FLOAT || v.target == TYPE_STRUCT) ? target_index : -1;
    } else if (to) {
        diag_error(to->value->file, to->value->loc, nullptr, "to is only allowed on a Pointer");
        return 1;
    }

    if (const object_item *size = parameters ? nullptr : object_find_item(entry, "size")) {
        const expr_node *n = size->value;
        // The size must be written as a plain number: 0, 2.5 or any other expression is refused,
        // and so is a size on a type other than String.
        if (v.code != TYPE_STRING || n->kind != EXPR_NUMBER || n->is_fraction || n->int_value < 1) {
            diag_error(n->file, n->loc, nullptr, "size in locals is for a String buffer: a whole number of at least 1");
            return 1;
        }
        v.size = n->int_value;
    }

    // class_index is 0 or more for a method, whose first parameter is its own self. Elsewhere self
    // is an ordinary name.
    if (ability->class_index >= 0 && v.name == "self") {
        diag_error(name_node->file, name_node->loc, nullptr, "self is the object of a method; choose another name");
        return 1;
    }
    // As both lists share this vector, a local that repeats a parameter is caught as well as a
    // name repeated within one list.
    for (const value_decl &other : ability->locals) {
        if (other.name != v.name) continue;
        diag_error(name_node->file, name_node->loc, nullptr, "\"%s\" is listed twice in ability.%s.%s", text,
                   ability->kind.c_str(), ability->name.c_str());
        return 1;
    }
    // Function parameters answer to the parameter rules of expressions
    // (address_of, scan targets) as command-line parameters do.
    v.is_parameter = parameters;
    // The prefix keeps a name that is a C keyword usable: int becomes ql_int.
    v.c_name = "ql_" + make_identifier(v.name);
    v.file = name_node->file;
    v.loc = name_node->loc;
    ability->locals.push_back(v);
    if (parameters) ability->param_count++;
    return 0;
}

int decl_read_params_locals(project_context *ctx, ability_decl *ability, const syntax_attr *attr, int parameters) {
    expr_node *list = attr->value;
    if (list->kind != EXPR_LIST) {
        diag_error(list->file, list->loc, nullptr, "attribute \"%s\" must be a list of %s", attr->name, entry_form);
        return 1;
    }
    // Stops at the first bad entry; the entries before it stay in the ability. An empty list adds
    // nothing and succeeds.
    for (int i = 0; i < list->element_count; i++)
        if (int rc = read_entry(ctx, ability, attr->name, list->elements[i], parameters)) return rc;
    return 0;
}

int function_check_returns(project_context *ctx, ability_decl *ability, const syntax_attr *attr) {
    if (ability->kind == "value") return 0;
    const expr_node *node = attr->value;
    const char *word = bare_word(node);
    type_code code = -1, target;
    int index = -1;
    // Void is no type to the parser, so it must be caught before the lookup below.
    if (word && strcmp(word, "Void") == 0) {
        ability->return_code = -1;
        ability->return_index = -1;
        return 0;
    }
    if (!word || !type_parse_name(ctx, word, &code, &target, &index, nullptr)) {
        diag_error(node->file, node->loc, nullptr,
                   "attribute \"%s\" must be a type: Int, Float, Char, String, Bool, an enum or Void", attr->name);
        return 1;
    }
    // These words parsed as types but cannot be results. return_code and return_index are written
    // only on the accepting path, so a refusal leaves them unchanged.
    switch (code) {
    case TYPE_POINTER:
    case TYPE_ARRAY:
    case TYPE_FILE:
    case TYPE_BYTES:
    case TYPE_STRUCT:
        diag_error(node->file, node->loc, nullptr, "returns cannot be Pointer, Array, File, Bytes or a struct");
        return 1;
    case TYPE_INTERFACE:
        diag_error(node->file, node->loc, nullptr, "%s can only be the type of a function parameter", word);
        return 1;
    case TYPE_BLOCK:
        diag_error(node->file, node->loc, nullptr, "a function cannot return a Block");
        return 1;
    default:
        ability->return_code = code;
        ability->return_index = index;
        return 0;
    }
}

std::string function_signature_text(const project_context *ctx, const ability_decl *function) {
    // A method's first parameter is its self, which no caller writes.
    int first = function->class_index >= 0 || !function->method_name.empty() ? 1 : 0;
    std::string text = "(";
    // The second bound keeps the index inside locals if param_count should be larger.
    for (int i = first; i < function->param_count && i < (int)function->locals.size(); i++) {
        const value_decl &p = function->locals[(size_t)i];
        // Compared with first and not with 0, so a method's text does not open with a comma: self
        // and an Int8 give "(Int8)", and self alone gives "()".
        if (i > first) text += ", ";
        text += type_describe(ctx, p.code, p.target, p.index);
    }
    return text + ")";
}
