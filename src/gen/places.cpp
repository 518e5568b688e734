// Places, keys and location literals of the C and Rust expression writers,
// Block lengths and elements, whole numbers and hoisted temporaries.
#include "gen/places.h"

#include <algorithm>
#include <cstring>

#include "check/names.h"
#include "gen/c_decls.h"
#include "gen/c_expr.h"
#include "gen/gen_context.h"
#include "gen/rust.h"
#include "project/context.h"

namespace {

// True only for a data value whose source is a bare name, so callers may read
// source_expr->ref_name after it without further checks. A null v gives false, which lets a failed
// lookup be passed in directly.
bool is_data_by_reference(const value_decl *v) {
    return v && v->data_block_ref && v->source_expr && v->source_expr->kind == EXPR_REF;
}

// The value a Block reference reaches, through data values that read
// another value by reference; *name gets the last reference's name
// ("block" for an expression that is no reference).
const value_decl *reached_value(project_context *ctx, const ability_decl *scope, const expr_node *ref,
                                std::string *name) {
    // Null tells callers there is no declaration to consult, so they take the element type from
    // the expression or use a fixed spelling.
    if (ref->kind != EXPR_REF) {
        *name = "block";
        return nullptr;
    }
    *name = ref->ref_name;
    const value_decl *v = scope_lookup(ctx, scope, ref->ref_name);
    // Data blocks cannot read each other in a ring; the bound only keeps a
    // broken configuration from looping.
    for (int hops = 0; is_data_by_reference(v) && hops < 10000; hops++) {
        const project_context *owner = v->data_context ? v->data_context : ctx;
        // The scope's locals belong to ctx, so a name read in another context is looked up without
        // them. Once dropped, the scope stays dropped for the remaining hops.
        if (owner != ctx) scope = nullptr;
        *name = v->source_expr->ref_name;
        v = scope_lookup(owner, scope, name->c_str());
    }
    return v;
}

bool is_parameter_of(const ability_decl *scope, const value_decl *v) {
    if (!scope) return false;
    // Parameters are the first param_count entries of locals. The test compares addresses, so v
    // must point into that vector; a copy of the declaration would not match. Requiring n > 0
    // keeps locals[0] from being touched when the vector is empty.
    int n = std::min(scope->param_count, (int)scope->locals.size());
    return n > 0 && v >= &scope->locals[0] && v < &scope->locals[0] + n;
}

// The location literal of `at` and the Block's name, as the Block helpers
// take them.
void where_and_name(strbuf *out, const expr_node *at, const std::string &name) {
    gen_location_literal(out, at->file, at->loc);
    strbuf_append_str(out, ", ");
    if (gen_context.is_rust)
        gen_string_literal(out, name.c_str());
    else
        strbuf_append_c_string(out, name.c_str());
}

}  // namespace

void gen_location_literal(strbuf *out, const char *file, source_loc loc) {
    std::string text = strprintf("%s:%u:%u", file ? file : "source", loc_line(loc), loc_column(loc));
    strbuf_append_char(out, '"');
    for (unsigned char ch : text) {
        if (gen_context.is_rust)
            strbuf_append_rust_escaped(out, ch, '"');
        else
            strbuf_append_c_escaped(out, ch, '"');
    }
    strbuf_append_char(out, '"');
}

void gen_string_literal(strbuf *out, const char *text) {
    strbuf_append_char(out, '"');
    // Text must not be null and ends at its first zero byte. The Rust escapes apply whatever the
    // output language, which is why where_and_name takes another path for C.
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) strbuf_append_rust_escaped(out, *p, '"');
    strbuf_append_char(out, '"');
}

std::string gen_location_key(project_context *ctx, const ability_decl *scope, const expr_node *expr,
                             const char *file, source_loc loc) {
    std::string place = strprintf("%s:%u:%u|", file ? file : "source", loc_line(loc), loc_column(loc));
    // Expressions that are not references share the name "bytes", so only their location tells
    // their keys apart.
    if (expr->kind != EXPR_REF) return place + "bytes";
    const value_decl *v = scope_lookup(ctx, scope, expr->ref_name);
    // One link is followed here, unlike reached_value: if a reads b and b reads c, the key for a
    // ends in "|b".
    if (is_data_by_reference(v)) return place + v->source_expr->ref_name;
    if (v && v->is_value_ability) return place + "ability.value." + v->name;
    return place + expr->ref_name;
}

