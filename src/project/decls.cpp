/*
 * Turns parsed declaration blocks into records of a project_context: aliases, defines, enums,
 * interfaces, structs, classes, components and values. A reader checks its block step by step and
 * either reports a problem and returns 1, or moves the finished record into ctx and returns 0.
 * Type names are resolved against what ctx already holds, and in several places an unknown plain
 * name turns into a handle type instead of an error, so the order of reading matters.
 * decl_read_deferred keeps that order: struct-like types first, contained ones before their
 * containers, then the values that may name them.
 */
#include "project/decls.h"

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/diag.h"
#include "base/mem.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "project/usertypes.h"

// A string of exactly one literal part.
static const char *plain_name_text(const expr_node *e) {
    // Empty text has no parts (decl_read_define depends on this), so "" yields null here. So do
    // "a${x}" with its two parts and "${x}", whose single part is an expression. The text returned
    // belongs to the tree.
    if (e && e->kind == EXPR_TEMPLATE && e->part_count == 1 && !e->parts[0].is_expr) return e->parts[0].text;
    return nullptr;
}

// Accepts a number literal alone: a reference or a sum such as 4 + 4 has another kind and fails,
// even if its value would be whole. A null node gives false.
static bool is_whole_number(const expr_node *e, int64_t min) {
    return e && e->kind == EXPR_NUMBER && !e->is_fraction && e->int_value >= min;
}

// These blocks carry their kind in label1 and their name in label2. A missing name becomes "", so
// the comparisons and string views below do not receive null.
static const char *block_name(const syntax_block *b) { return b->label2 ? b->label2 : ""; }

// Common gate of the type readers, called before they build a record. Returns 1 after reporting
// when ctx is a module's context or when the name already resolves to a type, as for a struct
// called Int8.
int decl_check_type_name(project_context *ctx, const syntax_block *block) {
    const char *name = block_name(block);
    if (ctx->parent) {
        diag_error(block->file, block->loc, nullptr, "types belong to the root; declare \"%s\" in the root configuration",
                   name);
        return 1;
    }
    type_code code, target;
    int index;
    // Block is exempt: a declaration may take that name even though it resolves to a type. The
    // null argument says that it does not matter here whether the name came through an alias.
    if (type_parse_name(ctx, name, &code, &target, &index, nullptr) && strcmp(name, "Block") != 0) {
        diag_error(block->file, block->loc, nullptr, "%s \"%s\" has the same name as a type", block->label1, name);
        return 1;
    }
    return 0;
}

int decl_read_type_alias(project_context *ctx, const syntax_block *block) {
    if (decl_check_type_name(ctx, block)) return 1;
    const char *name = block_name(block);
    const syntax_attr *is = body_find_attr(block->body, "is");
    if (!is) {
        diag_error(block->file, block->loc, nullptr, "type \"%s\" needs is = String, Char, Int, Float or Bool", name);
        return 1;
    }
    static const struct {
        const char *name;
        type_code code;
    } bases[] = {{"String", TYPE_STRING}, {"Char", TYPE_CHAR}, {"Int", TYPE_INT}, {"Float", TYPE_FLOAT}, {"Bool", TYPE_BOOL}};
    // Stays -1 for whatever the table lacks, so a value that is no reference, a width name such as
    // Int8 and the name of another alias all end in the same report.
    type_code base = -1;
    if (is->value->kind == EXPR_REF) {
        for (const auto &b : bases)
            if (strcmp(is->value->ref_name, b.name) == 0) base = b.code;
    }
    if (base < 0) {
        diag_error(is->value->file, is->value->loc, nullptr, "an alias must be of String, Char, Int, Float or Bool");
        return 1;
    }
    type_alias alias;
    alias.name = name;
    alias.base = base;
    alias.c_name = make_identifier(name);
    alias.file = block->file;
    alias.loc = block->loc;
    ctx->type_aliases.push_back(std::move(alias));
    return 0;
}

int decl_read_define(project_context *ctx, const syntax_block *block) {
    const syntax_attr *attr = body_find_attr(block->body, "value");
    // -1 means that no plain value was recognised. A missing attribute, a list or a text with an
    // expression in it leaves it so and leads to the report.
    type_code code = -1;
    expr_node *v = attr ? attr->value : nullptr;
    if (v) {
        if (v->kind == EXPR_BOOL) {
            code = TYPE_BOOL;
        } else if (v->kind == EXPR_NUMBER) {
            code = v->is_fraction ? TYPE_FLOAT : TYPE_INT;
        } else if (v->kind == EXPR_TEMPLATE && v->part_count == 0) {
            // Empty text has to be recognised by its part count, as plain_name_text answers null
            // for it.
            code = TYPE_STRING;
        } else if (const char *text = plain_name_text(v)) {
            // strlen counts bytes: "x" becomes a Char, "xy" a String, and a single character
            // encoded in two bytes a String as well.
            code = strlen(text) == 1 ? TYPE_CHAR : TYPE_STRING;
        }
    }
    if (code < 0) {
        // Points at the offending value when there is one, and at the block when the attribute is
        // absent.
        const char *file = v ? v->file : block->file;
        source_loc loc = v ? v->loc : block->loc;
        diag_error(file, loc, nullptr, "define needs a plain value: a number, text in quotes, true/false or one character");
        return 1;
    }
    value_decl d;
    d.name = block_name(block);
    d.is_constant = 1;
    d.code = code;
    d.provider_usable = 1;
    d.value = v;
    d.file = block->file;
    d.loc = block->loc;
    ctx->values.push_back(std::move(d));
    return 0;
}

