// Calls of the configuration's own functions in Rust, with the checks that
// keep a Rust program from holding two mutable addresses into one value.
#include <cstring>
#include <string>
#include <vector>

#include "check/names.h"
#include "gen/gen_context.h"
#include "gen/model.h"
#include "gen/rust.h"
#include "gen/rust_expr.h"
#include "gen/state_use.h"
#include "project/context.h"

namespace {

// Writes one Rust call and refuses argument lists that would need two mutable borrows of the same
// data. check_addresses looks at the arguments first; then gen_rust_call decides which places must
// travel through temporaries, because a marked callee is reached through the whole state. A call
// with temporaries becomes a block that copies the places out, calls, writes them back and yields
// the result. Errors go through report, which sets rust_error but does not stop the writing, so
// the text counts only while that flag is clear.
constexpr int MAX_TEMPS = 16;

// Code that reads args[0] relies on the test for exactly one argument.
bool is_address_of(const expr_node *e) {
    return e->kind == EXPR_CALL && strcmp(e->call_name, "address_of") == 0 && e->arg_count == 1;
}

// A place that counts as an address into the program's values.
bool is_program_place(const address_target &t) {
    return t.place == PLACE_STATE || t.place == PLACE_VIA_STATE_POINTER;
}

// Keeps the first message only; callers may go on and report again without adding to the output.
void report(const char *file, source_loc loc, const std::string &message) {
    if (gen_context.rust_error) return;
    diag_error(file, loc, nullptr, "%s", message.c_str());
    gen_context.rust_error = 1;
}

const char unknown_place[] =
    "cannot tell where this address points; keep the address of a value (address_of(ability.value.<name>))";

// The mark tables run parallel to ctx->abilities, so the function's offset in that vector is its
// index. A function from another context, a missing record or a table too short for the index all
// give false.
bool marked_in(const project_context *ctx, const ability_decl *f, bool context_table) {
    const needs_state_record *r = gen_needs_state_of(ctx);
    if (!r || !f || f < ctx->abilities.data() || f >= ctx->abilities.data() + ctx->abilities.size()) return false;
    const std::vector<unsigned char> &marks = context_table ? r->rust_context_marks : r->rust_state_marks;
    size_t i = (size_t)(f - ctx->abilities.data());
    return i < marks.size() && marks[i];
}

// Parameters are the first param_count entries of locals. The result is null for an unknown
// function or an argument beyond the parameters, and callers have to allow for that.
const value_decl *param_of(const ability_decl *f, int i) {
    if (!f || i >= f->param_count || (size_t)i >= f->locals.size()) return nullptr;
    return &f->locals[(size_t)i];
}

// Works in two passes: the first compares explicit address_of arguments with each other, the
// second counts pointers of every form that lead into the program's values.
void check_addresses(project_context *ctx, const ability_decl *scope, expr_node *const *args, int count,
                     const char *file, source_loc loc) {
    std::vector<address_target> places((size_t)count);
    std::vector<bool> has((size_t)count, false);
    for (int i = 0; i < count && !gen_context.rust_error; i++) {
        if (!is_address_of(args[i])) continue;
        if (!classify_address_target(ctx, scope, args[i]->args[0], &places[(size_t)i])) {
            report(args[i]->file, args[i]->loc, unknown_place);
            return;
        }
        has[(size_t)i] = true;
        // Places are compared by declaration, not by field, so address_of(v.a) and address_of(v.b)
        // clash as well. Argument numbers in the message start at 1: j = 0 and i = 2 give
        // "arguments 1 and 3".
        for (int j = 0; j < i; j++)
            if (has[(size_t)j] && places[(size_t)j].decl == places[(size_t)i].decl)
                report(args[i]->file, args[i]->loc,
                       strprintf("arguments %d and %d are addresses into \"%s\"; a Rust program cannot hold two of "
                                 "them at once (pass the address once, or keep this program in C)",
                                 j + 1, i + 1, places[(size_t)i].text.c_str()));
    }
    if (gen_context.rust_error) return;
    int addresses = 0;
    bool stored = false;
    for (int i = 0; i < count; i++) {
        if (args[i]->type.code != TYPE_POINTER) continue;
        address_target t;
        const expr_node *place = is_address_of(args[i]) ? args[i]->args[0] : args[i];
        // A pointer that cannot be placed is passed over here; only an explicit address_of was
        // required to have a known place.
        if (!classify_address_target(ctx, scope, place, &t)) continue;
        if (!is_program_place(t) || t.component_bound) continue;
        addresses++;
        stored = stored || !is_address_of(args[i]);
    }
    // Two address_of arguments into different values are fine, as is one stored pointer alone.
    // With one of each, addresses is 2 and stored is true, and the call is refused.
    if (addresses > 1 && stored)
        report(file, loc,
               "a stored pointer and another address into the program's values cannot be passed together: a Rust "
               "program reaches a stored pointer through all of its state (pass them in separate calls, or keep this "
               "program in C)");
}

}  // namespace

