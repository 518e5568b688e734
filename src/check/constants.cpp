/*
 * Checks that constant numbers fit the numeric kind they are used as, and decides which
 * expressions count as static. const_fit_check judges single literals itself and hands fixed-width
 * Int arithmetic to const_fold_int, which computes in 128 bits; after a successful fold
 * const_set_int_type writes the kind into the tree. attr_number_fit_check wraps the same check to
 * word errors for an attribute. These checks return 0 for a fit, 1 once an error is reported and
 * -1 when they cannot judge the node, so callers must tell three results apart. expr_is_static
 * stands apart and resolves names through scope_lookup.
 */
#include "check/constants.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/diag.h"
#include "check/check.h"
#include "check/expr_internal.h"
#include "check/names.h"
#include "check/text_util.h"
#include "project/context.h"
#include "project/usertypes.h"
#include "provider/provider.h"

static bool is_number(type_code c) { return c == TYPE_INT || c == TYPE_FLOAT; }

static bool is_width_row(int row) { return row >= 0 && row < FIXED_WIDTH_COUNT; }

// Float64 reaches double's range; every other Float kind a 32-bit float's.
static double float_limit(int row) { return row == ROW_FLOAT64 ? 1.7976931348623157e+308 : 3.4028234663852886e+38; }
// Used in messages only, with the 32-bit limit shortened; the comparison uses float_limit, so the
// two must change together.
static const char *float_limit_text(int row) { return row == ROW_FLOAT64 ? "1.7976931348623157e+308" : "3.4028235e+38"; }

// Takes digits from the low end and puts each in front: -300 gives 0, 00, 300 and then the sign.
// The magnitude is unsigned because negating the smallest __int128 would overflow. The loop runs
// at least once, so zero prints as 0.
static std::string int128_text(__int128 v) {
    bool negative = v < 0;
    unsigned __int128 m = negative ? (unsigned __int128)0 - (unsigned __int128)v : (unsigned __int128)v;
    std::string digits;
    do {
        digits.insert(digits.begin(), (char)('0' + (int)(m % 10)));
        m /= 10;
    } while (m);
    return negative ? "-" + digits : digits;
}

// The row's limits as messages print them.
static long long row_min(const fixed_width_type *r) { return (long long)r->min; }
// Unsigned, as %llu expects; a maximum above 9223372036854775807 would not fit in long long.
static unsigned long long row_max(const fixed_width_type *r) { return (unsigned long long)r->max; }

