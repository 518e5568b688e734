// Rules that a provider's attribute settings ask for: names an attribute
// declares, attributes tied to the parent's kind or size, attributes that
// need another, fixed widths, byte positions, a value read into itself, and
// a store's columns and name lists. Also the facts about each ability that
// generation reads (the attribute naming what it calls, whether it ends its
// list, the attributes it writes through).
#include <cctype>
#include <cstring>
#include <string>

#include "check/ability_rules.h"
#include "check/check.h"
#include "check/check_run.h"
#include "check/expr_internal.h"
#include "check/ability_schema.h"
#include "check/expr_analyses.h"
#include "check/expr_walks.h"
#include "check/function_decls.h"
#include "check/names.h"
#include "check/text_util.h"
#include "check/value_forms.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "project/usertypes.h"
#include "provider/provider.h"

// Checks one ability at a time against the attribute declarations of its type: each setting
// present on a declaration picks a helper, which finds the matching attribute through attr_of or
// parent_of and judges it. A helper reports one diagnostic and returns 1, or returns 0, and the
// entry points stop at the first nonzero result. declares_names_check and attribute_settings_check
// work from syntax alone, and the latter also fills in the ability's list flags.
// attribute_value_rules and store_columns_check read the types held on expressions, so those types
// must be set before they run.
static const syntax_attr *attr_of(const ability_decl &a, const std::string &name) {
    return body_find_attr(a.body, name.c_str());
}

// The parent is an index into ctx->abilities; a negative or out-of-range index gives null, so
// callers treat "no parent" and "unknown parent" alike. The result points at the stored ability,
// not at a copy.
static const ability_decl *parent_of(const project_context *ctx, const ability_decl &a) {
    return a.parent >= 0 && (size_t)a.parent < ctx->abilities.size() ? &ctx->abilities[(size_t)a.parent] : nullptr;
}

// A quoted text of one plain part that is a C-like name.
static bool declared_name_ok(const expr_node *v) {
    // An interpolated text such as "${var.n}" has an expression part and is refused here, since
    // its characters are not known during the check.
    if (v->kind != EXPR_TEMPLATE || v->part_count != 1 || v->parts[0].is_expr) return false;
    // Read as unsigned char because isalpha and isalnum are undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    const unsigned char *s = (const unsigned char *)v->parts[0].text;
    // The first character may not be a digit: "_tmp2" passes and "1st" fails. The end-of-text test
    // comes first, so an empty text is refused too.
    if (!*s || !(isalpha(*s) || *s == '_')) return false;
    for (; *s; s++)
        if (!(isalnum(*s) || *s == '_')) return false;
    return true;
}

// A whole-number literal that is not negative, or -1.
static long non_negative_whole(const expr_node *v) {
    // Both the written sign and the value are tested. A literal above INT64_MAX keeps its 64 bits
    // and so reads as a negative int_value, which also ends up as -1. Null is accepted, so callers
    // can pass the value of an attribute that may be absent.
    if (!v || !whole_number_literal(v) || v->number_text[0] == '-' || v->int_value < 0) return -1;
    return (long)v->int_value;
}

// Reads the list as start and end along the first direction, then start and end along the second,
// and compares the ends with the parent's two sizes. The caller must have made sure that there are
// exactly four elements, because they are indexed without a test here.
static int edges_check(const project_context *ctx, const ability_decl &a, const attribute_decl &d,
                       const expr_node *list) {
    long x[4];
    for (int i = 0; i < 4; i++) {
        const expr_node *e = list->elements[i];
        x[i] = non_negative_whole(e);
        if (x[i] < 0) {
            diag_error(e->file, e->loc, nullptr, "%s entries must be whole numbers", d.name.c_str());
            return 1;
        }
    }
    const ability_decl *p = parent_of(ctx, a);
    // -1 stands for a size that is not known: there is no parent, the parent lacks the attribute,
    // or its value is not a whole-number literal. The bound for that direction is then skipped.
    long w = -1, h = -1;
    if (p) {
        const syntax_attr *wa = attr_of(*p, *d.edges_of_first), *ha = attr_of(*p, *d.edges_of_second);
        w = wa ? non_negative_whole(wa->value) : -1;
        h = ha ? non_negative_whole(ha->value) : -1;
    }
    // Ends are exclusive, so an end may equal the size, while a start must lie below its end. With
    // 2 columns and 1 row, [0, 2, 0, 1] fits, [0, 3, 0, 1] fails on 3 > 2, and [1, 1, 0, 1] fails
    // because it covers nothing.
    bool fits = x[0] < x[1] && x[2] < x[3] && (w < 0 || x[1] <= w) && (h < 0 || x[3] <= h);
    if (fits) return 0;
    diag_error(list->file, list->loc, nullptr, "%s [%ld, %ld, %ld, %ld] does not fit %s \"%s\" (%ld %s, %ld %s)",
               d.name.c_str(), x[0], x[1], x[2], x[3], p ? p->kind.c_str() : "", p ? p->name.c_str() : "", w,
               d.edges_of_first->c_str(), h, d.edges_of_second->c_str());
    return 1;
}

