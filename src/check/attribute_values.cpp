/*
 * Checks one attribute of an ability against its declaration and reports the first problem found
 * as a diagnostic. check_attribute packs its arguments into an attr_check and picks a checker by
 * the declaration's kind; a checker returns 0 to accept and nonzero once a problem has been
 * reported, and that code is passed straight up. Checking also writes to the tree and the project:
 * expression nodes receive types, printed enums are marked, and a bytes(...) call records its
 * target. Steps that read a node's type therefore have to come after the step that types it. The
 * non-static helpers each enforce one rule on references, Block elements or stored addresses, and
 * the checkers here call them too.
 */
#include "check/attribute_values.h"

#include <cstdarg>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/mem.h"
#include "check/ability_schema.h"
#include "check/assign.h"
#include "check/check.h"
#include "check/expr_analyses.h"
#include "check/expr_check.h"
#include "check/expr_internal.h"
#include "check/names.h"
#include "check/text_util.h"
#include "check/value_forms.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "project/usertypes.h"
#include "provider/provider.h"

// Inclusive upper bound for check_length. It is a long so that it fits the %ld in that function's
// message.
constexpr long LENGTH_LIMIT = 1000000;

// What one check_attribute call works on.
struct attr_check {
    // Enums, structs, interfaces, type names and components are read through project_root(ctx),
    // while abilities, values and data blocks are read from ctx itself.
    project_context *ctx;
    // The ability that carries the attribute. Its kind and provider switch on special rules, such
    // as those for set, call, join and locked.
    ability_decl *item;
    const ability_decl *scope;
    const attribute_decl *decl;
    // The attribute is const but the expression it points to is not: checkers type and annotate
    // the nodes under attr->value.
    const syntax_attr *attr;
    // Worked out by check_attribute from the address of item. When true, the rules against writing
    // data blocks and Block elements are skipped.
    bool is_data_block;

    const char *name() const { return attr->name; }
    // Returns 1 in every case, so a checker can report and fail in one return statement. The
    // format positions are 3 and 4 because the implicit this counts as argument 1.
    int refuse_at(const expr_node *at, const char *fmt, ...) const __attribute__((format(printf, 3, 4)));
};

int attr_check::refuse_at(const expr_node *at, const char *fmt, ...) const {
    va_list ap;
    va_start(ap, fmt);
    diag_vreport(at->file, at->loc, nullptr, false, fmt, ap);
    va_end(ap);
    return 1;
}

// The root of a place: index and field bases followed down.
static expr_node *place_root(expr_node *node) {
    while (node->kind == EXPR_INDEX || node->kind == EXPR_FIELD) node = node->left;
    // The result may still be a call or another expression, so callers test is_ref before reading
    // ref_name. A dotted name held in one reference node is not split here.
    return node;
}

static bool is_ref(const expr_node *node) { return node->kind == EXPR_REF; }

// Types node, letting an Array, rest parameter or Block stand whole.
static int check_whole_ok(project_context *ctx, const ability_decl *scope, expr_node *node) {
    if (node->kind == EXPR_REF) return expr_check_name(ctx, scope, node, 1);
    return expr_check(ctx, scope, node, 0);
}

// The name messages give a declaration's `of` type: the handle, the width
// row or the type code's name.
static std::string of_type_name(const attribute_decl &d) {
    // The handle name comes first because the type code alone would only give the general kind. A
    // width is used when it is non-negative and type_row knows it; otherwise the plain type name
    // serves.
    if (d.of_handle) return *d.of_handle;
    if (const fixed_width_type *row = d.of_width >= 0 ? type_row(d.of_code, d.of_width) : nullptr) return row->name;
    return type_plain_name(d.of_code);
}

static const char *handle_name(const project_context *ctx, int index) {
    const project_context *root = project_root(ctx);
    // An index outside the table gives the general word "handle", so a message can still be built
    // for a type without a usable name.
    return index >= 0 && index < (int)root->type_names.size() ? root->type_names[(size_t)index] : "handle";
}

// Refuses an expression that reads a value ability directly. The suggested name ends at the first
// dot or bracket, so a reference to ability.value.Total.x is reported as data.value.Total.current.
int value_ref_rule_check(const expr_node *value) {
    const expr_node *ref = expr_find_value_ref(value);
    if (!ref) return 0;
    const char *name = name_after(ref->ref_name, "ability.value.");
    int len = (int)strcspn(name, ".[");
    diag_error(ref->file, ref->loc, nullptr, "read a value through a data block: data.value.%.*s.current", len, name);
    return 1;
}

// True when the full name is not declared but a leading part of it is: with only data.p declared,
// data.p.x gives true and data.p gives false. A full match wins over a prefix, and names under
// module. never count.
bool ref_has_declared_prefix(const project_context *ctx, const ability_decl *scope, const char *name) {
    if (name_after(name, "module.") || scope_lookup(ctx, scope, name)) return false;
    size_t len = 0;
    return scope_lookup_prefix(ctx, scope, name, &len) != nullptr;
}

// Returns 0 when the rule does not apply: the place is no element or field, its root is not a
// plain reference, or the root is not a Block. A set ability is the one kind allowed to write such
// an element.
int check_block_element_write(const project_context *ctx, const ability_decl *scope, const ability_decl *item,
                              const expr_node *expr) {
    if (expr->kind != EXPR_INDEX && expr->kind != EXPR_FIELD) return 0;
    if (item->kind == "set") return 0;
    // The cast only fits place_root's parameter type; the walk changes nothing, so the caller's
    // const expression stays as it was.
    const expr_node *root = place_root(const_cast<expr_node *>(expr));
    if (!is_ref(root)) return 0;
    const value_decl *v = scope_lookup(ctx, scope, root->ref_name);
    if (!v || v->code != TYPE_BLOCK) return 0;
    diag_error(expr->file, expr->loc, nullptr,
               "ability.%s.%s writes %s, an element of a Block; write into a value and set the element from it",
               item->kind.c_str(), item->name.c_str(), expr_printed(expr).c_str());
    return 1;
}