int decl_read_enum(project_context *ctx, const syntax_block *block) {
    if (decl_check_type_name(ctx, block)) return 1;
    const char *name = block_name(block);
    const syntax_attr *values = body_find_attr(block->body, "values");
    if (!values || values->value->kind != EXPR_LIST || values->value->element_count == 0) {
        diag_error(block->file, block->loc, nullptr, "enum \"%s\" needs values = [one, two, ...]", name);
        return 1;
    }
    enum_decl e;
    e.name = name;
    e.c_prefix = make_identifier(name);
    e.file = block->file;
    e.loc = block->loc;
    // The index this enum will have once it is appended, taken early because the members store it:
    // with two enums already read it is 2. It stays right as long as nothing else is appended to
    // ctx->enums before the push_back at the end.
    int enum_index = (int)ctx->enums.size();
    // The views point into the names held by the syntax tree, which outlives this set, so no text
    // is copied.
    std::unordered_set<std::string_view> seen;
    const expr_node *list = values->value;
    for (int i = 0; i < list->element_count; i++) {
        const expr_node *el = list->elements[i];
        // A dotted name such as Color.Red is an EXPR_REF too, so the kind alone does not prove a
        // bare word.
        if (el->kind != EXPR_REF || strchr(el->ref_name, '.')) {
            diag_error(el->file, el->loc, nullptr, "values of enum \"%s\" must be bare words", name);
            return 1;
        }
        if (!seen.insert(el->ref_name).second) {
            diag_error(el->file, el->loc, nullptr, "value \"%s\" is listed twice in enum \"%s\"", el->ref_name, name);
            return 1;
        }
        value_decl m;
        m.name = el->ref_name;
        m.is_constant = 1;
        m.code = TYPE_ENUM;
        m.index = enum_index;
        m.is_enum_member = 1;
        // The joined name can itself be a header's (INT and MAX), so it
        // passes through make_identifier again.
        m.c_name = make_identifier(e.c_prefix + "_" + make_identifier(el->ref_name));
        m.file = el->file;
        m.loc = el->loc;
        e.members.push_back(std::move(m));
    }
    // A bad element returns before this point, so later lookups do not meet a half-read enum.
    ctx->enums.push_back(std::move(e));
    return 0;
}

int decl_read_interface(project_context *ctx, const syntax_block *block) {
    if (decl_check_type_name(ctx, block)) return 1;
    const char *name = block_name(block);
    const syntax_attr *methods = body_find_attr(block->body, "methods");
    if (!methods || methods->value->kind != EXPR_LIST || methods->value->element_count == 0) {
        diag_error(block->file, block->loc, nullptr,
                   "interface \"%s\" needs methods = [{ name = \"area\", returns = Float }, ...]", name);
        return 1;
    }
    interface_decl d;
    d.name = name;
    d.c_name = make_identifier(name);
    d.file = block->file;
    d.loc = block->loc;
    std::unordered_set<std::string_view> seen;
    const expr_node *list = methods->value;
    for (int i = 0; i < list->element_count; i++) {
        const expr_node *el = list->elements[i];
        if (el->kind != EXPR_OBJECT) {
            diag_error(el->file, el->loc, nullptr, "each method of interface \"%s\" must be { name = \"area\", returns = Float }",
                       name);
            return 1;
        }
        // Unknown keys are looked for before the required one, so a misspelt name key is reported
        // as an unknown setting and not as a missing name. strcmp gives 0 on a match, hence the
        // condition holds when the key differs from all three.
        for (int k = 0; k < el->item_count; k++) {
            const object_item &item = el->items[k];
            if (strcmp(item.key, "name") && strcmp(item.key, "params") && strcmp(item.key, "returns")) {
                diag_error(item.file, item.loc, nullptr,
                           "unknown setting \"%s\" in a method of interface \"%s\"; use name, params and returns",
                           item.key, name);
                return 1;
            }
        }
        const object_item *mname = object_find_item(el, "name");
        const char *text = mname ? plain_name_text(mname->value) : nullptr;
        // A name that name_check refuses is then treated like a missing one: its own report comes
        // first and the general one below follows.
        if (text && name_check(text, mname->value->file, mname->value->loc)) text = nullptr;
        if (!text) {
            // Without a name item the position falls back to the whole method object.
            const expr_node *at = mname ? mname->value : el;
            diag_error(at->file, at->loc, nullptr, "each method of interface \"%s\" needs name = \"<word>\"", name);
            return 1;
        }
        if (!seen.insert(text).second) {
            diag_error(mname->value->file, mname->value->loc, nullptr, "method \"%s\" is listed twice in interface \"%s\"",
                       text, name);
            return 1;
        }
        interface_method m;
        m.name = text;
        // Both params and returns are optional, and an absent one leaves its pointer null. The
        // expressions stay in the tree and are borrowed, not copied.
        if (const object_item *p = object_find_item(el, "params")) m.params = p->value;
        if (const object_item *r = object_find_item(el, "returns")) m.returns = r->value;
        m.file = el->file;
        m.loc = el->loc;
        d.methods.push_back(std::move(m));
    }
    ctx->interfaces.push_back(std::move(d));
    return 0;
}