void gen_rust_call(strbuf *out, project_context *ctx, const ability_decl *scope, const ability_decl *function,
                   const char *name, expr_node *const *args, int count, const char *file, source_loc loc) {
    gen_context_record &g = gen_context;
    if (!g.rust_error) check_addresses(ctx, scope, args, count, file, loc);
    // A marked function is called on the state itself and so borrows all of it. An ordinary &mut
    // to one of the state's values could not be held during that call.
    bool marked = function && function->kind == "function" && g.rc_mode && marked_in(ctx, function, false);
    // Places borrowed through temporaries around the call.
    std::vector<const expr_node *> temp((size_t)count, nullptr);
    bool any_temp = false;
    for (int i = 0; marked && i < count && i < MAX_TEMPS; i++) {
        const value_decl *p = param_of(function, i);
        if (!p || p->code != TYPE_POINTER) continue;
        const expr_node *place = is_address_of(args[i]) ? args[i]->args[0] : args[i]->kind == EXPR_REF ? args[i] : nullptr;
        if (!place) continue;
        address_target t;
        if (!classify_address_target(ctx, scope, place, &t)) {
            report(args[i]->file, args[i]->loc, unknown_place);
            continue;
        }
        // A guarded or atomic value is not a plain field of the state, so it gets no temporary on
        // this ground. A component-bound place gets one even when the argument is a stored pointer
        // rather than an address_of.
        bool state_value = t.decl && !t.decl->guard_ref && !t.decl->is_atomic && t.place == PLACE_STATE;
        if (t.component_bound || (is_address_of(args[i]) && state_value)) {
            temp[(size_t)i] = place;
            any_temp = true;
            if (t.decl && t.decl->is_value_ability && !t.component_bound && !g.rust_error) {
                // ability_uses_state is told what to look for through these fields. The callee
                // works on a copy, so a change it made directly to the value would be overwritten
                // by the write-back; such a call is refused.
                g.tracked_value = t.decl;
                g.tracked_name = t.text;
                if (ability_uses_state(ctx, function, 0))
                    report(args[i]->file, args[i]->loc,
                           strprintf("passing an address into %s to function %s, which uses %s itself is not "
                                     "supported in Rust output yet",
                                     t.text.c_str(), function->name.c_str(), t.text.c_str()));
                g.tracked_value = nullptr;
                g.tracked_name.clear();
            }
        }
    }
    // The callee reaches the program's values itself, so it cannot also be
    // handed one of them as an interface.
    for (int i = 0; marked && i < count && !g.rust_error; i++) {
        const value_decl *p = param_of(function, i);
        if (!p || p->code != TYPE_INTERFACE || args[i]->kind != EXPR_REF) continue;
        const value_decl *v = scope_lookup(ctx, scope, args[i]->ref_name);
        if (v && v->is_value_ability && rust_value_is_state_field(v, args[i]->ref_name))
            report(args[i]->file, args[i]->loc,
                   strprintf("passing %s as an interface to function %s, which uses the program's values is not "
                             "supported in Rust output yet",
                             args[i]->ref_name, function->name.c_str()));
    }
    // The context argument is passed only when the generator has a context text and the callee is
    // marked as needing it.
    bool context = function && g.context_text && marked_in(ctx, function, true);
    if (context && strcmp(g.rust_state_name, "state") == 0)
        report(file, loc, "calling a function outside the game loop is not supported in Rust output yet");

    // For one temporary the text is { let mut qb_p0 = <place>.clone(); let qb_r = <call>; <place>
    // = qb_p0; qb_r }. The number is the argument's position, so the names may skip values.
    if (any_temp) {
        strbuf_append_str(out, "{ ");
        for (int i = 0; i < count; i++) {
            if (!temp[(size_t)i]) continue;
            strbuf_appendf(out, "let mut qb_p%d = ", i);
            gen_rust_expr(out, ctx, scope, temp[(size_t)i]);
            strbuf_append_str(out, g.shared_state ? "; " : ".clone(); ");
        }
        // The result is bound before the write-back because the block has to end with it. This
        // also holds for a function without a result, since Rust can bind the unit value.
        strbuf_append_str(out, "let qb_r = ");
    }
    int first = 0;
    const value_decl *p0 = param_of(function, 0);
    // These callees are written as receiver.name(...), so argument 0 moves in front of the dot and
    // the argument loop starts at 1.
    bool method = function && count > 0 &&
                  (rust_function_takes_struct_pointer(ctx, function) ||
                   (function->provider_index < 0 && p0 && p0->code == TYPE_INTERFACE));
    // The generated identifier (qf_...), or the method's own name.
    const char *own = !function                                   ? nullptr
                      : method && !function->method_name.empty() ? function->method_name.c_str()
                      : !function->function_ident.empty()        ? function->function_ident.c_str()
                                                                  : function->name.c_str();
    std::string callee = rust_ident(own ? own : name);
    // Without a known function the given name is written as it stands, with no keyword escape.
    if (!function) {
        strbuf_appendf(out, "%s(", name);
    } else if (method) {
        // The address_of is stripped because a Rust method call borrows its receiver by itself.
        const expr_node *receiver = is_address_of(args[0]) ? args[0]->args[0] : args[0];
        // A method call binds tighter than an operator: without parentheses, -a.f() would negate
        // the result instead of calling f on -a.
        bool wrap = receiver->kind == EXPR_BINARY || receiver->kind == EXPR_UNARY;
        // The receiver is written as a place that may be changed. The flag is put back at once so
        // that the remaining arguments are not written that way.
        unsigned char saved = g.rust_mut_place;
        g.rust_mut_place = 1;
        if (wrap) strbuf_append_char(out, '(');
        gen_rust_expr(out, ctx, scope, receiver);
        if (wrap) strbuf_append_char(out, ')');
        g.rust_mut_place = saved;
        strbuf_appendf(out, ".%s(", callee.c_str());
        first = 1;
    } else {
        strbuf_appendf(out, "%s%s%s(", marked ? g.rust_state_name : "", marked ? "." : "", callee.c_str());
    }
    bool written = false;
    if (context) {
        strbuf_append_str(out, g.context_name.c_str());
        written = true;
    }
    // written, not the index, decides on the comma, since a context may already stand in front and
    // argument 0 may be the receiver.
    for (int i = first; i < count; i++) {
        if (written) strbuf_append_str(out, ", ");
        written = true;
        const expr_node *a = args[i];
        const value_decl *p = param_of(function, i);
        const value_decl *v = a->kind == EXPR_REF ? scope_lookup(ctx, scope, a->ref_name) : nullptr;
        if (temp[(size_t)i]) {
            strbuf_appendf(out, "&mut qb_p%d", i);
        } else if (p && p->code == TYPE_INTERFACE) {
            // A struct is borrowed directly. Anything else is dereferenced first, so the callee
            // gets a borrow of what it refers to.
            strbuf_append_str(out, a->type.code == TYPE_STRUCT ? "&mut " : "&mut *");
            gen_rust_expr(out, ctx, scope, a);
        } else if (v && v->component_ref) {
            strbuf_append_str(out, "&mut ");
            gen_rust_expr(out, ctx, scope, a);
        } else {
            // p is null when the argument has no matching parameter.
            rs_emit_float_cast(out, ctx, scope, p, a);
        }
    }
    strbuf_append_char(out, ')');
    if (any_temp) {
        strbuf_append_str(out, "; ");
        unsigned char saved = g.rust_mut_place;
        // The places are assignment targets now, whereas the copies above were read without
        // setting this flag.
        g.rust_mut_place = 1;
        for (int i = 0; i < count; i++) {
            if (!temp[(size_t)i]) continue;
            gen_rust_expr(out, ctx, scope, temp[(size_t)i]);
            strbuf_appendf(out, " = qb_p%d; ", i);
        }
        g.rust_mut_place = saved;
        strbuf_append_str(out, "qb_r }");
    }
}
