/*
 * Turns the Rust types in a crate's signatures into language types plus the Rust text that the
 * templates use. bind_rs_map_type picks a helper by kind, and the helpers call back into it for
 * references, list elements and Self. Success is 1 with out filled, refusal is 0 with a reason for
 * the user. Mapping is not a pure query: it marks enums and registers handles in the writer, and
 * later calls check language names against those records. bind_rs_writer_init must therefore run
 * before any mapping.
 */
#include "bind/rs_types.h"

#include <cstring>

#include "base/mem.h"
#include "lang/types.h"

namespace {

// Rust name first, language name second. i64 is plain Int and f32 plain Float. A primitive that is
// not listed, such as i128, is refused by bind_rs_map_type.
const char *const primitive_pairs[13][2] = {
    {"i8", "Int8"},     {"i16", "Int16"}, {"i32", "Int32"}, {"i64", "Int"},     {"u8", "UInt8"},
    {"u16", "UInt16"},  {"u32", "UInt32"}, {"u64", "UInt64"}, {"usize", "Size"}, {"f32", "Float"},
    {"f64", "Float64"}, {"bool", "Bool"}, {"char", "Char"},
};

bool is_primitive(const bind_rs_type *t, const char *name) {
    return t && t->kind == BIND_RS_PRIMITIVE && t->name == name;
}

// The item's index in the crate's items.
int item_index(const bind_rs_writer *w, const bind_rs_item *item) {
    // Valid only for a pointer into crate->items itself; a copy of an item would give a
    // meaningless index.
    return (int)(item - w->crate->items.data());
}

std::string generic_missing(const bind_rs_item *item, const std::string &g) {
    return strprintf("type %s has generic parameter %s; add struct \"%s\" { %s = <type> }", item->lang_name.c_str(),
                     g.c_str(), item->name.c_str(), g.c_str());
}

// With duplicate names the earliest pin wins. The result points into pins and lasts only as long
// as that vector is unchanged.
const bind_pin *first_pin(const std::vector<bind_pin> &pins, const std::string &name) {
    for (const bind_pin &p : pins)
        if (p.name == name) return &p;
    return nullptr;
}

// Bytes, handles and lists are not among these, so Vec<Vec<u8>> and nested lists are refused.
bool is_list_element(int kind) { return kind == BIND_RS_SCALAR || kind == BIND_RS_STRING || kind == BIND_RS_ENUM; }

// A list of the element type; refused (with the element's language type)
// unless its elements are scalars, texts or enums.
int map_list(bind_rs_writer *w, const bind_rs_fn *fn, const bind_function_hints *variant, const bind_rs_type *element,
             const char *refusal, bind_rs_mapped_type *out, std::string *reason) {
    // The element is mapped into its own result, leaving out alone until the element is accepted.
    // For Vec<i32> the list's lang_type becomes Int32, the element's type, and its rust_text
    // Vec<i32>.
    bind_rs_mapped_type elem;
    if (!bind_rs_map_type(w, fn, variant, element, &elem, reason)) return 0;
    if (!is_list_element(elem.kind)) {
        *reason = strprintf(refusal, elem.lang_type.empty() ? "this type" : elem.lang_type.c_str());
        return 0;
    }
    out->kind = BIND_RS_LIST;
    out->lang_type = elem.lang_type;
    out->rust_text = "Vec<" + elem.rust_text + ">";
    return 1;
}

int map_enum(bind_rs_writer *w, const bind_rs_item *item, bind_rs_mapped_type *out, std::string *reason) {
    if (!item->data_free) {
        *reason = strprintf("enum %s has variants with data", item->name.c_str());
        return 0;
    }
    // Another enum already declared under this language name would make
    // the provider's enum stand for two Rust types.
    int self = item_index(w, item);
    for (size_t i = 0; i < w->crate->items.size(); i++) {
        const bind_rs_item &o = w->crate->items[i];
        // Skipping the item itself lets one enum be used in many signatures; only a different,
        // already marked enum with the same language name is a clash.
        if ((int)i != self && w->enum_used[i] && o.lang_name == item->lang_name) {
            *reason = strprintf("type %s has the language name %s of %s", item->path.c_str(),
                                item->lang_name.c_str(), o.path.c_str());
            return 0;
        }
    }
    // Set only once the checks have passed, so a refused enum does not block its name for another
    // one.
    w->enum_used[self] = 1;
    out->kind = BIND_RS_ENUM;
    out->lang_type = item->lang_name;
    out->rust_text = item->path;
    return 1;
}

int map_path(bind_rs_writer *w, const bind_rs_fn *fn, const bind_function_hints *variant, const bind_rs_type *t,
             bind_rs_mapped_type *out, std::string *reason) {
    // String and Vec are matched by name before the crate's items are searched.
    if (t->name == "String") {
        out->kind = BIND_RS_STRING;
        out->lang_type = out->rust_text = "String";
        return 1;
    }
    if (t->name == "Vec" && t->args.size() == 1) {
        // Tested before the general list case, which would otherwise accept Vec<u8> as a list of
        // UInt8.
        if (is_primitive(t->args[0].get(), "u8")) {
            out->kind = BIND_RS_BYTES;
            out->lang_type = "Bytes";
            out->rust_text = "Vec<u8>";
            return 1;
        }
        return map_list(w, fn, variant, t->args[0].get(), "Vec of %s is not supported", out, reason);
    }
    const bind_rs_item *item = bind_rs_find_item(w->crate, t);
    if (!item) {
        *reason = strprintf("type %s is not supported", t->name.c_str());
        return 0;
    }
    if (item->is_enum) return map_enum(w, item, out, reason);
    // An empty name means refusal, and the reason has then been filled in by the registration.
    std::string name = bind_rs_register_handle(w, item, reason);
    if (name.empty()) return 0;
    out->kind = item->lifetime_count > 0 ? BIND_RS_BORROWED_HANDLE : BIND_RS_HANDLE;
    out->lang_type = name;
    // This is the type without the Option that an owned handle is stored in: mini::Counter, not
    // Option<mini::Counter>.
    out->rust_text = bind_rs_lookup_registered(w, name);
    return 1;
}

int map_ref(bind_rs_writer *w, const bind_rs_fn *fn, const bind_function_hints *variant, const bind_rs_type *t,
            bind_rs_mapped_type *out, std::string *reason) {
    const bind_rs_type *in = t->inner.get();
    // Byte slices and str need their own cases ahead of the general one, because bind_rs_map_type
    // refuses both a bare slice and a bare str.
    if (in && in->kind == BIND_RS_SLICE && is_primitive(in->inner.get(), "u8")) {
        out->kind = BIND_RS_BYTES;
        out->lang_type = "Bytes";
        out->rust_text = "&[u8]";
        out->borrowed = 1;
        out->mutable_ref = t->is_mutable;
        return 1;
    }
    if (is_primitive(in, "str")) {
        out->kind = BIND_RS_STRING;
        out->lang_type = "String";
        out->rust_text = "&str";
        out->borrowed = 1;
        return 1;
    }
    // This call resets *out, so the borrowed and mutable_ref flags can only be set after it.
    if (!bind_rs_map_type(w, fn, variant, in, out, reason)) return 0;
    // The comparison relies on the order in which the kinds are declared: a new kind placed before
    // BIND_RS_BYTES is refused here too. For an enum the text reads "a &mut Mode parameter is not
    // supported".
    if (t->is_mutable && (out->kind <= BIND_RS_BYTES || out->kind == BIND_RS_ENUM)) {
        *reason = strprintf("a &mut %s parameter is not supported", out->lang_type.c_str());
        return 0;
    }
    out->borrowed = 1;
    out->mutable_ref = t->is_mutable;
    return 1;
}

bool text_arg(const bind_rs_type *a) {
    return is_primitive(a, "str") || (a && a->kind == BIND_RS_PATH && (a->name == "Path" || a->name == "String"));
}

// Sources are tried from the most specific to the least: Self, the variant's pins, the owner's
// struct pins, then the bounds of the function's own parameter. The first that applies decides.
int map_generic(bind_rs_writer *w, const bind_rs_fn *fn, const bind_function_hints *variant, const bind_rs_type *t,
                bind_rs_mapped_type *out, std::string *reason) {
    const std::string &g = t->name;
    const bind_rs_item *owner = fn->owner_index >= 0 ? &w->crate->items[fn->owner_index] : nullptr;
    if (g == "Self") {
        // Methods on str, slices and numbers have no path that could be looked up, so their Self
        // is mapped separately.
        if (owner && owner->is_primitive) return bind_rs_map_primitive_self(w, fn, variant, owner, out, reason);
        if (fn->owner_name) {
            // Self becomes an ordinary path to the owner and takes the same route as a written
            // type, including handle registration.
            bind_rs_type_ptr self = bind_rs_make_path(*fn->owner_name, owner ? owner->id : -1);
            self->path = *fn->owner_name;
            return bind_rs_map_type(w, fn, variant, self.get(), out, reason);
        }
    }
    if (variant)
        if (const bind_pin *p = first_pin(variant->pins, g)) {
            bind_rs_pin_type(p->code, p->row, out);
            return 1;
        }
    if (const bind_struct_pin *sp = bind_rs_find_struct_pin(w->settings, owner))
        if (const bind_pin *p = first_pin(sp->pins, g)) {
            bind_rs_pin_type(p->code, p->row, out);
            return 1;
        }
    // A parameter of the owning type belongs to the handle's type, so the message asks for a
    // struct hint and not for a variant.
    if (owner)
        for (const std::string &p : owner->param_names)
            if (p == g) {
                *reason = generic_missing(owner, g);
                return 0;
            }
    for (const bind_rs_generic_param &p : fn->generics) {
        if (p.name != g) continue;
        for (const bind_rs_bound &b : p.bounds) {
            const bind_rs_type *a = b.first_arg.get();
            bool text = text_arg(a);
            bool bytes = a && a->kind == BIND_RS_SLICE && is_primitive(a->inner.get(), "u8");
            // The standard library implements AsRef<str> and AsRef<Path> for String, and
            // AsRef<[u8]> for Vec<u8>, so an owned value can fill the parameter without a pin.
            // Other bounds on the parameter are not looked at.
            if (b.trait_name == "AsRef" && (text || bytes)) {
                out->kind = text ? BIND_RS_STRING : BIND_RS_BYTES;
                out->lang_type = text ? "String" : "Bytes";
                out->rust_text = text ? "String" : "Vec<u8>";
                out->conversion = BIND_RS_AS_REF;
                return 1;
            }
            // String converts into itself, so Into<String> needs no pin either.
            if (b.trait_name == "Into" && a && a->kind == BIND_RS_PATH && a->name == "String") {
                out->kind = BIND_RS_STRING;
                out->lang_type = out->rust_text = "String";
                out->conversion = BIND_RS_INTO;
                return 1;
            }
        }
        *reason = p.bounds.empty() ? strprintf("generic parameter %s; add a variant pinning it", g.c_str())
                                   : strprintf("generic parameter %s (bound %s); add a variant pinning it", g.c_str(),
                                               p.bounds[0].trait_name.c_str());
        return 0;
    }
    *reason = strprintf("generic parameter %s; add a variant pinning it", g.c_str());
    // Reached when the name is neither pinned nor declared by the owner or the function, for
    // instance Self without an owner.
    return 0;
}

}  // namespace

