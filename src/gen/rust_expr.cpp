// The Rust expression writer: values, references and operators.
#include <cstring>
#include <string>

#include "check/names.h"
#include "gen/expr_queries.h"
#include "gen/gen_context.h"
#include "gen/places.h"
#include "gen/rust.h"
#include "gen/rust_expr.h"
#include "gen/templates.h"
#include "lang/syntax_util.h"
#include "project/context.h"

// An index outside the table, such as the -1 of a plain Int or Float, goes to the defaults. A type
// that is not a number also ends as i64, so the result does not show that the type is numeric.
const char *rust_width_type(const expr_type &t) {
    if ((t.code == TYPE_INT || t.code == TYPE_FLOAT) && t.index >= 0 && t.index < FIXED_WIDTH_COUNT)
        return fixed_width_types[t.index].rust_type;
    return t.code == TYPE_FLOAT ? "f32" : "i64";
}

// After the first report rust_error keeps later ones quiet until the flag is cleared. Writers
// carry on after this call, so text produced while rust_error is set may be incomplete.
void rust_unsupported(const expr_node *e, const char *what) {
    if (gen_context.rust_error) return;
    diag_error(e->file, e->loc, nullptr, "%s is not supported in Rust output yet", what);
    gen_context.rust_error = 1;
}

