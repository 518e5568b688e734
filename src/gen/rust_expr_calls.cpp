// The Rust expression writer: built-in calls, indexing and pointers.
#include <cstring>
#include <string>

#include "check/expr_check.h"
#include "check/names.h"
#include "gen/expr_queries.h"
#include "gen/gen_context.h"
#include "gen/model.h"
#include "gen/places.h"
#include "gen/rust.h"
#include "gen/rust_expr.h"
#include "project/context.h"

namespace {

bool named(const expr_node *e, const char *name) { return strcmp(e->call_name, name) == 0; }

// Paren(x): x in parentheses unless it is a leaf or a unary node.
void paren(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *x) {
    gen_rust_expr_paren(out, ctx, scope, x, 8, 0);
}

bool is_conversion(const char *n) {
    static const char *const names[] = {"int",   "float",  "int8",   "int16",  "int32", "int64",
                                        "uint8", "uint16", "uint32", "uint64", "size",  "float64"};
    for (const char *w : names)
        if (strcmp(n, w) == 0) return true;
    return false;
}

// Looks through one minus sign, so -3 counts as well as 3, while 2.7 does not.
bool whole_literal(const expr_node *x) {
    if (x->kind == EXPR_UNARY && x->op == OP_NEG) x = x->left;
    return x->kind == EXPR_NUMBER && !x->is_fraction;
}

// The casts follow Rust's as: a float loses its fraction and is held to the target's range, an
// integer keeps its low bits. int(2.7) becomes (2.7f32 as i64), which is 2. The caller has checked
// that there is an argument.
void emit_conversion(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *e) {
    const expr_node *a = e->args[0];
    strbuf_append_char(out, '(');
    paren(out, ctx, scope, a);
    // A bare literal would leave the cast's source type open.
    if (whole_literal(a)) strbuf_append_str(out, rust_width_type(expr_type{TYPE_INT, -1, a->type.index}));
    strbuf_appendf(out, " as %s)", rust_width_type(e->type));
}

// The cast mode of a max/min argument: 0 none, 1 to f32, 2 to f64.
int float_cast(const expr_node *call, const expr_node *arg) {
    // The two arms of a Rust if must have one type, so an Int argument is cast when the result is
    // a Float.
    if (call->type.code != TYPE_FLOAT || arg->type.code != TYPE_INT) return 0;
    return call->type.index == ROW_FLOAT64 ? 2 : 1;
}

void emit_minmax(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *e) {
    const expr_node *a = e->args[0], *b = e->args[1];
    // Both forms below return the second argument when the comparison is false, so equal values,
    // or a NaN on either side, yield b.
    const char *op = named(e, "max") ? ">" : "<";
    // The short form writes an argument twice, which would run a user function twice. Here both
    // are stored first, so each runs once and in order: max(g(a), b) calls g a single time.
    if (expr_calls_user_function(a) || expr_calls_user_function(b)) {
        strbuf_append_str(out, "{ let qb_a = ");
        gen_rust_float_operand(out, ctx, scope, a, 0, 0, float_cast(e, a));
        strbuf_append_str(out, "; let qb_b = ");
        gen_rust_float_operand(out, ctx, scope, b, 0, 0, float_cast(e, b));
        strbuf_appendf(out, "; if qb_a %s qb_b { qb_a } else { qb_b } }", op);
        return;
    }
    auto arg = [&](const expr_node *x) { gen_rust_float_operand(out, ctx, scope, x, 5, 0, float_cast(e, x)); };
    strbuf_append_str(out, "(if ");
    arg(a);
    strbuf_appendf(out, " %s ", op);
    arg(b);
    strbuf_append_str(out, " { ");
    arg(a);
    strbuf_append_str(out, " } else { ");
    arg(b);
    strbuf_append_str(out, " })");
}

void key_literal(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *value,
                 const expr_node *at) {
    gen_string_literal(out, gen_location_key(ctx, scope, value, at->file, at->loc).c_str());
}

// emit_ref writes such a local as the record in the state's column, which is already a place. That
// is why value_at leaves out the * for it.
bool is_component_local(project_context *ctx, const ability_decl *scope, const expr_node *x) {
    if (x->kind != EXPR_REF) return false;
    const value_decl *v = scope_lookup(ctx, scope, x->ref_name);
    return v && v->component_ref;
}

}  // namespace