int const_fit_check(project_context *ctx, expr_node *node, type_code code, int row) {
    expr_node *literal = nullptr;
    bool outer_minus = false;
    // Only a bare number or a number under a single minus counts as a literal. Anything deeper,
    // such as a sum or a double minus, takes the folding path or is left undecided.
    if (node->kind == EXPR_NUMBER) {
        literal = node;
    } else if (node->kind == EXPR_UNARY && node->op == OP_NEG && node->left && node->left->kind == EXPR_NUMBER) {
        literal = node->left;
        outer_minus = true;
    }
    if (!is_number(code)) return -1;
    // A row outside the table becomes -1, which stands for the plain Int or Float.
    int kind_row = is_width_row(row) ? row : -1;
    const fixed_width_type *record = type_row(code, kind_row);
    if (code == TYPE_INT && kind_row >= 0 && !literal) {
        if (node->kind != EXPR_BINARY && node->kind != EXPR_UNARY) return -1;
        __int128 value;
        int rc = const_fold_int(node, node, record, kind_row, &value);
        // The kind is written only after the whole tree has folded, so a failed or undecided
        // expression keeps the types it had.
        if (rc == 0) const_set_int_type(node, kind_row);
        return rc;
    }
    if (!literal) return -1;
    const char *text = literal->number_text ? literal->number_text : "0";
    if (code == TYPE_FLOAT) {
        char *end;
        double value = strtod(text, &end);
        // Refuses text that strtod reads only in part or not at all. NaN needs its own test
        // because it compares false with the limit, while infinity is caught by the comparison.
        if (end == text || *end != '\0' || std::isnan(value) || std::fabs(value) > float_limit(kind_row)) {
            diag_error(node->file, node->loc, nullptr, "%s%s does not fit in %s (up to %s)", outer_minus ? "-" : "", text,
                       type_describe(ctx, code, -1, kind_row).c_str(), float_limit_text(kind_row));
            return 1;
        }
        // A literal that fits the plain Float keeps its type as it is; only the fixed-width kinds
        // are written back below.
        if (kind_row < 0) return 0;
    } else {
        if (literal->is_fraction) return -1;
        bool leading_minus = *text == '-';
        const char *digits = text + leading_minus;
        // The text may carry its own minus besides the one in the tree, and two of them cancel:
        // "-5" under a minus is positive.
        bool negative = leading_minus != outer_minus;
        uint64_t magnitude;
        // Negated as unsigned, so the lowest 64-bit minimum does not overflow. A minimum of -128
        // gives 128, and a minimum of 0 gives 0, which lets only zero through with a minus sign.
        uint64_t min_magnitude = (uint64_t)0 - (uint64_t)record->min;
        bool read = decimal_u64(digits, &magnitude);
        // The two sides have separate limits: for Int8 a magnitude of 128 fails as a positive
        // number and passes as a negative one.
        if (!read || (!negative && magnitude > record->max) || (negative && magnitude > min_magnitude)) {
            const char *sign = (literal->number_source ? outer_minus : negative) ? "-" : "";
            diag_error(node->file, node->loc, nullptr, "%s%s does not fit in %s (%lld to %llu)", sign,
                       literal->number_source ? literal->number_source : digits, record->name, row_min(record),
                       row_max(record));
            return 1;
        }
    }
    // Both the minus and the number below it get the kind, so the two nodes agree. For a bare
    // number they are the same node.
    for (expr_node *n : {node, literal}) {
        n->type.code = code;
        n->type.index = kind_row;
    }
    return 0;
}

