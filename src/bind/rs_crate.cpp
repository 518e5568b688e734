/*
 * Turns one rustdoc JSON text into the items, functions and constants of a bind_rs_crate, and
 * later matches types and hints against those records. bind_rs_read_crate fills the id maps first
 * and then walks the public paths, because the items read afterwards take their path from that
 * walk. Language names come last, as they depend on all the items. The readers share the pointer
 * current, so only one file can be read at a time. Several files may be read into one crate: the
 * first gives it its name and version, and id_offset moves the ids of each file.
 */
#include "bind/rs_crate.h"

#include <cjson/cJSON.h>
#include <climits>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "base/diag.h"
#include "base/json_get.h"

namespace {

// One file being read. Ids are looked up in maps: a file naming one huge
// id must not make the reader allocate a table that large.
struct rs_reader {
    // Borrowed from the cJSON tree, like the pointers in the two id maps, so they are good only
    // until bind_rs_read_crate deletes it.
    const cJSON *index = nullptr;
    const cJSON *paths = nullptr;
    bind_rs_crate *crate = nullptr;
    // Added to the ids stored in the crate's records. The maps below are keyed by the raw ids of
    // the file, so look up before adding it.
    int id_offset = 0;
    std::unordered_map<long long, const cJSON *> items_by_id;
    std::unordered_map<long long, const cJSON *> paths_by_id;
    // Raw id to the first public path found; items that the walk does not reach have no entry.
    std::unordered_map<long long, std::string> public_paths;
};

// The file being read; the type reader resolves ids through it.
rs_reader *current = nullptr;

// A number member as an id; -1 when absent, not a number or not an int.
long long id_member(const cJSON *object, const char *key) {
    const cJSON *m = json_member(object, key);
    // The range is checked before the cast, since converting a double that does not fit the
    // integer type is undefined.
    if (!cJSON_IsNumber(m) || m->valuedouble < 0 || m->valuedouble > INT_MAX) return -1;
    return (long long)m->valuedouble;
}

// A key that reads as a decimal id; -1 otherwise.
long long key_id(const char *key) {
    if (!key || !*key) return -1;
    long long v = 0;
    for (const char *p = key; *p; p++) {
        if (*p < '0' || *p > '9') return -1;
        v = v * 10 + (*p - '0');
        // Tested after each digit, so v cannot overflow however long the key is: "2147483648"
        // gives -1 at its last digit.
        if (v > INT_MAX) return -1;
    }
    return v;
}

// The id moved by the file's offset; -1 when the sum would not fit.
int offset_id(long long raw) {
    // The sum is made in long long, so it cannot wrap before the comparison. Raw id 5 with offset
    // 1000 gives 1005.
    if (raw < 0 || raw + current->id_offset > INT_MAX) return -1;
    return (int)(raw + current->id_offset);
}

// Takes a raw id. An unknown id gives null, and so does -1, because fill_maps stores only ids of
// zero or more.
const cJSON *index_entry(long long id) {
    auto it = current->items_by_id.find(id);
    return it == current->items_by_id.end() ? nullptr : it->second;
}

// "alloc::vec::Vec" gives "Vec"; a text without a colon comes back whole.
std::string after_last_colon(const std::string &text) {
    size_t p = text.rfind(':');
    return p == std::string::npos ? text : text.substr(p + 1);
}

std::vector<std::string> path_components(const cJSON *paths_entry) {
    std::vector<std::string> out;
    const cJSON *path = json_member(paths_entry, "path");
    if (!cJSON_IsArray(path)) return out;
    for (const cJSON *e = path->child; e; e = e->next)
        if (cJSON_IsString(e)) out.push_back(e->valuestring);
    return out;
}

std::string joined(const std::vector<std::string> &parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); i++) out += (i ? "::" : "") + parts[i];
    return out;
}