// Keeps pointers to the crate, settings and skip buffer, which must outlive the writer. enum_used
// is indexed like crate->items, so no items may be added after this call.
void bind_rs_writer_init(bind_rs_writer *w, const bind_rs_crate *crate, const bind_settings *s,
                         const std::string &folder, strbuf *skipped) {
    w->crate = crate;
    w->settings = s;
    w->folder = folder;
    w->skipped = skipped;
    w->enum_used.assign(crate->items.size() + 1, 0);
}

// The text is only queued in memory; nothing reaches the disk here.
void bind_rs_add_file(bind_rs_writer *w, const std::string &name, const std::string &text) {
    w->files.emplace_back(name, text);
}

// Returns null for an unlisted name, so callers must test the result. usize gives Size.
const char *bind_rs_primitive_lang(const std::string &rust) {
    for (const auto &p : primitive_pairs)
        if (rust == p[0]) return p[1];
    return nullptr;
}

int bind_rs_map_type(bind_rs_writer *w, const bind_rs_fn *fn, const bind_function_hints *variant,
                     const bind_rs_type *type, bind_rs_mapped_type *out, std::string *reason) {
    *out = bind_rs_mapped_type();
    // A null type counts as success with the default result, the same outcome as the empty tuple
    // () below.
    if (!type) return 1;
    switch (type->kind) {
    case BIND_RS_PRIMITIVE:
        if (const char *lang = bind_rs_primitive_lang(type->name)) {
            out->kind = BIND_RS_SCALAR;
            out->lang_type = lang;
            out->rust_text = type->name;
            return 1;
        }
        *reason = strprintf("%s values are not supported", type->name.c_str());
        return 0;
    case BIND_RS_PATH:
        return map_path(w, fn, variant, type, out, reason);
    case BIND_RS_REF:
        return map_ref(w, fn, variant, type, out, reason);
    case BIND_RS_GENERIC:
        return map_generic(w, fn, variant, type, out, reason);
    case BIND_RS_TUPLE:
        if (type->args.empty()) return 1;
        *reason = "these types are not supported";
        return 0;
    case BIND_RS_IMPL:
        *reason = "impl Trait types are not supported";
        return 0;
    case BIND_RS_SLICE:
        *reason = "these types are not supported";
        return 0;
    // A dyn_trait is reported as "trait object types are not supported", and a type without a name
    // as "these types are not supported".
    default:
        *reason = strprintf("%s types are not supported", type->name == "dyn_trait" ? "trait object"
                                                          : type->name.empty() ? "these"
                                                                               : type->name.c_str());
        return 0;
    }
}