// The type name of `of`: String, Char, Int (any width), Bool, Float (any
// width), an enum or a struct, never through an alias. 0 after reporting.
static int read_element_type(project_context *ctx, const expr_node *of, value_decl *v) {
    type_code code = -1, target;
    int index = -1;
    std::string alias;
    // A non-empty alias means that the name resolved through an alias, which is refused although
    // its base type would be accepted.
    bool ok = of->kind == EXPR_REF && type_parse_name(ctx, of->ref_name, &code, &target, &index, &alias) && alias.empty();
    if (ok) {
        ok = code == TYPE_STRING || code == TYPE_CHAR || code == TYPE_INT || code == TYPE_BOOL || code == TYPE_FLOAT ||
             code == TYPE_ENUM || code == TYPE_STRUCT;
    }
    if (!ok) {
        diag_error(of->file, of->loc, nullptr, "of must be Int, Float, Char, Bool, String, an enum or a struct");
        return 0;
    }
    // target takes the element's code, and index then belongs to the element as well: of = UInt8
    // gives target TYPE_INT and index 3. Whatever v->index held before is overwritten.
    v->target = code;
    v->index = index;
    return 1;
}

// Reads the fields of a struct, a class or a component that has some. ability_index is the block's
// place in ctx->abilities, where the containment deps are collected. The struct is appended last,
// and read_deferred_type counts on finding it at the end of ctx->structs.
int decl_read_struct_fields(project_context *ctx, const syntax_block *block, int ability_index) {
    if (decl_check_type_name(ctx, block)) return 1;
    const char *name = block_name(block);
    // Decides the word used in messages and the is_class flag; a component is called a struct in
    // the messages here.
    bool is_class = strcmp(block->label1, "class") == 0;
    const char *kind = is_class ? "class" : "struct";
    const syntax_attr *fields = body_find_attr(block->body, "fields");
    if (!fields || fields->value->kind != EXPR_LIST || fields->value->element_count == 0) {
        diag_error(block->file, block->loc, nullptr, "%s \"%s\" needs fields = [{ name = \"a\", type = Int }, ...]", kind,
                   name);
        return 1;
    }
    struct_decl s;
    s.name = name;
    s.c_name = make_identifier(name);
    s.file = block->file;
    s.loc = block->loc;
    s.is_class = is_class ? 1 : 0;
    s.ability_index = ability_index;
    std::unordered_set<std::string_view> seen;
    const expr_node *list = fields->value;
    for (int i = 0; i < list->element_count; i++) {
        const expr_node *el = list->elements[i];
        if (el->kind != EXPR_OBJECT) {
            diag_error(el->file, el->loc, nullptr, "each field of %s \"%s\" must be { name = \"a\", type = Int }", kind, name);
            return 1;
        }
        for (int k = 0; k < el->item_count; k++) {
            const object_item &item = el->items[k];
            const char *key = item.key;
            if (strcmp(key, "name") && strcmp(key, "type") && strcmp(key, "default") && strcmp(key, "of") &&
                strcmp(key, "size")) {
                diag_error(item.file, item.loc, nullptr,
                           "unknown setting \"%s\" in a field; use name, type, default, and of and size for an Array", key);
                return 1;
            }
        }
        const object_item *fname = object_find_item(el, "name");
        const object_item *ftype = object_find_item(el, "type");
        if (!fname || !ftype) {
            diag_error(el->file, el->loc, nullptr, "each field of %s \"%s\" needs name and type", kind, name);
            return 1;
        }
        const char *text = plain_name_text(fname->value);
        // name_check makes its own report; clearing text then sends the refused name the same way
        // as an empty one or one with an expression in it.
        if (text && name_check(text, fname->value->file, fname->value->loc)) text = nullptr;
        if (!text) {
            diag_error(fname->value->file, fname->value->loc, nullptr, "field name must be a word in quotes");
            return 1;
        }
        if (!seen.insert(text).second) {
            diag_error(fname->value->file, fname->value->loc, nullptr, "field \"%s\" is listed twice in %s \"%s\"", text,
                       kind, name);
            return 1;
        }
        const expr_node *tv = ftype->value;
        if (tv->kind != EXPR_REF) {
            diag_error(tv->file, tv->loc, nullptr, "field type must be a type name");
            return 1;
        }
        // Caught before the lookup: this struct is not in ctx yet, so its own name would otherwise
        // count as unknown and become a handle type below. An array of itself is stopped later, as
        // read_element_type cannot resolve the name.
        if (strcmp(tv->ref_name, name) == 0) {
            diag_error(tv->file, tv->loc, nullptr, "%s \"%s\" cannot contain itself", kind, name);
            return 1;
        }
        value_decl f;
        f.name = text;
        type_code target;
        // An unresolved name with a dot is an error with a suggestion. One without is interned as
        // a handle type, so type = Window works without a declaration, and a misspelt plain name
        // is not reported here either.
        if (!type_parse_name(ctx, tv->ref_name, &f.code, &target, &f.index, &f.alias_name)) {
            if (strchr(tv->ref_name, '.')) {
                diag_error(tv->file, tv->loc, type_suggest(ctx, tv->ref_name), "unknown type \"%s\"", tv->ref_name);
                return 1;
            }
            f.code = TYPE_HANDLE;
            f.index = handle_type_intern(ctx, tv->ref_name);
        }
        // Refuses the codes a field cannot hold. The remaining ones, handles among them, go on to
        // the array checks.
        switch (f.code) {
        case TYPE_BLOCK:
            diag_error(tv->file, tv->loc, nullptr, "field \"%s\" cannot be a Block; declare it as a file-level value", text);
            return 1;
        case TYPE_BYTES:
            diag_error(tv->file, tv->loc, nullptr,
                       "field \"%s\" cannot be Bytes (its capacity has nowhere to go); keep the bytes in a value: "
                       "ability \"value\" with type = Bytes and size = N",
                       text);
            return 1;
        case TYPE_INTERFACE:
            diag_error(tv->file, tv->loc, nullptr, "%s can only be the type of a function parameter", tv->ref_name);
            return 1;
        case TYPE_POINTER:
        case TYPE_FILE:
            diag_error(tv->file, tv->loc, nullptr, "fields cannot be Pointer or File");
            return 1;
        default:
            break;
        }
        const object_item *of = object_find_item(el, "of");
        const object_item *size = object_find_item(el, "size");
        if (f.code == TYPE_ARRAY) {
            // An array field needs its element type and its length together: of = Int with size =
            // 4 gives target TYPE_INT and size 4.
            if (!of || !size) {
                diag_error(el->file, el->loc, nullptr, "Array field \"%s\" needs of = <type> and size = <whole number>", text);
                return 1;
            }
            if (!read_element_type(ctx, of->value, &f)) return 1;
            if (!is_whole_number(size->value, 1)) {
                diag_error(size->value->file, size->value->loc, nullptr, "size must be a whole number of at least 1");
                return 1;
            }
            f.size = size->value->int_value;
        } else if (of || size) {
            // One of the two is enough to refuse a field that is no array; with both present the
            // report sits on of.
            const object_item *at = of ? of : size;
            diag_error(at->file, at->loc, nullptr, "of and size are only allowed on an Array field");
            return 1;
        }
        // The default is kept as written and is not compared with the field's type here.
        if (const object_item *d = object_find_item(el, "default")) f.value = d->value;
        f.c_name = make_identifier(text);
        f.file = el->file;
        f.loc = el->loc;
        // Containment dependency on the declaration the field names.
        const expr_node *named = of ? of->value : tv;
        // For an array the contained type is the one that of names, not Array itself.
        if (named->kind == EXPR_REF) {
            int dep = type_decl_find(ctx, named->ref_name);
            // The dep makes the named declaration run before this one; leaving out ability_index
            // keeps a declaration from waiting for itself. Two fields of the same type add the
            // same dep twice.
            if (dep >= 0 && dep != ability_index) ctx->abilities[ability_index].deps.push_back(dep);
        }
        s.fields.push_back(std::move(f));
    }
    ctx->structs.push_back(std::move(s));
    return 0;
}

