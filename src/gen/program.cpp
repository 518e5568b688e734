#include "gen/program.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/deep_stack.h"
#include "base/diag.h"
#include "check/check.h"
#include "check/names.h"
#include "gen/abilities.h"
#include "gen/adapter.h"
#include "gen/args.h"
#include "gen/c_decls.h"
#include "gen/comment_text.h"
#include "gen/gen_context.h"
#include "gen/main_body.h"
#include "gen/model.h"
#include "gen/rust.h"
#include "gen/state_use.h"
#include "gen/support.h"
#include "project/context.h"
#include "provider/provider.h"

static void reset(project_context *ctx, provider *const *providers) {
    gen_context_record &g = gen_context;
    g.is_rust = ctx->lang == "Rust";
    g.c_temps = nullptr;
    g.eval_counter = 0;
    g.rust_error = 0;
    g.providers = providers;
    g.provider_count = (int)ctx->providers.size();
    gen_adapter_reset();
    g.fault_path = 0;
    g.float_text = 0;
    bool buffered = false;
    for (int i = 0; i < g.provider_count; i++) {
        g.fault_path |= providers[i]->fault_path;
        g.float_text |= providers[i]->float_text;
        buffered = buffered || providers[i]->buffered_file;
    }
    g.rust_file_type = buffered ? "QbFile" : "std::fs::File";
    // Per-statement flags a failed run may have left set.
    g.text_pushed = 0;
    g.loop_copies_open = 0;
    g.text_close_open = 0;
    g.double_mode = 0;
    g.define_value = 0;
    g.data_owner = nullptr;
    g.item_ability = nullptr;
    g.children_ctx = nullptr;
    g.children.clear();
    g.refusals_ctx = nullptr;
    g.refusals_function = nullptr;
    g.loop_refusals.clear();
    g.indent_buf = nullptr;
    g.indent_regions.clear();
    g.floor_buf = nullptr;
    g.floor_at = 0;
    g.enclosing.clear();
}

static bool has_parameter(const project_context *ctx) {
    for (const value_decl &v : ctx->values)
        if (v.is_parameter) return true;
    return false;
}

static void write_includes(strbuf *out, const project_context *ctx, provider *const *providers, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; i++)
        for (const std::string &inc : providers[i]->includes) names.push_back(inc);
    if (model_uses_type(ctx, TYPE_BOOL)) names.push_back("stdbool.h");
    if (model_uses_type(ctx, TYPE_POINTER)) names.push_back("stddef.h");
    if (model_uses_type(ctx, TYPE_FILE)) names.push_back("stdio.h");
    if (has_parameter(ctx))
        for (const char *h : {"errno.h", "math.h", "stdio.h", "stdlib.h", "string.h"}) names.push_back(h);
    if (model_uses_fixed_width(ctx)) names.push_back("stdint.h");
    if (gen_context.fault_path)
        for (const char *h : {"stdio.h", "stdlib.h", "stdarg.h"}) names.push_back(h);
    if (gen_c_support_needs_libc(ctx, providers, count))
        for (const char *h : {"stdio.h", "stdlib.h", "string.h"}) names.push_back(h);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string &name : names) strbuf_appendf(out, "#include <%s>\n", name.c_str());
}

void gen_provider_text(strbuf *out, const provider *p, const std::string &text) {
    strbuf_append_char(out, '\n');
    size_t start = out->len;
    strbuf_append_str(out, text.c_str());
    gen_mark_span(out, start, 'p', p->source.c_str(), nullptr, 0);
}

static void write_preludes(strbuf *out, provider *const *providers, int count) {
    for (int i = 0; i < count; i++) {
        const provider *p = providers[i];
        if (!p->prelude) continue;
        gen_provider_text(out, p, *p->prelude);
        const std::string &text = *p->prelude;
        if (!text.empty() && text.back() != '\n') strbuf_append_char(out, '\n');
    }
}

