// The Rust program writer: main.rs in one fixed order, and the Rust branch
// of gen_program around it (modes, the State-mode rerun, late support and
// the adapter's link block).
#include <cstring>
#include <string>

#include "check/check.h"
#include "gen/abilities.h"
#include "gen/adapter.h"
#include "gen/comment_text.h"
#include "gen/gen_context.h"
#include "gen/model.h"
#include "gen/program.h"
#include "gen/rust.h"
#include "gen/rust_main.h"
#include "gen/rust_support.h"
#include "gen/state_use.h"
#include "gen/support.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "provider/provider.h"

// The C code of a provider outside the built-in namespace belongs to the
// adapter library, not to main.rs.
static bool adapter_only(const provider *p) { return p->lang == "C" && p->source.compare(0, 9, "Quillbay/") != 0; }

static bool in_main_rs(const provider *p) { return !adapter_only(p); }

static void write_blocks(strbuf *out, const project_context *ctx) {
    std::vector<block_element_type> blocks;
    collect_block_types(ctx, &blocks);
    if (blocks.empty()) return;
    rs_block_type(out);
    for (const block_element_type &b : blocks)
        if (b.code == TYPE_STRING) {
            rs_text_element(out);
            break;
        }
    const project_context *root = project_root(ctx);
    for (const block_element_type &b : blocks) {
        std::string name;
        if (b.code == TYPE_ENUM && b.index >= 0 && (size_t)b.index < root->enums.size())
            name = root->enums[(size_t)b.index].c_prefix;
        else if (b.code == TYPE_STRUCT && b.index >= 0 && (size_t)b.index < root->structs.size())
            name = root->structs[(size_t)b.index].c_name;
        else
            continue;
        strbuf_appendf(out, "impl Default for %s {\n    fn default() -> Self {\n        ", name.c_str());
        gen_rust_initial_literal(out, root, b.code, -1, b.index, 0, 0, nullptr);
        strbuf_append_str(out, "\n    }\n}\n");
    }
}

// Locals of a function or handler, constants and data values never become
// State fields.
static bool is_state_value(const value_decl *v) {
    return !v->in_function && !v->handler_scope && !v->is_constant && !v->is_enum_member &&
           !v->is_provider_constant && !v->data_block_ref && !v->component_ref;
}

static void write_constants(strbuf *out, const std::vector<rust_state_value> &list) {
    bool first = true;
    for (const rust_state_value &s : list) {
        const value_decl *v = s.value;
        if (!v->is_constant || v->is_enum_member || v->is_provider_constant) continue;
        if (first) strbuf_append_char(out, '\n');
        first = false;
        // Configuration names keep their case; rustc would warn.
        strbuf_append_str(out, "#[allow(non_upper_case_globals)]\n");
        std::string name = rust_ident(v->c_name.c_str());
        const expr_node *init = v->assigned ? v->assigned : v->value;
        if (v->code == TYPE_STRING) {
            strbuf_appendf(out, "const %s: &str = \"", name.c_str());
            if (init && init->kind == EXPR_TEMPLATE && init->part_count > 0 && init->parts[0].text)
                for (const unsigned char *p = (const unsigned char *)init->parts[0].text; *p; p++)
                    strbuf_append_rust_escaped(out, *p, '"');
            strbuf_append_str(out, "\";\n");
            continue;
        }
        strbuf_appendf(out, "const %s: %s = ", name.c_str(), rust_state_field_type(s.ctx, v).c_str());
        gen_rust_initial_literal(out, s.ctx, v->code, v->target, v->index, v->size, v->is_list, init);
        strbuf_append_str(out, ";\n");
    }
}

// Handles need a Rust type; stored addresses are only state pointers to
// scalars, and only without shared state.
static int check_values(const std::vector<rust_state_value> &states) {
    gen_context_record &g = gen_context;
    for (const rust_state_value &s : states) {
        const value_decl *v = s.value;
        if (v->code == TYPE_FILE) continue;
        if (v->code == TYPE_HANDLE && v->handle_type.empty()) {
            diag_error(v->file, v->loc, nullptr, "this handle type has no Rust type in its provider");
            return 1;
        }
        if (v->code != TYPE_POINTER) continue;
        bool scalar = v->target == TYPE_CHAR || v->target == TYPE_INT || v->target == TYPE_BOOL ||
                      v->target == TYPE_FLOAT;
        if (!g.shared_state && scalar && v->is_value_ability) {
            g.state_pointers = 1;
            g.rc_mode = 1;
            continue;
        }
        diag_error(v->file, v->loc, nullptr,
                   "Pointer variables cannot be built as Rust (a stored address); keep this program in C, or pass "
                   "the variable to a function's Pointer parameter");
        return 1;
    }
    return 0;
}

