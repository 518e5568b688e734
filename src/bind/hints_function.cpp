// function, variant and struct blocks of a hints file.
#include <cstring>

#include "bind/hints.h"
#include "base/mem.h"
#include "lang/syntax.h"

namespace {

// These tables decide which keys each kind of block accepts, and also feed the "Did you mean"
// suggestions. A key added here needs a branch in read_key, or it would be taken for user_data
// there.
const char *const function_keys[] = {"names", "returns_text", "out_text", "bytes",     "out",
                                     "array", "arg_names",    "text",     "points_to", "then"};
const char *const variant_keys[] = {"value", "user_data", "arg_names", "text", "points_to"};

const char names_message[] = "names must be a list of parameter names, e.g. [\"base\", \"count\"]";
const char returns_text_message[] = "returns_text must be \"library\" or the name of the function that frees the text";
const char out_text_message[] =
    "out_text must be { parameter = \"freeing function\" }, e.g. { errmsg = \"sqlite3_free\" }";
const char out_message[] = "out must be a list of parameter names, e.g. [\"ppDb\"]";
const char array_message[] =
    "array must be a list like [{ data = \"base\", count = \"nmemb\", size = \"size\", of = Int32 }]";
const char arg_names_message[] = "arg_names must be { callback = [\"\", \"count\", ...] }";
const char points_to_message[] = "points_to must be a type such as Int32";
const char then_message[] = "then must be a list of methods, e.g. [\"Statement::query_map\"]";
const char value_message[] =
    "value must be a type such as String or Int64, or callback(\"<C function pointer type>\")";
const char user_data_message[] =
    "user_data must name the option that passes the callback's data, e.g. \"CURLOPT_WRITEDATA\"";

int report(const char *file, source_loc loc, const char *message) {
    diag_error(file, loc, nullptr, "%s", message);
    return 1;
}

int report_at(const expr_node *e, const char *message) { return report(e->file, e->loc, message); }

// The first letter alone separates a pinned generic parameter such as T from an ordinary hint key,
// which is why the hint keys are all lower case.
bool is_capitalised(const char *key) { return *key >= 'A' && *key <= 'Z'; }

// A freeing function or option name: a non-empty C identifier ("library"
// is one too).
const char *identifier_text(const expr_node *e) {
    const char *text = bind_hint_text(e);
    return text && bind_identifier_ok(text) ? text : nullptr;
}

// Each key is a parameter and its value the freeing function, so { errmsg = "sqlite3_free" } adds
// the pair errmsg, sqlite3_free. Entries keep the order of the object; those added before an error
// stay in *out, and the caller gives up on the block.
int read_out_text(const expr_node *v, std::vector<bind_out_text> *out) {
    if (v->kind != EXPR_OBJECT) return report_at(v, out_text_message);
    for (int i = 0; i < v->item_count; i++) {
        const object_item &item = v->items[i];
        const char *freer = identifier_text(item.value);
        if (!freer) return report(item.file, item.loc, out_text_message);
        out->push_back({item.key, freer});
    }
    return 0;
}

int read_arg_names(const expr_node *v, std::vector<bind_callback_names> *out) {
    if (v->kind != EXPR_OBJECT) return report_at(v, arg_names_message);
    for (int i = 0; i < v->item_count; i++) {
        bind_callback_names entry;
        entry.callback = v->items[i].key;
        // Empty names must pass this check, as "" marks the user data argument: { cb = ["",
        // "count"] } gives callback cb with two names, the first of them empty.
        if (bind_hints_read_names(v->items[i].value, arg_names_message, &entry.names, bind_name_or_empty_ok))
            return 1;
        out->push_back(std::move(entry));
    }
    return 0;
}

// Turns each object of the list into one entry, which is appended only after its keys have been
// read and all four were present.
int read_array(const expr_node *v, std::vector<bind_array_hint> *out) {
    if (v->kind != EXPR_LIST) return report_at(v, array_message);
    for (int i = 0; i < v->element_count; i++) {
        const expr_node *e = v->elements[i];
        if (e->kind != EXPR_OBJECT || e->item_count == 0) return report_at(e, array_message);
        bind_array_hint entry;
        bool seen[4] = {false, false, false, false};
        for (int k = 0; k < e->item_count; k++) {
            const object_item &item = e->items[k];
            std::string *texts[3] = {&entry.data, &entry.count, &entry.size};
            const char *const text_keys[3] = {"data", "count", "size"};
            // One index serves texts, text_keys and seen: 0 to 2 are data, count and size, and
            // slot 3 of seen is kept for "of", whose value is a type. With -1 the key is either
            // "of" or unknown.
            int which = -1;
            for (int t = 0; t < 3; t++)
                if (strcmp(item.key, text_keys[t]) == 0) which = t;
            if (which >= 0) {
                const char *text = bind_hint_text(item.value);
                if (!text) return report(item.file, item.loc, array_message);
                *texts[which] = text;
                seen[which] = true;
            } else if (strcmp(item.key, "of") == 0) {
                if (!bind_hints_read_type(item.value, &entry.of_code, &entry.of_row))
                    return report(item.file, item.loc, array_message);
                seen[3] = true;
            } else {
                return report(item.file, item.loc, array_message);
            }
        }
        // No part has a default: { data = "base", count = "nmemb", of = Int32 } is refused because
        // seen[2] is still false.
        if (!seen[0] || !seen[1] || !seen[2] || !seen[3]) return report_at(e, array_message);
        out->push_back(std::move(entry));
    }
    return 0;
}

// Fills either callback_type or the value_code and value_row pair, never both in one call. The
// checks at the end of bind_hints_read_function depend on the unused one staying at its default.
int read_value(const expr_node *v, bind_function_hints *h) {
    if (v->kind == EXPR_CALL && strcmp(v->call_name, "callback") == 0) {
        // args[0] is touched only when there is exactly one argument; callback() and callback("a",
        // "b") both leave type null and are reported.
        const char *type = v->arg_count == 1 ? bind_hint_text(v->args[0]) : nullptr;
        if (!type || !bind_callback_type_ok(type)) return report_at(v, value_message);
        h->callback_type = type;
        return 0;
    }
    if (!bind_hints_read_type(v, &h->value_code, &h->value_row)) return report_at(v, value_message);
    return 0;
}

// One key of a function or variant block (already known to be allowed).
int read_key(const syntax_attr *a, bind_function_hints *h) {
    // Dispatches on the key's name and does not check whether the key suits the block;
    // bind_hints_read_function has done that. Shared keys such as text and arg_names are therefore
    // read the same way in functions and variants.
    const char *key = a->name;
    const expr_node *v = a->value;
    if (strcmp(key, "names") == 0) return bind_hints_read_names(v, names_message, &h->names, bind_name_or_empty_ok);
    if (strcmp(key, "returns_text") == 0) {
        const char *freer = identifier_text(v);
        if (!freer) return report_at(v, returns_text_message);
        h->returns_text = freer;
        return 0;
    }
    if (strcmp(key, "out_text") == 0) return read_out_text(v, &h->out_text);
    if (strcmp(key, "bytes") == 0) return bind_hints_read_text_bytes(v, 0, &h->bytes);
    if (strcmp(key, "out") == 0) return bind_hints_read_names(v, out_message, &h->out);
    if (strcmp(key, "array") == 0) return read_array(v, &h->array);
    if (strcmp(key, "arg_names") == 0) return read_arg_names(v, &h->arg_names);
    if (strcmp(key, "text") == 0) return bind_hints_read_text_bytes(v, 1, &h->text);
    if (strcmp(key, "points_to") == 0) {
        // Code and row are written as a pair; both stay -1 when the hint is absent.
        if (!bind_hints_read_type(v, &h->points_to_code, &h->points_to_row)) return report_at(v, points_to_message);
        return 0;
    }
    if (strcmp(key, "then") == 0) return bind_hints_read_names(v, then_message, &h->then);
    if (strcmp(key, "value") == 0) return read_value(v, h);
    // user_data
    const char *option = identifier_text(v);
    // Whatever key matched no branch above arrives here, which is user_data alone as long as the
    // key tables and the branches agree.
    if (!option) return report_at(v, user_data_message);
    h->user_data = option;
    return 0;
}

// Serves two cases: a block inside a function that is not a well-formed variant, and any block at
// all inside a variant. The title tells the user which block encloses it.
int report_nested(const syntax_block *b, const std::string &title) {
    diag_error(b->file, b->loc, nullptr, "expected variant \"<ability kind>\" { value = ... } inside %s",
               title.c_str());
    return 1;
}

}  // namespace