// Stops a Pointer held by a value ability from keeping the address of storage that ends with the
// function. It reads the value's type, so the value must be typed first; check_expression runs
// assign_check before calling this.
int check_kept_address(project_context *ctx, const syntax_body *body, const ability_decl *scope,
                       const syntax_attr *value_attr) {
    const syntax_attr *target_attr = body_find_attr(body, "target");
    if (!target_attr || !is_ref(target_attr->value)) return 0;
    const value_decl *target = scope_lookup(ctx, scope, target_attr->value->ref_name);
    // Only a Pointer that belongs to a value ability outlives the call. A target inside a function
    // may hold a local address, so it is let through.
    if (!target || target->code != TYPE_POINTER || target->in_function || !target->is_value_ability) return 0;
    if (scope && !scope->locals.empty()) {
        // Tests by address whether target is an element of scope->locals. std::less orders
        // pointers into unrelated arrays consistently, which the built-in < does not promise. The
        // end bound is exclusive, being one past the last local.
        std::less<const value_decl *> before;
        const value_decl *first = scope->locals.data();
        if (!before(target, first) && before(target, first + scope->locals.size())) return 0;
    }
    std::string target_text = value_ref_text(*target);

    const expr_node *value = value_attr->value;
    // An expression that is neither a reference nor a Pointer carries no address to judge. A plain
    // reference goes on whatever its type.
    if (!is_ref(value) && value->type.code != TYPE_POINTER) return 0;
    const expr_node *place = value;
    bool address_of = false;
    if (!is_ref(value)) {
        // For address_of(x) the place judged is x; for a plain reference it is the pointer itself.
        // Any other Pointer expression leaves place null and is refused below, since its origin
        // cannot be told.
        address_of = value->kind == EXPR_CALL && strcmp(value->call_name, "address_of") == 0 && value->arg_count == 1;
        place = address_of ? value->args[0] : nullptr;
    }
    address_target where;
    if (!place || !classify_address_target(ctx, scope, place, &where)) {
        diag_error(value->file, value->loc, nullptr,
                   "cannot tell where this address points, so \"%s\" cannot keep it; keep the address of a value "
                   "instead (address_of(ability.value.<name>))",
                   target_text.c_str());
        return 1;
    }
    std::string reason;
    // State lasts beyond the call and is accepted. The other cases only choose the wording of the
    // reason, and all of them end in the same refusal.
    switch (where.place) {
    case PLACE_STATE:
    case PLACE_VIA_STATE_POINTER:
        return 0;
    case PLACE_VIA_LOCAL_POINTER:
    case PLACE_VIA_PARAM_POINTER: {
        // The message differs because a pointer parameter may lead to the caller's storage as well
        // as to this function's, while a local pointer is described with this function's alone.
        bool local = where.place == PLACE_VIA_LOCAL_POINTER;
        reason = "\"" + place_text(place) + "\" is reached through the " + (local ? "local pointer" : "pointer parameter") +
                 " \"" + where.text + "\", which may point at storage of this function" + (local ? "" : " or its caller");
        break;
    }
    // Takes the places not reached through a pointer. With address_of the place itself is the
    // short-lived storage; without it, the named pointer may hold an address of such storage.
    default:
        if (address_of)
            reason = "\"" + expr_printed(place) + "\" belongs to this function";
        else
            reason = "the pointer \"" + std::string(value->ref_name) + "\" may point at storage of this function" +
                     (where.place == PLACE_PARAM ? " or its caller" : "");
        break;
    }
    diag_error(value->file, value->loc, nullptr,
               "\"%s\" keeps an address after the function returns, but %s; keep the address of a value instead "
               "(address_of(ability.value.<name>))",
               target_text.c_str(), reason.c_str());
    return 1;
}

// String attributes: quoted text (with ${...} parts) or a reference.
static int check_string(const attr_check &c) {
    expr_node *value = c.attr->value;
    // In a scanf attribute the ${...} parts are places to fill, so they get the Block element rule
    // and scan_targets_check. Otherwise they are read, and the rule against reading values
    // directly applies.
    const bool scan = c.decl->scanf != 0;
    if (scan && value->kind == EXPR_TEMPLATE) {
        for (int i = 0; i < value->part_count; i++)
            if (value->parts[i].is_expr)
                if (int rc = check_block_element_write(c.ctx, c.scope, c.item, value->parts[i].expr)) return rc;
    } else if (!scan) {
        if (int rc = value_ref_rule_check(value)) return rc;
    }
    if (is_ref(value)) {
        value_decl *decl;
        // Called for its error on an unknown name; the declaration it returns is not used.
        // expr_check then types the node.
        if (int rc = ref_resolve(c.ctx, c.scope, value->ref_name, value->file, value->loc, &decl)) return rc;
        if (int rc = expr_check(c.ctx, c.scope, value, 0)) return rc;
    } else if (value->kind == EXPR_TEMPLATE) {
        for (int i = 0; i < value->part_count; i++) {
            const expr_node *part = value->parts[i].expr;
            // Text parts have no expression, and parts that are more than a plain reference are
            // left to expr_check below.
            if (!part || !is_ref(part)) continue;
            const char *name = part->ref_name;
            // A path below a declared name, such as data.p.x, or the address of an ability is not
            // a declaration by itself. ref_resolve is skipped for these, and expr_check judges
            // them with the whole template.
            if (ref_has_declared_prefix(c.ctx, c.scope, name) || ability_index_by_address(c.ctx, name) >= 0) continue;
            value_decl *decl;
            if (int rc = ref_resolve(c.ctx, c.scope, name, part->file, part->loc, &decl)) return rc;
        }
        if (int rc = expr_check(c.ctx, c.scope, value, 0)) return rc;
        project_context *root = project_root(c.ctx);
        // Needs the part types set by expr_check above. A printed enum is marked on the root
        // project, after a range test on its index; File, struct and handle parts are refused
        // because they cannot be printed.
        for (int i = 0; i < value->part_count; i++) {
            const expr_node *part = value->parts[i].expr;
            if (!part) continue;
            const expr_type &t = part->type;
            if (t.code == TYPE_ENUM && t.index >= 0 && t.index < (int)root->enums.size())
                root->enums[(size_t)t.index].printed = 1;
            else if (t.code == TYPE_FILE)
                return c.refuse_at(part, "cannot print a File");
            else if (t.code == TYPE_STRUCT)
                return c.refuse_at(part, "cannot print a struct; print a field");
            else if (t.code == TYPE_HANDLE)
                return c.refuse_at(part, "cannot print a %s", handle_name(c.ctx, t.index));
        }
    } else {
        return c.refuse_at(value, "attribute \"%s\" must be a string", c.name());
    }
    if (scan)
        if (int rc = scan_targets_check(c.ctx, c.scope, c.attr)) return rc;
    // Comes last, so naming and typing errors inside a part are reported ahead of this one. Text
    // without parts passes; a plain reference or a single ${...} part is refused.
    if (c.decl->plain) {
        if (value->kind != EXPR_TEMPLATE)
            return c.refuse_at(value, "attribute \"%s\" must be plain text; ${} is not supported here", c.name());
        for (int i = 0; i < value->part_count; i++)
            if (value->parts[i].is_expr)
                return c.refuse_at(value->parts[i].expr,
                                   "attribute \"%s\" must be plain text; ${} is not supported here", c.name());
    }
    return 0;
}

