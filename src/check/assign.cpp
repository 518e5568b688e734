// Expressions into typed places, and the targets of scan formats.
#include "check/assign.h"

#include <string>

#include "base/diag.h"
#include "check/constants.h"
#include "check/expr_check.h"
#include "check/expr_internal.h"
#include "check/names.h"
#include "check/text_util.h"
#include "check/value_forms.h"
#include "project/context.h"
#include "project/usertypes.h"

static bool is_number(type_code c) { return c == TYPE_INT || c == TYPE_FLOAT; }
// For numbers, the index in a type selects a row of fixed_width_types. An index outside the table,
// such as -1, stands for the plain Int or Float.
static bool is_width_row(int row) { return row >= 0 && row < FIXED_WIDTH_COUNT; }

// Quoted text whose parts (if any) are all literal.
static bool template_all_literal(const expr_node *node) {
    for (int i = 0; i < node->part_count; i++)
        if (node->parts[i].is_expr) return false;
    return true;
}

// An object's items against the root struct's fields, each through
// assign_check (Arrays through their list check).
static int object_into_struct(project_context *ctx, const ability_decl *scope, expr_node *node, int struct_index) {
    // struct_index counts in the root project's structs, not in those of ctx, and is used
    // unchecked: assign_check tests the range before calling.
    const struct_decl &s = project_root(ctx)->structs[(size_t)struct_index];
    for (int i = 0; i < node->item_count; i++) {
        object_item &item = node->items[i];
        const value_decl *field = struct_item_field(s, item);
        if (!field) return 1;
        int rc;
        if (field->code == TYPE_ARRAY) {
            rc = check_array_field_values(ctx, *field, item.value);
        } else {
            // The text becomes the second half of a message. A Float variable given to an Int
            // field named size reads: size is Float but field "size" is Int.
            std::string reason = "field \"" + field->name + "\" is " + type_describe(ctx, field->code, field->target, field->index);
            rc = assign_check(ctx, scope, item.value, field->name.c_str(), field->code, field->target, field->index,
                              reason.c_str());
        }
        if (rc) return rc;
    }
    // Set only after every item has fitted. This path skips expr_check, so the object would
    // otherwise keep no struct type.
    node->type = expr_type{TYPE_STRUCT, -1, struct_index};
    return 0;
}

// The general rule: equal codes (an Int fits a Float), the target's row or
// index when it has one, and a Pointer's target kind.
static bool types_fit(const expr_type &t, type_code code, type_code target, int row) {
    // Comes first because equal codes are not enough: a value of enum 0 does not fit a target of
    // enum 1. A negative row accepts any index at this point.
    if (row >= 0 && t.index != row) return false;
    if (t.code != code && !(t.code == TYPE_INT && code == TYPE_FLOAT)) return false;
    if (code != TYPE_POINTER) return true;
    if (target >= 0 && target != t.target) return false;
    // Stricter than the first test: with row -1, a pointer to struct 2 is refused here, as 2 is
    // not -1.
    if (target == TYPE_STRUCT) return t.index == row;
    // A pointer to a fixed-width number does not fit a pointer to the plain one, although their
    // codes agree. When row is 0 or more, the first test has already matched the indexes.
    return row >= 0 || !is_number(target) || t.index == -1;
}