// Calls fn(name) for the type and of references of every field object.
template <typename Fn> static int for_each_field_type(const syntax_block *block, Fn fn) {
    const syntax_attr *fields = body_find_attr(block->body, "fields");
    if (!fields || fields->value->kind != EXPR_LIST) return -1;
    const expr_node *list = fields->value;
    for (int i = 0; i < list->element_count; i++) {
        const expr_node *el = list->elements[i];
        // This walk runs before decl_read_struct_fields has checked the block, so malformed
        // entries are passed over here and reported there.
        if (el->kind != EXPR_OBJECT) continue;
        for (int k = 0; k < el->item_count; k++) {
            const object_item &item = el->items[k];
            if ((strcmp(item.key, "type") == 0 || strcmp(item.key, "of") == 0) && item.value->kind == EXPR_REF) {
                // fn steers the walk: a result of 0 or more ends it and is handed back, while -1
                // goes on to the next name. -1 is also the answer when the names run out.
                int r = fn(item.value->ref_name);
                if (r >= 0) return r;
            }
        }
    }
    return -1;
}

// Answers the index of an unread record that a field of records[pos] names, or -1. Records marked
// done are ignored because they no longer hold anything back, and so is pos itself.
int struct_find_container(const deferred_type *records, int count, const char *done, int pos) {
    return for_each_field_type(records[pos].block, [&](const char *ref) {
        for (int j = 0; j < count; j++) {
            if (j == pos || done[j]) continue;
            if (strcmp(block_name(records[j].block), ref) == 0) return j;
        }
        return -1;
    });
}

