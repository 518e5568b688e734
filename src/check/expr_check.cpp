// Expression typing: the node kinds, operators, indexing and field access.
// Calls and built-ins are in expr_calls.cpp.
#include "check/expr_check.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "check/check.h"
#include "check/constants.h"
#include "check/expr_internal.h"
#include "check/names.h"
#include "check/text_util.h"
#include "lang/expr_print.h"
#include "project/context.h"
#include "project/usertypes.h"

std::string expr_describe(const project_context *ctx, const expr_type &t) {
    return type_describe(ctx, t.code, t.target, t.index);
}

// A code outside the name table, such as the -1 of a function that returns nothing, reads as
// "Void" instead of indexing past the table. The name comes from the code alone, so an Int8 prints
// as "Int"; expr_describe also passes on the row.
const char *type_plain_name(type_code code) {
    return code >= 0 && code < TYPE_CODE_COUNT ? type_code_names[code] : "Void";
}

std::string expr_printed(const expr_node *node) {
    strbuf sb;
    expr_print(&sb, node);
    return sb.str();
}

// Rebuilds the source form of a path for messages. It follows left links down to the base, then
// appends the steps in reverse, because they were gathered outermost first: for g.cells[4] steps
// holds [4] and then cells, and the text grows as g, g.cells, g.cells[4]. Each field or index node
// must have a left child.
std::string place_text(const expr_node *node) {
    std::vector<const expr_node *> steps;
    const expr_node *base = node;
    while (base->kind == EXPR_FIELD || base->kind == EXPR_INDEX) {
        steps.push_back(base);
        base = base->left;
    }
    std::string text;
    // An operator base gets parentheses only when a step follows it. Without them (1 + 2)[0] would
    // print as 1 + 2[0], where the index belongs to the 2.
    if (base->kind == EXPR_REF)
        text = base->ref_name;
    else if (!steps.empty() && (base->kind == EXPR_BINARY || base->kind == EXPR_UNARY))
        text = "(" + expr_printed(base) + ")";
    else
        text = expr_printed(base);
    for (size_t i = steps.size(); i-- > 0;)
        text += steps[i]->kind == EXPR_FIELD ? "." + std::string(steps[i]->field_name)
                                             : "[" + expr_printed(steps[i]->right) + "]";
    return text;
}

// Parts are typed from left to right and the first error ends the walk. The node becomes a String
// only after its last part has passed; a template of literal text alone gets there without any
// check.
static int check_template(project_context *ctx, const ability_decl *scope, expr_node *node) {
    for (int i = 0; i < node->part_count; i++) {
        const template_part &part = node->parts[i];
        if (!part.is_expr || !part.expr) continue;
        // Tested before expr_check, which would refuse native text too (allow_native is 0) but
        // with a message that does not mention ${}.
        if (part.expr->kind == EXPR_NATIVE_STRING) {
            diag_error(node->file, node->loc, nullptr,
                       "native expression has no type; set it into a variable before using it in ${}");
            return 1;
        }
        if (int rc = expr_check(ctx, scope, part.expr, 0)) return rc;
        if (part.expr->type.code == TYPE_BYTES) {
            diag_error(part.expr->file, part.expr->loc, nullptr, "Bytes cannot be printed directly; use ${text(...)}");
            return 1;
        }
    }
    node->type = expr_type{TYPE_STRING, -1, -1};
    return 0;
}

static int check_number(expr_node *node) {
    if (node->is_fraction) {
        node->type = expr_type{TYPE_FLOAT, -1, -1};
        return 0;
    }
    // Row -1 is a plain Int. A node without number_text keeps that row and gets no range check.
    int row = -1;
    if (const char *text = node->number_text) {
        // Used as 0 or 1 below, to step over the minus sign before decimal_u64 reads the
        // magnitude.
        bool negative = *text == '-';
        uint64_t magnitude;
        // A negative literal may reach 2^63, one more than INT64_MAX: -9223372036854775808 passes
        // and -9223372036854775809 is refused. The limit is computed in uint64_t because INT64_MAX
        // + 1 overflows the signed type. magnitude is read only when decimal_u64 has succeeded.
        if (!decimal_u64(text + negative, &magnitude) || (negative && magnitude > (uint64_t)INT64_MAX + 1)) {
            diag_error(node->file, node->loc, nullptr, "number %s is out of range", text);
            return 1;
        }
        // 9223372036854775807 stays a plain Int; from 9223372036854775808 up to
        // 18446744073709551615 only the unsigned row can hold the value.
        if (!negative && magnitude > (uint64_t)INT64_MAX) row = ROW_UINT64;
    }
    node->type = expr_type{TYPE_INT, -1, row};
    return 0;
}