// The item path of a raw id: standard-library paths shortened to
// std::MODULE::NAME.
std::optional<std::string> item_path(long long raw) {
    // Keyed by the raw id: a caller that passed an id already moved by offset_id would get another
    // item's path or none.
    auto it = current->paths_by_id.find(raw);
    if (raw < 0 || it == current->paths_by_id.end()) return std::nullopt;
    std::vector<std::string> parts = path_components(it->second);
    if (parts.empty()) return std::nullopt;
    // alloc::collections::btree::map::BTreeMap becomes std::collections::BTreeMap: the first
    // module and the name stay, the modules between them go. bind_rs_std_path shortens path texts
    // by the same rule, so the results can be compared.
    if (parts.size() >= 3 && (parts[0] == "core" || parts[0] == "alloc" || parts[0] == "std"))
        return "std::" + parts[1] + "::" + parts.back();
    return joined(parts);
}

// Declared ahead because the two call each other: an impl type holds bounds, and a bound holds
// types.
bind_rs_type_ptr read_type(const cJSON *t);
void read_bound(const cJSON *b, bind_rs_bound *out);

// Arguments without a "type" member, such as lifetimes, are left out, so positions count types
// only: Foo<'a, T> gives just T.
std::vector<bind_rs_type_ptr> angle_args(const cJSON *args) {
    std::vector<bind_rs_type_ptr> out;
    const cJSON *list = json_member(json_member(args, "angle_bracketed"), "args");
    if (!cJSON_IsArray(list)) return out;
    for (const cJSON *a = list->child; a; a = a->next)
        if (const cJSON *t = json_member(a, "type")) out.push_back(read_type(t));
    return out;
}

// A type is an object whose first member names its kind and holds its content. The result is never
// null: a value without such a member is named "unknown", and a kind not handled here keeps its
// key as the name and the default kind of bind_rs_type. Nested types recurse, as deep as the JSON
// is nested.
bind_rs_type_ptr read_type(const cJSON *t) {
    auto out = std::make_shared<bind_rs_type>();
    const cJSON *v = cJSON_IsObject(t) ? t->child : nullptr;
    const char *key = v ? v->string : nullptr;
    if (!key) {
        out->name = "unknown";
    } else if (strcmp(key, "primitive") == 0 || strcmp(key, "generic") == 0) {
        // Only two keys reach this line, so the first letter is enough to tell them apart.
        out->kind = key[0] == 'p' ? BIND_RS_PRIMITIVE : BIND_RS_GENERIC;
        out->name = cJSON_IsString(v) ? v->valuestring : "";
    } else if (strcmp(key, "borrowed_ref") == 0) {
        out->kind = BIND_RS_REF;
        out->is_mutable = json_true_member(v, "is_mutable");
        out->inner = read_type(json_member(v, "type"));
    } else if (strcmp(key, "slice") == 0) {
        out->kind = BIND_RS_SLICE;
        out->inner = read_type(v);
    } else if (strcmp(key, "tuple") == 0) {
        // The unit type () is a tuple with no args.
        out->kind = BIND_RS_TUPLE;
        if (cJSON_IsArray(v))
            for (const cJSON *e = v->child; e; e = e->next) out->args.push_back(read_type(e));
    } else if (strcmp(key, "resolved_path") == 0) {
        out->kind = BIND_RS_PATH;
        const char *path = json_string_member(v, "path");
        out->path = path ? path : "?";
        out->name = after_last_colon(out->path);
        // The raw id serves twice: moved by the offset it becomes the type's id, and unmoved it
        // finds the path. A path without a usable id keeps the defaults for both, and
        // bind_rs_find_item then goes by name.
        long long raw = id_member(v, "id");
        if (raw >= 0) {
            out->id = offset_id(raw);
            out->item_path = item_path(raw);
        }
        out->args = angle_args(json_member(v, "args"));
    } else if (strcmp(key, "impl_trait") == 0) {
        out->kind = BIND_RS_IMPL;
        if (cJSON_IsArray(v))
            for (const cJSON *b = v->child; b; b = b->next) {
                // The element is added first and filled in place, so read_bound gets a pointer
                // into the vector; that pointer must not be kept past the next emplace_back.
                out->bounds.emplace_back();
                read_bound(b, &out->bounds.back());
            }
    } else {
        out->name = key;
    }
    return out;
}