static void write_state(strbuf *out, project_context *ctx, const std::vector<rust_state_value> &states) {
    const gen_context_record &g = gen_context;
    check_rust_reserved_type_name(ctx, "State");
    strbuf fields;
    for (const rust_state_value &s : states)
        strbuf_appendf(&fields, g.shared_state ? "    %s: RefCell<%s>,\n" : "    %s: %s,\n",
                       rust_ident(s.value->c_name.c_str()).c_str(), rust_state_field_type(s.ctx, s.value).c_str());
    gen_rust_result_fields(&fields, ctx, 0);
    if (!ctx->components.empty()) {
        strbuf_append_str(&fields, "    qb_alive: Vec<bool>,\n    qb_entities: i64,\n");
        for (const component_decl &c : ctx->components) {
            if (c.struct_index >= 0 && (size_t)c.struct_index < ctx->structs.size())
                strbuf_appendf(&fields, "    qb_%s: Vec<%s>,\n", c.c_name.c_str(),
                               ctx->structs[(size_t)c.struct_index].c_name.c_str());
            strbuf_appendf(&fields, "    qb_has_%s: Vec<bool>,\n", c.c_name.c_str());
        }
    }
    strbuf_appendf(out, "\nstruct State {%s%s}\n", fields.len ? "\n" : "", fields.c_str());
    if (!ctx->components.empty()) rs_entities(out, ctx);
}

// Each line of text indented by four spaces; empty lines stay empty.
static void append_indented(strbuf *out, const char *text, size_t len) {
    size_t at = 0;
    while (at < len) {
        const char *nl = (const char *)memchr(text + at, '\n', len - at);
        size_t end = nl ? (size_t)(nl - text) : len;
        if (end > at) strbuf_append_str(out, "    ");
        strbuf_append(out, text + at, end - at);
        strbuf_append_char(out, '\n');
        at = end + 1;
    }
}

// The interface of the method's class that declares a method of its name,
// or -1.
static int method_interface(const project_context *root, const ability_decl *method) {
    if (method->class_index < 0 || (size_t)method->class_index >= root->structs.size()) return -1;
    for (int i : root->structs[(size_t)method->class_index].implements) {
        if (i < 0 || (size_t)i >= root->interfaces.size()) continue;
        for (const interface_method &m : root->interfaces[(size_t)i].methods)
            if (m.name == method->method_name) return i;
    }
    return -1;
}

static const struct_decl *receiver_of(const project_context *root, const ability_decl *method) {
    int index = method->locals.empty() ? -1 : method->locals[0].index;
    return index >= 0 && (size_t)index < root->structs.size() ? &root->structs[(size_t)index] : nullptr;
}

// Methods grouped per receiver struct: its inherent block, then one block
// per interface it implements.
static int write_methods(strbuf *out, provider *const *providers, const std::vector<function_ref> &functions) {
    std::vector<std::string> done;
    for (size_t i = 0; i < functions.size(); i++) {
        if (!rust_function_takes_struct_pointer(functions[i].ctx, functions[i].ability)) continue;
        const project_context *root = project_root(functions[i].ctx);
        const struct_decl *receiver = receiver_of(root, functions[i].ability);
        if (!receiver) continue;
        bool seen = false;
        for (const std::string &name : done) seen = seen || name == receiver->c_name;
        if (seen) continue;
        done.push_back(receiver->c_name);
        for (int j = -1; j < (int)receiver->implements.size(); j++) {
            int wanted = j < 0 ? -1 : receiver->implements[(size_t)j];
            strbuf block;
            for (size_t k = i; k < functions.size(); k++) {
                const function_ref &f = functions[k];
                if (!rust_function_takes_struct_pointer(f.ctx, f.ability)) continue;
                const struct_decl *other = receiver_of(project_root(f.ctx), f.ability);
                if (!other || other->c_name != receiver->c_name) continue;
                if (method_interface(project_root(f.ctx), f.ability) != wanted) continue;
                strbuf code;
                if (int rc = emit_ability_code(&code, f.ctx, providers, f.ability)) return rc;
                if (block.len) strbuf_append_char(&block, '\n');
                append_indented(&block, code.c_str(), code.len);
            }
            if (!block.len) continue;
            if (j < 0)
                strbuf_appendf(out, "\nimpl %s {\n%s}\n", receiver->c_name.c_str(), block.c_str());
            else
                strbuf_appendf(out, "\nimpl %s for %s {\n%s}\n",
                               root->interfaces[(size_t)wanted].c_name.c_str(), receiver->c_name.c_str(),
                               block.c_str());
        }
    }
    return 0;
}