namespace {

// Borrowed pointers that the emitters hand on to each other. A null scope stands for main, which
// owns the state as a local variable.
struct emit_ctx {
    strbuf *out;
    project_context *ctx;
    const ability_decl *scope;
};

// A larger number binds tighter. Nodes that are not operators get 8, the level callers pass as
// outer when they want a binary operand in parentheses.
int precedence(const expr_node *e) {
    if (e->kind == EXPR_BINARY || e->kind == EXPR_UNARY) return expr_op_precedence[e->op];
    return 8;
}

// Relies on the comparison operators standing together in the enum from OP_EQ to OP_GE; an
// operator added between them would count as a comparison.
bool is_comparison(const expr_node *e) { return e->kind == EXPR_BINARY && e->op >= OP_EQ && e->op <= OP_GE; }

bool is_operation(const expr_node *e) { return e->kind == EXPR_BINARY || e->kind == EXPR_UNARY; }

bool has_expr_part(const expr_node *e) {
    for (int i = 0; i < e->part_count; i++)
        if (e->parts[i].is_expr) return true;
    return false;
}

// Plain text comes out as a literal, which is a &str in Rust; a target that must own a String goes
// through rs_emit_owned_expr instead. Several parts or one embedded expression need format!, as in
// format!("n={{{}}}", ql_a).
void emit_template(const emit_ctx &c, const expr_node *e) {
    const char *first = e->part_count > 0 && e->parts[0].text ? e->parts[0].text : "";
    if (e->type.code == TYPE_CHAR) {
        strbuf_append_char(c.out, '\'');
        // A Char is the first byte of the text. The cast keeps a byte above 127 from becoming
        // negative.
        strbuf_append_rust_escaped(c.out, (unsigned char)first[0], '\'');
        strbuf_append_char(c.out, '\'');
        return;
    }
    if (e->part_count >= 2 || (e->part_count == 1 && e->parts[0].is_expr)) {
        strbuf_append_str(c.out, "format!(");
        gen_rust_text_format(c.out, c.ctx, c.scope, e, "");
        strbuf_append_char(c.out, ')');
        return;
    }
    gen_string_literal(c.out, first);
}

// The handle an ability keeps in State, for "ability.KIND.NAME"; false when
// the name is not one.
bool emit_ability_result(const emit_ctx &c, const char *n) {
    // The split is at the first dot after the prefix: "ability.value.x" has kind "value" and name
    // "x", and later dots stay in the name.
    if (strncmp(n, "ability.", 8) != 0) return false;
    const char *kind = n + 8, *dot = strchr(kind, '.');
    if (!dot) return false;
    std::string k(kind, (size_t)(dot - kind));
    for (const ability_decl &a : c.ctx->abilities) {
        if (a.kind != k || a.name != dot + 1) continue;
        // An ability without a handle is not a value here; false lets emit_ref look the name up in
        // the scope.
        if (a.produced_handle.empty()) return false;
        std::string field = rust_ident((c.ctx->c_prefix + make_identifier(k + "_" + (dot + 1))).c_str());
        const char *state = gen_context.rust_state_name;
        if (gen_context.rust_mut_place)
            strbuf_appendf(c.out, "(*%s.%s.borrow_mut())", state, field.c_str());
        else if (gen_context.shared_state)
            strbuf_appendf(c.out, "qb_get(&%s.%s)", state, field.c_str());
        else
            strbuf_appendf(c.out, "%s.%s.clone()", state, field.c_str());
        return true;
    }
    return false;
}

// Parameters are the first param_count entries of locals. The comparison is by address, so another
// declaration with the same name does not match.
bool scope_has_param(const ability_decl *scope, const value_decl *v) {
    if (!scope) return false;
    for (int i = 0; i < scope->param_count && i < (int)scope->locals.size(); i++)
        if (&scope->locals[(size_t)i] == v) return true;
    return false;
}

// The enum a member constant belongs to, or null.
const enum_decl *member_enum(const project_context *ctx, const value_decl *v) {
    // Matches by address: v must be the member stored in the root project, as a copy of it would
    // not be found.
    for (const enum_decl &en : project_root(ctx)->enums)
        for (const value_decl &m : en.members)
            if (&m == v) return &en;
    return nullptr;
}

// The meanings of a name are tried in order and the first that fits ends the search; the last
// lines handle plain variables and state fields. A new special case belongs before them, or the
// name would come out as an ordinary variable.
void emit_ref(const emit_ctx &c, const expr_node *e) {
    gen_context_record &g = gen_context;
    const char *n = e->ref_name;
    if (emit_ability_result(c, n)) return;
    value_decl *v = scope_lookup(c.ctx, c.scope, n);
    if (!v) {
        strbuf_append_str(c.out, n);
        return;
    }
    if (v->data_block_ref) {
        unsigned char mut = g.rust_mut_place;
        // A data block is written as a read even inside a place, so the flag is cleared for this
        // call and put back for the caller's remaining text.
        g.rust_mut_place = 0;
        int rc = gen_data_returns_expr(c.out, c.ctx, g.providers, c.scope, v);
        g.rust_mut_place = mut;
        if (rc && !g.rust_error) g.rust_error = rc;
        return;
    }
    if (const value_decl *p = rust_pointer_target(c.ctx, c.scope, e)) {
        // The pointer holds a projection of the state; an unset one stops
        // the program at the place that read it.
        const expr_node *at = g.pointer_loc_node ? g.pointer_loc_node : e;
        // The location is used once. Clearing it makes a later pointer read in the same expression
        // report its own place.
        g.pointer_loc_node = nullptr;
        strbuf_appendf(c.out, "(%s.%s.unwrap_or_else(|| qb_unset_pointer(", g.rust_state_name,
                       rust_ident(p->c_name.c_str()).c_str());
        gen_location_literal(c.out, at->file, at->loc);
        strbuf_append_str(c.out, ", ");
        gen_string_literal(c.out, n);
        // Calling the projection with the state yields the reference. A function passes on the
        // state reference it already has, while main has to lend its own variable with &mut.
        strbuf_appendf(c.out, ")))(%s)", c.scope ? g.rust_state_name : "&mut state");
        return;
    }
    std::string name = rust_ident(v->c_name.c_str());
    if (v->code == TYPE_HANDLE && scope_has_param(c.scope, v)) {
        // A bare name would move a value that is not Copy and leave the parameter unusable for
        // later reads.
        strbuf_appendf(c.out, "%s.clone()", name.c_str());
        return;
    }
    if (const enum_decl *en = member_enum(c.ctx, v)) {
        // The enum's generated name: a provider enum's Rust path, as its
        // type is written.
        strbuf_appendf(c.out, "%s::%s", en->c_prefix.c_str(), rust_ident(v->name.c_str()).c_str());
        return;
    }
    if (c.scope && !c.scope->locals.empty() && v == &c.scope->locals[0] &&
        rust_function_takes_struct_pointer(c.ctx, c.scope)) {
        strbuf_append_str(c.out, "self");
        return;
    }
    const char *state = g.rust_state_name;
    if (v->component_ref) {
        // The local holds an entity number; the record lives in the
        // component's column of the state.
        const project_context *root = project_root(c.ctx);
        // component_ref counts from 1 and 0 means none, so reference 1 is column 0. A local pos
        // bound to Pos becomes self.qb_Pos[ql_pos as usize].
        size_t column = (size_t)(v->component_ref - 1);
        if (column < root->components.size()) {
            strbuf_appendf(c.out, "%s.qb_%s[%s as usize]", state, root->components[column].c_name.c_str(),
                           name.c_str());
            return;
        }
    }
    bool field = rust_value_is_state_field(v, n);
    // Shared mode keeps the field behind a runtime borrow. A write needs borrow_mut(), because
    // qb_get gives a copy that would swallow it.
    if (field && g.shared_state) {
        if (g.rust_mut_place)
            strbuf_appendf(c.out, "(*%s.%s.borrow_mut())", state, name.c_str());
        else
            strbuf_appendf(c.out, "qb_get(&%s.%s)", state, name.c_str());
        return;
    }
    // Outside Float mode the constant is cast on the spot, as in (Half as f32). Inside it the name
    // stays bare, because emit_binary casts the finished expression once.
    bool float_const = v->provider_usable && v->code == TYPE_FLOAT && !g.float_mode;
    if (float_const) strbuf_append_char(c.out, '(');
    // In State mode the field is reached through the state. Otherwise the bare name is written
    // and, inside a function, rc_requested tells the caller that State mode is needed.
    if (field && g.rc_mode)
        strbuf_appendf(c.out, "%s.", state);
    else if (field && c.scope)
        g.rc_requested = 1;
    strbuf_append_str(c.out, name.c_str());
    if (float_const) strbuf_append_str(c.out, " as f32)");
}

// Follows the declared fields and not the order of the items, since a Rust struct literal must
// give a value to each field. An omitted field takes its default, and if a key occurs twice the
// last item wins.
void emit_object(const emit_ctx &c, const expr_node *e) {
    const project_context *root = project_root(c.ctx);
    if (e->type.code != TYPE_STRUCT || e->type.index < 0 || (size_t)e->type.index >= root->structs.size()) return;
    const struct_decl &st = root->structs[(size_t)e->type.index];
    strbuf_appendf(c.out, "%s { ", rust_ident(st.c_name.c_str()).c_str());
    for (size_t f = 0; f < st.fields.size(); f++) {
        const value_decl &field = st.fields[f];
        if (f) strbuf_append_str(c.out, ", ");
        strbuf_appendf(c.out, "%s: ", rust_ident(field.c_name.c_str()).c_str());
        const object_item *item = nullptr;
        for (int i = 0; i < e->item_count; i++)
            if (field.name == e->items[i].key) item = &e->items[i];
        const expr_node *init = item ? item->value : field.value;
        // The new struct owns its fields, so a String or struct read from a place is cloned here
        // instead of being moved out.
        if (item && field.code != TYPE_ARRAY)
            rs_emit_owned_expr(c.out, c.ctx, c.scope, item->value);
        else
            gen_rust_initial_literal(c.out, c.ctx, field.code, field.target, field.index, field.size, field.is_list,
                                     init);
    }
    strbuf_append_str(c.out, " }");
}

// An operand converted to the type a division helper takes.
void division_operand(const emit_ctx &c, const expr_node *x, const expr_node *whole, const char *type) {
    // The helper's parameters have one exact type. An Int in a Float division is cast to it, so fl
    // / a passes ql_a as f32.
    bool int_in_float = whole->type.code == TYPE_FLOAT && x->type.code == TYPE_INT;
    if (int_in_float) {
        gen_rust_expr_paren(c.out, c.ctx, c.scope, x, 8, 0);
        strbuf_appendf(c.out, " as %s", type);
    } else if (gen_context.float_mode && expr_is_float(c.ctx, c.scope, x)) {
        strbuf_append_str(c.out, "((");
        gen_rust_expr(c.out, c.ctx, c.scope, x);
        strbuf_appendf(c.out, ") as %s)", type);
    } else {
        gen_rust_expr(c.out, c.ctx, c.scope, x);
    }
}

void emit_binary(const emit_ctx &c, const expr_node *e) {
    gen_context_record &g = gen_context;
    const expr_node *l = e->left, *r = e->right;
    const char *type = rust_width_type(e->type);
    // The helper gets the source place, so a zero divisor stops the program with that place
    // instead of a Rust panic. Its name carries the width: u % v on UInt8 calls qb_rem_u8.
    if (e->op == OP_DIV || e->op == OP_MOD) {
        strbuf_appendf(c.out, "qb_%s_%s(", e->op == OP_DIV ? "div" : "rem", type);
        division_operand(c, l, e, type);
        strbuf_append_str(c.out, ", ");
        division_operand(c, r, e, type);
        strbuf_append_str(c.out, ", ");
        gen_location_literal(c.out, e->file, e->loc);
        strbuf_append_char(c.out, ')');
        return;
    }
    // The plain operators panic on overflow in checked builds; the wrapping methods do not. The
    // casts give both sides the result's type, so i * 3 on Int32 becomes ((ql_i) as
    // i32).wrapping_mul((3) as i32).
    if ((e->op == OP_ADD || e->op == OP_SUB || e->op == OP_MUL) && e->type.code == TYPE_INT) {
        const char *verb = e->op == OP_ADD ? "add" : e->op == OP_SUB ? "sub" : "mul";
        strbuf_append_str(c.out, "((");
        gen_rust_expr(c.out, c.ctx, c.scope, l);
        strbuf_appendf(c.out, ") as %s).wrapping_%s((", type, verb);
        gen_rust_expr(c.out, c.ctx, c.scope, r);
        strbuf_appendf(c.out, ") as %s)", type);
        return;
    }
    // Rust's == on references compares the values behind them, so both sides are turned into raw
    // pointers to compare addresses.
    if ((e->op == OP_EQ || e->op == OP_NE) && l->type.code == TYPE_POINTER && r->type.code == TYPE_POINTER) {
        strbuf_append_char(c.out, '(');
        gen_rust_pointer_raw(c.out, c.ctx, c.scope, l);
        strbuf_appendf(c.out, " %s ", expr_op_text[e->op]);
        gen_rust_pointer_raw(c.out, c.ctx, c.scope, r);
        strbuf_append_char(c.out, ')');
        return;
    }
    // In Float mode nested operators go back to gen_rust_float_compare. The node it has just
    // handed over as float_root passes on to the plain writing below; without that exception the
    // two functions would call each other endlessly.
    if (g.float_mode && e != g.float_root) {
        gen_rust_float_compare(c.out, c.ctx, c.scope, e);
        return;
    }
    // The outermost operator that reads such a value starts Float mode and ends it again. A
    // comparison yields a bool and gets only parentheses: a < const.Half becomes ((((ql_a) as f32)
    // < Half)).
    if (!g.float_mode && gen_expr_reads_float_ref(c.ctx, c.scope, e)) {
        g.float_mode = 1;
        strbuf_append_str(c.out, "((");
        gen_rust_float_compare(c.out, c.ctx, c.scope, e);
        g.float_mode = 0;
        strbuf_append_str(c.out, e->type.code == TYPE_FLOAT ? ") as f32)" : "))");
        return;
    }
    int p = expr_op_precedence[e->op];
    // Rust does not mix number types, so an Int beside a Float is cast to that Float's width: d >
    // 1 with a Float64 d gives ql_d > (1 as f64).
    auto side = [&](const expr_node *x, const expr_node *other, int strict) {
        if (x->type.code == TYPE_INT && other->type.code == TYPE_FLOAT) {
            strbuf_append_char(c.out, '(');
            gen_rust_expr_paren(c.out, c.ctx, c.scope, x, 8, 0);
            strbuf_append_str(c.out, other->type.index == ROW_FLOAT64 ? " as f64)" : " as f32)");
        } else {
            gen_rust_expr_paren(c.out, c.ctx, c.scope, x, p, strict);
        }
    };
    // Only the right side is strict, as the operators group to the left: fl - (fl - 1.5) keeps its
    // parentheses and (fl - fl) - 1.5 loses them.
    side(l, r, 0);
    strbuf_appendf(c.out, " %s ", expr_op_text[e->op]);
    side(r, l, 1);
}

void emit_unary(const emit_ctx &c, const expr_node *e) {
    const expr_node *x = e->left;
    // Negating the smallest value overflows and would panic in a checked build. wrapping_neg gives
    // that value back, and it also exists for unsigned types, which have no unary minus.
    if (e->op == OP_NEG && e->type.code == TYPE_INT) {
        strbuf_append_str(c.out, "((");
        gen_rust_expr(c.out, c.ctx, c.scope, x);
        strbuf_appendf(c.out, ") as %s).wrapping_neg()", rust_width_type(e->type));
        return;
    }
    strbuf_append_str(c.out, expr_op_text[e->op]);
    // Without the parentheses the operator would apply to the first operand alone: !(a < b) would
    // become !a < b.
    bool wrap = is_operation(x);
    if (wrap) strbuf_append_char(c.out, '(');
    gen_rust_expr(c.out, c.ctx, c.scope, x);
    if (wrap) strbuf_append_char(c.out, ')');
}

void emit_field(const emit_ctx &c, const expr_node *e) {
    const expr_node *x = e->left;
    // The dot binds tighter than the operators, so an operator base needs its own parentheses.
    bool wrap = is_operation(x);
    if (wrap) strbuf_append_char(c.out, '(');
    gen_rust_expr(c.out, c.ctx, c.scope, x);
    if (wrap) strbuf_append_char(c.out, ')');
    const project_context *root = project_root(c.ctx);
    std::string name = e->field_name;
    // The base's struct supplies the generated name of the field; when no field matches, the
    // source name stays.
    if (x->type.index >= 0 && (size_t)x->type.index < root->structs.size())
        for (const value_decl &f : root->structs[(size_t)x->type.index].fields)
            if (f.name == e->field_name) name = f.c_name;
    strbuf_appendf(c.out, ".%s", rust_ident(name.c_str()).c_str());
}

}  // namespace