// Bounds that are not trait bounds get a name starting with an apostrophe, which no Rust trait
// name can have. add_bound relies on these two marks, so change them in both places.
void read_bound(const cJSON *b, bind_rs_bound *out) {
    const cJSON *tb = json_member(b, "trait_bound");
    if (!tb) {
        const char *o = json_string_member(b, "outlives");
        out->trait_name = o && strcmp(o, "'static") == 0 ? "'outlives" : "'lifetime";
        return;
    }
    const cJSON *trait = json_member(tb, "trait");
    const char *path = json_string_member(trait, "path");
    out->trait_name = path ? after_last_colon(path) : "?";
    const cJSON *args = json_member(trait, "args");
    const cJSON *list = json_member(json_member(args, "angle_bracketed"), "args");
    // Only the first argument is looked at: Into<String> gives String, while a lifetime in first
    // place leaves first_arg unset.
    if (cJSON_IsArray(list) && list->child && json_member(list->child, "type"))
        out->first_arg = read_type(json_member(list->child, "type"));
    const cJSON *paren = json_member(args, "parenthesized");
    const std::string &n = out->trait_name;
    // FnMut(u8) -> bool gives the input u8 and the output bool. A null output, as for a closure
    // that returns nothing, leaves fn_output unset.
    if (paren && (n == "Fn" || n == "FnMut" || n == "FnOnce")) {
        out->is_fn = 1;
        const cJSON *inputs = json_member(paren, "inputs");
        if (cJSON_IsArray(inputs))
            for (const cJSON *e = inputs->child; e; e = e->next) out->fn_inputs.push_back(read_type(e));
        const cJSON *output = json_member(paren, "output");
        if (output && !cJSON_IsNull(output)) out->fn_output = read_type(output);
    }
}

// A lifetime bound of 'static marks the parameter; other lifetimes are
// dropped.
void add_bound(bind_rs_generic_param *p, const cJSON *b) {
    bind_rs_bound bound;
    read_bound(b, &bound);
    if (bound.trait_name == "'outlives")
        p->is_static = 1;
    else if (bound.trait_name != "'lifetime")
        p->bounds.push_back(std::move(bound));
}

// Appends the type parameters to *out, which may already hold those of the enclosing impl.
// Lifetimes are counted when the caller passes a counter and are not stored; const parameters are
// passed over.
void read_generics(const cJSON *generics, std::vector<bind_rs_generic_param> *out, int *lifetimes) {
    // Marks where the parameters of this call begin; the where predicates below are matched from
    // here on, so an impl parameter of the same name is not touched.
    size_t first = out->size();
    const cJSON *params = json_member(generics, "params");
    if (cJSON_IsArray(params)) {
        for (const cJSON *p = params->child; p; p = p->next) {
            const cJSON *kind = json_member(p, "kind");
            if (json_member(kind, "lifetime")) {
                if (lifetimes) (*lifetimes)++;
                continue;
            }
            const cJSON *type = json_member(kind, "type");
            if (!type) continue;
            bind_rs_generic_param g;
            const char *name = json_string_member(p, "name");
            g.name = name ? name : "";
            const cJSON *bounds = json_member(type, "bounds");
            if (cJSON_IsArray(bounds))
                for (const cJSON *b = bounds->child; b; b = b->next) add_bound(&g, b);
            out->push_back(std::move(g));
        }
    }
    const cJSON *preds = json_member(generics, "where_predicates");
    if (!cJSON_IsArray(preds)) return;
    for (const cJSON *w = preds->child; w; w = w->next) {
        const cJSON *bp = json_member(w, "bound_predicate");
        // Only predicates on a bare parameter count: "where T: Clone" adds Clone to T, while
        // "where Vec<T>: Clone" has no generic name and is skipped.
        const char *name = json_string_member(json_member(bp, "type"), "generic");
        if (!name) continue;
        for (size_t i = first; i < out->size(); i++) {
            if ((*out)[i].name != name) continue;
            const cJSON *bounds = json_member(bp, "bounds");
            if (cJSON_IsArray(bounds))
                for (const cJSON *b = bounds->child; b; b = b->next) add_bound(&(*out)[i], b);
            break;
        }
    }
}