// Three tests in a fixed order: native text allowed here, the C prefix, then a target other than
// Rust. A wrong prefix is therefore reported as such in a Rust project too. Accepted text gets a
// default expr_type, so a caller that allows it must not count on a real type code.
static int check_native(const project_context *ctx, expr_node *node, int allow_native) {
    if (!allow_native) {
        diag_error(node->file, node->loc, nullptr, "a native expression is not allowed here");
        return 1;
    }
    // strcmp must not get a null pointer, so a missing prefix is replaced first and then refused
    // like any other that is not c.
    const char *prefix = node->native_prefix ? node->native_prefix : "";
    if (strcmp(prefix, "c") != 0) {
        diag_error(node->file, node->loc, nullptr, "native \"%s\" is not the provider language (c)", prefix);
        return 1;
    }
    if (project_target_of(ctx).lang == "Rust") {
        diag_error(node->file, node->loc, nullptr,
                   "native C (c\"...\") cannot be built as Rust; write it as an expression");
        return 1;
    }
    node->type = expr_type{};
    return 0;
}

// A text of exactly one byte compared with a Char is that Char.
static void char_meets_text(const expr_node *ch, expr_node *text) {
    // strlen counts bytes, so a letter that UTF-8 stores in two bytes stays a String and the
    // comparison is refused later. Only the type code changes; the node is still a template.
    if (ch->type.code != TYPE_CHAR || text->kind != EXPR_TEMPLATE || text->part_count != 1) return;
    const template_part &part = text->parts[0];
    if (!part.is_expr && part.text && strlen(part.text) == 1) text->type.code = TYPE_CHAR;
}

static bool is_number(type_code c) { return c == TYPE_INT || c == TYPE_FLOAT; }

static bool pointers_comparable(const expr_type &a, const expr_type &b) {
    // A negative target, as in Pointer to Void, meets a Pointer to anything.
    if (a.target < 0 || b.target < 0) return true;
    if (a.target != b.target) return false;
    // For these targets the index is part of the type: the width row of a number, or which enum or
    // struct is meant. A Pointer to Int8 and a Pointer to Int16 therefore do not compare, while
    // for other targets the code alone decides.
    bool indexed = a.target == TYPE_INT || a.target == TYPE_FLOAT || a.target == TYPE_ENUM || a.target == TYPE_STRUCT;
    return !indexed || a.index == b.index;
}

// The default serves expr_check_mixed_widths, which words its refusal for comparisons too: "cannot
// compare Int8 and Int16".
const char *op_verb(expr_op op) {
    switch (op) {
    case OP_ADD: return "add";
    case OP_SUB: return "subtract";
    case OP_MUL: return "multiply";
    case OP_DIV: return "divide";
    case OP_MOD: return "take the remainder of";
    default: return "compare";
    }
}

