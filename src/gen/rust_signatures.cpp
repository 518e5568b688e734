// The Rust signature of a function ability and the declarations of locals.
#include "base/diag.h"
#include "gen/gen_context.h"
#include "gen/model.h"
#include "gen/rust.h"
#include "gen/templates.h"
#include "project/context.h"

// Appends the text from the function's name to its return type, without `fn` or a body. The name
// is `method_name` when there is one, otherwise `function_ident`, so square_area gives `area`
// while f gives `qf_f`. At most one receiver comes first; `written` records whether a comma is due
// before the next parameter.
void gen_rust_method_signature(strbuf *out, project_context *ctx, const ability_decl *ability) {
    const std::string &name = ability->method_name.empty() ? ability->function_ident : ability->method_name;
    strbuf_appendf(out, "%s(", rust_ident(name.c_str()).c_str());
    int first = 0;
    bool written = false;
    bool state_function = gen_context.rc_mode && gen_ability_is_marked(ctx, ability);
    const value_decl *first_param = ability->param_count > 0 && !ability->locals.empty() ? &ability->locals[0] : nullptr;
    // Here the first parameter turns into the receiver, so the loop below starts at 1 and it is
    // not listed again. A State function must not come this way, because its `self` is the State;
    // rust_function_takes_struct_pointer refuses it too.
    if (rust_function_takes_struct_pointer(ctx, ability) ||
        (ability->provider_index < 0 && first_param && first_param->code == TYPE_INTERFACE && !state_function)) {
        strbuf_append_str(out, "&mut self");
        first = 1;
        written = true;
    } else if (state_function) {
        // A method of a class already has its own `self`, which leaves no place for the State.
        // `rust_error` doubles as a latch: the first such method is reported, later calls stay
        // silent, and the signature is still written to the end.
        if (ability->class_index >= 0 && !gen_context.rust_error) {
            const project_context *root = project_root(ctx);
            const char *klass = (size_t)ability->class_index < root->structs.size()
                                    ? root->structs[(size_t)ability->class_index].name.c_str()
                                    : "";
            std::string what =
                strprintf("a method of class \"%s\" calling functions that use file-scope variables", klass);
            gen_context.rust_error = 1;
            diag_error(ability->file, ability->loc, nullptr, "%s is not supported in Rust output yet", what.c_str());
        }
        bool context = ability_in_module_set(ctx, ability);
        strbuf_appendf(out, "%s%s%s", gen_context.shared_state ? "self: &Rc<Self>" : "&mut self",
                       context ? ", " : "", context ? gen_context.context_text : "");
        written = true;
    }
    for (int i = first; i < ability->param_count && (size_t)i < ability->locals.size(); i++) {
        const value_decl &p = ability->locals[(size_t)i];
        std::string type = rust_state_field_type(ctx, &p);
        // Functions with a provider get `mut` on each listed parameter, as in `mut ql_n: i64`;
        // with `provider_index` below 0 the name stands bare.
        strbuf_appendf(out, "%s%s%s: %s", written ? ", " : "", ability->provider_index >= 0 ? "mut " : "",
                       rust_ident(p.c_name.c_str()).c_str(), type.c_str());
        written = true;
    }
    strbuf_append_char(out, ')');
    // A negative `return_code` means no result, so no arrow is written.
    if (ability->return_code >= 0)
        strbuf_appendf(out, " -> %s",
                       rust_type_name(ctx, ability->return_code, -1, ability->return_index, 0, 0).c_str());
}

// Declares the locals of the half-open range from..to. The first line gets no indentation and the
// one at to - 1 no newline, so the text fits into a line that is already indented and ended by the
// caller.
void gen_rust_locals(strbuf *out, project_context *ctx, const ability_decl *ability, int from, int to,
                     const char *indentation) {
    for (int i = from; i < to && (size_t)i < ability->locals.size(); i++) {
        const value_decl &v = ability->locals[(size_t)i];
        const char *indent = i > from ? indentation : "";
        const char *end = i + 1 < to ? ";\n" : ";";
        std::string name = rust_ident(v.c_name.c_str());
        if (v.component_ref) {
            strbuf_appendf(out, "%slet mut %s: i64 = 0%s", indent, name.c_str(), end);
            continue;
        }
        std::string type = rust_state_field_type(ctx, &v);
        // A `&mut` reference has no default value, so the local is declared without one and Rust
        // itself rejects a read before the first assignment.
        if (v.code == TYPE_POINTER && v.target >= 0 && !v.value) {
            strbuf_appendf(out, "%slet mut %s: %s%s", indent, name.c_str(), type.c_str(), end);
            continue;
        }
        strbuf_appendf(out, "%slet mut %s: %s = ", indent, name.c_str(), type.c_str());
        // Handles and files start empty, which needs their type text to be an Option. For the
        // rest, a value counts as the start value when `in_function` is set; otherwise the literal
        // is the type's default.
        if (v.code == TYPE_HANDLE || v.code == TYPE_FILE)
            strbuf_append_str(out, "None");
        else
            gen_rust_initial_literal(out, ctx, v.code, v.target, v.index, v.size, v.is_list,
                                     v.in_function ? v.value : nullptr);
        strbuf_append_str(out, end);
    }
}