// Fills fn from an index entry, for free functions and for methods alike. The impl's parameters
// come first in generics and the function's own follow. A receiver is recorded as self_kind and
// not among the parameters, so param_names and param_types stay the same length.
void read_function(const cJSON *entry, const std::optional<std::string> &owner,
                   const std::optional<std::string> &trait, const std::vector<bind_rs_generic_param> &impl_params,
                   bind_rs_fn *fn) {
    const char *name = json_string_member(entry, "name");
    fn->name = name ? name : "";
    fn->owner_name = owner;
    fn->trait_name = trait;
    // Means no owning item; read_impls sets the real index after this call. It is an index and not
    // a pointer because crate->items moves its elements as it grows.
    fn->owner_index = -1;
    fn->generics = impl_params;
    const cJSON *f = json_member(json_member(entry, "inner"), "function");
    read_generics(json_member(f, "generics"), &fn->generics, nullptr);
    const cJSON *header = json_member(f, "header");
    fn->is_unsafe = json_true_member(header, "is_unsafe");
    fn->is_async = json_true_member(header, "is_async");
    const cJSON *sig = json_member(f, "sig");
    const cJSON *inputs = json_member(sig, "inputs");
    if (cJSON_IsArray(inputs)) {
        for (const cJSON *in = inputs->child; in; in = in->next) {
            const cJSON *n = cJSON_GetArrayItem(in, 0);
            const cJSON *t = cJSON_GetArrayItem(in, 1);
            std::string pname = cJSON_IsString(n) ? n->valuestring : "_";
            if (pname == "self" && t) {
                const cJSON *ref = json_member(t, "borrowed_ref");
                // &mut self and &self are told apart by is_mutable. A receiver that is not a plain
                // reference, such as self: Box<Self>, counts as by value.
                fn->self_kind = !ref ? BIND_RS_VALUE_SELF : json_true_member(ref, "is_mutable") ? BIND_RS_MUT_SELF
                                                                                         : BIND_RS_REF_SELF;
                continue;
            }
            fn->param_names.push_back(pname);
            fn->param_types.push_back(read_type(t));
        }
    }
    // A null output is a function that returns nothing, and fn->output stays unset.
    const cJSON *output = json_member(sig, "output");
    if (output && !cJSON_IsNull(output)) fn->output = read_type(output);
}

// Reads the impls of an item: methods into the crate, trait names and the
// Iterator item into the item.
void read_impls(const cJSON *impls, int item_index) {
    if (!cJSON_IsArray(impls)) return;
    bind_rs_crate *crate = current->crate;
    for (const cJSON *i = impls->child; i; i = i->next) {
        const cJSON *entry = cJSON_IsNumber(i) ? index_entry((long long)i->valuedouble) : nullptr;
        const cJSON *impl = json_member(json_member(entry, "inner"), "impl");
        if (!impl) continue;
        const cJSON *blanket = json_member(impl, "blanket_impl");
        // Compiler-derived auto traits, blanket impls and negative impls are passed over.
        // cJSON_IsNull is false for a missing member, so an impl gets through only when
        // blanket_impl is there and is null.
        if (json_true_member(impl, "is_synthetic") || !cJSON_IsNull(blanket) || json_true_member(impl, "is_negative"))
            continue;
        std::optional<std::string> trait, trait_path;
        const cJSON *t = json_member(impl, "trait");
        if (cJSON_IsObject(t)) {
            if (const char *p = json_string_member(t, "path")) trait = after_last_colon(p);
            trait_path = item_path(id_member(t, "id"));
        }
        // Read once for each impl and copied into each of its methods, which may use the impl's
        // parameters in their signatures.
        std::vector<bind_rs_generic_param> params;
        read_generics(json_member(impl, "generics"), &params, nullptr);
        if (trait) crate->items[item_index].trait_names.push_back(*trait);
        const cJSON *members = json_member(impl, "items");
        for (const cJSON *m = cJSON_IsArray(members) ? members->child : nullptr; m; m = m->next) {
            const cJSON *e = cJSON_IsNumber(m) ? index_entry((long long)m->valuedouble) : nullptr;
            const cJSON *inner = json_member(e, "inner");
            if (!inner) continue;
            const char *ename = json_string_member(e, "name");
            // The "type Item = u8" of an Iterator impl gives the item its iterator_item, here u8.
            if (trait == "Iterator" && json_member(inner, "assoc_type") && ename && strcmp(ename, "Item") == 0) {
                crate->items[item_index].iterator_item = read_type(json_member(json_member(inner, "assoc_type"), "type"));
            } else if (json_member(inner, "function")) {
                const char *vis = json_string_member(e, "visibility");
                // Methods of a trait impl are taken whatever their own visibility says; those of
                // an inherent impl must be public.
                if (!cJSON_IsObject(t) && !(vis && strcmp(vis, "public") == 0)) continue;
                bind_rs_fn fn;
                read_function(e, crate->items[item_index].name, trait, params, &fn);
                fn.owner_index = item_index;
                // The full path needs an entry for the trait in the paths table; without one the
                // short name stands in.
                if (trait) fn.trait_path = trait_path ? trait_path : trait;
                crate->functions.push_back(std::move(fn));
            }
        }
        // These are listed by name alone, so the records carry no signature. provided_only marks
        // them, and a user of the crate must test it before relying on the parameters or the
        // output.
        const cJSON *provided = json_member(impl, "provided_trait_methods");
        for (const cJSON *p = cJSON_IsArray(provided) ? provided->child : nullptr; p; p = p->next) {
            if (!cJSON_IsString(p)) continue;
            bind_rs_fn fn;
            fn.name = p->valuestring;
            fn.owner_name = crate->items[item_index].name;
            fn.trait_name = trait ? *trait : "?";
            fn.trait_path = trait_path ? trait_path : fn.trait_name;
            fn.owner_index = item_index;
            fn.generics = params;
            fn.provided_only = 1;
            crate->functions.push_back(std::move(fn));
        }
    }
}