void gen_provider_support(strbuf *out, const project_context *ctx, provider *const *providers, int count,
                          bool (*use)(const provider *)) {
    for (int i = 0; i < count; i++) {
        const provider *p = providers[i];
        if (!use(p)) continue;
        for (size_t t = 0; t < p->abilities.size(); t++) {
            const ability_type &type = p->abilities[t];
            if (!type.support) continue;
            const char *attr = type.support_attr ? type.support_attr->c_str() : nullptr;
            if (ability_attribute_set_anywhere(ctx, i, (int)t, attr)) gen_provider_text(out, p, *type.support);
        }
    }
    for (int i = 0; i < count; i++) {
        const provider *p = providers[i];
        if (!use(p)) continue;
        for (size_t k = 0; k < p->data_kinds.size(); k++) {
            const ability_type &kind = p->data_kinds[k];
            if (kind.support && ability_type_used(ctx, i, (int)k)) gen_provider_text(out, p, *kind.support);
        }
    }
}

static bool every_provider(const provider *) { return true; }

static void write_parameters(strbuf *out, project_context *ctx) {
    bool first = true;
    for (const value_decl &v : ctx->values) {
        if (!v.is_parameter) continue;
        if (first) strbuf_append_str(out, "\n/* parameters */\n");
        first = false;
        if (v.rest)
            strbuf_appendf(out, "static const char **%s = NULL;\nstatic long %s_count = 0;\n", v.c_name.c_str(),
                           v.c_name.c_str());
        else
            gen_c_static_decl(out, ctx, &v);
    }
}

static std::string return_type(const project_context *ctx, const ability_decl &f) {
    if (f.return_code < 0) return "void ";
    return gen_c_type_name(ctx, f.return_code, -1, f.return_index, nullptr, 0);
}

static const ability_decl *class_method(const project_context *ctx, int struct_index, const std::string &name) {
    for (const ability_decl &a : ctx->abilities)
        if (a.class_index == struct_index && a.method_name == name) return &a;
    return nullptr;
}

// Every interface a struct implements gets one wrapper per method and a
// method table; a program need not call them all.
static int write_interface_wrappers(strbuf *out, const project_context *ctx) {
    for (size_t s = 0; s < ctx->structs.size(); s++) {
        const struct_decl &st = ctx->structs[s];
        for (int ii : st.implements) {
            if (ii < 0 || (size_t)ii >= ctx->interfaces.size()) continue;
            const interface_decl &iface = ctx->interfaces[(size_t)ii];
            const char *sname = st.c_name.c_str(), *iname = iface.c_name.c_str();
            strbuf_append_char(out, '\n');
            for (const interface_method &m : iface.methods) {
                const ability_decl &r = m.function;
                const ability_decl *impl = class_method(ctx, (int)s, m.name);
                if (!impl) {
                    diag_error(st.file, st.loc, nullptr, "internal error: %s has no method \"%s\" of interface %s",
                               st.name.c_str(), m.name.c_str(), iface.name.c_str());
                    return 2;
                }
                const char *rname = r.function_ident.c_str();
                strbuf_appendf(out, "__attribute__((unused)) static %s%s_%s_%s(void *self", return_type(ctx, r).c_str(),
                               sname, iname, rname);
                for (int p = 1; p < r.param_count && (size_t)p < r.locals.size(); p++)
                    strbuf_appendf(out, ", %s%s", gen_c_value_type(ctx, &r.locals[(size_t)p]).c_str(),
                                   r.locals[(size_t)p].c_name.c_str());
                strbuf_appendf(out, ") { %s%s(self", r.return_code >= 0 ? "return " : "",
                               impl->function_ident.c_str());
                for (int p = 1; p < r.param_count && (size_t)p < r.locals.size(); p++)
                    strbuf_appendf(out, ", %s", r.locals[(size_t)p].c_name.c_str());
                strbuf_append_str(out, "); }\n");
            }
            strbuf_appendf(out, "__attribute__((unused)) static const %s_methods %s_as_%s = { ", iname, sname, iname);
            for (size_t k = 0; k < iface.methods.size(); k++)
                strbuf_appendf(out, "%s%s_%s_%s", k ? ", " : "", sname, iname,
                               iface.methods[k].function.function_ident.c_str());
            strbuf_append_str(out, " };\n");
        }
    }
    return 0;
}

// The C spelling of a worker's result and arguments.
static std::string worker_type(const project_context *ctx, type_code code, int index) {
    if ((code == TYPE_INT || code == TYPE_FLOAT) && index >= 0 && index < FIXED_WIDTH_COUNT)
        return fixed_width_types[index].c_type;
    if (code == TYPE_CHAR) return "char";
    if (code == TYPE_BOOL) return "bool";
    if (code == TYPE_FLOAT) return "float";
    if (code == TYPE_ENUM) {
        const project_context *root = project_root(ctx);
        if (index >= 0 && (size_t)index < root->enums.size()) return root->enums[(size_t)index].c_prefix;
    }
    return "long";
}