// Recomputes the facts from the type's declarations, not from the attributes the ability happens
// to set. The two name fields are emptied first, so running the check again does not append
// duplicates.
static void list_flags_set(check_run *run, ability_decl &a, const ability_type *t) {
    a.calls_attr.clear();
    a.var_ref_attrs.clear();
    // Kinds are compared by name below, so the provider is checked as well: another provider's
    // attribute-free kind called "yield" still ends its list. A negative provider_index counts as
    // not built in.
    bool builtin = a.provider_index >= 0 && provider_is_builtin(run->providers[a.provider_index]->source.c_str());
    if (a.kind == "return")
        a.ends_list = 1;
    else if (!t || t->attrs.empty())
        a.ends_list = builtin && (a.kind == "yield" || a.kind == "guard") ? 0 : 1;
    else
        a.ends_list = 0;
    // An ability of unknown type has its ends_list decided above but has no declarations to read,
    // so both name fields stay empty.
    if (!t) return;
    for (const attribute_decl &d : t->attrs) {
        // If several declarations set calls, the last one wins, because calls_attr holds a single
        // name.
        if (d.calls) a.calls_attr = d.name;
        // A scanf attribute is written through whatever its kind is, so it joins the variable
        // references. Names are kept in declaration order.
        if (d.kind == ATTR_VAR_REF || d.scanf) a.var_ref_attrs.push_back(d.name);
    }
}

int declares_names_check(check_run *run, int index) {
    const ability_decl &a = run->ctx->abilities[(size_t)index];
    const ability_type *t = ability_type_of(&a, run->providers, run->provider_count);
    for (size_t i = 0; t && i < t->attrs.size(); i++) {
        const attribute_decl &d = t->attrs[i];
        // Null covers two cases, a declaration without the setting and an attribute the ability
        // leaves out; neither is judged here.
        const syntax_attr *attr = d.declares ? attr_of(a, d.name) : nullptr;
        if (attr && !declared_name_ok(attr->value)) {
            diag_error(attr->value->file, attr->value->loc, nullptr, "%s must be a name (letters, digits, _), e.g. \"choice\"",
                       d.name.c_str());
            return 1;
        }
    }
    return 0;
}

// Runs the parent-dependent rules first, then sets the list flags, then checks attributes that
// need another. A failure in the first loop therefore returns with the flags untouched, while a
// result_of failure returns after they are set.
int attribute_settings_check(check_run *run, int index) {
    project_context *ctx = run->ctx;
    ability_decl &a = ctx->abilities[(size_t)index];
    const ability_type *t = ability_type_of(&a, run->providers, run->provider_count);
    // A type without attributes has nothing to check, but its list flags must still be set: this
    // is the case in which ends_list usually becomes 1.
    if (!t || t->attrs.empty()) {
        list_flags_set(run, a, t);
        return 0;
    }
    const ability_decl *p = parent_of(ctx, a);
    for (const attribute_decl &d : t->attrs) {
        const syntax_attr *attr = attr_of(a, d.name);
        if (d.for_owner) {
            // With no parent the ability counts as outside, so an attribute tied to an owner is
            // refused there, and its absence is accepted even when it is required.
            bool inside = p && p->kind == *d.for_owner;
            if (attr && !inside) {
                diag_error(attr->file, attr->loc, nullptr, "attribute \"%s\" only applies inside a %s", d.name.c_str(),
                           d.for_owner->c_str());
                return 1;
            }
            if (!attr && inside && d.required) {
                diag_error(a.file, a.loc, nullptr, "ability.%s.%s is missing required attribute \"%s\"", a.kind.c_str(),
                           a.name.c_str(), d.name.c_str());
                return 1;
            }
        }
        // A value that is not a list of exactly four entries is passed over, which also upholds
        // what edges_check needs before it indexes the elements.
        if (attr && d.edges_of_first && d.edges_of_second && attr->value->kind == EXPR_LIST &&
            attr->value->element_count == 4) {
            if (int rc = edges_check(ctx, a, d, attr->value)) return rc;
        }
    }
    list_flags_set(run, a, t);
    for (const attribute_decl &d : t->attrs) {
        const syntax_attr *attr = d.result_of ? attr_of(a, d.name) : nullptr;
        // Only the presence of the other attribute matters; its value is not looked at.
        if (attr && !attr_of(a, *d.result_of)) {
            diag_error(attr->file, attr->loc, nullptr, "%s needs %s", d.name.c_str(), d.result_of->c_str());
            return 1;
        }
    }
    return 0;
}