int bind_rs_map_primitive_self(bind_rs_writer *w, const bind_rs_fn *fn, const bind_function_hints *variant,
                               const bind_rs_item *owner, bind_rs_mapped_type *out, std::string *reason) {
    *out = bind_rs_mapped_type();
    // str is not in the primitive table, so the general path at the end would refuse it.
    if (owner->name == "str") {
        out->kind = BIND_RS_STRING;
        out->lang_type = "String";
        out->rust_text = "&str";
        return 1;
    }
    if (owner->name == "slice") {
        // The element is the generic T, so it is resolved through the pins: with T pinned to Int64
        // the list is Vec<i64>, and without a pin the method is refused.
        bind_rs_type_ptr t = bind_rs_make_type(BIND_RS_GENERIC, "T");
        return map_list(w, fn, variant, t.get(), "a slice of %s is not supported", out, reason);
    }
    bind_rs_type_ptr t = bind_rs_make_type(BIND_RS_PRIMITIVE, owner->name);
    return bind_rs_map_type(w, fn, variant, t.get(), out, reason);
}

void bind_rs_pin_type(int code, int row, bind_rs_mapped_type *out) {
    *out = bind_rs_mapped_type();
    // Scalar is the default that the first three branches replace.
    out->kind = BIND_RS_SCALAR;
    if (code == TYPE_BYTES) {
        out->kind = BIND_RS_BYTES;
        out->lang_type = "Bytes";
        out->rust_text = "Vec<u8>";
    } else if (code == TYPE_STRING) {
        out->kind = BIND_RS_STRING;
        out->lang_type = out->rust_text = "String";
    } else if (code == -2) {
        out->kind = BIND_RS_NOTHING;
        out->rust_text = "()";
        out->conversion = BIND_RS_UNIT_PIN;
    } else if ((code == TYPE_INT || code == TYPE_FLOAT) && row >= 0 && row < FIXED_WIDTH_COUNT) {
        // A valid row decides the width, so this branch must come before the plain TYPE_FLOAT one,
        // which would turn a pinned 64-bit float into f32.
        out->lang_type = fixed_width_types[row].name;
        out->rust_text = fixed_width_types[row].rust_type;
    } else if (code == TYPE_BOOL) {
        out->lang_type = "Bool";
        out->rust_text = "bool";
    } else if (code == TYPE_CHAR) {
        out->lang_type = "Char";
        out->rust_text = "char";
    } else if (code == TYPE_FLOAT) {
        out->lang_type = "Float";
        out->rust_text = "f32";
    } else {
        // Catches TYPE_INT without a valid row, and also every code not named above.
        out->lang_type = "Int";
        out->rust_text = "i64";
    }
}