// The emitters come back here for their operands, so gen_context flags such as rust_mut_place and
// float_mode act on the whole subtree unless an emitter changes them on the way.
void gen_rust_expr(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr) {
    emit_ctx c{out, ctx, scope};
    const expr_node *e = expr;
    switch (e->kind) {
    case EXPR_TEMPLATE: emit_template(c, e); break;
    case EXPR_NUMBER:
        strbuf_append_str(out, e->number_text ? e->number_text : "0");
        // A fraction typed plain Float is 32-bit, as in C, even where Rust
        // would infer f64 (a cast, a call of float64).
        if (e->is_fraction && e->type.code == TYPE_FLOAT && e->type.index < 0 && !gen_context.float_mode &&
            !gen_context.define_value)
            strbuf_append_str(out, "f32");
        break;
    case EXPR_BOOL: strbuf_append_str(out, e->bool_value ? "true" : "false"); break;
    case EXPR_REF: emit_ref(c, e); break;
    case EXPR_OBJECT: emit_object(c, e); break;
    case EXPR_BINARY: emit_binary(c, e); break;
    case EXPR_UNARY: emit_unary(c, e); break;
    case EXPR_FIELD: emit_field(c, e); break;
    case EXPR_CALL: rust_emit_call(out, ctx, scope, e); break;
    case EXPR_INDEX: rust_emit_index(out, ctx, scope, e); break;
    case EXPR_NATIVE_STRING:
        // Text marked "staged" is copied as it stands; other native text is C and has no Rust
        // form.
        if (e->native_mark && strcmp(e->native_mark, "staged") == 0)
            strbuf_append_str(out, e->native_text);
        else
            rust_unsupported(e, "native C (c\"...\")");
        break;
    default: rust_unsupported(e, "this expression"); break;
    }
}