static bool is_number_literal(const expr_node *v) {
    // A minus sign may sit in a separate unary node around the number, so that form is accepted as
    // a literal too.
    return v->kind == EXPR_NUMBER || (v->kind == EXPR_UNARY && v->op == OP_NEG && v->left->kind == EXPR_NUMBER);
}

// The order of the tests decides the message. Anything but an integer is reported by its type
// first, then a bare literal, and last an integer whose type has no width common to all machines.
static int fixed_width_rule(const project_context *ctx, const attribute_decl &d, const expr_node *v) {
    const char *name = d.name.c_str();
    if (v->type.code != TYPE_INT) {
        diag_error(v->file, v->loc, nullptr, "%s needs a whole number, got %s", name,
                   type_describe(ctx, v->type.code, v->type.target, v->type.index).c_str());
        return 1;
    }
    // A bare literal is an integer but does not say how many bytes to write. A conversion such as
    // uint16(5) settles that, which is why the message spells one out with the value filled in.
    if (is_number_literal(v)) {
        diag_error(v->file, v->loc, nullptr, "%s needs a value of a fixed width; write uint16(%s)", name,
                   expr_printed(v).c_str());
        return 1;
    }
    if (v->type.index == ROW_SIZE) {
        diag_error(v->file, v->loc, nullptr, "%s needs a value of a fixed width; Size depends on the machine", name);
        return 1;
    }
    return 0;
}

// A position given as a literal must leave room for the value's bytes in the
// Bytes value it writes into. The literal may exceed INT64_MAX (it keeps its
// 64 bits), so the sum is taken in 128 bits and the position printed as
// written.
static int position_rule(const project_context *ctx, const ability_decl &a, const attribute_decl &d,
                         const expr_node *v) {
    const char *name = d.name.c_str();
    if (v->type.code != TYPE_INT) {
        diag_error(v->file, v->loc, nullptr, "%s needs a whole-number position, got %s", name,
                   type_describe(ctx, v->type.code, v->type.target, v->type.index).c_str());
        return 1;
    }
    // Only a plain literal can be compared with the buffer's size during the check. A computed
    // position passes once it is known to be an integer, as does any position whose declaration
    // names no width attribute.
    if (v->kind != EXPR_NUMBER || v->number_text[0] == '-' || !d.width_of) return 0;
    const syntax_attr *bytes = attr_of(a, *d.position_in);
    const syntax_attr *width = attr_of(a, *d.width_of);
    // The buffer has to be a plain reference so that its declaration, and with it its size, can be
    // looked up. Otherwise the rule stays silent.
    if (!bytes || !width || bytes->value->kind != EXPR_REF) return 0;
    const value_decl *b = scope_lookup(ctx, enclosing_function(ctx, &a), bytes->value->ref_name);
    if (!b || b->code != TYPE_BYTES) return 0;
    const expr_type &wt = width->value->type;
    const fixed_width_type *row = (wt.code == TYPE_INT || wt.code == TYPE_FLOAT) && wt.index >= 0 ? type_row(wt.code, wt.index) : nullptr;
    // The width comes from the value's numeric type: Int32 has 32 bits and gives 4, UInt8 gives 1.
    // A type without a row counts as 8 bytes.
    long w = row ? row->bits / 8 : 8;
    // The cast to uint64_t comes before the widening so that a literal with its top bit set is not
    // sign-extended. For an 8-byte buffer, a 4-byte value at 4 ends at 8 and fits, while at 6 it
    // ends at 10 and is refused.
    unsigned __int128 end = (unsigned __int128)(uint64_t)v->int_value + (unsigned __int128)w;
    if ((unsigned __int128)(uint64_t)b->size >= end) return 0;
    diag_error(v->file, v->loc, nullptr, "%s at %s writes %ld byte%s, %s holds %ld", name, v->number_text, w,
               w == 1 ? "" : "s", bytes->value->ref_name, (long)b->size);
    return 1;
}