// Types both operands, lets a literal on either side adapt to the other, and only then picks the
// result type from the two codes. The node gets its type through result(), so after a refusal it
// keeps the one it had.
static int check_binary(project_context *ctx, const ability_decl *scope, expr_node *node) {
    expr_node *l = node->left, *r = node->right;
    expr_op op = node->op;
    bool equality = op == OP_EQ || op == OP_NE;
    bool ordering = op == OP_LT || op == OP_LE || op == OP_GT || op == OP_GE;
    // check_index reads this flag while it types an operand, so it must be set before the
    // expr_check calls. It is what lets blk[0] == "x" pass where the same element as a call
    // argument is refused.
    if (equality) l->block_text_ok = r->block_text_ok = 1;
    if (int rc = expr_check(ctx, scope, l, 0)) return rc;
    if (int rc = expr_check(ctx, scope, r, 0)) return rc;
    char_meets_text(l, r);
    char_meets_text(r, l);
    // Once this returns 0, two operands of one number code share a row. The arithmetic cases below
    // rely on that when they give the result the left operand's row.
    if (expr_check_mixed_widths(ctx, op, l, r, node->file, node->loc)) return 1;
    // Taken only now because the steps above may retype a literal: in var.c == "a" the right code
    // is Char, no longer String. From here on rc is the right operand's code, not a return code.
    type_code lc = l->type.code, rc = r->type.code;
    std::string ld = expr_describe(ctx, l->type), rd = expr_describe(ctx, r->type);
    const char *file = node->file;
    source_loc loc = node->loc;
    auto cannot_compare = [&]() {
        diag_error(file, loc, nullptr, "cannot compare %s with %s", ld.c_str(), rd.c_str());
        return 1;
    };
    auto result = [&](type_code code, int index) {
        node->type = expr_type{code, -1, index};
        return 0;
    };
    // Depends on the order of the type codes: one at or after TYPE_FILE compares only if it is
    // admitted here, as two values of the same enum are. Arithmetic and logic on such operands go
    // on to the switch, which refuses them.
    if (lc >= TYPE_FILE || rc >= TYPE_FILE) {
        if (equality) {
            if (lc == TYPE_ENUM && rc == TYPE_ENUM && l->type.index == r->type.index) return result(TYPE_BOOL, -1);
            return cannot_compare();
        }
        if (ordering) {
            // Different types, two Interfaces or two Blocks cannot be compared at all; two Files
            // or two Colors get the narrower "cannot order".
            if (lc != rc || lc == TYPE_INTERFACE || lc == TYPE_BLOCK) return cannot_compare();
            diag_error(file, loc, nullptr, "cannot order %s", ld.c_str());
            return 1;
        }
    }
    switch (op) {
    case OP_OR:
    case OP_AND:
        if (lc == TYPE_BOOL && rc == TYPE_BOOL) return result(TYPE_BOOL, -1);
        diag_error(file, loc, nullptr, "%s needs Bool operands, got %s and %s", expr_op_text[op], ld.c_str(), rd.c_str());
        return 1;
    case OP_EQ:
    case OP_NE: {
        // Also a range over the code order. Pointer is taken out of it because equal codes are not
        // enough there: pointers_comparable must look at the targets. mixed admits Int == Float.
        bool same = lc == rc && lc >= TYPE_STRING && lc <= TYPE_ARRAY && lc != TYPE_POINTER;
        bool mixed = is_number(lc) && is_number(rc);
        bool pointers = lc == TYPE_POINTER && rc == TYPE_POINTER && pointers_comparable(l->type, r->type);
        if (same || mixed || pointers) return result(TYPE_BOOL, -1);
        return cannot_compare();
    }
    case OP_LT:
    case OP_LE:
    case OP_GT:
    case OP_GE:
        if (is_number(lc) && is_number(rc)) return result(TYPE_BOOL, -1);
        if (lc == rc && lc == TYPE_STRING) {
            diag_error(file, loc, nullptr, "cannot order Strings");
            return 1;
        }
        if (lc == rc && (lc == TYPE_CHAR || lc == TYPE_BOOL)) {
            diag_error(file, loc, nullptr, "%s values can be compared with == and != only", ld.c_str());
            return 1;
        }
        if (lc == rc && lc == TYPE_POINTER) {
            diag_error(file, loc, nullptr, "cannot order %s; Pointers can be compared with == and !=", ld.c_str());
            return 1;
        }
        return cannot_compare();
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
        if (lc == rc && is_number(lc)) return result(lc, l->type.index);
        // An Int meeting a Float gives a Float with the row of the Float side: var.i8 + float64(1)
        // is Float64, and 1 + 2.5 is a plain Float.
        if (is_number(lc) && is_number(rc)) return result(TYPE_FLOAT, lc == TYPE_FLOAT ? l->type.index : r->type.index);
        if (op == OP_ADD && lc == TYPE_STRING && rc == TYPE_STRING) {
            diag_error(file, loc, nullptr, "cannot add String and String; use append or ${} in a String");
            return 1;
        }
        diag_error(file, loc, nullptr, "cannot %s %s and %s", op_verb(op), ld.c_str(), rd.c_str());
        return 1;
    case OP_MOD:
        if (lc == TYPE_INT && rc == TYPE_INT) return result(TYPE_INT, l->type.index);
        diag_error(file, loc, nullptr, "%% needs whole-number operands, got %s and %s", ld.c_str(), rd.c_str());
        return 1;
    default:
        diag_error(file, loc, nullptr, "internal: unary operator in a binary node");
        return 1;
    }
}