// outer is the precedence around the expression, and strict asks for parentheses at equal
// precedence too. With outer 8 and strict 0 a + b is wrapped, while a name or -3 is not.
void gen_rust_expr_paren(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr,
                         int outer, int strict) {
    bool wrap;
    if (is_operation(expr)) {
        int p = precedence(expr);
        wrap = !(p > outer || (p == outer && !strict));
        // Rust rejects chained comparisons, so one inside another is wrapped even where precedence
        // would not ask for it: (a < b) == (b < c) keeps both pairs.
        if (is_comparison(expr) && (outer == 3 || outer == 4)) wrap = true;
    } else {
        wrap = outer > 8 || (outer == 8 && strict);
    }
    if (wrap) strbuf_append_char(out, '(');
    gen_rust_expr(out, ctx, scope, expr);
    if (wrap) strbuf_append_char(out, ')');
}

// Narrower than the name says: a plain Float variable counts only if gen_expr_reads_float_ref
// accepts it, and a plain Float call, index or field does not count. gen_rust_float_compare casts
// those to f32.
int expr_is_float(project_context *ctx, const ability_decl *scope, const expr_node *e) {
    if (e->type.code != TYPE_FLOAT) return 0;
    if (e->type.index == ROW_FLOAT64) return 1;
    switch (e->kind) {
    case EXPR_NUMBER: return e->is_fraction ? 1 : 0;
    case EXPR_REF: return gen_expr_reads_float_ref(ctx, scope, e);
    case EXPR_BINARY:
        // Division is left out because its helper already returns the type in its name.
        if (e->op == OP_ADD || e->op == OP_SUB || e->op == OP_MUL)
            return expr_is_float(ctx, scope, e->left) || expr_is_float(ctx, scope, e->right);
        return 0;
    case EXPR_UNARY: return expr_is_float(ctx, scope, e->left);
    default: return 0;
    }
}