// Returns the handle's language name, or an empty string with *reason set. Registering the same
// item again returns the existing name and adds no second entry.
std::string bind_rs_register_handle(bind_rs_writer *w, const bind_rs_item *item, std::string *reason) {
    int index = item_index(w, item);
    // Keyed by the item: two items with one language name must not share a
    // handle, or the second would be passed as the first one's Rust type.
    for (const bind_rs_handle &h : w->handles) {
        if (h.item == index) return h.name;
        if (h.name == item->lang_name) {
            *reason = strprintf("type %s has the language name %s of %s", item->path.c_str(),
                                item->lang_name.c_str(), w->crate->items[h.item].path.c_str());
            return "";
        }
    }
    bool owned = item->lifetime_count == 0;
    // Builds the full Rust type piece by piece. An owned item without parameters gives
    // Option<mini::Counter>; one with a lifetime and a parameter pinned to Int64 gives its path
    // followed by <'_, i64>, without Option.
    std::string rust = owned ? "Option<" + item->path : item->path;
    if (item->lifetime_count > 0 || !item->param_names.empty()) {
        rust += "<";
        bool first = true;
        for (int i = 0; i < item->lifetime_count; i++, first = false) rust += first ? "'_" : ", '_";
        const bind_struct_pin *sp = bind_rs_find_struct_pin(w->settings, item);
        for (const std::string &p : item->param_names) {
            const bind_pin *pin = nullptr;
            if (sp)
                for (const bind_pin &e : sp->pins)
                    if (e.name == p) pin = &e;
            // Negative codes are refused as well, among them -2, so a type's parameter cannot be
            // pinned to ().
            if (!pin || pin->code < 0) {
                *reason = generic_missing(item, p);
                return "";
            }
            bind_rs_mapped_type m;
            bind_rs_pin_type(pin->code, pin->row, &m);
            rust += (first ? "" : ", ") + m.rust_text;
            first = false;
        }
        rust += ">";
    }
    if (owned) rust += ">";
    // Added only after every parameter has a type, so a refused item leaves no handle behind.
    w->handles.push_back({index, item->lang_name, rust, owned ? 0 : 1});
    return item->lang_name;
}