// Applies only when the attribute named by same_as refers directly to a String with a positive
// size. Other targets are left alone.
static int same_as_rule(const project_context *ctx, const ability_decl &a, const attribute_decl &d) {
    const syntax_attr *s = attr_of(a, *d.same_as), *attr = attr_of(a, d.name);
    if (!s || !attr || s->value->kind != EXPR_REF) return 0;
    const ability_decl *scope = enclosing_function(ctx, &a);
    const value_decl *target = scope_lookup(ctx, scope, s->value->ref_name);
    if (!target || target->code != TYPE_STRING || target->size <= 0) return 0;
    // Each dotted reference in the value is compared with the target through this record.
    // Comparing names alone would miss a data entry that reads the same variable under another
    // name. The lambda captures nothing, so the record travels through the void pointer.
    alias_record r{ctx, scope, target};
    expr_for_each_dotted_ref(
        attr->value, [](const char *name, void *record) { scope_alias_target_matches(name, static_cast<alias_record *>(record)); },
        &r);
    if (!r.found) return 0;
    diag_error(attr->file, attr->loc, nullptr, "%s appears in its own value; use append", value_ref_text(*target).c_str());
    return 1;
}

// Makes one pass per rule rather than one per attribute, so a width error on any attribute is
// reported before a position error, and both before a value read into itself. Reordering the loops
// would change which message appears when several rules fail.
int attribute_value_rules(check_run *run, int index) {
    const project_context *ctx = run->ctx;
    const ability_decl &a = ctx->abilities[(size_t)index];
    const ability_type *t = ability_type_of(&a, run->providers, run->provider_count);
    if (!t) return 0;
    for (const attribute_decl &d : t->attrs) {
        const syntax_attr *attr = d.fixed_width ? attr_of(a, d.name) : nullptr;
        if (attr)
            if (int rc = fixed_width_rule(ctx, d, attr->value)) return rc;
    }
    for (const attribute_decl &d : t->attrs) {
        const syntax_attr *attr = d.position_in ? attr_of(a, d.name) : nullptr;
        if (attr)
            if (int rc = position_rule(ctx, a, d, attr->value)) return rc;
    }
    for (const attribute_decl &d : t->attrs) {
        if (d.kind == ATTR_EXPRESSION && d.same_as && !d.pointee)
            if (int rc = same_as_rule(ctx, a, d)) return rc;
    }
    return 0;
}

// The store's name in messages: without var., or the last part of an
// ability. address.
static std::string store_name(const char *ref) {
    if (const char *after = name_after(ref, "var.")) return after;
    // "ability.list_store.s" becomes "s". The matched prefix contains a dot, so strrchr finds one
    // and adding 1 is valid.
    if (name_after(ref, "ability.")) return strrchr(ref, '.') + 1;
    return ref;
}

// The text of a column type entry: a type word, or a plain quoted name.
static std::string column_type(const expr_node *e) {
    if (e->kind == EXPR_REF) return e->ref_name;
    // A plain text may have no parts at all, so the count is tested before the first part is read.
    if (template_plain(e)) return e->part_count ? e->parts[0].text : "";
    return expr_printed(e);
}

// The attribute `name` of the ability, else of its parent, as a reference.
static const expr_node *linked_store(const project_context *ctx, const ability_decl &a, const std::string &name) {
    const syntax_attr *l = attr_of(a, name);
    if (!l)
        if (const ability_decl *p = parent_of(ctx, a)) l = attr_of(*p, name);
    return l ? l->value : nullptr;
}