// The result keeps the operand's code and row, so -var.i8 is still Int8. An operator other than
// OP_NOT is treated as minus.
static int check_unary(project_context *ctx, const ability_decl *scope, expr_node *node) {
    expr_node *operand = node->left;
    if (int rc = expr_check(ctx, scope, operand, 0)) return rc;
    type_code c = operand->type.code;
    if (node->op == OP_NOT && c != TYPE_BOOL) {
        diag_error(node->file, node->loc, nullptr, "! needs a Bool, got %s", type_plain_name(c));
        return 1;
    }
    if (node->op != OP_NOT && !is_number(c)) {
        diag_error(node->file, node->loc, nullptr, "- needs a number, got %s", type_plain_name(c));
        return 1;
    }
    node->type = expr_type{c, -1, operand->type.index};
    return 0;
}

// The row or type index an element of that code carries.
static int element_index(type_code element, int index) {
    bool indexed = element == TYPE_INT || element == TYPE_FLOAT || element == TYPE_ENUM || element == TYPE_STRUCT;
    return indexed ? index : -1;
}

// Only the code is compared, so an Int of any width can index, while 1.5 is refused as Float.
static int check_index_value(project_context *ctx, const ability_decl *scope, expr_node *node) {
    expr_node *index = node->right;
    if (int rc = expr_check(ctx, scope, index, 0)) return rc;
    if (index->type.code != TYPE_INT) {
        diag_error(index->file, index->loc, nullptr, "index must be Int, got %s", type_plain_name(index->type.code));
        return 1;
    }
    return 0;
}

// Works in two ways. A name that scope_lookup resolves is judged by its declaration, which also
// covers Strings, Blocks and rest values. Any other base is typed first and must turn out to be an
// Array or Bytes, as in g.cells[3].
static int check_index(project_context *ctx, const ability_decl *scope, expr_node *node) {
    expr_node *base = node->left, *index = node->right;
    value_decl *v = base->kind == EXPR_REF ? scope_lookup(ctx, scope, base->ref_name) : nullptr;
    if (v) {
        if (int rc = expr_check_name(ctx, scope, base, 1)) return rc;
        type_code element;
        // rest is tested before the code, so such a value yields Strings whatever its code says.
        // The choice of the result type below repeats the test for the same reason.
        if (v->rest) {
            element = TYPE_STRING;
        } else if (v->code == TYPE_STRING) {
            element = TYPE_CHAR;
        } else if (v->code == TYPE_ARRAY || v->code == TYPE_BLOCK) {
            element = v->target;
            // The flag has to be on the index node already; check_binary sets it for == and !=.
            if (v->code == TYPE_BLOCK && element == TYPE_STRING && !node->block_text_ok) {
                diag_error(node->file, node->loc, nullptr,
                           "copy a Block text element into a sized String before passing or retaining it");
                return 1;
            }
        } else if (v->code == TYPE_BYTES) {
            element = TYPE_INT;
        } else {
            diag_error(node->file, node->loc, nullptr, "cannot index %s", expr_describe(ctx, value_type(*v)).c_str());
            return 1;
        }
        if (int rc = check_index_value(ctx, scope, node)) return rc;
        // The cast folds both bounds into one test: -1 becomes 18446744073709551615 and fails like
        // any index that is too large. With size 3, index 2 passes and 3 is refused. Only literals
        // are checked, and neither a Block nor a value without a size is.
        if (index->kind == EXPR_NUMBER && v->code != TYPE_BLOCK && v->size > 0 &&
            (uint64_t)index->int_value >= (uint64_t)v->size) {
            diag_error(index->file, index->loc, nullptr, "index %ld is outside %s[0..%ld]", (long)index->int_value,
                       v->name.c_str(), (long)(v->size - 1));
            return 1;
        }
        // by[0] is a UInt8 Int and s[0] a Char; elements of an Array or Block also carry the
        // declared row or type index.
        if (v->code == TYPE_BYTES && !v->rest)
            node->type = expr_type{TYPE_INT, -1, ROW_UINT8};
        else if (!v->rest && (v->code == TYPE_ARRAY || v->code == TYPE_BLOCK))
            node->type = expr_type{element, -1, element_index(element, v->index)};
        else
            node->type = expr_type{element, -1, -1};
        return 0;
    }
    if (base->kind != EXPR_REF && base->kind != EXPR_INDEX && base->kind != EXPR_FIELD) {
        diag_error(node->file, node->loc, nullptr, "only a variable or a field can be indexed");
        return 1;
    }
    // Typing can turn a dotted name into a field chain in place, so base may have another kind
    // afterwards. string_buffer_size needs that chain and its types, which is why it runs later.
    if (int rc = expr_check(ctx, scope, base, 0)) return rc;
    if (base->type.code != TYPE_ARRAY && base->type.code != TYPE_BYTES) {
        diag_error(node->file, node->loc, nullptr, "cannot index %s", expr_describe(ctx, base->type).c_str());
        return 1;
    }
    if (int rc = check_index_value(ctx, scope, node)) return rc;
    long size = string_buffer_size(ctx, scope, base);
    // A size of 0 means unknown and skips the test; a base that is itself an index gives 0. For
    // cells with size 4, index 4 is reported as outside [0..3].
    if (index->kind == EXPR_NUMBER && size > 0 && (index->int_value < 0 || index->int_value >= size)) {
        diag_error(index->file, index->loc, nullptr, "index %ld is outside %s[0..%ld]", (long)index->int_value,
                   place_text(base).c_str(), size - 1);
        return 1;
    }
    if (base->type.code == TYPE_BYTES)
        node->type = expr_type{TYPE_INT, -1, ROW_UINT8};
    else
        node->type = expr_type{base->type.target, -1, element_index(base->type.target, base->type.index)};
    return 0;
}