static void write_workers(strbuf *out, const project_context *ctx, provider *const *providers, int count) {
    for (size_t n = 0; n < ctx->abilities.size(); n++) {
        const ability_decl &start = ctx->abilities[n];
        if (start.kind != "start" || start.provider_index < 0 || start.provider_index >= count) continue;
        if (!provider_is_builtin(providers[start.provider_index]->source.c_str())) continue;
        if (start.parent < 0 || !ctx->abilities[(size_t)start.parent].enabled) continue;
        const syntax_attr *fn = start.body ? body_find_attr(start.body, "function") : nullptr;
        if (!fn || !fn->value || fn->value->kind != EXPR_REF) continue;
        int w = ability_index_by_address(ctx, fn->value->ref_name);
        if (w < 0) continue;
        const ability_decl &f = ctx->abilities[(size_t)w];
        int params = std::min(f.param_count, (int)f.locals.size());
        strbuf_appendf(out, "\nstruct qb_job_%d { %s result;", (int)n, worker_type(ctx, f.return_code, f.return_index).c_str());
        for (int p = 0; p < params; p++) {
            const value_decl &v = f.locals[(size_t)p];
            strbuf_appendf(out, " %s arg_%d;", worker_type(ctx, v.code, v.index).c_str(), p);
        }
        strbuf_appendf(out, " };\nstatic void *qb_work_%d(void *qb_opaque) {\n    struct qb_job_%d *qb_jb = qb_opaque;\n", (int)n,
                       (int)n);
        strbuf_appendf(out, "    %s%s(", f.return_code >= 0 ? "qb_jb->result = " : "", f.function_ident.c_str());
        for (int p = 0; p < params; p++) strbuf_appendf(out, "%sqb_jb->arg_%d", p ? ", " : "", p);
        strbuf_append_str(out, ");\n    (void)qb_jb;\n    return NULL;\n}\n");
    }
}

