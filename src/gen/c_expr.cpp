// The C expression emitter: one checked expression as one C expression.
#include "gen/c_expr.h"

#include <cstring>
#include <vector>

#include "check/expr_check.h"
#include "check/lookup_index.h"
#include "check/names.h"
#include "gen/abilities.h"
#include "gen/c_decls.h"
#include "gen/expr_queries.h"
#include "gen/gen_context.h"
#include "gen/places.h"
#include "gen/rust.h"
#include "gen/state_use.h"
#include "gen/templates.h"
#include "lang/syntax_util.h"
#include "project/context.h"

namespace {

// What the emitters hand on to each other: the output buffer, the project context and the ability
// whose names are in scope. scope may be null, so it is tested before its kind is read.
struct emit_ctx {
    strbuf *out;
    project_context *ctx;
    const ability_decl *scope;
};

// The index of a type names a width row only for Int and Float; for a struct it points into the
// list of structs. The code is therefore tested first. A negative index means a plain Int or Float
// and gives null.
const fixed_width_type *width_row(const expr_type &t) {
    if ((t.code == TYPE_INT || t.code == TYPE_FLOAT) && t.index >= 0 && t.index < FIXED_WIDTH_COUNT)
        return &fixed_width_types[t.index];
    return nullptr;
}

// The number type's name inside helper names: i8 ... f64, i64, f32.
const char *width_name(const expr_type &t) {
    // Plain Int shares its helpers with the 64-bit row and plain Float with the 32-bit one, so a
    // plain Int division calls qb_div_i64.
    if (const fixed_width_type *r = width_row(t)) return r->rust_type;
    return t.code == TYPE_FLOAT ? "f32" : "i64";
}

// The C type of a number result: the row's type, float or long.
const char *number_c_type(const expr_type &t) {
    if (const fixed_width_type *r = width_row(t)) return r->c_type;
    return t.code == TYPE_FLOAT ? "float" : "long";
}

// Rows narrower than int are promoted by C, so their sums are cut back.
const fixed_width_type *narrow_row(const expr_type &t) {
    const fixed_width_type *r = width_row(t);
    // Types of 32 and 64 bits give null here, because C does not promote them to a wider type.
    return r && r->bits < 32 ? r : nullptr;
}

// Type texts can end in a space, ready for a name to follow. Casts and sizeof use them without it.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// "T *" for a type text that may itself end in '*'.
std::string pointer_to(const std::string &type) {
    return !type.empty() && type.back() == '*' ? type + "*" : type + " *";
}

// Nodes that are not operators rank as 8, so a caller passing an outer level of 8 can put
// parentheses round operator nodes only.
int precedence(const expr_node *e) {
    if (e->kind == EXPR_BINARY || e->kind == EXPR_UNARY) return expr_op_precedence[e->op];
    return 8;
}

bool needs_paren(const expr_node *expr, int outer, int strict) {
    int p = precedence(expr);
    // && inside || gets its parentheses (-Wparentheses).
    if (outer == expr_op_precedence[OP_OR] && expr->kind == EXPR_BINARY && expr->op == OP_AND) return true;
    // strict is set for right operands, where equal precedence also needs parentheses: a - (b - c)
    // must keep them, while (a - b) - c can be written without.
    return p < outer || (strict && p == outer);
}

void where(strbuf *out, const expr_node *e) { gen_location_literal(out, e->file, e->loc); }

bool call_named(const expr_node *e, const char *name) { return strcmp(e->call_name, name) == 0; }

bool macro_named(const project_context *ctx, const char *name) {
    if (const std::vector<int> *found = index_callables_named(ctx, name))
        for (int i : *found)
            if (ctx->abilities[(size_t)i].kind == "macro") return true;
    return false;
}

// Operands that run before the node: calls of user functions next to
// other operands, and macro arguments (a macro may name its argument
// twice). 0 when nothing is hoisted.
bool hoist(const emit_ctx &c, const expr_node *e) {
    // Without a list of temporaries there is nowhere to declare them, so the node is written in
    // its plain form.
    gen_temps *temps = gen_context.c_temps;
    if (!temps) return false;
    // C leaves the order in which operands and arguments are evaluated open. A hoisted node is
    // therefore written as (t1 = a, t2 = b, node over t1 and t2), where the comma operator fixes
    // the order from left to right. True means the node has been written whole and the caller must
    // not write it again.
    std::vector<const expr_node *> ops;
    bool is_call = false;
    // && and || stay out of this: evaluating their right side beforehand would run a call that the
    // left side may rule out.
    if (e->kind == EXPR_BINARY && e->op != OP_OR && e->op != OP_AND &&
        (expr_calls_user_function(e->left) || expr_calls_user_function(e->right))) {
        ops = {e->left, e->right};
    } else if (e->kind == EXPR_CALL && e->arg_count >= 1) {
        bool any = false;
        // A single argument has no neighbour whose order could matter, so a call with one argument
        // is hoisted only when it names a macro.
        for (int i = 0; e->arg_count >= 2 && i < e->arg_count; i++) any = any || expr_calls_user_function(e->args[i]);
        if (!any && !temps->in_macro && macro_named(c.ctx, e->call_name)) any = true;
        if (any) {
            ops.assign(e->args, e->args + e->arg_count);
            is_call = true;
        }
    }
    if (ops.empty()) return false;
    std::vector<std::string> names;
    strbuf_append_char(c.out, '(');
    for (const expr_node *op : ops) {
        names.push_back(gen_c_eval_temp(c.ctx, c.scope, op));
        strbuf_appendf(c.out, "%s = ", names.back().c_str());
        gen_c_expr(c.out, c.ctx, c.scope, op);
        strbuf_append_str(c.out, ", ");
    }
    std::vector<expr_node> natives;
    // The native nodes keep pointers into the strings of names, and args keeps pointers into
    // natives. Each vector must therefore be complete before the next one is filled from it.
    for (size_t i = 0; i < ops.size(); i++) natives.push_back(gen_native_node(ops[i], names[i].c_str()));
    std::vector<expr_node *> args;
    for (expr_node &n : natives) args.push_back(&n);
    // The node is copied, with its operands replaced in the copy, so the checked tree stays as it
    // was for later passes.
    expr_node copy = *e;
    if (is_call) {
        copy.args = args.data();
        // The macro test would hoist the temporaries again.
        gen_context.c_temps = nullptr;
        gen_c_expr(c.out, c.ctx, c.scope, &copy);
        gen_context.c_temps = temps;
    } else {
        // The operands are now bare names of temporaries, so the renewed gen_c_expr writes the
        // operator itself.
        copy.left = args[0];
        copy.right = args[1];
        gen_c_expr(c.out, c.ctx, c.scope, &copy);
    }
    strbuf_append_char(c.out, ')');
    return true;
}

void emit_kind(const emit_ctx &c, const expr_node *e);

// Set while an Int operation on whole-number literals alone is written: C
// would compute it in 32-bit int, so each literal takes a 64-bit suffix.
int wide_literals = 0;

// Comparisons and fractions do not count, nor does anything that reads a value. A negated literal
// does.
bool literals_only(const expr_node *e) {
    if (e->kind == EXPR_NUMBER) return !e->is_fraction;
    if (e->kind == EXPR_UNARY) return e->op == OP_NEG && literals_only(e->left);
    if (e->kind != EXPR_BINARY) return false;
    bool arithmetic = e->op == OP_ADD || e->op == OP_SUB || e->op == OP_MUL || e->op == OP_DIV || e->op == OP_MOD;
    return arithmetic && literals_only(e->left) && literals_only(e->right);
}

bool is_wide_int(const expr_type &t) {
    // A plain Int has no width row and counts as 64 bits.
    const fixed_width_type *r = width_row(t);
    return t.code == TYPE_INT && (!r || r->bits == 64);
}

void emit_number(const emit_ctx &c, const expr_node *e) {
    const char *text = e->number_text ? e->number_text : "0";
    // C has no negative literals: the minus would be applied to 9223372036854775808, which does
    // not fit a signed 64-bit type. The sum reaches the same value with numbers that fit.
    if (!e->is_fraction && strcmp(text, "-9223372036854775808") == 0) {
        strbuf_append_str(c.out, "(-9223372036854775807 - 1)");
        return;
    }
    strbuf_append_str(c.out, text);
    // Plain Float literals get an f, so 1.5 becomes 1.5f. The suffix is left out in double mode,
    // where it would round the literal before the arithmetic, and while a define value is written.
    bool plain_float = e->type.code == TYPE_FLOAT ? e->type.index < 0 : e->type.code < 0;
    if (e->is_fraction && plain_float && !gen_context.define_value && !gen_context.double_mode)
        strbuf_append_char(c.out, 'f');
    // A negative int_value on an unsigned 64-bit literal means the number is above the signed
    // range: 18446744073709551615 is held as -1. C gives an unsuffixed decimal literal a signed
    // type, so these need ULL whether or not wide_literals is set.
    bool unsigned_64 = e->type.code == TYPE_INT && (e->type.index == ROW_UINT64 || e->type.index == ROW_SIZE);
    if (!e->is_fraction && text[0] != '-' && unsigned_64 && e->int_value < 0)
        strbuf_append_str(c.out, "ULL");
    else if (!e->is_fraction && wide_literals)
        strbuf_append_str(c.out, unsigned_64 ? "UL" : "L");
}

bool has_expr_part(const expr_node *e) {
    for (int i = 0; i < e->part_count; i++)
        if (e->parts[i].is_expr) return true;
    return false;
}

void emit_literal_text(const emit_ctx &c, const expr_node *e) {
    // A template without parts counts as the empty text; as a Char it gives the zero byte that
    // ends the string.
    const char *text = e->part_count > 0 && e->parts[0].text ? e->parts[0].text : "";
    if (e->type.code == TYPE_CHAR)
        strbuf_append_c_char(c.out, (unsigned char)text[0]);
    else
        strbuf_append_c_string(c.out, text);
}

// A text with ${...} parts, made on the text stack.
void emit_text_push(const emit_ctx &c, const expr_node *e) {
    gen_context_record &g = gen_context;
    gen_temps *temps = g.c_temps;
    std::vector<template_part> parts(e->parts, e->parts + e->part_count);
    expr_node copy = *e;
    copy.parts = parts.data();
    std::vector<std::string> names;
    std::vector<expr_node> natives;
    // The reserve is needed for correctness: native nodes point into the strings of names, and
    // parts point at the nodes. If either vector moved while growing, those pointers would dangle.
    names.reserve((size_t)e->part_count);
    natives.reserve((size_t)e->part_count);
    // When a part calls a user function, the ${...} parts are stored in temporaries in their
    // written order, and the format call then reads only the temporaries.
    bool hoisted = temps && expr_calls_user_function(e);
    if (hoisted) {
        for (int i = 0; i < e->part_count; i++) {
            if (!parts[(size_t)i].is_expr) continue;
            strbuf_append_str(c.out, names.empty() ? "(" : ", ");
            names.push_back(gen_c_eval_temp(c.ctx, c.scope, parts[(size_t)i].expr));
            strbuf_appendf(c.out, "%s = ", names.back().c_str());
            // The original node goes in here, not the copy, whose expressions are being replaced
            // by temporaries one at a time.
            gen_c_text_push(c.out, c.ctx, c.scope, e, i);
            natives.push_back(gen_native_node(parts[(size_t)i].expr, names.back().c_str()));
            parts[(size_t)i].expr = &natives.back();
        }
        strbuf_append_str(c.out, ", ");
    }
    // Hoisting is switched off while the format call is written, and the list is put back straight
    // afterwards.
    g.c_temps = nullptr;
    strbuf_append_str(c.out, "qb_text_push(");
    gen_c_text_format(c.out, c.ctx, c.scope, &copy, "", 0);
    strbuf_append_char(c.out, ')');
    g.c_temps = temps;
    if (hoisted) strbuf_append_char(c.out, ')');
    g.text_stack_used = 1;
    // text_pushed is left alone inside an open text_close pair, because that pair frees the text
    // itself.
    if (!g.text_close_open) g.text_pushed = 1;
}

void emit_ref(const emit_ctx &c, const expr_node *e) {
    gen_context_record &g = gen_context;
    const char *n = e->ref_name;
    // A reference of the form ability.KIND.NAME to an ability that produces a handle is read from
    // the state structure. If the ability has no handle, or none matches, the search ends and the
    // ordinary lookup below takes over.
    if (strncmp(n, "ability.", 8) == 0) {
        const char *kind = n + 8, *dot = strchr(kind, '.');
        if (dot) {
            std::string k(kind, (size_t)(dot - kind));
            for (const ability_decl &a : c.ctx->abilities) {
                if (a.kind != k || a.name != dot + 1) continue;
                if (!a.produced_handle.empty()) {
                    strbuf_appendf(c.out, "qb->%s", gen_c_member_name(c.ctx, k.c_str(), dot + 1).c_str());
                    return;
                }
                break;
            }
        }
    }
    const value_decl *v = scope_lookup(c.ctx, c.scope, n);
    if (!v) {  // the checker resolved every reference
        strbuf_append_str(c.out, n);
        return;
    }
    if (v->data_block_ref) {
        int rc = gen_data_returns_expr(c.out, c.ctx, g.providers, c.scope, v);
        // Only the first error is kept, so a later failure does not hide the one that came before
        // it.
        if (rc && !g.c_error) g.c_error = rc;
        return;
    }
    // C macros substitute text, so a parameter is parenthesised in the body: with the argument a +
    // b, x * 2 must become (a + b) * 2. Dotted names are not macro parameters and go on to the
    // ordinary forms.
    if (c.scope && c.scope->kind == "macro" && !strchr(n, '.')) {
        strbuf_appendf(c.out, "(%s)", v->c_name.c_str());
        return;
    }
    // C provider constants are doubles; plain Float arithmetic reads them as
    // float unless the whole expression runs in double.
    if (v->provider_usable && v->code == TYPE_FLOAT && v->index != ROW_FLOAT64 && !g.double_mode)
        strbuf_appendf(c.out, "((float)%s)", v->c_name.c_str());
    else
        strbuf_append_str(c.out, v->c_name.c_str());
}

bool is_literal_text(const expr_node *e) {
    if (e->kind != EXPR_TEMPLATE) return false;
    return e->part_count == 0 || (e->part_count == 1 && !e->parts[0].is_expr);
}

void emit_object(const emit_ctx &c, const expr_node *e) {
    const project_context *root = project_root(c.ctx);
    if (e->type.code != TYPE_STRUCT || e->type.index < 0 || (size_t)e->type.index >= root->structs.size()) return;
    const struct_decl &st = root->structs[(size_t)e->type.index];
    strbuf_appendf(c.out, "(%s){ ", st.c_name.c_str());
    // The initialiser is positional, so the fields are written in the order of the struct and not
    // in that of the object. Each field needs an entry, since a gap would shift the ones after it.
    for (size_t f = 0; f < st.fields.size(); f++) {
        const value_decl &field = st.fields[f];
        if (f) strbuf_append_str(c.out, ", ");
        // The search does not stop at the first match, so the last of several items with the same
        // key wins. A field without an item gets its declared default, or the zero of its type.
        const object_item *item = nullptr;
        for (int i = 0; i < e->item_count; i++)
            if (field.name == e->items[i].key) item = &e->items[i];
        if (!item) {
            gen_c_initial_value(c.out, c.ctx, &field, field.value);
        } else if (is_literal_text(item->value) || field.code == TYPE_ARRAY) {
            // A C array member cannot be initialised from an array expression, so arrays go to the
            // initial-value writer, and literal texts with them.
            gen_c_initial_value(c.out, c.ctx, &field, item->value);
        } else if (field.code == TYPE_STRING) {
            // A made text would be freed with its statement.
            strbuf_append_str(c.out, "qb_copy(");
            gen_c_expr(c.out, c.ctx, c.scope, item->value);
            strbuf_append_char(c.out, ')');
        } else {
            gen_c_expr(c.out, c.ctx, c.scope, item->value);
        }
    }
    strbuf_append_str(c.out, " }");
}

bool is_comparison(int op) {
    return op == OP_EQ || op == OP_NE || op == OP_LT || op == OP_LE || op == OP_GT || op == OP_GE;
}

// A Bool made a number, compared with a constant: C sees the comparison
// inside it (-Wbool-compare).
bool bool_beside_constant(const expr_node *e, const expr_node *other) {
    return e->kind == EXPR_CALL && e->arg_count == 1 && e->args[0]->type.code == TYPE_BOOL &&
           (e->type.code == TYPE_INT || e->type.code == TYPE_FLOAT) && literals_only(other);
}

// One operand's C text, in parentheses where the operator needs them.
struct operand_text {
    strbuf text;
    bool wrap = false;
};

// Operands are first written to a buffer of their own, so that both texts can be compared before
// anything reaches the output.
void write_operand(const emit_ctx &c, const expr_node *x, int outer, int strict, operand_text *o) {
    o->wrap = needs_paren(x, outer, strict);
    gen_c_expr(&o->text, c.ctx, c.scope, x);
}

bool same_text(const operand_text &a, const operand_text &b) {
    // An empty buffer may have no data pointer, so memcmp is called only for a length above zero.
    return a.text.len == b.text.len && (a.text.len == 0 || memcmp(a.text.data, b.text.data, a.text.len) == 0);
}

// The operand as +(...), or as (const void *)(...) for an address: the
// compiler then no longer sees a value compared with itself
// (-Wtautological-compare) or a comparison's result compared with a number
// other than 0 and 1 (-Wbool-compare), which the user may well write.
void put_operand(const emit_ctx &c, const operand_text &o, bool plus, const expr_node *x = nullptr) {
    // Unary plus cannot be applied to an address, hence the cast for pointers and arrays. Callers
    // that do not pass x get the plus form.
    bool address = x && (x->type.code == TYPE_POINTER || x->type.code == TYPE_ARRAY);
    if (plus) strbuf_append_str(c.out, address ? "(const void *)(" : "+(");
    else if (o.wrap) strbuf_append_char(c.out, '(');
    if (o.text.len) strbuf_append(c.out, o.text.data, o.text.len);
    if (plus || o.wrap) strbuf_append_char(c.out, ')');
}

void emit_comparison(const emit_ctx &c, const expr_node *e, int p) {
    operand_text l, r;
    write_operand(c, e->left, p, 0, &l);
    write_operand(c, e->right, p, 1, &r);
    // When both sides read alike, changing one is enough: n == n becomes n == +(n). The left side
    // is therefore marked only when the texts differ and it holds the converted Bool.
    bool same = same_text(l, r);
    bool left_plus = !same && bool_beside_constant(e->left, e->right);
    bool right_plus = same || (bool_beside_constant(e->right, e->left));
    put_operand(c, l, left_plus, e->left);
    strbuf_appendf(c.out, " %s ", expr_op_text[e->op]);
    put_operand(c, r, right_plus, e->right);
}

void emit_binary(const emit_ctx &c, const expr_node *e) {
    const expr_node *l = e->left, *r = e->right;
    if (e->op == OP_DIV || e->op == OP_MOD) {
        // Division and remainder become helper calls chosen by the result's width, with the source
        // location as last argument. As call arguments the operands need no parentheses.
        strbuf_appendf(c.out, "qb_%s_%s(", e->op == OP_DIV ? "div" : "rem", width_name(e->type));
        gen_c_expr(c.out, c.ctx, c.scope, l);
        strbuf_append_str(c.out, ", ");
        gen_c_expr(c.out, c.ctx, c.scope, r);
        strbuf_append_str(c.out, ", ");
        where(c.out, e);
        strbuf_append_char(c.out, ')');
        return;
    }
    // == on two C strings would compare addresses. The replacement is itself an == or !=
    // expression, so callers that place parentheses by the node's operator remain right.
    if ((e->op == OP_EQ || e->op == OP_NE) && l->type.code == TYPE_STRING) {
        strbuf_append_str(c.out, "strcmp(");
        gen_c_expr(c.out, c.ctx, c.scope, l);
        strbuf_append_str(c.out, ", ");
        gen_c_expr(c.out, c.ctx, c.scope, r);
        strbuf_appendf(c.out, ") %s 0", e->op == OP_EQ ? "==" : "!=");
        return;
    }
    // C computes narrow types in int, so the result is cast back to its own width: 200 + 100 as
    // uint8 is 300 in int and becomes 44. The outer parentheses make the cast one unit for the
    // surrounding expression.
    const fixed_width_type *cut = e->op == OP_ADD || e->op == OP_SUB || e->op == OP_MUL ? narrow_row(e->type) : nullptr;
    if (cut) strbuf_appendf(c.out, "((%s)(", cut->c_type);
    // 100000 * 100000 would overflow a 32-bit int; with suffixes it is 100000L * 100000L and gives
    // 10000000000. One operand that is not a literal turns this off for the operation.
    int wide = !cut && is_wide_int(e->type) && literals_only(l) && literals_only(r);
    wide_literals += wide;
    int p = expr_op_precedence[e->op];
    if (is_comparison(e->op)) {
        emit_comparison(c, e, p);
    } else {
        gen_c_expr_paren(c.out, c.ctx, c.scope, l, p, 0);
        strbuf_appendf(c.out, " %s ", expr_op_text[e->op]);
        gen_c_expr_paren(c.out, c.ctx, c.scope, r, p, 1);
    }
    wide_literals -= wide;
    if (cut) strbuf_append_str(c.out, "))");
}

// A unary operand: in parentheses when it is an operation, or a negative
// literal ("--5" would be a decrement).
void unary_operand(const emit_ctx &c, const expr_node *x) {
    bool wrap = x->kind == EXPR_BINARY || x->kind == EXPR_UNARY ||
                (x->kind == EXPR_NUMBER && x->number_text && x->number_text[0] == '-');
    if (wrap) strbuf_append_char(c.out, '(');
    gen_c_expr(c.out, c.ctx, c.scope, x);
    if (wrap) strbuf_append_char(c.out, ')');
}

void emit_unary(const emit_ctx &c, const expr_node *e) {
    const expr_node *x = e->left;
    // The lowest 64-bit number can also arrive as a minus applied to 9223372036854775808, so it
    // gets the same spelling here as in emit_number.
    if (e->op == OP_NEG && x->kind == EXPR_NUMBER && !x->is_fraction && x->number_text &&
        strcmp(x->number_text, "9223372036854775808") == 0) {
        strbuf_append_str(c.out, "(-9223372036854775807 - 1)");
        return;
    }
    // Negation promotes to int as well: minus a uint8 1 is -1 in int and is cut back to 255.
    const fixed_width_type *cut = e->op == OP_NEG ? narrow_row(e->type) : nullptr;
    if (cut) strbuf_appendf(c.out, "((%s)(", cut->c_type);
    strbuf_append_str(c.out, expr_op_text[e->op]);
    unary_operand(c, x);
    if (cut) strbuf_append_str(c.out, "))");
}

// value supplies the name in the key and at the source position; the two may be different nodes.
void key_literal(const emit_ctx &c, const expr_node *value, const expr_node *at) {
    std::string key = gen_location_key(c.ctx, c.scope, value, at->file, at->loc);
    strbuf_append_c_string(c.out, key.c_str());
}

void emit_index(const emit_ctx &c, const expr_node *e) {
    const expr_node *b = e->left, *i = e->right;
    // Bytes carry their length with them, so the base is written once for .data and once for
    // .length. Blocks have a writer of their own.
    if (b->type.code == TYPE_BYTES) {
        strbuf_append_str(c.out, "(*qb_bytes_at((");
        gen_c_expr(c.out, c.ctx, c.scope, b);
        strbuf_append_str(c.out, ").data, (");
        gen_c_expr(c.out, c.ctx, c.scope, b);
        strbuf_append_str(c.out, ").length, (long)(");
        gen_c_expr(c.out, c.ctx, c.scope, i);
        strbuf_append_str(c.out, "), ");
        key_literal(c, b, e);
        strbuf_append_str(c.out, "))");
        return;
    }
    if (b->type.code == TYPE_BLOCK) {
        gen_block_element_read(c.out, c.ctx, c.scope, e);
        return;
    }
    std::string type = trimmed(gen_c_type_name(c.ctx, e->type.code, e->type.target, e->type.index, nullptr, 0));
    std::string cast = pointer_to(type);
    strbuf len;
    if (b->type.code == TYPE_STRING) {
        strbuf_append_str(&len, "-1");  // qb_at measures the text
    } else {
        // A made-up call of length() lets emit_call choose the right spelling: the count of a rest
        // list, the length name of a list or the size of an array. The node and its argument array
        // live on this stack frame, which is enough because the text is written at once.
        expr_node *args[] = {const_cast<expr_node *>(b)};
        expr_node call{};
        call.kind = EXPR_CALL;
        call.file = e->file;
        call.loc = e->loc;
        call.call_name = "length";
        call.args = args;
        call.arg_count = 1;
        call.type = expr_type{TYPE_INT, -1, -1};
        gen_c_expr(&len, c.ctx, c.scope, &call);
    }
    // An index that calls a user function is stored in a temporary first, so the call has finished
    // before the base is read. The comma expression then yields the address from qb_at.
    if (gen_context.c_temps && expr_calls_user_function(i)) {
        std::string t = gen_c_eval_temp(c.ctx, c.scope, i);
        strbuf_appendf(c.out, "(*((%s)(%s = ", cast.c_str(), t.c_str());
        gen_c_expr(c.out, c.ctx, c.scope, i);
        strbuf_appendf(c.out, ", qb_at(%s, (const void *)(", t.c_str());
        gen_c_expr(c.out, c.ctx, c.scope, b);
        strbuf_appendf(c.out, "), sizeof(%s), %s, ", type.c_str(), len.c_str());
        where(c.out, e);
        strbuf_append_str(c.out, "))))");
    } else if (gen_ref_is_value_output(c.ctx, c.scope, b)) {
        strbuf_append_char(c.out, '(');
        gen_c_expr(c.out, c.ctx, c.scope, b);
        strbuf_append_str(c.out, ")[qb_ix(");
        gen_c_expr(c.out, c.ctx, c.scope, i);
        strbuf_appendf(c.out, ", %s, ", len.c_str());
        where(c.out, e);
        strbuf_append_str(c.out, ")]");
    } else {
        // qb_at yields an address, which is cast and dereferenced. The result is therefore the
        // element itself and not a copy, and address_of can put an & in front of it.
        strbuf_appendf(c.out, "(*((%s)qb_at(", cast.c_str());
        gen_c_expr(c.out, c.ctx, c.scope, i);
        strbuf_append_str(c.out, ", (const void *)(");
        gen_c_expr(c.out, c.ctx, c.scope, b);
        strbuf_appendf(c.out, "), sizeof(%s), %s, ", type.c_str(), len.c_str());
        where(c.out, e);
        strbuf_append_str(c.out, ")))");
    }
}

void emit_field(const emit_ctx &c, const expr_node *e) {
    const expr_node *x = e->left;
    bool pointer = x->type.code == TYPE_POINTER;
    if (x->kind == EXPR_REF && pointer) {
        // Only a pointer read directly through a name goes through the checked read; other pointer
        // expressions are written as they are.
        gen_c_checked_pointer_read(c.out, c.ctx, c.scope, x);
    } else if (x->kind == EXPR_BINARY || x->kind == EXPR_UNARY) {
        // The member operators bind tighter than unary and binary operators, so such a base needs
        // parentheses.
        strbuf_append_char(c.out, '(');
        gen_c_expr(c.out, c.ctx, c.scope, x);
        strbuf_append_char(c.out, ')');
    } else {
        gen_c_expr(c.out, c.ctx, c.scope, x);
    }
    strbuf_append_str(c.out, pointer ? "->" : ".");
    const project_context *root = project_root(c.ctx);
    // The source name is only the fallback. When the struct and the field are found in the root
    // project, the field's C name replaces it.
    const char *name = e->field_name;
    if (x->type.index >= 0 && (size_t)x->type.index < root->structs.size())
        for (const value_decl &f : root->structs[(size_t)x->type.index].fields)
            if (f.name == e->field_name) name = f.c_name.c_str();
    strbuf_append_str(c.out, name);
}

bool is_whole_conversion(const char *n) {
    static const char *const names[] = {"int",   "int8",   "int16",  "int32",  "int64",
                                        "uint8", "uint16", "uint32", "uint64", "size"};
    for (const char *w : names)
        if (strcmp(n, w) == 0) return true;
    return false;
}

void emit_user_call(const emit_ctx &c, const expr_node *e) {
    // The last function or macro of that name.
    const ability_decl *f = nullptr;
    if (const std::vector<int> *found = index_callables_named(c.ctx, e->call_name))
        f = &c.ctx->abilities[(size_t)found->back()];
    // A macro expands to a bare expression without a declared C type, so the call is cast to the
    // return type the macro declares.
    if (f && f->kind == "macro" && f->return_code >= 0)
        strbuf_appendf(c.out, "(%s)",
                       trimmed(gen_c_type_name(c.ctx, f->return_code, -1, f->return_index, nullptr, 0)).c_str());
    strbuf_append_str(c.out, f ? f->function_ident.c_str() : e->call_name);
    // Functions marked as using the state take qb as their first argument, so in that case a comma
    // precedes even the first user argument.
    bool state = f && gen_symbol_is_marked(c.ctx, f);
    strbuf_append_str(c.out, state ? "(qb" : "(");
    for (int i = 0; i < e->arg_count; i++) {
        if (state || i > 0) strbuf_append_str(c.out, ", ");
        gen_c_checked_pointer_read(c.out, c.ctx, c.scope, e->args[i]);
    }
    strbuf_append_char(c.out, ')');
}

void emit_call(const emit_ctx &c, const expr_node *e) {
    // The order of the tests matters: a conversion from Float to a whole number must be caught
    // before the general casts below, and a name that matches no built-in falls through to a user
    // call.
    const char *n = e->call_name;
    expr_node *const *a = e->args;
    strbuf *out = c.out;
    auto expr = [&](const expr_node *x) { gen_c_expr(out, c.ctx, c.scope, x); };
    auto paren = [&](const expr_node *x, int outer) { gen_c_expr_paren(out, c.ctx, c.scope, x, outer, 0); };
    int row = -1, big = 0;
    if (call_named(e, "address_of")) {
        strbuf_append_char(out, '&');
        expr(a[0]);
    } else if (call_named(e, "value_at")) {
        strbuf_append_char(out, '*');
        if (a[0]->kind == EXPR_REF)
            gen_c_checked_pointer_read(out, c.ctx, c.scope, a[0]);
        else
            paren(a[0], 8);
    } else if (call_named(e, "length")) {
        const expr_node *x = a[0];
        // v is set only when the argument is a plain reference. Rest lists and other lists are
        // tested before the array types, because their length is kept in a variable beside them
        // and is not a fixed size.
        const value_decl *v = x->kind == EXPR_REF ? scope_lookup(c.ctx, c.scope, x->ref_name) : nullptr;
        if (x->type.code == TYPE_BYTES) {
            strbuf_append_str(out, "((long)(");
            expr(x);
            strbuf_append_str(out, ").length)");
        } else if (x->type.code == TYPE_BLOCK) {
            gen_block_length(out, c.ctx, c.scope, e);
        } else if (v && v->is_parameter && v->rest) {
            strbuf_appendf(out, "%s_count", v->c_name.c_str());
        } else if (v && v->is_list) {
            // The suffix is glued to the text written just before it, so a data block reference
            // has to end in a bare name.
            if (v->data_block_ref)
                expr(x);
            else
                strbuf_append_str(out, v->c_name.c_str());
            strbuf_append_str(out, "_length");
        } else if (v && v->code == TYPE_ARRAY) {
            strbuf_appendf(out, "%ldL", (long)v->size);
        } else if (x->type.code == TYPE_ARRAY) {
            strbuf_appendf(out, "%ldL", string_buffer_size(c.ctx, c.scope, x));
        } else {
            // strlen returns an unsigned type; the cast to long keeps comparisons and sums with
            // other Ints signed.
            strbuf_append_str(out, "(long)strlen(");
            expr(x);
            strbuf_append_char(out, ')');
        }
    } else if (call_named(e, "text")) {
        strbuf_append_str(out, "qb_bytes_text((");
        expr(a[0]);
        strbuf_append_str(out, ").data, (");
        expr(a[0]);
        strbuf_append_str(out, ").length, ");
        where(out, e);
        strbuf_append_char(out, ')');
    } else if (call_named(e, "bytes")) {
        strbuf_appendf(out, "qb_bytes_%ld_of(", (long)e->int_value);
        expr(a[0]);
        strbuf_append_str(out, ", ");
        // The key has the form file:line:column|name, for example main.qb:3:5|bytes when the call
        // carries no reference name.
        std::string key = strprintf("%s:%u:%u|%s", e->file ? e->file : "source", loc_line(e->loc),
                                    loc_column(e->loc), e->ref_name ? e->ref_name : "bytes");
        strbuf_append_c_string(out, key.c_str());
        strbuf_append_char(out, ')');
    } else if (call_named(e, "bit_and") || call_named(e, "bit_or") || call_named(e, "bit_xor")) {
        strbuf_append_char(out, '(');
        paren(a[0], 8);
        // The fifth letter tells the three apart: a for bit_and, o for bit_or and x for bit_xor. C
        // ranks these operators below comparisons, so operands and result are all parenthesised.
        strbuf_append_str(out, n[4] == 'a' ? " & " : n[4] == 'o' ? " | " : " ^ ");
        paren(a[1], 8);
        strbuf_append_char(out, ')');
    } else if (call_named(e, "bit_not")) {
        // ~ works on the promoted int, so the cast restores the width: for a uint8 5 it gives -6,
        // which becomes 250.
        strbuf_appendf(out, "((%s)~", number_c_type(e->type));
        paren(a[0], 8);
        strbuf_append_char(out, ')');
    } else if (call_named(e, "shift_left") || call_named(e, "shift_right")) {
        strbuf_appendf(out, "qb_%s_%s(", n[6] == 'l' ? "shl" : "shr", width_name(e->type));
        expr(a[0]);
        // The count is widened to long long, so the helper receives it whole whatever integer type
        // it had.
        strbuf_append_str(out, ", (long long)(");
        expr(a[1]);
        strbuf_append_str(out, "))");
    } else if (byte_order_name_parse(n, &row, &big)) {
        // byte_order_name_parse has filled in row and big from the name; a negative row means
        // plain Int and picks the i64 helper.
        strbuf_appendf(out, "qb_get_%s_%s((", row < 0 ? "i64" : fixed_width_types[row].rust_type,
                       big ? "big" : "little");
        expr(a[0]);
        strbuf_append_str(out, ").data, (");
        expr(a[0]);
        strbuf_append_str(out, ").length, (long)(");
        expr(a[1]);
        strbuf_append_str(out, "), ");
        key_literal(c, a[0], e);
        strbuf_append_char(out, ')');
    } else if (is_whole_conversion(n) && expr_is_float_to_int_call(e)) {
        // Casting a Float to an integer type that cannot hold it is undefined in C, so these
        // conversions call a helper instead.
        strbuf_appendf(out, "qb_to_%s(", width_name(e->type));
        expr(a[0]);
        strbuf_append_char(out, ')');
    } else if (call_named(e, "int")) {
        strbuf_append_str(out, "(long)");
        paren(a[0], 8);
    } else if (is_whole_conversion(n) || call_named(e, "float64")) {
        strbuf_appendf(out, "((%s)(", number_c_type(e->type));
        expr(a[0]);
        strbuf_append_str(out, "))");
    } else if ((call_named(e, "max") || call_named(e, "min")) && e->arg_count == 2) {
        bool is_max = n[1] == 'a';
        // The conditional form below writes each operand twice, which would run a user function
        // twice. A helper function evaluates its arguments once. Its suffix for the plain types is
        // f or l, not the f32 and i64 of width_name.
        if (expr_calls_user_function(a[0]) || expr_calls_user_function(a[1])) {
            const fixed_width_type *r = width_row(e->type);
            strbuf_appendf(out, "qb_%s_%s(", is_max ? "max" : "min",
                           r ? r->rust_type : e->type.code == TYPE_FLOAT ? "f" : "l");
            expr(a[0]);
            strbuf_append_str(out, ", ");
            expr(a[1]);
            strbuf_append_char(out, ')');
        } else {
            operand_text x, y;
            write_operand(c, a[0], 5, 0, &x);
            write_operand(c, a[1], 5, 0, &y);
            // Two operands with the same text have that operand as their result, so max(n, n) is
            // written as n alone.
            if (same_text(x, y)) {
                // x < x would be a warning (-Wtautological-compare).
                x.wrap = needs_paren(a[0], 8, 0);
                put_operand(c, x, false);
            } else {
                strbuf_append_char(out, '(');
                put_operand(c, x, bool_beside_constant(a[0], a[1]), a[0]);
                strbuf_append_str(out, is_max ? " > " : " < ");
                put_operand(c, y, bool_beside_constant(a[1], a[0]), a[1]);
                strbuf_append_str(out, " ? ");
                // In the result positions the operands are not being compared, so they are written
                // without the +(...) form.
                put_operand(c, x, false);
                strbuf_append_str(out, " : ");
                put_operand(c, y, false);
                strbuf_append_char(out, ')');
            }
        }
    } else if (call_named(e, "float")) {
        strbuf_append_str(out, "(float)");
        paren(a[0], 8);
    } else {
        emit_user_call(c, e);
    }
}

void emit_kind(const emit_ctx &c, const expr_node *e) {
    switch (e->kind) {
    case EXPR_NUMBER:
        emit_number(c, e);
        break;
    case EXPR_BOOL:
        strbuf_append_char(c.out, e->bool_value ? '1' : '0');
        break;
    case EXPR_TEMPLATE:
        // Only a text with an expression in it needs the text stack; a fixed text is a C literal.
        if (has_expr_part(e))
            emit_text_push(c, e);
        else
            emit_literal_text(c, e);
        break;
    case EXPR_REF:
        emit_ref(c, e);
        break;
    case EXPR_OBJECT:
        emit_object(c, e);
        break;
    case EXPR_LIST:  // lists are written by the initial-value writer
        break;
    case EXPR_BINARY:
        emit_binary(c, e);
        break;
    case EXPR_UNARY:
        emit_unary(c, e);
        break;
    case EXPR_CALL:
        emit_call(c, e);
        break;
    case EXPR_INDEX:
        emit_index(c, e);
        break;
    case EXPR_NATIVE_STRING: {
        // The start is noted before the text is added, so that the marked span covers exactly the
        // native text. Nodes without a native_prefix are not marked.
        size_t start = c.out->len;
        strbuf_append_str(c.out, e->native_text ? e->native_text : "");
        if (gen_context.span_native && e->native_prefix) gen_mark_span(c.out, start, 'n', nullptr, e->file, e->loc);
        break;
    }
    case EXPR_FIELD:
        emit_field(c, e);
        break;
    }
}

bool wraps_texts(const expr_node *e) {
    // String results are left out: such a result may be one of the texts on the stack, and closing
    // the stack would free it before it is used.
    type_code t = e->type.code;
    return t == TYPE_CHAR || t == TYPE_INT || t == TYPE_BOOL || t == TYPE_FLOAT || t == TYPE_ENUM;
}

}  // namespace