// A macro is written as a free fn, so one that uses the program's values
// could not be called as state.qf_m(...).
static void refuse_state_macros(project_context *ctx) {
    const needs_state_record *r = gen_needs_state_of(ctx);
    for (size_t i = 0; r && i < ctx->abilities.size() && !gen_context.rust_error; i++) {
        const ability_decl &a = ctx->abilities[i];
        if (a.kind != "macro" || !a.enabled || i >= r->rust_state_marks.size() || !r->rust_state_marks[i]) continue;
        diag_error(a.file, a.loc, nullptr, "%s is not supported in Rust output yet",
                   "a macro that uses the program's values; write it as a function");
        gen_context.rust_error = 1;
    }
    for (module_decl &m : ctx->modules)
        for (auto &instance : m.instances) refuse_state_macros(instance.get());
}

static int write_functions(strbuf *out, project_context *ctx, provider *const *providers) {
    gen_context_record &g = gen_context;
    std::vector<function_ref> functions;
    collect_functions(ctx, &functions);
    for (const function_ref &f : functions) {
        if (gen_ability_is_marked(f.ctx, f.ability) || rust_function_takes_struct_pointer(f.ctx, f.ability))
            continue;
        strbuf_append_char(out, '\n');
        if (int rc = emit_ability_code(out, f.ctx, providers, f.ability)) return rc;
    }
    if (int rc = write_methods(out, providers, functions)) return rc;

    bool open = false;
    if (g.handlers_present || g.shared_state) {
        g.rust_state_name = "self";
        strbuf handlers;
        if (int rc = gen_ability_bodies(&handlers, ctx, providers, -1)) return rc;
        if (handlers.len) {
            const char *text = handlers.c_str();
            size_t len = handlers.len;
            if (*text == '\n') text++, len--;
            strbuf_append_str(out, "\nimpl State {\n");
            append_indented(out, text, len);
            open = true;
        }
    }
    for (const function_ref &f : functions) {
        if (!gen_ability_is_marked(f.ctx, f.ability)) continue;
        strbuf code;
        if (int rc = emit_ability_code(&code, f.ctx, providers, f.ability)) return rc;
        strbuf_append_str(out, open ? "\n" : "\nimpl State {\n");
        open = true;
        append_indented(out, code.c_str(), code.len);
    }
    if (open) strbuf_append_str(out, "}\n");
    return 0;
}

static int write_items(strbuf *out, project_context *ctx, provider *const *providers) {
    for (ability_decl &a : ctx->abilities) {
        const ability_type *type = gen_ability_type(ctx, providers, &a);
        if (!a.enabled || !type || !type->item_template) continue;
        size_t start = out->len;
        strbuf_append_str(out, "\n// ability.");
        gen_comment_text(out, a.kind.c_str());
        strbuf_append_char(out, '.');
        gen_comment_text(out, a.name.c_str());
        strbuf_append_char(out, '\n');
        gen_context.item_ability = &a;
        int rc = gen_provider_ability(out, ctx, providers, &a);
        gen_context.item_ability = nullptr;
        if (rc) return rc;
        if (out->len && out->data[out->len - 1] != '\n') strbuf_append_char(out, '\n');
        if (gen_context.span_list) gen_mark_span(out, start, 'a', gen_ability_address(ctx, &a).c_str(), a.file, a.loc);
    }
    return 0;
}

static void write_number_support(strbuf *out, project_context *ctx, provider *const *providers) {
    gen_context_record &g = gen_context;
    g.shl_mask = g.shr_mask = 0;
    model_any_expr(ctx, note_shift_widths, nullptr);
    g.get_big_mask = g.get_little_mask = g.put_mask = 0;
    model_any_expr(ctx, gen_note_byte_order_call, nullptr);
    collect_number_widths(ctx, providers, g.provider_count);
    rs_number_support(out, (unsigned)g.get_big_mask, (unsigned)g.get_little_mask, (unsigned)g.put_mask,
                      (unsigned)g.shl_mask, (unsigned)g.shr_mask);
}