// The type a plain reference target must have: the declaration's `of`.
static int var_ref_type_match(const attr_check &c, const expr_node *v, const value_decl &decl) {
    const attribute_decl &d = *c.decl;
    // A negative code means the declaration names no type, so any target matches.
    if (d.of_code < 0) return 0;
    // For a List the element type sits in target, so a declaration asking for a List of Int is
    // compared with that element type and not with the list's own code.
    bool as_list = d.list && decl.is_list;
    type_code code = as_list ? decl.target : decl.code;
    bool match;
    // of_handle may also name an enum. An enum variable is then matched by the enum's name,
    // because its type code differs from that of a handle.
    if (d.of_handle && code == TYPE_ENUM) {
        const project_context *root = project_root(c.ctx);
        match = decl.index >= 0 && decl.index < (int)root->enums.size() &&
                root->enums[(size_t)decl.index].name == *d.of_handle;
    } else {
        match = code == d.of_code;
        // For Int and Float the index holds the width, so two variables with the same code but
        // different widths do not match.
        if (match && (code == TYPE_INT || code == TYPE_FLOAT)) match = decl.index == d.of_width;
        if (match && code == TYPE_HANDLE) match = d.of_handle && *d.of_handle == handle_name(c.ctx, decl.index);
    }
    if (match) return 0;
    std::string expected = of_type_name(d);
    std::string described = type_describe(c.ctx, decl.code, decl.target, decl.index);
    if (d.list)
        return c.refuse_at(v, "attribute \"%s\" needs a List of %s, but \"%s\" is %s", c.name(), expected.c_str(),
                           decl.name.c_str(), described.c_str());
    return c.refuse_at(v, "attribute \"%s\" needs %s %s variable, but \"%s\" is %s", c.name(),
                       type_article(expected.c_str()), expected.c_str(), decl.name.c_str(), described.c_str());
}

static const char read_only_variables[] =
    "variables are read-only inputs; store changing data in a value ability and write it with target = "
    "ability.value.<name>";
static const char read_only_data[] = "data blocks are read-only; write the value with target = ability.value.<name>";

// A const. or param. root of a written place: refused with its own message.
static int refuse_constant_or_parameter(const attr_check &c, const expr_node *at, const char *ref) {
    // name_after gives the text behind the prefix, so const.Max is reported as "Max". A name with
    // neither prefix returns 0 and the caller carries on.
    if (const char *rest = name_after(ref, "const."))
        return c.refuse_at(at, "cannot write to constant \"%s\"", rest);
    if (const char *rest = name_after(ref, "param."))
        return c.refuse_at(at, "cannot write to parameter \"%s\"", rest);
    return 0;
}