// Handles arithmetic as well as comparisons. If neither side counts as float, the node returns to
// the normal writer as float_root; otherwise the side that does not count is cast, so fl *
// const.Half + 1 casts ql_fl and the 1 but not Half.
void gen_rust_float_compare(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *e) {
    bool lf = expr_is_float(ctx, scope, e->left), rf = expr_is_float(ctx, scope, e->right);
    if (!lf && !rf) {
        const expr_node *saved = gen_context.float_root;
        gen_context.float_root = e;
        gen_rust_expr(out, ctx, scope, e);
        gen_context.float_root = saved;
        return;
    }
    int p = expr_op_precedence[e->op];
    auto side = [&](const expr_node *x, bool is_float, int strict) {
        if (is_float) {
            gen_rust_expr_paren(out, ctx, scope, x, p, strict);
        } else {
            strbuf_append_str(out, "((");
            gen_rust_expr(out, ctx, scope, x);
            strbuf_append_str(out, ") as f32)");
        }
    };
    side(e->left, lf, 0);
    strbuf_appendf(out, " %s ", expr_op_text[e->op]);
    side(e->right, rf, 1);
}

// For targets that keep the value. Plain text is a &str and needs String::from, and a String or
// struct named by a place is cloned so that the place stays usable; numbers pass unchanged.
void rs_emit_owned_expr(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr) {
    gen_context_record &g = gen_context;
    if (expr->kind == EXPR_TEMPLATE && expr->type.code != TYPE_CHAR && expr->part_count <= 1 && !has_expr_part(expr)) {
        strbuf_append_str(out, "String::from(");
        gen_string_literal(out, expr->part_count ? expr->parts[0].text : "");
        strbuf_append_char(out, ')');
        return;
    }
    const expr_node *saved = g.pointer_loc_node;
    // An unset pointer is reported at this reference. emit_ref clears the mark when it uses it,
    // hence the saved copy.
    if (expr->kind == EXPR_REF && expr->type.code == TYPE_POINTER) g.pointer_loc_node = expr;
    gen_rust_expr(out, ctx, scope, expr);
    g.pointer_loc_node = saved;
    bool place = expr->kind == EXPR_REF || expr->kind == EXPR_INDEX || expr->kind == EXPR_FIELD ||
                 (expr->kind == EXPR_CALL && strcmp(expr->call_name, "value_at") == 0);
    if (!place || (expr->type.code != TYPE_STRING && expr->type.code != TYPE_STRUCT)) return;
    if (expr->kind == EXPR_REF) {
        const value_decl *v = scope_lookup(ctx, scope, expr->ref_name);
        if (v && (v->provider_usable || v->is_constant)) return;
        // In shared mode qb_get has already produced a copy, so a second clone would be wasted.
        if (v && g.shared_state && rust_value_is_state_field(v, expr->ref_name)) return;
    }
    strbuf_append_str(out, ".clone()");
}