// Public paths by breadth-first walk from the root: a named public use
// gives its target the path it is seen by; a glob use lends the importing
// module its target's items.
void walk_public_paths(long long root, const std::string &crate_name) {
    std::deque<std::pair<long long, std::string>> queue{{root, crate_name}};
    // Visited modules are not remembered, since one module may be seen under several paths. Two
    // modules that import each other by glob would queue each other for ever, and the limit of
    // 10000 visits ends that.
    for (int visited = 0; visited < 10000 && !queue.empty(); visited++) {
        // Copied out of the queue, because pop_front destroys the element that a reference would
        // point to.
        auto [module, path] = queue.front();
        queue.pop_front();
        const cJSON *items = json_member(json_member(json_member(index_entry(module), "inner"), "module"), "items");
        for (const cJSON *i = cJSON_IsArray(items) ? items->child : nullptr; i; i = i->next) {
            const cJSON *entry = cJSON_IsNumber(i) ? index_entry((long long)i->valuedouble) : nullptr;
            const char *vis = json_string_member(entry, "visibility");
            if (!vis || strcmp(vis, "public") != 0) continue;
            const cJSON *use = json_member(json_member(entry, "inner"), "use");
            // For a use, the target is the item it names, while the name is the one it is seen by:
            // in crate quill, "pub use inner::Page as Sheet" gives the target the path
            // quill::Sheet. A use without an id gives -1 and is skipped below.
            long long target = use ? id_member(use, "id") : (long long)i->valuedouble;
            const char *name = json_string_member(use ? use : entry, "name");
            const cJSON *target_entry = target >= 0 ? index_entry(target) : nullptr;
            if (!target_entry) continue;
            if (use && json_true_member(use, "is_glob")) {
                // The target is queued under the importing module's path, so its items appear as
                // that module's own. A glob of an enum adds nothing, as only a module's items are
                // walked.
                queue.emplace_back(target, path);
            } else if (name) {
                std::string p = path + "::" + name;
                if (json_member(json_member(target_entry, "inner"), "module"))
                    queue.emplace_back(target, p);
                else
                    current->public_paths.emplace(target, p);
            }
        }
    }
}