// VarRef attributes: the place the ability writes.
static int check_var_ref(const attr_check &c) {
    // The branches depend on their order: read-only roots are refused first, then fields, elements
    // and whole references are handled in turn. Each of the field and element branches returns, so
    // the code after them deals with whole references.
    expr_node *v = c.attr->value;
    const attribute_decl &d = *c.decl;
    if (!c.is_data_block)
        if (int rc = check_block_element_write(c.ctx, c.scope, c.item, v)) return rc;
    expr_node *root = place_root(v);
    if (!c.is_data_block && is_ref(root) && name_after(root->ref_name, "data."))
        return c.refuse_at(root, "%s", read_only_data);
    // Strips a single index, so param.p and param.p[0] are both refused here. Fields of a
    // parameter are caught further down by refuse_constant_or_parameter.
    expr_node *b = v->kind == EXPR_INDEX ? v->left : v;
    // The lookup restricts this message to declared parameters; a misspelt name falls through to
    // the checks that report unknown names.
    if (is_ref(b) && name_after(b->ref_name, "param.") && decl_lookup(c.ctx, b->ref_name))
        return c.refuse_at(b, "cannot write to parameter \"%s\"", name_after(b->ref_name, "param."));

    const bool declared_path = is_ref(v) && ref_has_declared_prefix(c.ctx, c.scope, v->ref_name);
    if (is_ref(root) && name_after(root->ref_name, "var.")) {
        // A plain declared var. name is refused at once, and an undeclared one falls through to
        // ref_resolve for its error. A field or element path is typed first, so a mistake inside
        // it is reported before the read-only refusal.
        if (v == root && !declared_path) {
            if (decl_lookup(c.ctx, v->ref_name)) return c.refuse_at(root, "%s", read_only_variables);
        } else {
            if (int rc = expr_check(c.ctx, c.scope, v, 0)) return rc;
            return c.refuse_at(place_root(v), "%s", read_only_variables);
        }
    }

    // A dotted reference below a declared name is handled like a field expression. This branch
    // ends the check for both forms.
    if (v->kind == EXPR_FIELD || declared_path) {
        if (int rc = expr_check(c.ctx, c.scope, v, 0)) return rc;
        // The root is taken again after expr_check instead of reusing the one found before the
        // expression was typed.
        const expr_node *r = place_root(v);
        if (is_ref(r))
            if (int rc = refuse_constant_or_parameter(c, r, r->ref_name)) return rc;
        if (v->type.code == TYPE_ARRAY) return c.refuse_at(v, "assign the elements of an Array field one at a time");
        if (d.of_code >= 0) {
            // The same comparison as in var_ref_type_match, made on the field's expression type:
            // the code must match, and for Int and Float the width as well.
            bool match = v->type.code == d.of_code;
            if (match && (d.of_code == TYPE_INT || d.of_code == TYPE_FLOAT)) match = v->type.index == d.of_width;
            if (!match) {
                std::string expected = of_type_name(d);
                return c.refuse_at(v, "attribute \"%s\" needs %s %s variable, but the field is %s", c.name(),
                                   type_article(expected.c_str()), expected.c_str(),
                                   expr_describe(c.ctx, v->type).c_str());
            }
        }
        return 0;
    }

    if (v->kind == EXPR_INDEX) {
        // A declaration that asks for a type or for a whole variable needs something named, so an
        // element cannot stand in for it.
        if (d.of_code >= 0 || d.whole) return c.refuse_at(v, "%s must be a value, e.g. ability.value.Name", c.name());
        if (int rc = expr_check(c.ctx, c.scope, v, 0)) return rc;
        if (c.is_data_block) return 0;
        const expr_node *base = v->left;
        // Unless the target language is Rust, writing one character of a String needs a buffer
        // with a declared size of at least 1. A base that is not a plain reference has no
        // declaration to show a size and is refused too.
        if (base->type.code == TYPE_STRING && project_target_of(c.ctx).lang != "Rust") {
            const value_decl *buffer = is_ref(base) ? scope_lookup(c.ctx, c.scope, base->ref_name) : nullptr;
            if (!buffer || buffer->size < 1)
                return c.refuse_at(v, "C indexed String writes require a sized String buffer; borrowed text may be "
                                      "immutable");
        }
        return 0;
    }

    if (!is_ref(v)) return c.refuse_at(v, "attribute \"%s\" must name a value, e.g. ability.value.Name", c.name());
    // Gives a declared constant its own message before ref_resolve sees the name; an undeclared
    // one goes on to ref_resolve.
    if (name_after(v->ref_name, "const.") && decl_lookup(c.ctx, v->ref_name))
        return refuse_constant_or_parameter(c, v, v->ref_name);
    value_decl *found;
    if (int rc = ref_resolve(c.ctx, c.scope, v->ref_name, v->file, v->loc, &found)) return rc;
    // ref_resolve can succeed without giving a declaration, and then there is nothing further to
    // compare.
    if (!found) return 0;
    const value_decl decl = *found;  // a copy: typing below may append values
    if (!c.is_data_block) {
        // A whole Block is accepted only where the declaration itself asks for a Block.
        if (decl.code == TYPE_BLOCK && d.of_code != TYPE_BLOCK)
            return c.refuse_at(v, "a Block is written element by element; use allocate, resize or release on the whole "
                                  "Block");
        if (decl.data_block_ref) return c.refuse_at(v, "%s", read_only_data);
    }
    if (int rc = var_ref_type_match(c, v, decl)) return rc;
    std::string text = value_ref_text(decl);
    // Still needed after the type match, which accepts everything when the declaration names no
    // type and also accepts a single variable of the element type.
    if (d.list && !decl.is_list)
        return c.refuse_at(v, "attribute \"%s\" needs a List, but %s is %s", c.name(), text.c_str(),
                           type_describe(c.ctx, decl.code, decl.target, decl.index).c_str());
    // The remaining rules concern overwriting one whole variable, so List attributes and data
    // blocks are finished here.
    if (d.list || c.is_data_block) return 0;
    if (decl.code == TYPE_HANDLE && d.of_code != TYPE_HANDLE)
        return c.refuse_at(v, "a %s is set by a widget ability", handle_name(c.ctx, decl.index));
    if (decl.code == TYPE_FILE && d.of_code != TYPE_FILE) return c.refuse_at(v, "a File is set by open");
    if (decl.code == TYPE_ARRAY)
        return c.refuse_at(v, "assign elements one at a time, or give %s %s", text.c_str(),
                           decl.is_value_ability ? "an initial" : "a default");
    // A buffer attribute needs room to write into, so the variable must be a String with a
    // declared size of 1 or more.
    if (d.buffer && (decl.code != TYPE_STRING || decl.size < 1))
        return c.refuse_at(v, "attribute \"%s\" needs a sized String, but %s has no size", c.name(), text.c_str());
    return 0;
}

static int check_length(const attr_check &c) {
    const expr_node *v = c.attr->value;
    // The word auto arrives as a plain reference and is accepted before anything tries to resolve
    // it as a name.
    if (is_ref(v) && strcmp(v->ref_name, "auto") == 0) return 0;
    // Both ends are included: 1 and 1000000 pass, while 0, 1000001 and 2.5 are refused.
    if (v->kind == EXPR_NUMBER && !v->is_fraction && v->int_value >= 1 && v->int_value <= LENGTH_LIMIT) return 0;
    return c.refuse_at(v, "attribute \"%s\" must be auto or a whole number from 1 to %ld", c.name(), LENGTH_LIMIT);
}

