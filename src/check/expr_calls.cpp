// Expression typing of calls: the built-ins (address_of, value_at, length,
// bytes, text, conversions, max and min, bit functions, shifts, byte-order
// reads) and calls of user functions with their argument rules.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "check/constants.h"
#include "check/expr_check.h"
#include "check/expr_internal.h"
#include "check/lookup_index.h"
#include "check/names.h"
#include "check/text_util.h"
#include "project/context.h"
#include "project/usertypes.h"

namespace {

// One call under check, with the context and scope its arguments are typed in. The check functions
// take it as const, yet they still write types into the tree through node. Each of them ends in
// refuse (1), a nonzero code passed on from an argument, or result (0).
struct call_site {
    project_context *ctx;
    const ability_decl *scope;
    expr_node *node;
    const char *name;

    // Reports at the call.
    int refuse(const char *fmt, ...) const __attribute__((format(printf, 2, 3)));
    // Does no range test, so the argument count has to be checked before the first use.
    expr_node *arg(int i) const { return node->args[i]; }
    // Fills in the type of the argument. It has to return 0 before describe or a read of
    // arg(i)->type means anything.
    int typed(int i) const { return expr_check(ctx, scope, node->args[i], 0); }
    std::string describe(int i) const { return expr_describe(ctx, node->args[i]->type); }
    // Sets the type of the call itself. target is the pointed-to type and is -1 for results that
    // are not pointers; index selects the row of a number type or the declaration of an enum or
    // struct.
    int result(type_code code, type_code target, int index) const {
        node->type = expr_type{code, target, index};
        return 0;
    }
};

// Reports at the given node instead of at the call, so that an error about one argument points to
// that argument.
int refuse_at(const expr_node *at, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int refuse_at(const expr_node *at, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    diag_vreport(at->file, at->loc, nullptr, true, fmt, ap);
    va_end(ap);
    return 1;
}

int call_site::refuse(const char *fmt, ...) const {
    va_list ap;
    va_start(ap, fmt);
    diag_vreport(node->file, node->loc, nullptr, true, fmt, ap);
    va_end(ap);
    return 1;
}

struct conversion {
    const char *name;
    type_code code;
    int row;
};
// Row -1 is the plain type, so int and int64 give the same result type, while float64 has a row of
// its own and differs from float.
const conversion conversions[] = {
    {"int", TYPE_INT, -1},        {"float", TYPE_FLOAT, -1},    {"int8", TYPE_INT, ROW_INT8},
    {"int16", TYPE_INT, ROW_INT16}, {"int32", TYPE_INT, ROW_INT32}, {"int64", TYPE_INT, -1},
    {"uint8", TYPE_INT, ROW_UINT8}, {"uint16", TYPE_INT, ROW_UINT16}, {"uint32", TYPE_INT, ROW_UINT32},
    {"uint64", TYPE_INT, ROW_UINT64}, {"size", TYPE_INT, ROW_SIZE}, {"float64", TYPE_FLOAT, ROW_FLOAT64},
};

bool is_number(type_code c) { return c == TYPE_INT || c == TYPE_FLOAT; }

// A literal, or `-` applied to one.
bool is_literal(const expr_node *e) {
    // Only one minus is looked through: -3 counts as a literal, -(-3) does not.
    return e->kind == EXPR_NUMBER || (e->kind == EXPR_UNARY && e->op == OP_NEG && e->left->kind == EXPR_NUMBER);
}

// Accepts an array element, a value or a field, and gives a Pointer to its type. The refusals with
// a specific message come first, because the general ones further down would otherwise hide the
// reason.
int check_address_of(const call_site &c) {
    if (c.node->arg_count != 1) return c.refuse("address_of needs a value or an array element");
    expr_node *a = c.arg(0);
    // Follows the place down to its root, so that an element or field deep inside a Block or data
    // block is refused like the whole.
    const expr_node *base = a;
    while (base->kind == EXPR_INDEX || base->kind == EXPR_FIELD) base = base->left;
    if (base->kind == EXPR_REF) {
        const value_decl *v = scope_lookup(c.ctx, c.scope, base->ref_name);
        if (v && v->code == TYPE_BLOCK)
            return c.refuse("address_of does not take a Block or an element of a Block; index the Block where the "
                            "element is used");
        if (name_after(base->ref_name, "data."))
            return c.refuse("data blocks are read-only; take the address of a value: address_of(ability.value.<name>)");
    }
    static const char read_only[] =
        "variables are read-only inputs; take the address of a value: address_of(ability.value.<name>)";
    // An element of a named array is typed as a whole, index included, and the pointer takes the
    // element's type. Other indexed places fall through to the general refusal below.
    if (a->kind == EXPR_INDEX && a->left->kind == EXPR_REF) {
        const value_decl *array = scope_lookup(c.ctx, c.scope, a->left->ref_name);
        if (array && array->code == TYPE_ARRAY) {
            if (name_after(a->left->ref_name, "var.")) return c.refuse("%s", read_only);
            if (int rc = expr_check(c.ctx, c.scope, a, 0)) return rc;
            return c.result(TYPE_POINTER, a->type.code, a->type.index);
        }
    }
    if (a->kind != EXPR_REF) return c.refuse("address_of needs a value or an array element");
    if (const value_decl *v = scope_lookup(c.ctx, c.scope, a->ref_name)) {
        // A name found in scope takes its type straight from the declaration; only other names
        // need expr_check_name.
        a->type = value_type(*v);
    } else {
        if (int rc = expr_check_name(c.ctx, c.scope, a, 0)) return rc;
        // The kind is tested again because expr_check_name can turn the reference node into a
        // field node. A name that resolves to something else is not a place.
        if (a->kind != EXPR_FIELD) return c.refuse("address_of needs a value or an array element");
    }
    address_target target;
    classify_address_target(c.ctx, c.scope, a, &target);
    if (name_after(target.text.c_str(), "var.")) return c.refuse("%s", read_only);
    if (a->type.code == TYPE_ARRAY) return c.refuse("address_of on an array is not supported yet");
    if (const value_decl *v = target.decl) {
        // A parameter that is itself a Pointer passes; parameters of other types are refused.
        if (v->is_parameter && v->code != TYPE_POINTER)
            return c.refuse("\"%s\" is a parameter; address_of needs a value", v->name.c_str());
        if (v->is_constant) return c.refuse("\"%s\" is a constant; address_of needs a value", v->name.c_str());
    }
    // Only a String with a buffer size above 0 is refused here; other Strings go on and give a
    // Pointer to String.
    if (a->type.code == TYPE_STRING && string_buffer_size(c.ctx, c.scope, a) > 0) {
        const char *what = a->kind == EXPR_FIELD ? a->field_name : target.decl ? target.decl->name.c_str() : a->ref_name;
        return c.refuse("\"%s\" is a String buffer; address_of does not take one; pass the String itself", what);
    }
    // The type code moves into target and the row stays in index. An int32 value gives Pointer,
    // TYPE_INT, ROW_INT32, from which value_at gets back TYPE_INT with ROW_INT32.
    return c.result(TYPE_POINTER, a->type.code, a->type.index);
}

int check_value_at(const call_site &c) {
    if (c.node->arg_count != 1) return c.refuse("value_at needs one argument");
    if (int rc = c.typed(0)) return rc;
    const expr_type &t = c.arg(0)->type;
    if (t.code != TYPE_POINTER) return c.refuse("value_at needs a Pointer, got %s", c.describe(0).c_str());
    // A negative target marks a pointer to Void, which leaves no type to give the result.
    if (t.target < 0) return c.refuse("value_at: pointer to Void has no value type");
    return c.result(t.target, -1, t.index);
}

int check_length(const call_site &c) {
    if (c.node->arg_count != 1) return c.refuse("length needs one argument");
    expr_node *a = c.arg(0);
    // Set before the argument is checked, so that the check can already see it.
    a->block_text_ok = 1;
    int rc = a->kind == EXPR_REF ? expr_check_name(c.ctx, c.scope, a, 1) : expr_check(c.ctx, c.scope, a, 0);
    if (rc) return rc;
    type_code t = a->type.code;
    if (t != TYPE_STRING && t != TYPE_ARRAY && t != TYPE_BYTES && t != TYPE_BLOCK)
        return c.refuse("length needs a String, got %s", c.describe(0).c_str());
    return c.result(TYPE_INT, -1, -1);
}

// bytes(String) and text(Bytes).
int check_bytes_text(const call_site &c, type_code wanted, const char *wanted_text, type_code result) {
    if (c.node->arg_count != 1) return c.refuse("%s needs one argument", c.name);
    if (int rc = c.typed(0)) return rc;
    if (c.arg(0)->type.code != wanted) return c.refuse("%s needs %s, got %s", c.name, wanted_text, c.describe(0).c_str());
    return c.result(result, -1, -1);
}

int check_conversion(const call_site &c, const conversion &to) {
    if (c.node->arg_count != 1) return c.refuse("%s needs one argument", c.name);
    if (int rc = c.typed(0)) return rc;
    type_code t = c.arg(0)->type.code;
    // Decided by the name and not by the result type: int64 has the same row as int but does not
    // take a Bool.
    bool is_int = strcmp(c.name, "int") == 0;
    if (!is_number(t) && !(is_int && t == TYPE_BOOL))
        return c.refuse("%s needs a number, got %s%s", c.name, c.describe(0).c_str(),
                        t == TYPE_BOOL ? "; only int(x) takes a Bool (1 or 0)" : "");
    return c.result(to.code, -1, to.row);
}

int check_max_min(const call_site &c) {
    if (c.node->arg_count != 2) return c.refuse("%s needs two arguments", c.name);
    for (int i = 0; i < 2; i++) {
        if (int rc = c.typed(i)) return rc;
        if (!is_number(c.arg(i)->type.code))
            return refuse_at(c.arg(i), "%s needs numbers, got %s", c.name, type_plain_name(c.arg(i)->type.code));
    }
    // The two widths have to go together as they would for a < comparison; a nonzero answer ends
    // the check with 1.
    if (expr_check_mixed_widths(c.ctx, OP_LT, c.arg(0), c.arg(1), c.node->file, c.node->loc)) return 1;
    const expr_type &a = c.arg(0)->type, &b = c.arg(1)->type;
    if (a.code == b.code) return c.result(a.code, -1, a.index);
    // One Int and one Float give a Float with the row of the Float side, whichever argument that
    // is: max(1, x) with a float64 x is float64.
    return c.result(TYPE_FLOAT, -1, a.code == TYPE_FLOAT ? a.index : b.index);
}

int check_bitwise(const call_site &c) {
    if (c.node->arg_count != 2) return c.refuse("%s needs %s", c.name, "two arguments");
    if (int rc = c.typed(0)) return rc;
    if (int rc = c.typed(1)) return rc;
    expr_node *a = c.arg(0), *b = c.arg(1);
    // Two different kinds can still agree if one side is a constant. The second argument is tried
    // against the kind of the first, and only if that answers -1 (does not apply) is the first
    // tried against the second. A positive answer is an error already reported.
    if (a->type.code == TYPE_INT && b->type.code == TYPE_INT && a->type.index != b->type.index) {
        int rc = const_fit_check(c.ctx, b, TYPE_INT, a->type.index);
        if (rc < 0) rc = const_fit_check(c.ctx, a, TYPE_INT, b->type.index);
        if (rc > 0) return rc;
    }
    // Compares the types afresh, as the fit checks above may have changed one; a pair that still
    // differs is refused.
    if (a->type.code != TYPE_INT || b->type.code != TYPE_INT || a->type.index != b->type.index)
        return c.refuse("%s needs two whole numbers of the same kind, got %s and %s", c.name, c.describe(0).c_str(),
                        c.describe(1).c_str());
    return c.result(TYPE_INT, -1, a->type.index);
}

int check_bit_not(const call_site &c) {
    if (c.node->arg_count != 1) return c.refuse("%s needs %s", c.name, "one argument");
    if (int rc = c.typed(0)) return rc;
    if (c.arg(0)->type.code != TYPE_INT) return c.refuse("%s needs a whole number, got %s", c.name, c.describe(0).c_str());
    // The result keeps the kind of the operand, so bit_not of a uint8 is a uint8.
    return c.result(TYPE_INT, -1, c.arg(0)->type.index);
}

int check_shift(const call_site &c) {
    if (c.node->arg_count != 2) return c.refuse("%s needs %s", c.name, "two arguments");
    if (int rc = c.typed(0)) return rc;
    if (int rc = c.typed(1)) return rc;
    const expr_node *value = c.arg(0), *amount = c.arg(1);
    if (value->type.code != TYPE_INT) return c.refuse("%s needs a whole number, got %s", c.name, c.describe(0).c_str());
    // The amount may be of another whole-number kind than the value; the result follows the value
    // alone.
    if (amount->type.code != TYPE_INT)
        return c.refuse("%s needs a whole-number amount, got %s", c.name, c.describe(1).c_str());
    // Only a literal amount has a value to test here. Other amounts are checked for their type and
    // nothing more.
    if (is_literal(amount)) {
        const expr_node *literal = amount->kind == EXPR_NUMBER ? amount : amount->left;
        const char *text = literal->number_text ? literal->number_text : "0";
        bool leading_minus = *text == '-';
        const char *digits = text + leading_minus;
        // A minus can stand in the number's text, in a unary node around it, or in both, and two
        // of them cancel out. Text "3" under a minus is negative; text "-3" under a minus is 3
        // again.
        bool negative = leading_minus != (amount != literal);
        const fixed_width_type *row = type_row(TYPE_INT, value->type.index);
        // A plain Int, or a row that is not found, counts as 64 bits wide.
        int bits = value->type.index < 0 || !row ? 64 : row->bits;
        uint64_t n;
        bool fits = decimal_u64(digits, &n);
        // A number too large for 64 bits leaves fits false and is refused without reading n. Minus
        // zero passes. For an 8-bit value 7 is accepted and 8 is refused with "0 to 7".
        bool refused = negative ? !fits || n != 0 : !fits || n >= (uint64_t)bits;
        if (refused) {
            std::string what = c.describe(0);
            return c.refuse("%s by %s%s on %s %s: the amount must be 0 to %d", c.name, negative ? "-" : "", digits,
                            what[0] == 'I' ? "an" : "a", what.c_str(), bits - 1);
        }
    }
    return c.result(TYPE_INT, -1, value->type.index);
}

int check_byte_order(const call_site &c, int row) {
    if (c.node->arg_count != 2) return c.refuse("%s needs two arguments", c.name);
    if (int rc = c.typed(0)) return rc;
    if (int rc = c.typed(1)) return rc;
    if (c.arg(0)->type.code != TYPE_BYTES) return c.refuse("%s needs Bytes, got %s", c.name, c.describe(0).c_str());
    if (c.arg(1)->type.code != TYPE_INT)
        return c.refuse("%s needs a whole-number position, got %s", c.name, c.describe(1).c_str());
    // The result type comes from the function's name, not from the arguments. Byte order has no
    // effect on it, so only the row is handed in.
    return c.result(TYPE_INT, -1, row);
}

int check_user_call(const call_site &c) {
    const ability_decl *fn = function_ability_find(c.ctx, c.name);
    if (!fn) return c.refuse("unknown function \"%s\"", c.name);
    if (!fn->enabled)
        return c.refuse("ability.%s.%s is disabled but used in an expression", fn->kind.c_str(), fn->name.c_str());
    if (fn->return_code < 0) return c.refuse("%s returns nothing and cannot be used in an expression; use call", c.name);
    // The parameters are the first entries of locals. Taking the smaller count keeps the loop
    // below inside that list.
    int params = std::min(fn->param_count, (int)fn->locals.size());
    if (c.node->arg_count != params)
        return c.refuse("%s takes %d argument%s, got %d", c.name, params, params == 1 ? "" : "s", c.node->arg_count);
    for (int i = 0; i < params; i++) {
        expr_node *a = c.arg(i);
        if (int rc = expr_check(c.ctx, c.scope, a, 1)) return rc;
        // An argument without a type code has nothing to compare and is let through.
        if (a->type.code < 0) continue;
        const value_decl &p = fn->locals[(size_t)i];
        // 1 is a reported error, 0 settles the argument as fitting, and -1 leaves it to the
        // general comparison below.
        int rc = call_check_arg_width(c.ctx, c.name, i, a, p.code, p.index);
        if (rc > 0) return rc;
        if (rc == 0) continue;
        // An Int is accepted for a Float parameter, but not the reverse.
        bool fits = a->type.code == p.code || (p.code == TYPE_FLOAT && a->type.code == TYPE_INT);
        fits = fits && !pointer_targets_differ(p.code, p.target, p.index, a);
        // For codes from TYPE_ENUM up, and for pointers to structs, the index has to match too:
        // two different structs share one code. This relies on the order of the type codes.
        if (p.code >= TYPE_ENUM || (p.code == TYPE_POINTER && p.target == TYPE_STRUCT))
            fits = fits && a->type.index == p.index;
        if (!fits)
            return refuse_at(a, "call %s: argument %d is %s, params want %s", c.name, i + 1,
                             expr_describe(c.ctx, a->type).c_str(), expr_describe(c.ctx, value_type(p)).c_str());
    }
    return c.result(fn->return_code, -1, fn->return_index);
}

}  // namespace

// Picks the check by the name of the call. Built-in names are tried first, so a user function with
// such a name is not reached from here; a name that matches none of them goes to check_user_call,
// which reports it if it is unknown.
int expr_check_call(project_context *ctx, const ability_decl *scope, expr_node *node) {
    call_site c{ctx, scope, node, node->call_name};
    const char *n = c.name;
    if (strcmp(n, "address_of") == 0) return check_address_of(c);
    if (strcmp(n, "value_at") == 0) return check_value_at(c);
    if (strcmp(n, "length") == 0) return check_length(c);
    if (strcmp(n, "bytes") == 0) return check_bytes_text(c, TYPE_STRING, "a String", TYPE_BYTES);
    if (strcmp(n, "text") == 0) return check_bytes_text(c, TYPE_BYTES, "Bytes", TYPE_STRING);
    for (const conversion &to : conversions)
        if (strcmp(n, to.name) == 0) return check_conversion(c, to);
    if (strcmp(n, "max") == 0 || strcmp(n, "min") == 0) return check_max_min(c);
    if (strcmp(n, "bit_and") == 0 || strcmp(n, "bit_or") == 0 || strcmp(n, "bit_xor") == 0) return check_bitwise(c);
    if (strcmp(n, "bit_not") == 0) return check_bit_not(c);
    if (strcmp(n, "shift_left") == 0 || strcmp(n, "shift_right") == 0) return check_shift(c);
    int row, big;
    if (byte_order_name_parse(n, &row, &big)) return check_byte_order(c, row);
    return check_user_call(c);
}

// Judges only the width of a number argument. Returns 0 if a constant fits the parameter, 1 after
// reporting, and -1 if the caller has to decide.
int call_check_arg_width(project_context *ctx, const char *function_name, int index, expr_node *arg,
                         type_code param_code, int param_row) {
    if (!is_number(param_code)) return -1;
    if (param_code == TYPE_INT) {
        int rc = const_fit_check(ctx, arg, TYPE_INT, param_row);
        if (rc >= 0) return rc;
    }
    // A different type code, an equal row or a literal is no width error. A uint8 variable passed
    // for a uint32 parameter gets past this line and is refused with the advice to convert with
    // uint32(...).
    if (arg->type.code != param_code || arg->type.index == param_row || is_literal(arg)) return -1;
    std::string got = type_describe(ctx, arg->type.code, -1, arg->type.index);
    std::string want = type_describe(ctx, param_code, -1, param_row);
    return refuse_at(arg, "call %s: argument %d is %s but params want %s; convert with %s(...)", function_name, index + 1,
                     got.c_str(), want.c_str(), lower_text(want).c_str());
}

int pointer_targets_differ(type_code param_code, type_code param_target, int param_index, const expr_node *arg) {
    if (param_code != TYPE_POINTER || arg->type.code != TYPE_POINTER) return 0;
    type_code a = arg->type.target;
    // A pointer to Void is refused where a typed pointer is wanted, while a Void parameter takes a
    // pointer to anything.
    if (param_target >= 0 && a < 0) return 1;
    if (param_target < 0 || a < 0) return 0;
    if (param_target != a) return 1;
    // For these targets the index is part of the type, so pointers to int32 and to uint32 differ.
    // For other targets it is ignored.
    bool indexed = a == TYPE_INT || a == TYPE_FLOAT || a == TYPE_ENUM || a == TYPE_STRUCT;
    return indexed && param_index != arg->type.index ? 1 : 0;
}

// Splits a name such as uint32_big into ROW_UINT32 and big = 1; int64_little gives row -1 and big
// = 0. The outputs are written only when 1 is returned.
int byte_order_name_parse(const char *name, int *row, int *big) {
    static const struct {
        const char *prefix;
        int row;
    } forms[] = {{"int16_", ROW_INT16},   {"int32_", ROW_INT32},   {"int64_", -1},
                 {"uint16_", ROW_UINT16}, {"uint32_", ROW_UINT32}, {"uint64_", ROW_UINT64}};
    for (const auto &f : forms) {
        const char *order = name_after(name, f.prefix);
        if (!order) continue;
        // A known prefix with another ending is no byte-order name, so the call is then looked up
        // as a user function.
        if (strcmp(order, "big") != 0 && strcmp(order, "little") != 0) return 0;
        *row = f.row;
        *big = order[0] == 'b';
        return 1;
    }
    return 0;
}

ability_decl *function_ability_find(const project_context *ctx, const char *name) {
    int i = index_find(context_index(ctx).functions, name);
    // Points at the declaration inside the context, not at a copy, so a change made through the
    // result changes the project even though ctx is const.
    return i < 0 ? nullptr : const_cast<ability_decl *>(&ctx->abilities[(size_t)i]);
}