// Takes the word from v, the column number from the attribute named by fits_column, and the store
// from the attribute that this column attribute names. If a link is absent or not known during the
// check, the rule passes. With types = [String, Int], column = 1 and render = text, the word
// allows String but the column is Int, so it is reported.
static int fits_column_rule(check_run *run, const ability_decl &a, const ability_type &t, const attribute_decl &d,
                            const expr_node *v) {
    const project_context *ctx = run->ctx;
    std::string keyword;
    // The word may be written bare or in quotes. A dotted reference or an interpolated text has no
    // fixed word to look up, so it is not judged.
    if (v->kind == EXPR_REF && !strchr(v->ref_name, '.'))
        keyword = v->ref_name;
    else if (v->kind == EXPR_TEMPLATE && v->part_count == 1 && !v->parts[0].is_expr)
        keyword = v->parts[0].text;
    else
        return 0;
    // The declaration of the column attribute is needed, not just its value, because the
    // declaration says which attribute holds the store.
    const attribute_decl *e = nullptr;
    for (const attribute_decl &x : t.attrs)
        if (x.name == *d.fits_column) e = &x;
    const syntax_attr *c = attr_of(a, *d.fits_column);
    if (!e || !c || !e->columns_of || !whole_number_literal(c->value)) return 0;
    const expr_node *store = linked_store(ctx, a, *e->columns_of);
    if (!store || store->kind != EXPR_REF) return 0;
    std::string type_name;
    const expr_node *columns =
        store_find_linked_attribute(ctx, run->providers, run->provider_count, store->ref_name, &type_name);
    if (!columns || columns->kind != EXPR_LIST) return 0;
    int64_t i = c->value->int_value;
    // Protects the element access below. An index outside the store is not reported here;
    // columns_of_rule handles the range of a column attribute.
    if (i < 0 || i >= columns->element_count) return 0;
    std::string column = column_type(columns->elements[i]);
    for (size_t w = 0; w < d.fits_words.size(); w++) {
        // fits_words and fits_types are parallel, so entry w of one belongs to entry w of the
        // other and both need the same length. A word that is not listed fits any column.
        if (d.fits_words[w] != keyword) continue;
        const std::vector<std::string> &ok = d.fits_types[w];
        bool fits = false;
        for (const std::string &type : ok) fits = fits || type == column;
        if (fits) return 0;
        diag_error(v->file, v->loc, nullptr, "%s \"%s\" %s %s, but column %ld of store \"%s\" is %s", a.kind.c_str(),
                   a.name.c_str(), d.name.c_str(), keyword.c_str(), (long)i, store_name(store->ref_name).c_str(),
                   column.c_str());
        return 1;
    }
    return 0;
}

static int name_list_rule(const attribute_decl &d, const expr_node *v) {
    if (v->kind != EXPR_LIST) return 0;
    for (int i = 0; i < v->element_count; i++) {
        const expr_node *e = v->elements[i];
        bool ok = false;
        // An entry must be a bare word: a quoted "desc" is refused even when desc is allowed, and
        // it is shown as "?" because ref_name is read only from references.
        for (const std::string &name : d.values) ok = ok || (e->kind == EXPR_REF && name == e->ref_name);
        if (ok) continue;
        std::string all;
        for (const std::string &name : d.values) all += (all.empty() ? "" : ", ") + name;
        diag_error(e->file, e->loc, nullptr, "%s entry \"%s\" is not one of %s", d.name.c_str(),
                   e->kind == EXPR_REF ? e->ref_name : "?", all.c_str());
        return 1;
    }
    return 0;
}

// The ability type whose attributes define store columns ("list_store"
// unless a provider names another).
static std::string column_definition_name(const check_run *run) {
    std::string name = "list_store";
    for (int p = 0; p < run->provider_count; p++)
        for (const ability_type &t : run->providers[p]->abilities)
            for (const attribute_decl &d : t.attrs)
                if (d.columns_for) name = t.name;
    return name;
}

// What an entry's value is called against a column's type name.
static std::string entry_type_name(const project_context *ctx, const ability_decl &a, const expr_node *e) {
    // A handle is named by its declared type, found through the variable it refers to; the index
    // of that variable points into the root context's type_names. An empty result means there is
    // no name to compare, and columns_of_rule then accepts the entry.
    if (e->type.code == TYPE_HANDLE && e->kind == EXPR_REF) {
        const value_decl *v = scope_lookup(ctx, enclosing_function(ctx, &a), e->ref_name);
        const project_context *root = project_root(ctx);
        if (!v || v->index < 0 || (size_t)v->index >= root->type_names.size()) return "";
        return root->type_names[(size_t)v->index];
    }
    // Keeps the lookup inside the range of codes that this function names; codes outside it get
    // the empty answer.
    if (e->type.code < 0 || e->type.code > TYPE_BYTES) return "";
    return type_code_names[e->type.code];
}