static int check_keyword(const attr_check &c) {
    const expr_node *v = c.attr->value;
    // Stays null unless the value is one piece of plain text or a name without dots, so "left" and
    // left are treated alike. A null word matches nothing and leads to the refusal.
    const char *word = nullptr;
    if (v->kind == EXPR_TEMPLATE && v->part_count == 1 && !v->parts[0].is_expr) word = v->parts[0].text;
    if (is_ref(v) && !strchr(v->ref_name, '.')) word = v->ref_name;
    for (const std::string &allowed : c.decl->values)
        if (word && allowed == word) return 0;
    std::string list;
    // Builds the quoted list for the message: the values a and b come out as "a", "b".
    for (const std::string &allowed : c.decl->values) list += (list.empty() ? "\"" : ", \"") + allowed + "\"";
    return c.refuse_at(v, "attribute \"%s\" must be one of %s", c.name(), list.c_str());
}

// Whether a function reference text is a method call OBJECT.METHOD rather
// than a function's name.
static bool names_a_method(const char *text) {
    // For example, cart.add and ability.value.Cart.add name methods, while sum, ability.value.Cart
    // and ability.function.sum do not. Under ability.value. a second dot is needed, because the
    // first name there is the object.
    if (!strchr(text, '.')) return false;
    if (const char *rest = name_after(text, "ability.value.")) return strchr(rest, '.') != nullptr;
    return !name_after(text, "ability.");
}

// A method reference that names no method: why, by what the object is.
static int refuse_unknown_method(const attr_check &c, const expr_node *v) {
    std::string text = v->ref_name;
    // Splits at the last dot: ability.value.Cart.add gives the object ability.value.Cart and the
    // method add. The caller has made sure through names_a_method that there is a dot.
    size_t dot = text.rfind('.');
    std::string object = text.substr(0, dot), method = text.substr(dot + 1);
    const project_context *root = project_root(c.ctx);
    const value_decl *o = scope_lookup(c.ctx, enclosing_function(c.ctx, c.item), object.c_str());
    if (o) {
        // An object may be the struct itself or a Pointer to it, and index names the struct in
        // both cases. Everything else gets -1, which fails the range test below.
        int struct_index = o->code == TYPE_STRUCT ? o->index
                           : (o->code == TYPE_POINTER && o->target == TYPE_STRUCT) ? o->index
                                                                                      : -1;
        if (struct_index >= 0 && struct_index < (int)root->structs.size() && root->structs[(size_t)struct_index].is_class)
            return c.refuse_at(v, "class \"%s\" has no method \"%s\"", root->structs[(size_t)struct_index].name.c_str(),
                               method.c_str());
        if (o->code == TYPE_INTERFACE && o->index >= 0 && o->index < (int)root->interfaces.size())
            return c.refuse_at(v, "interface \"%s\" has no method \"%s\"",
                               root->interfaces[(size_t)o->index].name.c_str(), method.c_str());
    }
    // Also reached when the object is unknown or is a struct that is not a class.
    return c.refuse_at(v, "%s is not an object of a class, so it has no method \"%s\"", object.c_str(), method.c_str());
}

// The ability a built-in guard or thread reference names must be of kind
// `kind` from a built-in provider.
static bool names_builtin_kind(const attr_check &c, const expr_node *v, const char *kind) {
    int index = is_ref(v) ? ability_index_by_address(c.ctx, v->ref_name) : -1;
    if (index < 0) return false;
    const ability_decl &a = c.ctx->abilities[(size_t)index];
    // The provider must be built in as well, so an ability of the same kind name from another
    // provider does not count.
    return a.kind == kind && a.provider_index >= 0 && a.provider_index < checked_provider_count &&
           provider_is_builtin(checked_providers[a.provider_index]->source.c_str());
}

static int check_ability_ref(const attr_check &c) {
    expr_node *v = c.attr->value;
    // With handlers_of set, any existing ability is accepted here; its kind is not tested.
    if (c.decl->handlers_of) {
        if (is_ref(v) && ability_index_by_address(c.ctx, v->ref_name) >= 0) return 0;
        return c.refuse_at(v, "attribute \"%s\" must name an ability with handler lists, e.g. ability.button.Go",
                           c.name());
    }
    // An index outside the provider table gives null, and the rules for built-in providers are
    // then skipped.
    const provider *p = c.item->provider_index >= 0 && c.item->provider_index < checked_provider_count
                            ? checked_providers[c.item->provider_index]
                            : nullptr;
    if (p && provider_is_builtin(p->source.c_str())) {
        const std::string &kind = c.item->kind;
        // These pairs need a particular kind of ability in place of a function, so they return
        // before the function rules below. Their errors point at the attribute and not at its
        // value.
        if ((kind == "locked" && strcmp(c.name(), "guard") == 0) ||
            (kind == "value" && strcmp(c.name(), "guarded_by") == 0)) {
            if (names_builtin_kind(c, v, "guard")) return 0;
            diag_error(c.attr->file, c.attr->loc, nullptr, "%s must name an official guard ability", c.name());
            return 1;
        }
        if (kind == "join" && strcmp(c.name(), "thread") == 0) {
            if (names_builtin_kind(c, v, "start")) return 0;
            diag_error(c.attr->file, c.attr->loc, nullptr, "join thread must name an ability.start");
            return 1;
        }
    }
    // A call may name a method on an object as well as a function. Receivers under var. are
    // refused before the method is looked up, because variables are read-only.
    if (c.item->kind == "call" && is_ref(v)) {
        if (name_after(v->ref_name, "var."))
            return c.refuse_at(v, "variables are read-only inputs; call methods on a value: function = "
                                  "ability.value.<name>.<method>");
        if (names_a_method(v->ref_name)) {
            expr_node *receiver;
            ability_decl *method;
            // Only the success of the lookup matters here; the receiver and method it finds are
            // not used.
            if (member_resolve(c.ctx, c.scope, v->ref_name, &receiver, &method)) return 0;
            return refuse_unknown_method(c, v);
        }
    }
    int index = is_ref(v) ? ability_index_by_address(c.ctx, v->ref_name) : -1;
    if (index < 0 || c.ctx->abilities[(size_t)index].kind != "function")
        return c.refuse_at(v, "attribute \"%s\" must name a function ability, e.g. ability.function.sum", c.name());
    const ability_decl &f = c.ctx->abilities[(size_t)index];
    // A non-negative class_index marks a function that belongs to a class. It needs an object to
    // be called on, so naming it directly is refused with the object form as a hint.
    if (f.class_index >= 0) {
        const project_context *root = project_root(c.ctx);
        const char *class_name =
            f.class_index < (int)root->structs.size() ? root->structs[(size_t)f.class_index].name.c_str() : "";
        return c.refuse_at(v,
                           "function \"%s\" is a method of class \"%s\"; call it through an object, e.g. function = "
                           "ability.value.<name>.%s",
                           f.name.c_str(), class_name, f.method_name.c_str());
    }
    return 0;
}