// A built-in is recognised by its name together with the arguments it needs. A name that matches
// no branch, or a built-in with too few arguments, reaches the last branch and is written as a
// call of a configuration function.
void rust_emit_call(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *e) {
    gen_context_record &g = gen_context;
    const expr_node *a = e->arg_count > 0 ? e->args[0] : nullptr;
    const expr_node *b = e->arg_count > 1 ? e->args[1] : nullptr;
    int row = -1, big = 0;
    if (named(e, "address_of") && a) {
        rust_check_address_of(ctx, scope, e);
        // The flag makes the operand come out as a place: in shared mode the field becomes
        // (*self.x.borrow_mut()). As a read it would be a copy, and the address would point at
        // that copy.
        unsigned char saved = g.rust_mut_place;
        g.rust_mut_place = 1;
        strbuf_append_str(out, "&mut ");
        paren(out, ctx, scope, a);
        g.rust_mut_place = saved;
    } else if (named(e, "value_at") && a) {
        if (!is_component_local(ctx, scope, a)) strbuf_append_char(out, '*');
        const expr_node *saved = g.pointer_loc_node;
        // If the pointer is unset, the stop names the place of this reference. The old mark
        // returns afterwards because an outer writer may have set it.
        if (a->kind == EXPR_REF) g.pointer_loc_node = a;
        paren(out, ctx, scope, a);
        g.pointer_loc_node = saved;
    } else if (named(e, "length") && a) {
        if (a->type.code == TYPE_BLOCK) {
            gen_block_length(out, ctx, scope, e);
        } else {
            // len() gives a usize, which Rust does not mix with i64 in arithmetic or comparisons.
            strbuf_append_char(out, '(');
            paren(out, ctx, scope, a);
            strbuf_append_str(out, ".len() as i64)");
        }
    } else if (named(e, "text") && a) {
        strbuf_append_str(out, "qb_bytes_text(&");
        paren(out, ctx, scope, a);
        strbuf_append_str(out, ", ");
        gen_location_literal(out, e->file, e->loc);
        strbuf_append_char(out, ')');
    } else if (named(e, "bytes") && a) {
        strbuf_append_str(out, "qb_bytes_of(");
        paren(out, ctx, scope, a);
        strbuf_appendf(out, ".as_bytes(), %ld, ", (long)e->int_value);
        // The key is the place, a bar and the name. Without a file it starts with "source", and
        // without a name nothing follows the bar.
        gen_string_literal(out, strprintf("%s:%u:%u|%s", e->file ? e->file : "source", loc_line(e->loc),
                                          loc_column(e->loc), e->ref_name ? e->ref_name : "")
                                    .c_str());
        strbuf_append_char(out, ')');
    } else if ((named(e, "bit_and") || named(e, "bit_or") || named(e, "bit_xor")) && b) {
        const char *op = named(e, "bit_and") ? " & " : named(e, "bit_or") ? " | " : " ^ ";
        strbuf_append_char(out, '(');
        paren(out, ctx, scope, a);
        strbuf_append_str(out, op);
        paren(out, ctx, scope, b);
        strbuf_append_char(out, ')');
    } else if (named(e, "bit_not") && a) {
        strbuf_append_str(out, "(!");
        paren(out, ctx, scope, a);
        strbuf_append_char(out, ')');
    } else if ((named(e, "shift_left") || named(e, "shift_right")) && b) {
        // The helper is chosen by direction and result width, such as qb_shl_u8 for shift_left on
        // UInt8. The count goes in as i64 whatever its own width.
        strbuf_appendf(out, "qb_sh%c_%s(", named(e, "shift_left") ? 'l' : 'r', rust_width_type(e->type));
        gen_rust_expr(out, ctx, scope, a);
        strbuf_append_str(out, ", (");
        gen_rust_expr(out, ctx, scope, b);
        strbuf_append_str(out, ") as i64)");
    } else if (byte_order_name_parse(e->call_name, &row, &big) && b) {
        // Width and byte order form the helper's name, so a UInt16 read in big order calls
        // qb_get_u16_big. The key names the bytes being read.
        strbuf_appendf(out, "qb_get_%s_%s(&", rust_width_type(e->type), big ? "big" : "little");
        paren(out, ctx, scope, a);
        strbuf_append_str(out, ", (");
        gen_rust_expr(out, ctx, scope, b);
        strbuf_append_str(out, ") as i64, ");
        key_literal(out, ctx, scope, a, a);
        strbuf_append_char(out, ')');
    } else if (is_conversion(e->call_name) && a) {
        emit_conversion(out, ctx, scope, e);
    } else if ((named(e, "max") || named(e, "min")) && b) {
        emit_minmax(out, ctx, scope, e);
    } else {
        gen_rust_call(out, ctx, scope, find_function_ability(ctx, e->call_name), e->call_name, e->args, e->arg_count,
                      e->file, e->loc);
    }
}