// Goes over the index and not the paths table, and takes the primitives of the file's own crate,
// which is crate_id 0. Their path is the bare name, such as "u8".
void read_primitives() {
    bind_rs_crate *crate = current->crate;
    for (const cJSON *e = current->index ? current->index->child : nullptr; e; e = e->next) {
        const cJSON *prim = json_member(json_member(e, "inner"), "primitive");
        const cJSON *crate_id = json_member(e, "crate_id");
        if (!prim || !cJSON_IsNumber(crate_id) || crate_id->valuedouble != 0) continue;
        bind_rs_item item;
        const char *name = json_string_member(prim, "name");
        if (!name) name = json_string_member(e, "name");
        item.name = name ? name : "";
        item.path = item.name;
        long long raw = id_member(e, "id");
        item.id = raw >= 0 ? offset_id(raw) : current->id_offset - 1;
        item.is_primitive = 1;
        // The item must be in the vector before its impls are read, since read_impls reaches it by
        // index. The same order holds in read_struct_or_enum.
        crate->items.push_back(std::move(item));
        read_impls(json_member(prim, "impls"), (int)crate->items.size() - 1);
    }
}

// Only the names of the type parameters and the number of lifetimes are kept; the bounds of the
// parameters are read and then dropped.
void read_struct_or_enum(const cJSON *entry, long long raw, const std::string &path, bool is_enum) {
    bind_rs_crate *crate = current->crate;
    const cJSON *obj = json_member(json_member(entry, "inner"), is_enum ? "enum" : "struct");
    bind_rs_item item;
    const char *name = json_string_member(entry, "name");
    item.name = name ? name : "";
    item.path = path;
    item.id = offset_id(raw);
    item.is_enum = is_enum;
    std::vector<bind_rs_generic_param> params;
    read_generics(json_member(obj, "generics"), &params, &item.lifetime_count);
    for (const bind_rs_generic_param &p : params) item.param_names.push_back(p.name);
    if (is_enum) {
        // Starts as true and is cleared by the first variant that is not plain. The kind of a
        // tuple or struct variant is an object and not a string, so it clears the flag as well; an
        // enum without variants stays data-free.
        item.data_free = 1;
        const cJSON *variants = json_member(obj, "variants");
        for (const cJSON *v = cJSON_IsArray(variants) ? variants->child : nullptr; v; v = v->next) {
            const cJSON *ve = cJSON_IsNumber(v) ? index_entry((long long)v->valuedouble) : nullptr;
            if (!ve) continue;
            const char *vname = json_string_member(ve, "name");
            item.variant_names.push_back(vname ? vname : "");
            const char *kind = json_string_member(json_member(json_member(ve, "inner"), "variant"), "kind");
            if (!kind || strcmp(kind, "plain") != 0) item.data_free = 0;
        }
    }
    crate->items.push_back(std::move(item));
    read_impls(json_member(obj, "impls"), (int)crate->items.size() - 1);
}

// Goes over the paths table for structs, enums, constants and free functions. Entries of other
// crates are in that table too, but serve only item_path, so they are passed over here.
void read_by_kind() {
    bind_rs_crate *crate = current->crate;
    for (const cJSON *p = current->paths ? current->paths->child : nullptr; p; p = p->next) {
        const cJSON *crate_id = json_member(p, "crate_id");
        long long raw = key_id(p->string);
        const cJSON *entry = raw >= 0 ? index_entry(raw) : nullptr;
        const char *kind = json_string_member(p, "kind");
        if (!cJSON_IsNumber(crate_id) || crate_id->valuedouble != 0 || !entry || !kind) continue;
        // An item whose moved id does not fit an int is left out, as types could not refer to it
        // by id.
        if (offset_id(raw) < 0) continue;
        auto pub = current->public_paths.find(raw);
        // An item that the public walk did not reach is still read, under the path where it is
        // defined.
        std::string path = pub != current->public_paths.end() ? pub->second : joined(path_components(p));
        const char *name = json_string_member(entry, "name");
        if (strcmp(kind, "struct") == 0 || strcmp(kind, "enum") == 0) {
            read_struct_or_enum(entry, raw, path, kind[0] == 'e');
        } else if (strcmp(kind, "constant") == 0) {
            const cJSON *c = json_member(json_member(entry, "inner"), "constant");
            bind_rs_const k;
            k.name = name ? name : "";
            k.path = path;
            k.type = read_type(json_member(c, "type"));
            const char *expr = json_string_member(json_member(c, "const"), "expr");
            k.expr = expr ? expr : "";
            crate->constants.push_back(std::move(k));
        } else if (strcmp(kind, "function") == 0) {
            bind_rs_fn fn;
            read_function(entry, std::nullopt, std::nullopt, {}, &fn);
            // A free function has no receiver, so an entry with one is dropped.
            if (fn.self_kind != BIND_RS_NO_SELF) continue;
            size_t colon = path.rfind("::");
            // "quill::page::open" gives the module path "quill::page". A path with a single
            // segment has no module part, and the crate's name is used.
            fn.module_path = path.find(':') == std::string::npos ? crate->crate_name : path.substr(0, colon);
            crate->functions.push_back(std::move(fn));
        }
    }
}