int gen_rust_program(project_context *ctx, provider *const *providers, const std::vector<int> &run_order,
                     strbuf *out) {
    gen_context_record &g = gen_context;
    gen_adapter_reset();
    g.ftext_used = 0;
    g.rust_ctx = ctx;
    int count = g.provider_count;

    strbuf_append_str(out,
                      "// Generated by quillbay. Do not edit.\n"
                      "#![allow(unused_mut, unused_variables, unused_assignments, unused_parens, unused_imports, "
                      "dead_code,\n"
                      "         non_snake_case, non_camel_case_types, unreachable_code, unreachable_patterns, "
                      "while_true)]\n");
    gen_support_snippets(out, ctx);
    int threads = program_uses_threads(ctx, providers, count);
    if (g.fault_path) rs_fault(out, threads);
    write_blocks(out, ctx);
    for (int i = 0; i < count; i++)
        if (in_main_rs(providers[i]) && providers[i]->prelude)
            gen_provider_text(out, providers[i], *providers[i]->prelude);
    gen_provider_support(out, ctx, providers, count, in_main_rs);
    gen_guards(out, ctx, providers);
    gen_atomics(out, ctx);

    g.extern_place = out->len;
    g.rust_state_name = "self";
    if (int rc = emit_flagged_abilities(out, ctx, providers, run_order)) return rc;
    refuse_state_macros(ctx);

    std::vector<rust_state_value> list, states;
    collect_state_values(ctx, run_order, &list);
    for (const rust_state_value &s : list)
        if (is_state_value(s.value)) states.push_back(s);
    write_constants(out, list);
    if (int rc = check_values(states)) return rc;
    int usage = gen_rust_usage(out, states);
    if (g.rc_mode) write_state(out, ctx, states);

    if (int rc = write_functions(out, ctx, providers)) return rc;
    if (int rc = write_items(out, ctx, providers)) return rc;

    std::vector<int64_t> sizes;
    collect_bytes_sizes(ctx, &sizes);
    if (!sizes.empty() || model_uses_bytes(ctx)) rs_bytes_helpers(out);
    g.late_place = out->len;
    write_number_support(out, ctx, providers);

    g.rust_state_name = "state";
    if (int rc = gen_rust_main(out, ctx, providers, run_order, states, usage)) return rc;
    return g.rust_error;
}

// Some root ability sets an attribute that has a handler template.
static int root_sets_handler(const project_context *ctx, provider *const *providers) {
    for (const ability_decl &a : ctx->abilities) {
        const ability_type *type = gen_ability_type(ctx, providers, &a);
        if (!type || !a.body || a.provider_index < 0) continue;
        const provider *p = providers[a.provider_index];
        for (const attribute_decl &attr : type->attrs)
            if (attr.handler && (attr.handler_template || p->handler_template) &&
                body_find_attr(a.body, attr.name.c_str()))
                return 1;
    }
    return 0;
}

static void insert_at(strbuf *out, size_t place, const char *text, size_t len) {
    if (place > out->len) place = out->len;
    std::string rest(out->c_str() + place, out->len - place);
    out->len = place;
    out->data[place] = '\0';
    strbuf_append(out, text, len);
    strbuf_append(out, rest.data(), rest.size());
}

int gen_rust_branch(project_context *ctx, provider *const *providers, const std::vector<int> &run_order,
                    strbuf *out) {
    gen_context_record &g = gen_context;
    int count = g.provider_count;
    rust_check_reserved_names(ctx);
    if (g.rust_error) return g.rust_error;

    g.context_text = nullptr;
    g.context_name.clear();
    g.has_context_name = 0;
    g.shared_state = 0;
    for (int i = 0; i < count; i++) {
        if (providers[i]->context_text) g.context_text = providers[i]->context_text->c_str();
        g.shared_state |= providers[i]->shared;
    }
    if (g.context_text) {
        const char *colon = strchr(g.context_text, ':');
        g.context_name = colon ? std::string(g.context_text, (size_t)(colon - g.context_text)) : g.context_text;
        g.has_context_name = 1;
    }
    if (g.shared_state) {
        check_rust_reserved_type_name(ctx, "Rc");
        check_rust_reserved_type_name(ctx, "RefCell");
    }
    g.handlers_present = root_sets_handler(ctx, providers);
    g.rc_mode = g.context_text || g.shared_state || !ctx->components.empty() || g.handlers_present;
    g.rc_requested = 0;
    g.state_pointers = 0;
    gen_state_users_compute(ctx, providers);

    size_t start = out->len;
    size_t spans = g.span_list ? g.span_list->size() : 0;
    int span_count = g.span_count ? *g.span_count : 0;
    int status = gen_rust_program(ctx, providers, run_order, out);
    if (status == 0 && g.rc_requested && !g.rc_mode) {
        // Nothing of the first pass stays: neither its text nor its spans.
        out->len = start;
        if (out->data) out->data[start] = '\0';
        if (g.span_list) g.span_list->resize(spans);
        if (g.span_count) *g.span_count = span_count;
        g.rc_mode = 1;
        status = gen_rust_program(ctx, providers, run_order, out);
    }
    if (status) return status;
    gen_splice_text_support(out);
    // The adapter's link block, written by the adapter's writer.
    if (g.link_block.len) insert_at(out, g.extern_place, g.link_block.c_str(), g.link_block.len);
    return 0;
}