void gen_c_expr(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *e) {
    // The steps run from the outside in: the text_close pair, leaving double mode, hoisting,
    // entering double mode and finally the node's own form. The first four may write the node
    // whole and return, so their order decides which wrapping ends up outermost.
    gen_context_record &g = gen_context;
    emit_ctx c{out, ctx, scope};
    // A number made from texts frees them as soon as it is known.
    if (!g.text_close_open && !g.is_rust && wraps_texts(e) && expr_any(e, expr_has_text_parts, nullptr)) {
        bool is_double = e->type.code == TYPE_FLOAT;
        const fixed_width_type *r = width_row(e->type);
        bool is_unsigned = !is_double && r && r->is_unsigned;
        std::string type = e->type.code == TYPE_BOOL
                               ? std::string("int ")
                               : gen_c_type_name(ctx, e->type.code, e->type.target, e->type.index, nullptr, 0);
        // The comma operator opens the text stack before the number is computed, and the number is
        // complete before qb_text_close_ is called with it. The value passes through double, long
        // long or unsigned long long and is then cast back to its own type.
        strbuf_appendf(out, "((%s)qb_text_close_%s((qb_text_open(), (%s)(", type.c_str(),
                       is_double ? "d" : is_unsigned ? "ull" : "ll",
                       is_double ? "double" : is_unsigned ? "unsigned long long" : "long long");
        // The flag sends the recursive call past this branch and keeps nodes further down from
        // opening a second pair inside this one.
        g.text_close_open = 1;
        gen_c_expr(out, ctx, scope, e);
        g.text_close_open = 0;
        strbuf_append_str(out, "))))");
        return;
    }
    // Arguments, subscripts and field bases do not belong to the surrounding double arithmetic.
    // The mode is switched off for them and back on for the operands that follow.
    if (g.double_mode && (e->kind == EXPR_CALL || e->kind == EXPR_INDEX || e->kind == EXPR_FIELD)) {
        g.double_mode = 0;
        gen_c_expr(out, ctx, scope, e);
        g.double_mode = 1;
        return;
    }
    if (hoist(c, e)) return;
    // An expression that reads a provider's Float constant is computed in double throughout, and a
    // plain Float result is rounded once at the end. A comparison does not yield a Float and so
    // gets no cast. Division and remainder are left out because their helpers fix the width
    // themselves.
    if (!g.double_mode && e->kind == EXPR_BINARY && e->op != OP_DIV && e->op != OP_MOD &&
        gen_expr_reads_float_ref(ctx, scope, e)) {
        bool plain = e->type.code == TYPE_FLOAT && e->type.index != ROW_FLOAT64;
        g.double_mode = 1;
        if (plain) strbuf_append_str(out, "(float)(");
        emit_kind(c, e);
        if (plain) strbuf_append_char(out, ')');
        g.double_mode = 0;
        return;
    }
    emit_kind(c, e);
}

void gen_c_expr_paren(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr, int outer,
                      int strict) {
    // The decision rests on the checked node and not on the emitted text, so a form that replaces
    // an operator must bind at least as tightly as that operator.
    bool wrap = needs_paren(expr, outer, strict);
    if (wrap) strbuf_append_char(out, '(');
    gen_c_expr(out, ctx, scope, expr);
    if (wrap) strbuf_append_char(out, ')');
}

expr_node gen_native_node(const expr_node *like, const char *text) {
    // The node takes over the type of the expression it replaces, so choices made by type come out
    // the same. It keeps only the pointer to the text, which must outlive it, and its
    // native_prefix stays unset.
    expr_node n{};
    n.kind = EXPR_NATIVE_STRING;
    n.file = like->file;
    n.loc = like->loc;
    n.native_text = text;
    n.type = like->type;
    return n;
}

std::string gen_c_member_name(const project_context *ctx, const char *kind, const char *name) {
    // The prefix is added after make_identifier and does not pass through it. emit_ref puts this
    // name after qb->, so the state structure must name its members in the same way.
    return ctx->c_prefix + make_identifier(std::string(kind) + "_" + name);
}