// Both hints share one reader, and is_text only allows the list form of length. length = "destLen"
// sets length to destLen and lengths to that one name; length = ["size", "nmemb"] leaves length
// unset and lengths with two names.
int bind_hints_read_text_bytes(const expr_node *value, int is_text, std::vector<bind_buffer_hint> *out) {
    const char *message = is_text ? "text must be a list like [{ data = \"ptr\", length = [\"size\", \"nmemb\"] }]"
                                  : "bytes must be a list like [{ data = \"dest\", length = \"destLen\" }]";
    if (value->kind != EXPR_LIST) return report_at(value, message);
    for (int i = 0; i < value->element_count; i++) {
        const expr_node *e = value->elements[i];
        if (e->kind != EXPR_OBJECT || e->item_count == 0) return report_at(e, message);
        bind_buffer_hint entry;
        bool has_data = false;
        for (int k = 0; k < e->item_count; k++) {
            const object_item &item = e->items[k];
            // Null for anything but plain text. The first two branches then fail, so only a list
            // given as the length of a text entry can still be accepted.
            const char *text = bind_hint_text(item.value);
            if (strcmp(item.key, "data") == 0 && text) {
                entry.data = text;
                has_data = true;
            } else if (strcmp(item.key, "length") == 0 && text) {
                entry.length = text;
                entry.lengths = {text};
            } else if (strcmp(item.key, "length") == 0 && is_text && item.value->kind == EXPR_LIST) {
                // The list reader appends, so an earlier length has to be cleared first or its
                // names would be mixed with the new ones.
                entry.length.reset();
                entry.lengths.clear();
                if (bind_hints_read_names(item.value, message, &entry.lengths)) return 1;
            } else {
                return report(item.file, item.loc, message);
            }
        }
        // An entry needs both data and a length. length = [] reads without error but leaves
        // lengths empty, so it is refused here.
        if (!has_data || entry.lengths.empty() || (!is_text && !entry.length)) return report_at(e, message);
        out->push_back(std::move(entry));
    }
    return 0;
}