static const component_decl *component_find(const project_context *ctx, const char *name) {
    // Returns a pointer into the root project's component list, or null for an unknown name, which
    // the callers report.
    for (const component_decl &comp : project_root(ctx)->components)
        if (comp.name == name) return &comp;
    return nullptr;
}

static int check_component_list(const attr_check &c) {
    const expr_node *v = c.attr->value;
    static const char form[] = "attribute \"%s\" must be a list of components, e.g. [Point, Player]";
    // An empty list is refused with the same message as a value that is no list.
    if (v->kind != EXPR_LIST || v->element_count == 0) return c.refuse_at(v, form, c.name());
    for (int i = 0; i < v->element_count; i++) {
        const expr_node *e = v->elements[i];
        if (!is_ref(e) || strchr(e->ref_name, '.')) return c.refuse_at(e, form, c.name());
        if (!component_find(c.ctx, e->ref_name)) {
            component_report_unknown(c.ctx, e, e->ref_name);
            return 1;
        }
    }
    return 0;
}

static int check_component_values(const attr_check &c) {
    const expr_node *v = c.attr->value;
    if (v->kind != EXPR_OBJECT || v->item_count == 0)
        return c.refuse_at(v,
                           "attribute \"%s\" must be { Component = value, ... }, e.g. { Point = { x = 1, y = 2 }, "
                           "Player = {} }",
                           c.name());
    for (int i = 0; i < v->item_count; i++) {
        const object_item &item = v->items[i];
        const component_decl *comp = component_find(c.ctx, item.key);
        if (!comp) {
            component_report_unknown(c.ctx, item.value, item.key);
            return 1;
        }
        // Compares the key with the earlier ones only, so in { A = {}, B = {}, A = {} } the third
        // item matches the first and the error points at the repeat.
        for (int j = 0; j < i; j++) {
            if (strcmp(v->items[j].key, item.key) != 0) continue;
            diag_error(item.file, item.loc, nullptr, "component \"%s\" is given twice", item.key);
            return 1;
        }
        // A negative struct_index marks a tag, which has no fields to check against; only the
        // empty object {} is accepted for it.
        if (comp->struct_index < 0) {
            if (item.value->kind == EXPR_OBJECT && item.value->item_count == 0) continue;
            return c.refuse_at(item.value, "%s is a tag without fields; write %s = {}", item.key, item.key);
        }
        std::string reason = "component \"" + std::string(item.key) + "\" is " + item.key;
        // Checks the item as a value of the component's struct, with the reason text telling
        // messages where the expected type comes from.
        if (int rc = assign_check(c.ctx, c.scope, item.value, item.key, TYPE_STRUCT, -1, comp->struct_index,
                                  reason.c_str()))
            return rc;
    }
    return 0;
}

static int check_ability_ref_list(const attr_check &c) {
    const expr_node *v = c.attr->value;
    const std::string kind = c.decl->lists.value_or("function");
    // Holds the first offending node. A value that is no list is its own offender, which also
    // keeps the loop from reading elements it does not have. An empty list leaves this null and
    // passes.
    const expr_node *bad = v->kind == EXPR_LIST ? nullptr : v;
    for (int i = 0; !bad && i < v->element_count; i++) {
        const expr_node *e = v->elements[i];
        int index = is_ref(e) ? ability_index_by_address(c.ctx, e->ref_name) : -1;
        if (index < 0 || c.ctx->abilities[(size_t)index].kind != kind) bad = e;
    }
    if (!bad) return 0;
    return c.refuse_at(bad, "attribute \"%s\" must be a list like [ability.%s.name]", c.name(), kind.c_str());
}

// The type an Expression value must have, and how messages describe the
// place it goes to.
struct expected_type {
    // Stays ASSIGN_ANY when neither the declaration's own type nor a same_as target supplies one.
    type_code code = ASSIGN_ANY;
    type_code element = -1;
    // Its meaning depends on code: the width for Int and Float, or the number of the enum, handle
    // or other named type.
    int index = -1;
    // When set, check_expression refuses a value that still has no type after assign_check, which
    // is how native C text shows up there.
    bool native_rule = false;
    bool check = true;  // false: the same_as target does not resolve
    std::string reason;
    bool has_reason = false;
};