static int c_program(project_context *ctx, provider *const *providers, const std::vector<int> &run_order,
                     strbuf *out) {
    gen_context_record &g = gen_context;
    int count = g.provider_count;
    g.c_error = 0;
    strbuf fields;
    int field_count = 0;
    gen_c_state_struct(&fields, ctx, run_order, 0, &field_count);
    g.state_has_fields = field_count >= 1;
    gen_state_users_compute(ctx, nullptr);
    if (int rc = gen_refuse_recursive_buffers(ctx)) return rc;

    strbuf_append_str(out, "/* Generated by quillbay. Do not edit. */\n");
    write_includes(out, ctx, providers, count);
    if (g.fault_path) {
        int threads = program_uses_threads(ctx, providers, count);
        if (threads)
            strbuf_append_str(out,
                              "#include <pthread.h>\nstatic pthread_mutex_t qb_fault_lock = PTHREAD_MUTEX_INITIALIZER;\n");
        gen_c_fault(out, threads);
    }
    write_preludes(out, providers, count);

    std::vector<std::string> declares;
    if (int rc = gen_collect_declares(ctx, providers, count, &declares)) return rc;
    if (!declares.empty()) {
        strbuf_append_char(out, '\n');
        for (const std::string &text : declares) {
            strbuf_append_str(out, text.c_str());
            strbuf_append_char(out, '\n');
        }
    }
    gen_provider_support(out, ctx, providers, count, every_provider);
    gen_support_snippets(out, ctx);
    if (model_uses_bytes(ctx)) gen_c_bytes_types(out, ctx);
    if (int rc = emit_flagged_abilities(out, ctx, providers, run_order)) return rc;
    if (!ctx->components.empty()) gen_c_entities(out, ctx);
    int printed = 0;
    gen_c_globals(out, ctx, run_order, 1, &printed);
    printed = 0;
    gen_c_globals(out, ctx, run_order, 0, &printed);
    gen_atomics(out, ctx);
    std::vector<block_element_type> blocks;
    collect_block_types(ctx, &blocks);
    if (!blocks.empty()) gen_c_block_types(out, ctx);
    gen_guards(out, ctx, providers);
    if (g.state_has_fields) strbuf_appendf(out, "\n/* values */\nstruct qb_state {\n%s};\n", fields.c_str());
    write_parameters(out, ctx);
    if (gen_c_copy_needed(ctx)) gen_c_copy(out, ctx, program_uses_threads(ctx, providers, count));

    g.to_mask = g.shl_mask = g.shr_mask = g.put_mask = 0;
    g.get_little_mask = g.get_big_mask = 0;
    collect_number_widths(ctx, providers, count);
    gen_c_number_support(out, ctx);

    g.ftext_used = 0;
    g.text_stack_used = 0;
    for (const block_element_type &b : blocks) g.text_stack_used |= b.code == TYPE_STRING;
    g.late_place = out->len;

    std::vector<function_ref> functions;
    collect_functions(ctx, &functions);
    if (!functions.empty()) {
        strbuf_append_char(out, '\n');
        for (const function_ref &f : functions) {
            strbuf_append_str(out, "static ");
            gen_c_signature(out, f.ctx, f.ability);
            strbuf_append_str(out, ";\n");
        }
    }
    if (int rc = write_interface_wrappers(out, ctx)) return rc;
    if (!functions.empty()) {
        if (int rc = gen_ability_bodies(out, ctx, providers, 1)) return rc;
        for (const function_ref &f : functions) {
            strbuf_append_char(out, '\n');
            if (int rc = emit_ability_code(out, f.ctx, providers, f.ability)) return rc;
        }
    }
    write_workers(out, ctx, providers, count);
    if (int rc = gen_ability_bodies(out, ctx, providers, 0)) return rc;

    bool main_args = false;
    for (int i = 0; i < count; i++) main_args = main_args || providers[i]->main_args;
    if (has_parameter(ctx)) {
        gen_c_args(out, ctx);
        strbuf_append_str(out, "\nint main(int argc, char *argv[]) {\n    qb_args(argc, argv);\n\n");
    } else if (main_args) {
        strbuf_append_str(out, "\nint main(int argc, char *argv[]) {\n");
    } else {
        strbuf_append_str(out, "\nint main(void) {\n");
    }
    if (g.state_has_fields) {
        strbuf_append_str(out, "    struct qb_state qb_s = { ");
        int items = 0;
        gen_c_state_struct(out, ctx, run_order, 1, &items);
        // A program whose main reads no value must still build cleanly.
        strbuf_append_str(out, " };\n    __attribute__((unused)) struct qb_state *qb = &qb_s;\n\n");
    }
    if (int rc = gen_main_body(out, ctx, providers, run_order)) return rc;
    gen_emit_free_guarded(out, ctx, run_order);
    strbuf_append_str(out, "    return 0;\n}\n");
    gen_splice_text_support(out);
    return g.c_error;
}

namespace {
struct program_call {
    project_context *ctx;
    provider *const *providers;
    const std::vector<int> *run_order;
    strbuf *out;
    unsigned char layout_skipped;
};

int program_run(void *data) {
    program_call *c = static_cast<program_call *>(data);
    reset(c->ctx, c->providers);
    gen_context.layout_skipped = c->layout_skipped;
    gen_context.in_run = 1;
    int rc = gen_context.is_rust ? gen_rust_branch(c->ctx, c->providers, *c->run_order, c->out)
                                 : c_program(c->ctx, c->providers, *c->run_order, c->out);
    // The parents may change before the next run.
    gen_context.in_run = 0;
    gen_context.enclosing.clear();
    return rc;
}
}  // namespace

// Expanding a data block expands the blocks it reads, one nesting per link,
// so a long chain of data blocks needs far more stack than a default thread
// has (more still in sanitized builds).
int gen_program(project_context *ctx, provider *const *providers, const std::vector<int> &run_order, strbuf *out) {
    program_call call{ctx, providers, &run_order, out, 0};
    int rc = run_on_deep_stack((size_t)256 << 20, program_run, &call);
    gen_escape_direction_marks(out, gen_context.is_rust);
    return rc;
}

int gen_program_check(project_context *ctx, provider *const *providers, const std::vector<int> &run_order) {
    strbuf dropped;
    // Span markers need the text as it stands.
    program_call call{ctx, providers, &run_order, &dropped, (unsigned char)!gen_context.span_list};
    int rc = run_on_deep_stack((size_t)256 << 20, program_run, &call);
    gen_context.layout_skipped = 0;
    return rc;
}