// Items that share a name are told apart by their module:
// std::slice::Iter becomes SliceIter.
void assign_lang_names(bind_rs_crate *crate) {
    // Counts the items of the whole crate, including those from files read earlier. Each run
    // starts again from the plain name, so a later file can give a prefix to an earlier item.
    std::unordered_map<std::string, int> uses;
    for (const bind_rs_item &i : crate->items) uses[i.name]++;
    for (bind_rs_item &i : crate->items) {
        i.lang_name = i.name;
        if (uses[i.name] < 2) continue;
        size_t last = i.path.rfind("::");
        // A path without a module, such as that of a primitive, leaves nothing to tell it by, so
        // the plain name stays.
        if (last == std::string::npos) continue;
        // For std::slice::Iter, last is 10 and prev is 3, so the segment is the five characters
        // from 5 on, "slice". With last at 0, last - 1 would wrap round and search the whole path.
        size_t prev = last == 0 ? std::string::npos : i.path.rfind("::", last - 1);
        std::string seg = i.path.substr(prev == std::string::npos ? 0 : prev + 2,
                                        last - (prev == std::string::npos ? 0 : prev + 2));
        if (seg.empty()) continue;
        if (seg[0] >= 'a' && seg[0] <= 'z') seg[0] = (char)(seg[0] - 'a' + 'A');
        i.lang_name = seg + i.name;
    }
}

// Keys that are not decimal ids are skipped. If two keys read as the same id, such as "7" and
// "07", the first one stays.
void fill_maps(rs_reader *r) {
    for (const cJSON *table : {r->index, r->paths}) {
        auto &map = table == r->index ? r->items_by_id : r->paths_by_id;
        for (const cJSON *e = cJSON_IsObject(table) ? table->child : nullptr; e; e = e->next) {
            long long id = key_id(e->string);
            if (id >= 0) map.emplace(id, e);
        }
    }
}

}  // namespace

// Adds the file's records to *crate, which may already hold those of other files. Gives 0, or 2
// after reporting; on a wrong format only format_version has been changed by then.
int bind_rs_read_crate(const std::string &text, bind_rs_crate *crate, int id_offset) {
    cJSON *root = text.empty() ? nullptr : cJSON_ParseWithLength(text.data(), text.size());
    if (!root) {
        diag_error_noloc("rustdoc JSON could not be read");
        return 2;
    }
    const cJSON *fv = json_member(root, "format_version");
    crate->format_version = cJSON_IsNumber(fv) ? fv->valueint : 0;
    if (crate->format_version != BIND_RS_FORMAT) {
        cJSON_Delete(root);
        diag_error_noloc("rustdoc JSON format %d is not supported (quillbay reads format 61); set QUILLBAY_CARGO to "
                         "a nightly cargo from 2026-10",
                         crate->format_version);
        return 2;
    }
    // Static, so that current still points to a live object after the return; it is reset on entry
    // and before the tree is deleted.
    static rs_reader reader;
    reader = rs_reader();
    reader.index = json_member(root, "index");
    reader.paths = json_member(root, "paths");
    reader.crate = crate;
    reader.id_offset = id_offset;
    fill_maps(&reader);
    current = &reader;

    long long root_id = id_member(root, "root");
    const char *name = json_string_member(index_entry(root_id), "name");
    std::string file_crate = name ? name : "?";
    // Later files leave the name and version alone, but their paths still begin with their own
    // crate name, since the walk below is given file_crate.
    if (crate->crate_name.empty()) {
        crate->crate_name = file_crate;
        const char *v = json_string_member(root, "crate_version");
        crate->crate_version = v ? v : "";
    }
    walk_public_paths(root_id, file_crate);
    read_primitives();
    read_by_kind();
    assign_lang_names(crate);
    // The records hold their own texts; nothing may point into the tree.
    reader = rs_reader();
    cJSON_Delete(root);
    return 0;
}