// The type of the base picks the helper, which receives the index as i64 and a place to report.
// Bytes and arrays have a second form for writing, chosen by rust_mut_place; its leading * turns
// the returned reference into something that can be assigned.
void rust_emit_index(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *e) {
    gen_context_record &g = gen_context;
    const expr_node *b = e->left, *i = e->right;
    unsigned char mut = g.rust_mut_place;
    auto index = [&] {
        // The helpers take i64 whatever the index's width.
        strbuf_append_char(out, '(');
        // The index is read even when the element is written. The flag is off while its text is
        // made and then restored, as the base may still need it.
        g.rust_mut_place = 0;
        gen_rust_expr(out, ctx, scope, i);
        g.rust_mut_place = mut;
        strbuf_append_str(out, ") as i64");
    };
    // The base of an element that is written stays a place (the flag is
    // kept): as a value it would be a copy (qb_get, .clone()) that takes
    // the write, or a shared reference borrowed mutably.
    auto base = [&](bool read_only) {
        if (read_only) g.rust_mut_place = 0;
        paren(out, ctx, scope, b);
        g.rust_mut_place = mut;
    };
    if (b->type.code == TYPE_STRING) {
        strbuf_append_str(out, "qb_ascii_at(");
        index();
        strbuf_append_str(out, ", ");
        base(true);
        strbuf_append_str(out, ".as_bytes(), ");
        gen_location_literal(out, e->file, e->loc);
        strbuf_append_char(out, ')');
    } else if (b->type.code == TYPE_BYTES) {
        strbuf_append_str(out, mut ? "(*qb_bytes_mut(&mut " : "qb_bytes_at(&");
        base(false);
        strbuf_append_str(out, ", ");
        index();
        strbuf_append_str(out, ", ");
        key_literal(out, ctx, scope, b, e);
        strbuf_append_str(out, mut ? "))" : ")");
    } else if (b->type.code == TYPE_BLOCK) {
        gen_block_element_read(out, ctx, scope, e);
    } else {
        // The index is the first argument, so Rust evaluates it before it borrows the base. An
        // index that reads the same array therefore does not clash with &mut.
        strbuf_appendf(out, "(*qb_at%s(", mut ? "_mut" : "");
        index();
        strbuf_append_str(out, mut ? ", &mut " : ", &");
        base(false);
        strbuf_append_str(out, ", ");
        gen_location_literal(out, e->file, e->loc);
        strbuf_append_str(out, "))");
    }
}

// With a cast, outer and strict play no part, as the result brings its own parentheses. An
// operator gets a second, inner pair because as binds tighter than the binary operators and would
// otherwise cast just the last operand.
void gen_rust_float_operand(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr,
                            int outer, int strict, int cast) {
    if (!cast) {
        gen_rust_expr_paren(out, ctx, scope, expr, outer, strict);
        return;
    }
    bool wrap = expr->kind == EXPR_BINARY || expr->kind == EXPR_UNARY;
    strbuf_append_str(out, wrap ? "((" : "(");
    gen_rust_expr(out, ctx, scope, expr);
    strbuf_append_str(out, wrap ? ")" : "");
    strbuf_append_str(out, cast == 2 ? " as f64)" : " as f32)");
}

// Rust does not convert an Int argument to a Float parameter by itself. A null param means the
// target type is not known, and the value passes without a cast.
void rs_emit_float_cast(strbuf *out, project_context *ctx, const ability_decl *scope, const value_decl *param,
                        const expr_node *expr) {
    if (param && param->code == TYPE_FLOAT && expr->type.code == TYPE_INT) {
        strbuf_append_str(out, "((");
        rs_emit_owned_expr(out, ctx, scope, expr);
        strbuf_appendf(out, ") as %s)", param->index == ROW_FLOAT64 ? "f64" : "f32");
        return;
    }
    rs_emit_owned_expr(out, ctx, scope, expr);
}

// A state pointer cannot be a Rust reference, since a struct cannot borrow from itself. It holds a
// function that takes the state and returns the reference, such as Some(|qb| &mut qb.x); storing
// another state pointer copies that function.
void gen_rust_state_pointer(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr) {
    if (const value_decl *p = rust_pointer_target(ctx, scope, expr)) {
        strbuf_appendf(out, "%s.%s", gen_context.rust_state_name, rust_ident(p->c_name.c_str()).c_str());
        return;
    }
    if (expr->kind == EXPR_CALL && named(expr, "address_of") && expr->arg_count == 1 &&
        expr->args[0]->kind == EXPR_REF) {
        address_target t;
        const expr_node *a = expr->args[0];
        // The closure names nothing but its parameter, so the target must be a whole field of the
        // state. The address of a local or of a component record cannot be expressed this way and
        // is refused below.
        if (classify_address_target(ctx, scope, a, &t) && t.decl && t.place == PLACE_STATE && !t.text_owned &&
            !t.component_bound && rust_value_is_state_field(t.decl, a->ref_name)) {
            strbuf_appendf(out, "Some(|qb| &mut qb.%s)", rust_ident(t.decl->c_name.c_str()).c_str());
            return;
        }
    }
    rust_unsupported(expr, "storing an address other than a scalar state field in a Rust state pointer");
}

// An unset state pointer becomes null here, so comparing it does not stop the program as reading
// it does. Other pointers are reborrowed with &* before the cast, which leaves the pointer
// variable usable.
void gen_rust_pointer_raw(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr) {
    if (const value_decl *p = rust_pointer_target(ctx, scope, expr)) {
        strbuf_appendf(out, "%s.%s.map_or(std::ptr::null(), |project| &*project(%s) as *const _)",
                       gen_context.rust_state_name, rust_ident(p->c_name.c_str()).c_str(),
                       scope ? gen_context.rust_state_name : "&mut state");
        return;
    }
    strbuf_append_str(out, "(&*(");
    gen_rust_expr(out, ctx, scope, expr);
    strbuf_append_str(out, ") as *const _)");
}