// In C the result is an address; in Rust it is a place that a method call can follow. The write
// flag matters only for shared Rust state, where it picks the kind of borrow.
void gen_state_place(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr, int write) {
    std::string name;
    const value_decl *v = reached_value(ctx, scope, expr, &name);
    if (!v) {  // the checker resolved every reference
        strbuf_append_str(out, name.c_str());
        return;
    }
    // Only the guarded form uses this field name; the forms below spell the place from c_name.
    const std::string &field = v->state_field.empty() ? v->c_name : v->state_field;
    if (v->guard_ref) {
        strbuf_appendf(out, gen_context.is_rust ? "qb_locked.v_%s" : "&qb_guarded_%s", field.c_str());
    } else if (!gen_context.is_rust) {
        strbuf_appendf(out, "&%s", v->c_name.c_str());
    } else {
        std::string f = rust_ident(v->c_name.c_str());
        const char *state = gen_context.rust_state_name;
        bool state_field = !v->is_atomic && rust_value_is_state_field(v, name.c_str());
        if (state_field && gen_context.shared_state) {
            // With write set, state s and field f give (*s.f.borrow_mut()), otherwise
            // (*s.f.borrow()). The borrow lasts as long as the temporary, so callers should keep
            // the statement around it short.
            strbuf_appendf(out, "(*%s.%s.borrow%s())", state, f.c_str(), write ? "_mut" : "");
            return;
        }
        if (state_field && gen_context.rc_mode)
            strbuf_appendf(out, "%s.", state);
        else if (state_field && scope)
            gen_context.rc_requested = 1;  // written again in State mode
        strbuf_append_str(out, f.c_str());
    }
}

void gen_whole(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr) {
    if (gen_context.is_rust) {
        // The inner parentheses make the cast cover the whole expression, since "as" binds tighter
        // than arithmetic. The outer pair lets the result sit inside a larger expression.
        strbuf_append_str(out, "((");
        gen_rust_expr(out, ctx, scope, expr);
        strbuf_append_str(out, ") as i128)");
        return;
    }
    const expr_type &t = expr->type;
    // The range check guards the table lookup, so an integer without a fixed width goes the signed
    // way. Unsigned types need their own path: 18446744073709551615 cast to long long would
    // typically become -1.
    bool is_unsigned = t.code == TYPE_INT && t.index >= 0 && t.index < FIXED_WIDTH_COUNT &&
                       fixed_width_types[t.index].is_unsigned;
    strbuf_append_str(out, is_unsigned ? "qb_whole_u((unsigned long long)(" : "qb_whole_s((long long)(");
    gen_c_expr(out, ctx, scope, expr);
    strbuf_append_str(out, "))");
}

void gen_block_length(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *call) {
    const expr_node *a = call->args[0];
    std::string name;
    const value_decl *d = reached_value(ctx, scope, a, &name);
    if (gen_context.is_rust) {
        // Binding the length with let ends any borrow opened by gen_state_place at that semicolon,
        // instead of letting it reach into the surrounding expression.
        strbuf_append_str(out, "({ let qb_len = ");
        gen_state_place(out, ctx, scope, a, 0);
        strbuf_append_str(out, ".length(");
        where_and_name(out, call, name);
        strbuf_append_str(out, "); qb_len })");
        return;
    }
    // The element type is part of the C helper's name, so it must come from the declaration
    // reached, not from the alias written in the source.
    std::string element = d ? gen_type_code_name(ctx, d->target, d->index, d->size) : std::string("t0");
    strbuf_appendf(out, "qb_block_%s_length(", element.c_str());
    gen_state_place(out, ctx, scope, a, 0);
    strbuf_append_str(out, ", ");
    where_and_name(out, call, name);
    strbuf_append_char(out, ')');
}