// Follows the containment links from pos until a record repeats: that
// record is on a cycle, unlike pos itself perhaps (A -> B -> C -> B).
void struct_find_cycle(const deferred_type *records, int count, const char *done, int pos, int *on_cycle, int *named) {
    // Started at A in that example, the walk marks A, B and C and then finds B marked: on_cycle is
    // B and named is C, the record that B contains. A round either marks a new record or returns,
    // so the loop ends after at most count rounds.
    std::vector<char> seen((size_t)count, 0);
    int cur = pos;
    while (true) {
        seen[(size_t)cur] = 1;
        int next = struct_find_container(records, count, done, cur);
        if (next < 0) {
            // Cannot happen while no record is ready; name what we have.
            *on_cycle = cur;
            *named = cur;
            return;
        }
        if (seen[(size_t)next]) {
            *on_cycle = next;
            *named = struct_find_container(records, count, done, next);
            return;
        }
        cur = next;
    }
}

// A component without fields is just a name and keeps struct_index -1. One with fields also gets a
// struct of the same name, whose index it stores. Structs and classes end after the field reading.
static int read_deferred_type(project_context *ctx, const deferred_type &d) {
    const syntax_block *b = d.block;
    bool is_component = strcmp(b->label1, "component") == 0;
    bool has_fields = body_find_attr(b->body, "fields") != nullptr;
    int struct_index = -1;
    if (!is_component || has_fields) {
        if (decl_read_struct_fields(ctx, b, d.ability_index)) return 1;
        // decl_read_struct_fields has just appended the struct, so the last element is the one for
        // this block.
        struct_index = (int)ctx->structs.size() - 1;
    } else if (decl_check_type_name(ctx, b)) {
        return 1;
    }
    if (!is_component) return 0;
    const char *name = block_name(b);
    for (const component_decl &c : ctx->components) {
        if (c.name == name) {
            diag_error(b->file, b->loc, nullptr, "component \"%s\" is declared twice", name);
            return 1;
        }
    }
    component_decl c;
    c.name = name;
    c.struct_index = struct_index;
    c.c_name = make_identifier(name);
    c.file = b->file;
    c.loc = b->loc;
    ctx->components.push_back(std::move(c));
    return 0;
}

// Reads the types in repeated passes, taking a record once the records it names are done. With A
// naming B and B naming C, the list A, B, C needs three passes, reading C, then B, then A. The
// list C, B, A needs one, because a done flag counts at once within the same pass.
static int read_types_in_containment_order(project_context *ctx, const std::vector<deferred_type> &types) {
    int count = (int)types.size();
    // Elements are char and not bool because struct_find_cycle takes the flags as a const char
    // pointer, which vector<bool> cannot provide.
    std::vector<char> done((size_t)count, 0);
    // The records each one names in its fields, found once up front; the
    // passes below then only look at done flags.
    std::unordered_multimap<std::string_view, int> by_name;
    // A multimap, since two blocks may still carry the same name at this stage; a type naming it
    // then waits for both.
    for (int i = 0; i < count; i++) by_name.emplace(block_name(types[(size_t)i].block), i);
    std::vector<std::vector<int>> named((size_t)count);
    for (int i = 0; i < count; i++) {
        for_each_field_type(types[(size_t)i].block, [&](const char *ref) {
            auto range = by_name.equal_range(ref);
            // Self-references are left out. Otherwise the record would wait for itself and be
            // reported as a cycle, and not by decl_read_struct_fields as a type that contains
            // itself.
            for (auto it = range.first; it != range.second; ++it)
                if (it->second != i) named[(size_t)i].push_back(it->second);
            return -1;
        });
    }
    int remaining = count;
    while (remaining > 0) {
        int processed = 0;
        for (int i = 0; i < count; i++) {
            if (done[(size_t)i]) continue;
            bool waiting = false;
            // Names that belong to no deferred record, such as Int, have no entry in named and so
            // hold nothing back.
            for (int j : named[(size_t)i])
                if (!done[(size_t)j]) waiting = true;
            if (waiting) continue;
            if (read_deferred_type(ctx, types[(size_t)i])) return 1;
            done[(size_t)i] = 1;
            processed++;
            remaining--;
        }
        // A pass without progress means that each unread record waits for another unread one, so
        // following those links must come round to a cycle.
        if (processed == 0) {
            // The first unread record may merely lead to the cycle, so the report uses the record
            // that struct_find_cycle finds from there.
            int first = 0;
            while (done[(size_t)first]) first++;
            int on_cycle, named;
            struct_find_cycle(types.data(), count, done.data(), first, &on_cycle, &named);
            const syntax_block *b = types[(size_t)on_cycle].block;
            diag_error(b->file, b->loc, nullptr, "%s \"%s\" contains \"%s\", which contains it back (directly or through other types)",
                       b->label1, block_name(b), block_name(types[(size_t)named].block));
            return 1;
        }
    }
    return 0;
}