// Folds the tree from the leaves up and checks every part against the row, not just the result:
// for Int8, 100 + 100 - 100 fails at 200 although the total would fit. Here whole is the full
// expression, which the messages need when a part fails. *value is written only on success.
int const_fold_int(const expr_node *whole, const expr_node *node, const fixed_width_type *row_record, int row,
                   __int128 *value) {
    const fixed_width_type *r = row_record ? row_record : type_row(TYPE_INT, row);
    const char *n = r->name;
    __int128 v;
    if (node->kind == EXPR_UNARY) {
        if (node->op != OP_NEG) return -1;
        __int128 x;
        if (int rc = const_fold_int(whole, node->left, r, row, &x)) return rc;
        v = -x;
    } else if (node->kind == EXPR_BINARY) {
        expr_op op = node->op;
        if (op != OP_ADD && op != OP_SUB && op != OP_MUL && op != OP_DIV && op != OP_MOD) return -1;
        __int128 a, b;
        if (int rc = const_fold_int(whole, node->left, r, row, &a)) return rc;
        if (int rc = const_fold_int(whole, node->right, r, row, &b)) return rc;
        bool overflow = false;
        if (op == OP_DIV || op == OP_MOD) {
            // Zero must be ruled out before the division below, which would otherwise be
            // undefined. The quotient is cut towards zero, so -7 / 2 gives -3 and the remainder is
            // -1.
            if (b == 0) {
                diag_error(node->file, node->loc, nullptr, "%s divides by zero", expr_printed(node).c_str());
                return 1;
            }
            v = op == OP_DIV ? a / b : a % b;
        } else if (op == OP_ADD) {
            overflow = __builtin_add_overflow(a, b, &v);
        } else if (op == OP_SUB) {
            overflow = __builtin_sub_overflow(a, b, &v);
        } else {
            overflow = __builtin_mul_overflow(a, b, &v);
        }
        // Both operands already fit the row, yet a product of two values near 2^64 still exceeds
        // the signed 128-bit range. The wrapped result means nothing then, so this message leaves
        // the value out.
        if (overflow) {
            diag_error(node->file, node->loc, nullptr, "%s is far too large to fit in %s (%lld to %llu)",
                       expr_printed(node).c_str(), n, row_min(r), row_max(r));
            return 1;
        }
    } else if (node->kind == EXPR_NUMBER && !node->is_fraction) {
        const char *text = node->number_text ? node->number_text : "0";
        bool minus = *text == '-';
        uint64_t magnitude;
        if (!decimal_u64(text + minus, &magnitude)) {
            diag_error(node->file, node->loc, nullptr, "%s does not fit in %s (%lld to %llu)", expr_printed(node).c_str(),
                       n, row_min(r), row_max(r));
            return 1;
        }
        v = minus ? -(__int128)magnitude : (__int128)magnitude;
    } else {
        // A fraction, a reference or any other node cannot be folded. The -1 passes up through
        // each level without a message.
        return -1;
    }
    // The wording depends on the part that failed. The full expression is shown with its value; an
    // inner part also names the whole; and a part that prints the same as its value, such as 300,
    // is not written twice.
    if (v < (__int128)r->min || v > (__int128)r->max) {
        std::string value_text = int128_text(v), printed = expr_printed(node);
        if (node == whole)
            diag_error(node->file, node->loc, nullptr, "%s is %s, which does not fit in %s (%lld to %llu)", printed.c_str(),
                       value_text.c_str(), n, row_min(r), row_max(r));
        else if (printed != value_text)
            diag_error(node->file, node->loc, nullptr,
                       "%s is %s, which does not fit in %s (%lld to %llu); every part of %s must fit the kind",
                       printed.c_str(), value_text.c_str(), n, row_min(r), row_max(r), expr_printed(whole).c_str());
        else
            diag_error(node->file, node->loc, nullptr,
                       "%s does not fit in %s (%lld to %llu); every part of %s must fit the kind", printed.c_str(), n,
                       row_min(r), row_max(r), expr_printed(whole).c_str());
        return 1;
    }
    *value = v;
    return 0;
}

// Recurses into left operands only and loops along the right ones and through unary nodes. The
// leaf where the loop ends gets the kind as well.
void const_set_int_type(expr_node *node, int row) {
    while (node) {
        node->type.code = TYPE_INT;
        node->type.index = row;
        if (node->kind == EXPR_BINARY) {
            const_set_int_type(node->left, row);
            node = node->right;
        } else if (node->kind == EXPR_UNARY) {
            node = node->left;
        } else {
            break;
        }
    }
}

int attr_number_fit_check(project_context *ctx, type_code code, int row, expr_node *node, const char *label) {
    if (!is_number(code)) return -1;
    bool literal = node->kind == EXPR_NUMBER;
    // Without a fixed width only a bare literal is checked, against the plain kind. With one,
    // anything but a bare literal goes to const_fit_check and keeps that function's own messages;
    // this includes a number under a minus node.
    if (!is_width_row(row)) {
        if (!literal) return -1;
        row = -1;
    } else if (!literal) {
        return const_fit_check(ctx, node, code, row);
    }
    // Silences the general message so that the one below can name the attribute instead. The old
    // setting is restored, not cleared, so a caller that had already muted errors stays muted.
    int saved = diag_muted;
    diag_muted = 1;
    int rc = const_fit_check(ctx, node, code, row);
    diag_muted = saved;
    if (rc != 1) return rc;
    const fixed_width_type *r = type_row(code, row);
    std::string printed = expr_printed(node);
    if (code == TYPE_FLOAT)
        diag_error(node->file, node->loc, nullptr, "%s must fit in %s (up to %s), got %s", label, r->name,
                   float_limit_text(row), printed.c_str());
    else
        diag_error(node->file, node->loc, nullptr, "%s must fit in %s (%lld to %llu), got %s", label, r->name, row_min(r),
                   row_max(r), printed.c_str());
    return 1;
}