void gen_block_element_read(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *node) {
    const expr_node *b = node->left, *i = node->right;
    std::string name;
    const value_decl *d = reached_value(ctx, scope, b, &name);
    type_code element = d ? d->target : node->type.code;
    if (gen_context.is_rust) {
        // The index gets its own let, so borrows made while computing it are over before the Block
        // itself is borrowed.
        strbuf_append_str(out, "({ let qb_i = ");
        gen_whole(out, ctx, scope, i);
        strbuf_append_str(out, "; let qb_e = ");
        gen_state_place(out, ctx, scope, b, 0);
        strbuf_append_str(out, ".get(qb_i, ");
        where_and_name(out, node, name);
        strbuf_append_char(out, ')');
        if (element == TYPE_STRING) strbuf_append_str(out, ".text()");
        strbuf_append_str(out, "; qb_e })");
        return;
    }
    std::string type = d ? gen_type_code_name(ctx, d->target, d->index, d->size)
                         : gen_type_code_name(ctx, node->type.code, node->type.index, 0);
    strbuf_appendf(out, "qb_block_%s_%s(", type.c_str(), element == TYPE_STRING ? "text" : "get");
    gen_state_place(out, ctx, scope, b, 0);
    strbuf_append_str(out, ", ");
    gen_whole(out, ctx, scope, i);
    strbuf_append_str(out, ", ");
    where_and_name(out, node, name);
    strbuf_append_char(out, ')');
    if (element == TYPE_STRING) {
        // The helper hands out a copy on the text stack.
        gen_context.text_stack_used = 1;
        // text_pushed is a per-statement flag and is left alone while text_close_open is set;
        // text_stack_used is raised either way.
        if (!gen_context.text_close_open) gen_context.text_pushed = 1;
    }
}

std::string gen_c_eval_temp(project_context *ctx, const ability_decl *scope, const expr_node *expr) {
    // The counter advances even when no temporaries record is current; the name then comes back
    // without a declaration.
    std::string name = strprintf("qb_eval_%d", gen_context.eval_counter++);
    // The size matters only for TYPE_BYTES, where it becomes part of the type name: 16 declares
    // "qb_bytes_16 qb_eval_0;". It stays 0 if none of the cases below finds one.
    int64_t size = 0;
    if (expr->kind == EXPR_REF) {
        if (const value_decl *v = scope_lookup(ctx, scope, expr->ref_name)) size = v->size;
    } else if (expr->kind == EXPR_CALL && strcmp(expr->call_name, "bytes") == 0) {
        size = expr->int_value;
    } else if (expr->kind == EXPR_FIELD && expr->left) {
        const project_context *root = project_root(ctx);
        // Struct indexes refer to the root project's table, so the field is searched there rather
        // than in ctx.
        int s = expr->left->type.index;
        if (s >= 0 && (size_t)s < root->structs.size())
            for (const value_decl &f : root->structs[(size_t)s].fields)
                if (f.name == expr->field_name) size = f.size;
    }
    std::string type;
    if (expr->type.code == TYPE_BOOL)
        type = "int ";  // a comparison's own type
    else if (expr->type.code == TYPE_BYTES)
        type = strprintf("qb_bytes_%ld ", (long)size);
    else
        type = gen_c_type_name(ctx, expr->type.code, expr->type.target, expr->type.index, nullptr, 0);
    if (gen_context.c_temps) strbuf_appendf(&gen_context.c_temps->decls, "%s%s;\n", type.c_str(), name.c_str());
    return name;
}

void gen_c_checked_pointer_read(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *expr) {
    const value_decl *v = expr->kind == EXPR_REF ? scope_lookup(ctx, scope, expr->ref_name) : nullptr;
    // Only a bare name that resolves to a Pointer is wrapped; parameters and compound expressions
    // are written plainly.
    if (!v || v->code != TYPE_POINTER || is_parameter_of(scope, v)) {
        gen_c_expr(out, ctx, scope, expr);
        return;
    }
    strbuf_append_str(out, "QB_PTR(");
    gen_c_expr(out, ctx, scope, expr);
    strbuf_append_str(out, ", ");
    std::string place = strprintf("%s:%u:%u", expr->file ? expr->file : "source", loc_line(expr->loc),
                                  loc_column(expr->loc));
    strbuf_append_c_string(out, place.c_str());
    strbuf_append_str(out, ", ");
    strbuf_append_c_string(out, expr->ref_name);
    strbuf_append_char(out, ')');
}