// Sets code, index and alias_name, and is_list for a List; target and size are left to
// decl_check_type_options. The caller must fill is_constant, is_parameter, is_value_ability and
// value beforehand, since the handle rules read them.
int decl_resolve_value_type(project_context *ctx, const syntax_attr *type_attr, value_decl *v) {
    const expr_node *tv = type_attr->value;
    if (tv->kind != EXPR_REF) {
        diag_error(tv->file, tv->loc, nullptr,
                   "unknown type \"%s\"; use String, Char, Int, Float, Bool, Pointer, Array, File or a declared type", "?");
        return 1;
    }
    const char *name = tv->ref_name;
    type_code target;
    if (type_parse_name(ctx, name, &v->code, &target, &v->index, &v->alias_name)) {
        if (v->code == TYPE_INTERFACE) {
            diag_error(tv->file, tv->loc, nullptr, "%s can only be the type of a function parameter", name);
            return 1;
        }
        return 0;
    }
    // Tried after the lookup, so a declared type called List takes precedence. Otherwise a List is
    // an Array with is_list set, and it needs of and size just as an Array does.
    if (strcmp(name, "List") == 0) {
        v->code = TYPE_ARRAY;
        v->is_list = 1;
        return 0;
    }
    // Constants and parameters cannot be handles, so an unknown name is an error for them. For the
    // other values a dotted name is one, while a plain name becomes a handle type.
    if (v->is_constant || v->is_parameter || strchr(name, '.')) {
        diag_error(tv->file, tv->loc, type_suggest(ctx, name),
                   "unknown type \"%s\"; use String, Char, Int, Float, Bool, Pointer, Array, File or a declared type", name);
        return 1;
    }
    v->code = TYPE_HANDLE;
    v->index = handle_type_intern(ctx, name);
    // The article follows the type's name, giving "a Window" but "an Image".
    if (v->is_value_ability && v->value) {
        diag_error(v->value->file, v->value->loc, nullptr,
                   "ability.value.%s is %s %s, which starts empty; remove initial, an ability sets it", v->name.c_str(),
                   type_article(name), name);
        return 1;
    }
    return 0;
}

static bool is_sized_whole_number(const syntax_attr *size) { return is_whole_number(size->value, 1); }

// Checks to, of and size against the type already in v and completes it with target, index and
// size. type = List, of = Int, size = 8 ends as code TYPE_ARRAY, is_list 1, target TYPE_INT, index
// -1 and size 8. Returns 1 at the first conflict, when v may be partly filled.
int decl_check_type_options(project_context *ctx, const syntax_body *body, const char *kind, const char *file,
                            source_loc loc, value_decl *v) {
    const syntax_attr *to = body_find_attr(body, "to");
    const syntax_attr *of = body_find_attr(body, "of");
    const syntax_attr *size = body_find_attr(body, "size");
    const char *name = v->name.c_str();

    // 1. Pointer targets.
    if (to && v->code != TYPE_POINTER) {
        diag_error(to->file, to->loc, nullptr, "to is only allowed on a Pointer");
        return 1;
    }
    if (v->code == TYPE_POINTER) {
        if (!to) {
            diag_error(file, loc, nullptr,
                       "%s \"%s\" is a Pointer but has no to; add to = Int, Float, Char, String, Bool or Void", kind, name);
            return 1;
        }
        const expr_node *tv = to->value;
        // -2 stands for an invalid target, because -1 already means Void. A to that is no
        // reference keeps -2, and a known type outside the list, such as an enum, is put back to
        // it.
        type_code code = -2, target;
        int index = -1;
        if (tv->kind == EXPR_REF) {
            if (strcmp(tv->ref_name, "Void") == 0) {
                code = -1;
            } else if (type_parse_name(ctx, tv->ref_name, &code, &target, &index, nullptr)) {
                if (code != TYPE_INT && code != TYPE_FLOAT && code != TYPE_STRUCT && code != TYPE_STRING &&
                    code != TYPE_CHAR && code != TYPE_BOOL)
                    code = -2;
            } else {
                code = -2;
            }
        }
        if (code == -2) {
            v->target = -2;
            diag_error(tv->file, tv->loc, nullptr, "to must be Int, Float, Char, String, Bool, Void or a struct");
            return 1;
        }
        v->target = code;
        // The index is kept for the targets where it selects a number row or a struct, and is -1
        // for String, Char, Bool and Void.
        v->index = (code == TYPE_INT || code == TYPE_FLOAT || code == TYPE_STRUCT) ? index : -1;
    }

    // 2-4. Element types and capacities.
    if (v->code == TYPE_ARRAY) {
        const char *word = v->is_list ? "list" : "array";
        if (v->is_constant) {
            diag_error(file, loc, nullptr, "%ss cannot be constants", word);
            return 1;
        }
        if (!of) {
            diag_error(file, loc, nullptr, "%s \"%s\" needs of = Int, Float, Char, Bool, String, an enum or a struct", word,
                       name);
            return 1;
        }
        if (!read_element_type(ctx, of->value, v)) return 1;
        if (!size) {
            diag_error(file, loc, nullptr, "%s \"%s\" needs size = <whole number>%s", word, name,
                       v->is_list ? ", its capacity" : "");
            return 1;
        }
    } else if (v->code == TYPE_BLOCK) {
        if (!of || of->value->kind != EXPR_REF) {
            const char *f = of ? of->value->file : file;
            source_loc l = of ? of->value->loc : loc;
            diag_error(f, l, nullptr, "a Block needs of = <element type>");
            return 1;
        }
        const expr_node *ov = of->value;
        type_code code, target;
        int index;
        // An unknown name becomes a handle type before the refused elements are tested, so it is
        // not reported as unknown here.
        if (!type_parse_name(ctx, ov->ref_name, &code, &target, &index, nullptr)) {
            code = TYPE_HANDLE;
            index = handle_type_intern(ctx, ov->ref_name);
        }
        if (code == TYPE_POINTER || code == TYPE_ARRAY || code == TYPE_FILE || code == TYPE_INTERFACE ||
            code == TYPE_BYTES || code == TYPE_BLOCK) {
            diag_error(ov->file, ov->loc, nullptr,
                       "a Block cannot hold %s; its elements are numbers, Char, Bool, enums, Strings with size or "
                       "structs of those",
                       ov->ref_name);
            return 1;
        }
        // On a Block, size is the room for one element's text and not a number of elements, so
        // String requires it and the other element types refuse it.
        if (code == TYPE_STRING && !size) {
            diag_error(file, loc, nullptr, "a Block of String needs size: the room for each element's text");
            return 1;
        }
        if (code != TYPE_STRING && size) {
            diag_error(size->file, size->loc, nullptr, "size on a Block is allowed only with of = String");
            return 1;
        }
        // v->value holds the block's initial expression, so the caller must store that before this
        // call.
        if (v->value) {
            diag_error(v->value->file, v->value->loc, nullptr, "a Block has no initial value; allocate it");
            return 1;
        }
        v->target = code;
        v->index = index;
    } else {
        // Reached for types other than Array and Block. That includes Pointer, whose target comes
        // from to.
        if (of) {
            diag_error(of->file, of->loc, nullptr, "of is only allowed on an Array or a List");
            return 1;
        }
        if (v->code == TYPE_BYTES && !size) {
            diag_error(file, loc, nullptr, "%s \"%s\" is Bytes but has no size; add size = <whole number>, its capacity",
                       kind, name);
            return 1;
        }
    }

    // 5. size.
    if (size) {
        // String may go without size, which is why its absence was no error above. Of the Blocks,
        // just those of String get this far with a size.
        if (v->code != TYPE_STRING && v->code != TYPE_ARRAY && v->code != TYPE_BYTES && v->code != TYPE_BLOCK) {
            diag_error(size->file, size->loc, nullptr, "size is only allowed on Array, List, String and Bytes");
            return 1;
        }
        if (!is_sized_whole_number(size)) {
            diag_error(size->value->file, size->value->loc, nullptr, "size must be a whole number of 1 or more");
            return 1;
        }
        v->size = size->value->int_value;
    }
    return 0;
}