// core::iter::traits::iterator::Iterator becomes std::iter::Iterator. A path of two segments, such
// as std::vec, or one from another crate comes back unchanged.
std::string bind_rs_std_path(const std::string &path) {
    // rfind with position 0 tests the start of the text alone.
    if (path.rfind("core::", 0) != 0 && path.rfind("alloc::", 0) != 0 && path.rfind("std::", 0) != 0) return path;
    size_t first = path.find("::");
    size_t second = path.find("::", first + 2);
    if (second == std::string::npos) return path;
    return "std::" + path.substr(first + 2, second - first - 2) + "::" + after_last_colon(path);
}

// Tries the id, then the standard path, and the bare name only for a type that has neither. The
// pointer goes into crate->items, so it must not be kept while another file is read into the
// crate.
const bind_rs_item *bind_rs_find_item(const bind_rs_crate *crate, const bind_rs_type *type) {
    if (!type) return nullptr;
    if (type->id >= 0) {
        for (const bind_rs_item &i : crate->items)
            if (i.id == type->id) return &i;
        // A type with an id but no path ends here: matching it by name could pick another item of
        // the same name.
        if (!type->item_path) return nullptr;
    }
    if (type->id < 0 && !type->item_path) {
        for (const bind_rs_item &i : crate->items)
            if (i.name == type->name) return &i;
        return nullptr;
    }
    // The same type has different ids in different files, so a Vec mentioned in one file is found
    // in another by its path. Both sides are shortened first, which makes alloc::vec::Vec and
    // std::vec::Vec equal.
    std::string want = bind_rs_std_path(*type->item_path);
    for (const bind_rs_item &i : crate->items)
        if (!i.is_primitive && bind_rs_std_path(i.path) == want) return &i;
    return nullptr;
}

namespace {

// Whether `path` ends with `tail` at a segment boundary.
bool ends_at_segment(const std::string &path, const std::string &tail) {
    if (tail.size() > path.size() || path.compare(path.size() - tail.size(), tail.size(), tail) != 0) return false;
    // The character before the tail must be a colon: "slice::Iter" ends "std::slice::Iter" but not
    // "std::myslice::Iter".
    return tail.size() == path.size() || path[path.size() - tail.size() - 1] == ':';
}

}  // namespace

// The last segment of the hint must be the function's name, and what stands before it must name
// the owner or the end of its path. For a free function that part is matched with the module path:
// "page::open" fits open in quill::page.
bool bind_rs_path_matches(const bind_rs_crate *crate, const std::string &hint, const bind_rs_fn *fn) {
    size_t cut = hint.rfind("::");
    std::string last = cut == std::string::npos ? hint : hint.substr(cut + 2);
    if (last != fn->name) return false;
    // A bare name fits free functions only; a method needs its owner in the hint.
    if (cut == std::string::npos) return !fn->owner_name;
    std::string owner = hint.substr(0, cut);
    if (fn->owner_name) {
        if (fn->owner_index < 0) return owner == *fn->owner_name;
        const bind_rs_item &item = crate->items[fn->owner_index];
        return owner == item.name || ends_at_segment(item.path, owner);
    }
    return fn->module_path && ends_at_segment(*fn->module_path, owner);
}

bind_rs_type_ptr bind_rs_make_type(int kind, const std::string &name) {
    auto t = std::make_shared<bind_rs_type>();
    t->kind = kind;
    t->name = name;
    return t;
}

// item_path is not set here, so with a negative id bind_rs_find_item looks for the last segment of
// path by name.
bind_rs_type_ptr bind_rs_make_path(const std::string &path, int id, std::vector<bind_rs_type_ptr> args) {
    auto t = bind_rs_make_type(BIND_RS_PATH, after_last_colon(path));
    t->path = path;
    t->id = id;
    t->args = std::move(args);
    return t;
}