// A Pointer to a struct reaches fields just as the struct does. The index is checked against the
// root context's struct table before use, since that is the table it counts in.
int expr_field_type(const project_context *ctx, expr_node *node) {
    const expr_node *base = node->left;
    const expr_type &t = base->type;
    const project_context *root = project_root(ctx);
    bool structured = t.code == TYPE_STRUCT || (t.code == TYPE_POINTER && t.target == TYPE_STRUCT);
    if (!structured || t.index < 0 || (size_t)t.index >= root->structs.size()) {
        std::string what;
        if (base->kind == EXPR_REF) {
            // A plain reference is named by its last part, so ability.value.n reads as "n"; other
            // bases show their whole path.
            const char *last = strrchr(base->ref_name, '.');
            what = last ? last + 1 : base->ref_name;
        } else {
            what = place_text(base);
        }
        diag_error(node->file, node->loc, nullptr, "\"%s\" is %s and has no fields", what.c_str(),
                   expr_describe(ctx, t).c_str());
        return 1;
    }
    const struct_decl &s = root->structs[(size_t)t.index];
    for (const value_decl &f : s.fields) {
        if (f.name == node->field_name) {
            node->type = value_type(f);
            return 0;
        }
    }
    std::vector<std::string> names;
    for (const value_decl &f : s.fields) names.push_back(f.name);
    diag_error(node->file, node->loc, did_you_mean(node->field_name, names), "\"%s\" has no field \"%s\"", s.name.c_str(),
               node->field_name);
    return 1;
}

int expr_check_field(project_context *ctx, const ability_decl *scope, expr_node *node) {
    // Typed base first, then each field outward, without a frame per step.
    std::vector<expr_node *> fields;
    // fields is filled from the outermost node inward. For a.b.c it holds c and then b, so the
    // backward loop types b first, and c then finds its base typed.
    expr_node *base = node;
    while (base->kind == EXPR_FIELD) {
        fields.push_back(base);
        base = base->left;
    }
    if (int rc = expr_check(ctx, scope, base, 0)) return rc;
    for (size_t i = fields.size(); i-- > 0;)
        if (int rc = expr_field_type(ctx, fields[i])) return rc;
    return 0;
}