static expected_type expected_from_of(const attr_check &c) {
    expected_type e;
    const attribute_decl &d = *c.decl;
    if (d.of_code >= 0) {
        e.code = d.of_code;
        if (d.of_handle) {
            const project_context *root = project_root(c.ctx);
            // The handle name may really be an enum's. The loop ends as soon as a match turns the
            // code into TYPE_ENUM; if none matches, the name is interned as a handle type.
            for (size_t i = 0; i < root->enums.size() && e.code == TYPE_HANDLE; i++) {
                if (root->enums[i].name != *d.of_handle) continue;
                e.code = TYPE_ENUM;
                e.index = (int)i;
            }
            if (e.code == TYPE_HANDLE) e.index = handle_type_intern(c.ctx, d.of_handle->c_str());
        } else if (e.code == TYPE_INT || e.code == TYPE_FLOAT) {
            e.index = d.of_width;
        }
    }
    // A define's value has the define's own type (a one-byte text is a Char).
    if (!c.is_data_block && c.item->kind == "define" && strcmp(c.name(), "value") == 0) {
        // The define's declaration is found by node identity: its value must be the very node this
        // attribute holds, not merely an equal expression.
        for (const value_decl &v : c.ctx->values) {
            if (v.value != c.attr->value) continue;
            e.code = v.code;
            e.index = v.index;
            break;
        }
    }
    e.native_rule = e.code == TYPE_STRING && !d.same_as;
    return e;
}

// The same_as target T gives the expected type. Returns 0, or 1 after
// reporting; *e.check false when T does not resolve.
static int expected_from_target(const attr_check &c, expected_type *e, expr_node **target_out) {
    const attribute_decl &d = *c.decl;
    // The target is another attribute of the same ability. If it is absent, check becomes false
    // and the value is not compared with any type.
    const syntax_attr *t_attr = body_find_attr(c.item->body, d.same_as->c_str());
    expr_node *t = t_attr ? t_attr->value : nullptr;
    *target_out = nullptr;
    e->native_rule = false;
    if (!t) {
        e->check = false;
        return 0;
    }
    expr_node *r = place_root(t);
    // An unknown root also turns the comparison off, so the value does not get a second error that
    // rests on a target nobody can type.
    if (is_ref(r) && !scope_lookup(c.ctx, c.scope, r->ref_name) &&
        !ref_has_declared_prefix(c.ctx, c.scope, r->ref_name)) {
        e->check = false;
        return 0;
    }
    const value_decl *tv = is_ref(t) ? scope_lookup(c.ctx, c.scope, t->ref_name) : nullptr;
    if (tv && tv->is_list) {
        // A List is typed by hand as an Array of its element type, so the value is compared as an
        // array and the target skips the usual typing.
        t->type = expr_type{TYPE_ARRAY, tv->target, tv->index};
    } else {
        // Mutes diagnostics so that a faulty target makes no report from here. The counter must go
        // down again before any return, which is why the result is held in rc first.
        diag_muted++;
        int rc = check_whole_ok(c.ctx, c.scope, t);
        diag_muted--;
        if (rc) {
            e->check = false;
            return 0;
        }
        // Looked up again because typing may append values, and the earlier pointer could then
        // refer to storage that has moved.
        tv = is_ref(t) ? scope_lookup(c.ctx, c.scope, t->ref_name) : nullptr;
    }
    *target_out = t;
    const expr_type tt = t->type;
    const expr_node *value = c.attr->value;
    // The write goes through the Pointer, so the value must have the type it points to. A negative
    // target on a Pointer means Void, which gives no type to write.
    if (d.pointee) {
        if (tt.code == TYPE_POINTER && tt.target < 0)
            return c.refuse_at(value, "cannot write through a Pointer to Void; give the Pointer the kind it points to");
        e->code = tt.target >= 0 ? tt.target : ASSIGN_ANY;
        e->element = -1;
    } else {
        e->code = tt.code;
        e->element = tt.target;
    }
    if (tt.code == TYPE_FILE) return c.refuse_at(value, "a File is set by open");
    if (tt.code == TYPE_HANDLE) return c.refuse_at(value, "a %s is set by a widget ability", handle_name(c.ctx, tt.index));
    e->index = tt.index;
    // The native text rule applies to a String variable of known size named directly, not to
    // fields, elements or writes through a Pointer.
    e->native_rule = tt.code == TYPE_STRING && is_ref(t) && tv && tv->size >= 1 && !d.pointee;

    std::string described = expr_describe(c.ctx, tt);
    // Fields and other places are described by their printed text, variables by their reference. A
    // List was typed as an Array above, so the first 5 letters are replaced and "Array of Int"
    // reads "List of Int".
    if (t->kind == EXPR_FIELD || !tv || !is_ref(t))
        e->reason = "\"" + expr_printed(t) + "\" is " + described;
    else if (tv->is_list)
        e->reason = value_ref_text(*tv) + " is List" + (described.rfind("Array", 0) == 0 ? described.substr(5) : described);
    else
        e->reason = value_ref_text(*tv) + " is " + described;
    e->has_reason = true;
    return 0;
}

// A Bytes value copied into a Bytes target: sizes must be equal; a bytes(...)
// call records the target it is stored into.
static int bytes_target_check(const attr_check &c, const expr_node *t) {
    // The caller must pass a plain reference as t, because its ref_name is read without a test.
    expr_node *value = c.attr->value;
    const value_decl *target = scope_lookup(c.ctx, c.scope, t->ref_name);
    if (!target) return 0;
    if (is_ref(value)) {
        // Follows data references to the declaration behind them, so a value read through a data
        // block is compared by its real size. A source of 16 bytes is refused for a target of 32.
        const value_decl *source = decl_follow_data(c.ctx, c.scope, value->ref_name);
        if (source && source->code == TYPE_BYTES && source->size != target->size)
            return c.refuse_at(value, "%s holds %ld bytes but %s holds %ld; Bytes values copy only between equal sizes",
                               value_ref_text(*source).c_str(), (long)source->size, value_ref_text(*target).c_str(),
                               (long)target->size);
    }
    if (value->kind == EXPR_CALL && strcmp(value->call_name, "bytes") == 0) {
        // The call node takes over the target's size and name. It shares the name pointer and does
        // not copy the text, so the target node must live as long as the call.
        value->int_value = target->size;
        value->ref_name = t->ref_name;
    }
    return 0;
}