static int read_value_ability(project_context *ctx, const syntax_block *block) {
    value_decl v;
    v.name = block_name(block);
    v.is_value_ability = 1;
    v.file = block->file;
    v.loc = block->loc;
    // Stored before the type is resolved, because the handle check in decl_resolve_value_type and
    // the Block check in decl_check_type_options both look at v.value.
    if (const syntax_attr *initial = body_find_attr(block->body, "initial")) v.value = initial->value;
    const syntax_attr *type = body_find_attr(block->body, "type");
    if (!type) {
        diag_error(block->file, block->loc, nullptr, "ability.value.%s is missing required attribute \"type\"",
                   v.name.c_str());
        return 1;
    }
    const syntax_attr *of = body_find_attr(block->body, "of");
    type_code code, target;
    int index;
    // Atomic is not a reserved name: the special reading applies when of is present and no type
    // called Atomic resolves. Otherwise the block takes the ordinary path below.
    if (type->value->kind == EXPR_REF && strcmp(type->value->ref_name, "Atomic") == 0 && of &&
        !type_parse_name(ctx, "Atomic", &code, &target, &index, nullptr)) {
        std::string alias;
        const expr_node *ov = of->value;
        // type = Atomic with of = UInt32 gives code TYPE_INT, index 5 and is_atomic 1. Float fails
        // on its code, and an alias of Int fails because alias is then not empty.
        bool ok = ov->kind == EXPR_REF && type_parse_name(ctx, ov->ref_name, &code, &target, &index, &alias) &&
                  alias.empty() && (code == TYPE_INT || code == TYPE_BOOL);
        if (!ok) {
            diag_error(ov->file, ov->loc, nullptr, "Atomic needs a whole number or Bool element type");
            return 1;
        }
        // This path does not go through decl_check_type_options, so size and to have to be refused
        // here.
        if (body_find_attr(block->body, "size") || body_find_attr(block->body, "to")) {
            diag_error(block->file, block->loc, nullptr, "Atomic accepts no size or pointer target");
            return 1;
        }
        v.is_atomic = 1;
        v.code = code;
        v.index = index;
    } else {
        if (decl_resolve_value_type(ctx, type, &v)) return 1;
        if (decl_check_type_options(ctx, block->body, "value", block->file, block->loc, &v)) return 1;
    }
    ctx->values.push_back(std::move(v));
    return 0;
}