// The first node of path that is not a field is dropped and base_name takes its place: x.a.b over
// "m#base" becomes m#base.a.b. A path without fields gives just the reference. The copies share
// the field_name text with path, so that text must outlive them.
expr_node *expr_copy_path(const expr_node *path, const char *base_name, const char *file, source_loc loc) {
    std::vector<const expr_node *> fields;
    for (const expr_node *p = path; p && p->kind == EXPR_FIELD; p = p->left) fields.push_back(p);
    expr_node *copy = expr_new(EXPR_REF, file, loc);
    // Duplicated because a caller may pass the text of a local string, as expr_check_module_output
    // does.
    copy->ref_name = syntax_strdup(base_name);
    for (size_t i = fields.size(); i-- > 0;) {
        expr_node *field = expr_new(EXPR_FIELD, file, loc);
        field->left = copy;
        field->field_name = fields[i]->field_name;
        copy = field;
    }
    return copy;
}

int expr_check_module_output(project_context *ctx, const ability_decl *scope, expr_node *node, const expr_node *path) {
    // Built before the node is overwritten, since it reads the old ref_name. Overwriting in place
    // keeps the pointers that parents hold to this node valid.
    std::string base = std::string(node->ref_name) + "#base";
    *node = *expr_copy_path(path, base.c_str(), node->file, node->loc);
    return expr_check_field(ctx, scope, node);
}

int expr_check_mixed_widths(project_context *ctx, expr_op op, expr_node *left, expr_node *right, const char *file,
                            source_loc loc) {
    type_code code = left->type.code;
    if (code != right->type.code || !is_number(code) || left->type.index == right->type.index) return 0;
    // The right side is tried first, then the left if that did not decide, so var.i8 + 1 and 1 +
    // var.i8 both end as Int8. A positive result means the misfit is reported already, as for 300
    // against Int8.
    int rc = const_fit_check(ctx, right, code, left->type.index);
    if (rc < 0) rc = const_fit_check(ctx, left, code, right->type.index);
    if (rc > 0) return rc;
    // A successful fit changes the literal's row in place, so equal rows are the proof that the
    // operands may meet.
    if (left->type.index == right->type.index) return 0;
    std::string a = type_describe(ctx, code, -1, left->type.index), b = type_describe(ctx, code, -1, right->type.index);
    diag_error(file, loc, nullptr, "cannot %s %s and %s; convert one with %s(...) or %s(...)", op_verb(op), a.c_str(),
               b.c_str(), lower_text(a).c_str(), lower_text(b).c_str());
    return 1;
}

long string_buffer_size(const project_context *ctx, const ability_decl *scope, const expr_node *node) {
    if (node->kind == EXPR_REF) {
        const value_decl *v = scope_lookup(ctx, scope, node->ref_name);
        return v ? (long)v->size : 0;
    }
    if (node->kind != EXPR_FIELD || !node->left) return 0;
    // Only a base typed as a struct (or a Pointer to one) names a struct.
    const expr_type &t = node->left->type;
    const project_context *root = project_root(ctx);
    bool structured = t.code == TYPE_STRUCT || (t.code == TYPE_POINTER && t.target == TYPE_STRUCT);
    // The same test as in expr_field_type, but silent: a base that is no struct gives 0, which
    // callers read as "no known size".
    if (!structured || t.index < 0 || (size_t)t.index >= root->structs.size()) return 0;
    for (const value_decl &f : root->structs[(size_t)t.index].fields)
        if (f.name == node->field_name) return (long)f.size;
    return 0;
}

// Dispatches on the node kind and is re-entered for operands. allow_native matters only to a node
// that is native text itself. A kind without a case returns 0 and keeps the type it had.
int expr_check(project_context *ctx, const ability_decl *scope, expr_node *node, int allow_native) {
    switch (node->kind) {
    case EXPR_TEMPLATE: return check_template(ctx, scope, node);
    case EXPR_NUMBER: return check_number(node);
    case EXPR_BOOL: node->type = expr_type{TYPE_BOOL, -1, -1}; return 0;
    case EXPR_REF: return expr_check_name(ctx, scope, node, 0);
    case EXPR_OBJECT:
    case EXPR_LIST:
        diag_error(node->file, node->loc, nullptr, "a list or object is not a value here");
        return 1;
    case EXPR_BINARY: return check_binary(ctx, scope, node);
    case EXPR_UNARY: return check_unary(ctx, scope, node);
    case EXPR_CALL: return expr_check_call(ctx, scope, node);
    case EXPR_INDEX: return check_index(ctx, scope, node);
    case EXPR_NATIVE_STRING: return check_native(ctx, node, allow_native);
    case EXPR_FIELD: return expr_check_field(ctx, scope, node);
    }
    return 0;
}