// Reads the block's attributes first, then applies the rules of its kind. A function calls this
// again with variant 1 for each nested block, and as a variant refuses blocks of its own, the
// recursion stops at one level.
int bind_hints_read_function(const syntax_block *block, int variant, bind_function_hints *h) {
    *h = bind_function_hints();
    h->name = block->label1;
    h->file = block->file;
    h->loc = block->loc;
    std::string title = strprintf("%s \"%s\"", variant ? "variant" : "function", block->label1);
    const char *const *keys = variant ? variant_keys : function_keys;
    int key_count = variant ? (int)(sizeof variant_keys / sizeof *variant_keys)
                            : (int)(sizeof function_keys / sizeof *function_keys);
    const syntax_body *body = block->body;
    for (int i = 0; i < body->attr_count; i++) {
        const syntax_attr *a = &body->attrs[i];
        // Pins are taken out before the key tables are searched, since parameter names are the
        // crate's own and cannot be listed. T = Int64 adds a pin named T with the code and row of
        // Int64.
        if (is_capitalised(a->name)) {
            bind_pin pin;
            pin.name = a->name;
            // Nothing is not among the names bind_hints_read_type accepts, so it is recognised
            // first. It gets code -2 and keeps row -1, distinct from the -1 that means no type.
            if (a->value->kind == EXPR_REF && strcmp(a->value->ref_name, "Nothing") == 0) {
                pin.code = -2;
            } else if (!bind_hints_read_type(a->value, &pin.code, &pin.row)) {
                diag_error(a->value->file, a->value->loc, nullptr,
                           "%s pins %s to a type such as String, Int64, Bytes or Nothing", title.c_str(), a->name);
                return 1;
            }
            h->pins.push_back(std::move(pin));
            continue;
        }
        // The search uses the table of this kind of block, so value in a function or names in a
        // variant is reported as unknown although read_key could read it.
        bool known = false;
        for (int k = 0; k < key_count; k++)
            if (strcmp(a->name, keys[k]) == 0) known = true;
        if (!known) {
            diag_error(a->file, a->loc, did_you_mean(a->name, keys, key_count), "unknown hint \"%s\" in %s", a->name,
                       title.c_str());
            return 1;
        }
        if (read_key(a, h)) return 1;
    }
    if (variant) {
        // value_code is still -1 when no plain type was given, so this catches a variant that says
        // nothing about its types. One holding only T = Int64 passes through its pins.
        if (h->value_code < 0 && !h->callback_type && h->pins.empty()) {
            diag_error(block->file, block->loc, nullptr,
                       "variant \"%s\" needs value = <type>, value = callback(\"...\") or a pinned generic parameter "
                       "such as T = Int64",
                       block->label1);
            return 1;
        }
        // user_data names the option that carries a callback's data, so it is refused beside value
        // = Int64 or a pin alone. The test waits until all attributes are read because user_data
        // may be written before value.
        if (h->user_data && !h->callback_type) {
            diag_error(block->file, block->loc, nullptr, "variant \"%s\": user_data needs value = callback(\"...\")",
                       block->label1);
            return 1;
        }
        if (body->block_count > 0) return report_nested(&body->blocks[0], title);
        return 0;
    }
    for (int i = 0; i < body->block_count; i++) {
        // The label count is tested before label1 is used, so a variant without a label is
        // reported and its label is never read.
        const syntax_block *b = &body->blocks[i];
        // The variant's label becomes an ability name and file names.
        if (strcmp(b->kind, "variant") != 0 || b->label_count != 1 || !bind_identifier_ok(b->label1))
            return report_nested(b, title);
        // A fresh object per variant, moved into the list only once it was read without error, so
        // h->variants holds complete entries even when a later one fails.
        bind_function_hints v;
        if (bind_hints_read_function(b, 1, &v)) return 1;
        h->variants.push_back(std::move(v));
    }
    return 0;
}

// A struct block has no hint keys of its own: each attribute must be a pin, and a lower-case name
// is an error instead of being looked up in a table.
int bind_hints_read_struct(const syntax_block *block, bind_struct_pin *pin) {
    *pin = bind_struct_pin();
    pin->name = block->label1;
    pin->file = block->file;
    pin->loc = block->loc;
    const syntax_body *body = block->body;
    for (int i = 0; i < body->attr_count; i++) {
        const syntax_attr *a = &body->attrs[i];
        if (!is_capitalised(a->name)) {
            diag_error(a->file, a->loc, nullptr,
                       "struct \"%s\" pins generic parameters by their capitalised names, e.g. W = Bytes",
                       block->label1);
            return 1;
        }
        bind_pin p;
        p.name = a->name;
        // Unlike in a function block, Nothing has no special case here and is refused, which is
        // why the message does not offer it.
        if (!bind_hints_read_type(a->value, &p.code, &p.row)) {
            diag_error(a->value->file, a->value->loc, nullptr,
                       "struct \"%s\" pins %s to a type such as String, Int64 or Bytes", block->label1, a->name);
            return 1;
        }
        pin->pins.push_back(std::move(p));
    }
    return 0;
}