// An ability block goes to read_value_ability. Parameter and constant blocks set their flag, and a
// block of another kind is read as a variable with neither flag.
int decl_read_value_block(project_context *ctx, const syntax_block *block) {
    if (strcmp(block->kind, "ability") == 0) return read_value_ability(ctx, block);
    const char *kind = block->kind;
    bool is_param = strcmp(kind, "parameter") == 0;
    bool is_const = strcmp(kind, "constant") == 0;
    if (block->label_count != 1) {
        diag_error(block->file, block->loc, nullptr, "%s block needs exactly one name, e.g. %s \"Name\" { ... }", kind,
                   kind);
        return 1;
    }
    const char *name = block->label1;
    if (name_check(name, block->file, block->loc)) return 1;
    const syntax_body *body = block->body;
    if (body->block_count > 0) {
        diag_error(body->blocks[0].file, body->blocks[0].loc, nullptr, "blocks are not allowed inside a %s", kind);
        return 1;
    }
    if (is_param && ctx->parent) {
        diag_error(block->file, block->loc, nullptr, "parameters belong to the root; pass param.%s in as a module input",
                   name);
        return 1;
    }
    static const char *const value_attrs[] = {"type", "default", "description", "to", "of", "size"};
    static const char *const param_attrs[] = {"type", "default", "description", "position", "rest"};
    const char *const *allowed = is_param ? param_attrs : value_attrs;
    // Must match the lengths of the two lists above: an attribute added at the end of a list
    // without raising its number would still be refused as unknown.
    int allowed_count = is_param ? 5 : 6;
    for (int i = 0; i < body->attr_count; i++) {
        const syntax_attr &a = body->attrs[i];
        bool ok = false;
        for (int k = 0; k < allowed_count; k++)
            if (strcmp(a.name, allowed[k]) == 0) ok = true;
        if (!ok) {
            diag_error(a.file, a.loc, did_you_mean(a.name, allowed, allowed_count), "unknown attribute \"%s\" in %s", a.name,
                       kind);
            return 1;
        }
    }
    value_decl v;
    v.name = name;
    v.is_constant = is_const ? 1 : 0;
    v.is_parameter = is_param ? 1 : 0;
    v.file = block->file;
    v.loc = block->loc;
    const syntax_attr *def = body_find_attr(body, "default");
    // Set before decl_check_type_options runs, which reads v.value; the File check below looks at
    // def itself so that it can point at the default.
    if (def) v.value = def->value;
    const syntax_attr *type = body_find_attr(body, "type");
    if (!type) {
        diag_error(block->file, block->loc, nullptr,
                   "%s \"%s\" has no type; add type = String, Char, Int, Float, Bool, Pointer or Array", kind, name);
        return 1;
    }
    if (decl_resolve_value_type(ctx, type, &v)) return 1;
    const expr_node *tv = type->value;
    if (v.code == TYPE_FILE) {
        if (is_const) {
            diag_error(tv->file, tv->loc, nullptr, "constants cannot be File");
            return 1;
        }
        if (def) {
            diag_error(def->value->file, def->value->loc, nullptr,
                       "var.%s is a File, which starts empty; remove default, open sets it", name);
            return 1;
        }
    }
    if (v.code == TYPE_BLOCK) {
        diag_error(tv->file, tv->loc, nullptr, "a Block is declared only as a value: ability \"value\" with type = Block");
        return 1;
    }
    // The allowed list of a parameter has no to, of or size, so there are no type options to
    // check. The limits in the other branch take their place.
    if (!is_param) {
        if (decl_check_type_options(ctx, body, kind, block->file, block->loc, &v)) return 1;
    } else {
        // Index -1 is the plain row, so Int, Float and also Int64 pass, while Int8 and Float64 are
        // refused.
        bool ok = v.code == TYPE_STRING || v.code == TYPE_CHAR || v.code == TYPE_BOOL ||
                  ((v.code == TYPE_INT || v.code == TYPE_FLOAT) && v.index == -1);
        if (!ok) {
            diag_error(tv->file, tv->loc, nullptr, "parameter \"%s\" must be String, Char, Int, Float or Bool", name);
            return 1;
        }
        if (const syntax_attr *pos = body_find_attr(body, "position")) {
            if (!is_whole_number(pos->value, 1)) {
                diag_error(pos->value->file, pos->value->loc, nullptr, "position must be a whole number of 1 or more");
                return 1;
            }
            // Without the attribute position stays 0, which cannot be mistaken for a given one, as
            // those start at 1.
            v.position = pos->value->int_value;
        }
        if (const syntax_attr *rest = body_find_attr(body, "rest")) {
            if (rest->value->kind != EXPR_BOOL) {
                diag_error(rest->value->file, rest->value->loc, nullptr, "rest must be true or false");
                return 1;
            }
            v.rest = rest->value->bool_value ? 1 : 0;
        }
    }
    ctx->values.push_back(std::move(v));
    return 0;
}

// Types come first because a value's type is looked up in ctx: a struct read too late would be
// interned as a handle type by the value that names it. The first error ends the reading, and the
// records appended before it stay in ctx.
int decl_read_deferred(project_context *ctx, load_deferred *deferred) {
    if (read_types_in_containment_order(ctx, deferred->types)) return 1;
    for (syntax_block *b : deferred->values)
        if (decl_read_value_block(ctx, b)) return 1;
    return 0;
}