std::string bind_rs_lookup_registered(const bind_rs_writer *w, const std::string &name) {
    // Cuts the seven characters of "Option<" and the final ">" from an owned type.
    // Option<mini::Counter> has 21 characters, so 13 are kept from position 7: mini::Counter. This
    // must change together with the wrapping in bind_rs_register_handle.
    for (const bind_rs_handle &h : w->handles)
        if (h.name == name) return h.borrowed ? h.rust_type : h.rust_type.substr(7, h.rust_type.size() - 8);
    return "?";
}

// Accepts a null item, as map_generic passes for a function without an owner. The first matching
// pin wins.
const bind_struct_pin *bind_rs_find_struct_pin(const bind_settings *s, const bind_rs_item *item) {
    if (!item || !s) return nullptr;
    for (const bind_struct_pin &p : s->struct_pins) {
        if (p.name == item->name) return &p;
        const std::string &path = item->path;
        // A pin may also give the end of the path, but only from a whole segment: a::Stack matches
        // x::a::Stack, while Stack does not match a path ending in MyStack. Equal lengths are
        // tested first, so the index before the suffix is not taken below zero.
        if (p.name.size() <= path.size() && path.compare(path.size() - p.name.size(), p.name.size(), p.name) == 0 &&
            (p.name.size() == path.size() || path[path.size() - p.name.size() - 1] == ':'))
            return &p;
    }
    return nullptr;
}

bool bind_rs_type_named_with_args(const bind_rs_type *type, const char *name) {
    // A type written without arguments gives false even if the name fits.
    return type && type->kind == BIND_RS_PATH && type->name == name && !type->args.empty();
}

std::string camel_to_snake(const std::string &name) {
    std::string out;
    for (size_t i = 0; i < name.size(); i++) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            // An underscore goes before each capital except at the start or after an existing
            // underscore: IntoIter gives into_iter and Foo_Bar gives foo_bar. Runs of capitals are
            // split letter by letter, so HTTPServer gives h_t_t_p_server.
            if (i > 0 && name[i - 1] != '_') out += '_';
            out += (char)(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}