// Returns 0 when node fits and nonzero otherwise. Forms whose meaning depends on the target
// (quoted text, objects) are settled first, then expr_check gives node its type, then numbers and
// Bytes get their own rules, and types_fit decides the rest. row is a width row for numbers and a
// struct or enum index for those types; negative means none. reason, if given, replaces the
// default wording of the refusal.
int assign_check(project_context *ctx, const ability_decl *scope, expr_node *node, const char *name, type_code code,
                 type_code target, int row, const char *reason) {
    const char *file = node->file;
    source_loc loc = node->loc;
    const char *bytes_reason = reason ? reason : "the target is Bytes";
    if (node->kind == EXPR_TEMPLATE && code == TYPE_BYTES) {
        diag_error(file, loc, nullptr, "%s is text but %s; convert with bytes(...)", name, bytes_reason);
        return 1;
    }
    // An object takes its struct from the target. Without a valid row it goes on to expr_check
    // like other expressions.
    if (node->kind == EXPR_OBJECT && code == TYPE_STRUCT && row >= 0 && row < (int)project_root(ctx)->structs.size())
        return object_into_struct(ctx, scope, node, row);
    // Catches "5" written for an Int. Text with a ${...} part is let through to expr_check.
    if (node->kind == EXPR_TEMPLATE && code != ASSIGN_ANY && code != TYPE_STRING && template_all_literal(node)) {
        // One quoted byte is how a Char is written, so "x" is accepted. The type is set by hand
        // because this path returns before expr_check.
        if (code == TYPE_CHAR && template_one_byte(node)) {
            node->type.code = TYPE_CHAR;
            node->type.target = -1;
            return 0;
        }
        diag_error(file, loc, nullptr, "attribute \"%s\" must be an expression, not a string in quotes; remove the quotes",
                   name);
        return 1;
    }
    if (int rc = expr_check(ctx, scope, node, 1)) return rc;
    const expr_type t = node->type;
    // Stands before the ASSIGN_ANY exit, so a whole Array field is refused even where any type is
    // welcome.
    if (t.code == TYPE_ARRAY && node->kind == EXPR_FIELD) {
        diag_error(file, loc, nullptr, "use %s[i]; an Array field cannot be used whole", place_text(node).c_str());
        return 1;
    }
    if (t.code < 0 || code == ASSIGN_ANY) return 0;
    std::string target_text = type_describe(ctx, code, target, row), node_text = expr_describe(ctx, t);
    bool convert = false;
    // No number turns into a Bool silently. An Int var.n gets the advice to write var.n != 0.
    if (code == TYPE_BOOL && t.code != TYPE_BOOL) {
        diag_error(file, loc, nullptr, "%s must be Bool, got %s; write %s != 0", name, type_plain_name(t.code),
                   expr_printed(node).c_str());
        return 1;
    }
    if (is_number(code) && is_number(t.code)) {
        // -1 means no verdict, and the type rules below go on; any other result is final.
        int rc = const_fit_check(ctx, node, code, row);
        if (rc != -1) return rc;
        if (t.code == code) {
            if (t.index == row) return 0;
            // types_fit cannot be left to catch this: with row -1 it would accept a fixed-width
            // Int for a plain Int, since the codes are equal.
            convert = true;
        } else if (code == TYPE_FLOAT) {
            // Returns before types_fit, whose index test would refuse a plain Int (index -1) for a
            // Float that has a row.
            return 0;
        } else {
            // A Float for an Int. If both are plain, convert stays false and types_fit refuses it
            // without suggesting a conversion.
            convert = is_width_row(row) || is_width_row(t.index);
        }
    } else if (code == TYPE_BYTES) {
        if (t.code == TYPE_STRING) {
            diag_error(file, loc, nullptr, "%s is String but %s; convert with bytes(...)", name, bytes_reason);
            return 1;
        }
        // Bytes with a row go on to types_fit, where the index has to match.
        if (row < 0 && t.code == TYPE_BYTES) return 0;
    }
    if (convert) {
        std::string because = reason ? reason : "the target is " + target_text;
        diag_error(file, loc, nullptr, "%s is %s but %s; convert with %s(...)", name, node_text.c_str(), because.c_str(),
                   lower_text(target_text).c_str());
        return 1;
    }
    if (types_fit(t, code, target, row)) return 0;
    if (reason)
        diag_error(file, loc, nullptr, "%s is %s but %s", name, node_text.c_str(), reason);
    else
        diag_error(file, loc, nullptr, "%s must be %s %s, got %s", name, type_article(target_text.c_str()),
                   target_text.c_str(), node_text.c_str());
    return 1;
}

// Why the scan cannot fill this ${...} target; empty when it can.
static std::string scan_refusal(const project_context *ctx, const char *ref, const value_decl *v) {
    // The order decides which message wins: what the name refers to comes before its type, so a
    // Bool parameter is refused as a parameter, not as a Bool.
    if (name_after(ref, "var."))
        return "variables are read-only inputs; store changing data in a value ability and write it with target = "
               "ability.value.<name>";
    if (v->data_block_ref) return "data blocks are read-only; write the value with target = ability.value.<name>";
    if (v->is_parameter) return "cannot scan into parameter \"" + v->name + "\"";
    if (v->is_constant) return "cannot scan into constant \"" + v->name + "\"";
    std::string text = value_ref_text(*v);
    switch (v->code) {
    case TYPE_STRING:
        // A size of 0 or less counts as no size.
        if (v->size <= 0) return "scan target " + text + " needs a size";
        return "";
    case TYPE_INT:
        if (!is_width_row(v->index)) return "";
        return std::string("cannot scan into ") + fixed_width_types[v->index].name + " " + text +
               "; scan into an Int value and convert with " + lower_text(fixed_width_types[v->index].name) + "(...)";
    case TYPE_BOOL: return "cannot scan a Bool";
    case TYPE_POINTER:
    case TYPE_ARRAY:
    case TYPE_FILE:
    case TYPE_STRUCT:
    case TYPE_HANDLE: return "cannot scan into " + type_describe(ctx, v->code, v->target, v->index);
    case TYPE_ENUM: return "cannot scan into " + type_describe(ctx, v->code, -1, v->index) + " " + text;
    // Types not listed, such as Float and Char, can be scanned into.
    default: return "";
    }
}

// Stops at the first bad target and reports it at that target's own position. Text without any
// ${...} passes. Targets are looked up by name here but not given a type.
int scan_targets_check(project_context *ctx, const ability_decl *scope, const syntax_attr *attr) {
    const expr_node *value = attr->value;
    if (value->kind != EXPR_TEMPLATE) {
        diag_error(value->file, value->loc, nullptr, "attribute \"%s\" must be a string with ${var.x} targets",
                   attr->name);
        return 1;
    }
    for (int i = 0; i < value->part_count; i++) {
        const template_part &part = value->parts[i];
        if (!part.is_expr || !part.expr) continue;
        const expr_node *e = part.expr;
        // A scan has to store its result, so ${ability.value.n} is accepted but a computed
        // expression is not.
        if (e->kind != EXPR_REF) {
            diag_error(e->file, e->loc, nullptr, "scan targets must be plain values, e.g. ${ability.value.n}");
            return 1;
        }
        // Has to come before scan_refusal, which reads v without a null test.
        const value_decl *v = scope_lookup(ctx, scope, e->ref_name);
        if (!v) {
            diag_error(e->file, e->loc, nullptr, "unknown name \"%s\"", e->ref_name);
            return 1;
        }
        std::string refusal = scan_refusal(ctx, e->ref_name, v);
        if (!refusal.empty()) {
            diag_error(e->file, e->loc, nullptr, "%s", refusal.c_str());
            return 1;
        }
    }
    return 0;
}