// Serves two shapes of attribute. A list of expressions is a row of values, matched one to one
// with the store's columns; any other kind is a single column number.
static int columns_of_rule(check_run *run, const ability_decl &a, const attribute_decl &d, const expr_node *v) {
    const project_context *ctx = run->ctx;
    const expr_node *store = linked_store(ctx, a, *d.columns_of);
    if (!store || store->kind != EXPR_REF) return 0;
    std::string definer = column_definition_name(run);
    const expr_node *columns =
        store_find_linked_attribute(ctx, run->providers, run->provider_count, store->ref_name, &definer);
    std::string sname = store_name(store->ref_name);
    if (!columns || columns->kind != EXPR_LIST) {
        diag_error(store->file, store->loc, nullptr, "store \"%s\" has no %s defining its columns", sname.c_str(),
                   definer.c_str());
        return 1;
    }
    int n = columns->element_count;
    if (d.kind != ATTR_EXPRESSION_LIST) {
        // A computed column number cannot be compared with the store during the check, so it
        // passes.
        if (!whole_number_literal(v)) return 0;
        bool negative = v->number_text[0] == '-';
        if (!negative && v->int_value >= 0 && v->int_value < n) return 0;
        diag_error(v->file, v->loc, nullptr, "%s %s is outside store \"%s\" (%d column%s)", d.name.c_str(), v->number_text,
                   sname.c_str(), n, n == 1 ? "" : "s");
        return 1;
    }
    if (v->kind != EXPR_LIST) return 0;
    int m = v->element_count;
    // The counts are compared before the types, because the loop below uses the same index for the
    // values and for the columns.
    if (m != n) {
        std::string all;
        for (int j = 0; j < n; j++) all += (j ? ", " : "") + column_type(columns->elements[j]);
        diag_error(v->file, v->loc, nullptr, "%s \"%s\" gives %d value%s, but store \"%s\" has %d column%s (%s)",
                   a.kind.c_str(), a.name.c_str(), m, m == 1 ? "" : "s", sname.c_str(), n, n == 1 ? "" : "s",
                   all.c_str());
        return 1;
    }
    for (int j = 0; j < m; j++) {
        const expr_node *e = v->elements[j];
        std::string got = entry_type_name(ctx, a, e), want = column_type(columns->elements[j]);
        // Names must match exactly, with no widening: an Int value does not suit a Float column.
        if (got.empty() || got == want) continue;
        // The article follows the first letter, as in "an Int" and "a String". The 'x' stands in
        // for an empty name, because strchr given a zero character would match the terminator of
        // "AEIOU" and choose "an".
        diag_error(e->file, e->loc, nullptr, "value %d of %s \"%s\" must be %s %s for column %d, got %s", j,
                   a.kind.c_str(), a.name.c_str(), strchr("AEIOU", want.empty() ? 'x' : want[0]) ? "an" : "a",
                   want.c_str(), j, got.c_str());
        return 1;
    }
    return 0;
}

// Covers all abilities in one call instead of taking an index, and returns at the first error in
// their stored order.
int store_columns_check(check_run *run) {
    const project_context *ctx = run->ctx;
    for (const ability_decl &a : ctx->abilities) {
        const ability_type *t = ability_type_of(&a, run->providers, run->provider_count);
        if (!t) continue;
        for (const attribute_decl &d : t->attrs) {
            const syntax_attr *attr = attr_of(a, d.name);
            if (!attr) continue;
            // An attribute tied to a column is judged by that rule alone; the continue skips the
            // name-list and column-number rules for it.
            if (d.fits_column) {
                if (int rc = fits_column_rule(run, a, *t, d, attr->value)) return rc;
                continue;
            }
            // A name list whose declaration gives no allowed values accepts whatever names it
            // holds, which is how a store's own column types get through.
            if (d.kind == ATTR_NAME_LIST && !d.values.empty())
                if (int rc = name_list_rule(d, attr->value)) return rc;
            if (d.columns_of)
                if (int rc = columns_of_rule(run, a, d, attr->value)) return rc;
        }
    }
    return 0;
}