static int check_expression_list(const attr_check &c) {
    expr_node *v = c.attr->value;
    const attribute_decl &d = *c.decl;
    if (v->kind != EXPR_LIST) return c.refuse_at(v, "attribute \"%s\" must be a list of expressions, e.g. [5, var.y]", c.name());
    // A count of 0 or less sets no limit, and then an empty list passes as well.
    if (d.count > 0 && v->element_count != d.count)
        return c.refuse_at(v, "attribute \"%s\" must have exactly %d entries", c.name(), d.count);
    for (int i = 0; i < v->element_count; i++) {
        expr_node *e = v->elements[i];
        int rc = e->kind == EXPR_REF ? expr_check_name(c.ctx, c.scope, e, 1) : expr_check(c.ctx, c.scope, e, 1);
        if (rc) return rc;
        if (e->kind == EXPR_FIELD && e->type.code == TYPE_ARRAY)
            return c.refuse_at(e, "use %s[i]; an Array field cannot be used whole", place_text(e).c_str());
        // Only the type code is compared, not the width. Entries in the message count from 0, so
        // in [5, x] a wrong x is entry 1.
        if (d.of_code >= 0 && e->type.code != d.of_code) {
            const char *expected = type_plain_name(d.of_code);
            return c.refuse_at(e, "entry %d of attribute \"%s\" must be %s %s, got %s", i, c.name(),
                               type_article(expected), expected, type_plain_name(e->type.code));
        }
    }
    return 0;
}

// Expression and ExpressionList attributes.
static int check_expression(const attr_check &c) {
    expr_node *value = c.attr->value;
    const attribute_decl &d = *c.decl;
    // In the args of a call, an entry that is just a reference may name a value directly, but one
    // buried in a larger entry may not. A plain reference is also exempt when the declaration
    // names a handle type.
    if (c.item->kind == "call" && strcmp(c.name(), "args") == 0 && value->kind == EXPR_LIST) {
        for (int i = 0; i < value->element_count; i++)
            if (!is_ref(value->elements[i]))
                if (int rc = value_ref_rule_check(value->elements[i])) return rc;
    } else if (!(d.of_handle && is_ref(value))) {
        if (int rc = value_ref_rule_check(value)) return rc;
    }
    int rc = 0;
    if (d.kind == ATTR_EXPRESSION_LIST) {
        rc = check_expression_list(c);
    } else {
        expected_type e = expected_from_of(c);
        expr_node *target = nullptr;
        // The target's type replaces the one from the declaration. When it cannot be found out,
        // check is false and the whole block below is skipped.
        if (d.same_as) rc = expected_from_target(c, &e, &target);
        if (!rc && e.check) {
            // Runs before assign_check so that a bytes(...) call already carries its target's size
            // when it is typed.
            if (e.code == TYPE_BYTES && target && is_ref(target) && !d.pointee) rc = bytes_target_check(c, target);
            if (!rc)
                rc = assign_check(c.ctx, c.scope, value, c.name(), e.code, e.element, e.index,
                                  e.has_reason ? e.reason.c_str() : nullptr);
            // Must follow assign_check, since the address rule reads the type that call gives the
            // value.
            if (!rc && c.item->kind == "set" && d.name == "value")
                rc = check_kept_address(c.ctx, c.item->body, c.scope, c.attr);
            if (!rc && e.native_rule && value->type.code < 0)
                rc = c.refuse_at(value,
                                 "attribute \"%s\" is native C (c\"...\"), which has no Quillbay type and cannot be "
                                 "written as text; set it into a value of its own type, then write that value as text "
                                 "with \"${...}\"",
                                 c.name());
        }
    }
    if (rc) return rc;
    if (!c.is_data_block && strcmp(c.name(), "count") == 0 && (c.item->kind == "allocate" || c.item->kind == "resize")) {
        const provider *p = c.item->provider_index >= 0 && c.item->provider_index < checked_provider_count
                                ? checked_providers[c.item->provider_index]
                                : nullptr;
        // The whole-number rule is tied to providers with a fault path, and it relies on the type
        // set above. For other providers this function adds no test of the count.
        if (p && p->fault_path && value->type.code != TYPE_INT)
            return c.refuse_at(value, "count must be a whole number, got %s", expr_describe(c.ctx, value->type).c_str());
    }
    return 0;
}

int check_attribute(project_context *ctx, ability_decl *item, const ability_decl *scope, const attribute_decl *decl,
                    const syntax_attr *attr) {
    // An attribute without a declaration is accepted here without a report.
    if (!decl) return 0;
    std::less<const ability_decl *> before;
    const ability_decl *blocks = ctx->data_blocks.data();
    // Decided by address: item must be the element stored in ctx->data_blocks, because a copy
    // would be treated as an ordinary ability. std::less gives a consistent order even when item
    // lies in another array.
    bool is_data_block = !ctx->data_blocks.empty() && !before(item, blocks) && before(item, blocks + ctx->data_blocks.size());
    // The expression attributes of an ordinary value ability are not checked here; those of a data
    // block are.
    if (!is_data_block && item->kind == "value" && decl->kind == ATTR_EXPRESSION) return 0;
    attr_check c{ctx, item, scope, decl, attr, is_data_block};
    switch (decl->kind) {
    case ATTR_STRING: return check_string(c);
    case ATTR_VAR_REF: return check_var_ref(c);
    case ATTR_LENGTH: return check_length(c);
    case ATTR_EXPRESSION:
    case ATTR_EXPRESSION_LIST: return check_expression(c);
    case ATTR_KEYWORD: return check_keyword(c);
    case ATTR_ABILITY_REF: return check_ability_ref(c);
    case ATTR_COMPONENT_LIST: return check_component_list(c);
    case ATTR_COMPONENT_VALUES: return check_component_values(c);
    case ATTR_ABILITY_REF_LIST: return check_ability_ref_list(c);
    default: return 0;  // checked with the ability's schema, or free-form
    }
}