// Whether the data block that owns data value v has the built-in `value`
// kind.
static bool builtin_value_block(const value_decl &v, const project_context *ctx, provider *const *providers,
                                int provider_count) {
    const project_context *data_ctx = v.data_context ? v.data_context : ctx;
    // The reference is one-based: 0 means no block and becomes -1, which the range test turns
    // away.
    int b = v.data_block_ref - 1;
    if (b < 0 || (size_t)b >= data_ctx->data_blocks.size()) return false;
    const ability_decl &block = data_ctx->data_blocks[(size_t)b];
    if (block.kind != "value" || block.provider_index < 0 || block.provider_index >= provider_count) return false;
    return provider_is_builtin(providers[block.provider_index]->source.c_str()) != 0;
}

static bool static_reference(const project_context *ctx, provider *const *providers, int provider_count,
                             const ability_decl *scope, const expr_node *node) {
    const char *name = node->ref_name;
    if (name_after(name, "module.")) return false;
    const value_decl *v = scope_lookup(ctx, scope, name);
    if (!v) return false;
    if (v->data_block_ref && v->source_expr && v->source_expr->kind == EXPR_REF) {
        const project_context *data_ctx = v->data_context ? v->data_context : ctx;
        // The function scope applies only if the data value belongs to this same context; in
        // another context the name is looked up without one.
        const value_decl *read = scope_lookup(data_ctx, data_ctx == ctx ? scope : nullptr, v->source_expr->ref_name);
        // A built-in data value that reads an Atomic counts as static whatever its type, so this
        // must come before the switch on the type.
        if (read && read->is_atomic && builtin_value_block(*v, ctx, providers, provider_count)) return true;
    }
    switch (v->code) {
    case TYPE_CHAR:
    case TYPE_INT:
    case TYPE_BOOL:
    case TYPE_FLOAT:
        break;
    case TYPE_ENUM: {
        // Enum indexes count in the root's table. Enums that come from a provider are not static.
        const project_context *root = project_root(ctx);
        if (v->index < 0 || (size_t)v->index >= root->enums.size() || root->enums[(size_t)v->index].from_provider)
            return false;
        break;
    }
    default:
        return false;
    }
    if (v->is_enum_member) return true;
    // Inside a function a plain name such as a parameter n qualifies, while a dotted one such as
    // var.scale does not.
    if (scope) return !strchr(name, '.');
    if (!v->data_block_ref)
        return !v->in_function && !v->provider_usable && !v->is_provider_constant && !v->is_value_ability;
    // At file level a data value qualifies only if its block is the built-in kind and its source
    // names a value ability directly.
    return builtin_value_block(*v, ctx, providers, provider_count) && v->source_expr &&
           v->source_expr->kind == EXPR_REF && name_after(v->source_expr->ref_name, "ability.value.");
}

bool expr_is_static(const project_context *ctx, provider *const *providers, int provider_count,
                    const ability_decl *scope, const expr_node *node) {
    switch (node->kind) {
    case EXPR_TEMPLATE: return node->type.code == TYPE_CHAR;
    case EXPR_NUMBER:
    case EXPR_BOOL: return true;
    case EXPR_UNARY: return expr_is_static(ctx, providers, provider_count, scope, node->left);
    case EXPR_BINARY:
        // Division and remainder are never static, even between two literals: 6 / 2 gives false,
        // while 6 * 2 gives true.
        if (node->op == OP_DIV || node->op == OP_MOD) return false;
        return expr_is_static(ctx, providers, provider_count, scope, node->left) &&
               expr_is_static(ctx, providers, provider_count, scope, node->right);
    case EXPR_REF: return static_reference(ctx, providers, provider_count, scope, node);
    default: return false;
    }
}
