#include "gen/main_body.h"

#include <cstring>

#include "check/names.h"
#include "gen/abilities.h"
#include "gen/c_expr.h"
#include "gen/comment_text.h"
#include "gen/gen_context.h"
#include "gen/model.h"
#include "gen/rust.h"
#include "project/context.h"
#include "provider/provider.h"

// Lines of text, each indented by four spaces; empty lines stay empty.
static void append_indented(strbuf *out, const char *text, size_t len) {
    size_t at = 0;
    while (at < len) {
        const char *line = text + at;
        const char *nl = (const char *)memchr(line, '\n', len - at);
        size_t n = nl ? (size_t)(nl - line) : len - at;
        if (n) {
            strbuf_append_str(out, "    ");
            strbuf_append(out, line, n);
        }
        strbuf_append_char(out, '\n');
        at += n + (nl ? 1 : 0);
    }
}

static bool written_in_main(const project_context *ctx, provider *const *providers, const ability_decl &a) {
    if (a.parent >= 0 || a.kind == "function" || !a.enabled) return false;
    const ability_type *type = gen_ability_type(ctx, providers, &a);
    return !(type && type->top);
}

// Rust values of these types are copied; the others are cloned.
static bool rust_copy_type(type_code code) {
    return code == TYPE_CHAR || code == TYPE_INT || code == TYPE_BOOL || code == TYPE_FLOAT || code == TYPE_ENUM;
}

static int module_instance(strbuf *out, project_context *ctx, provider *const *providers, const module_decl &m,
                           project_context *instance) {
    size_t start = out->len;
    strbuf_append_str(out, gen_context.is_rust ? "    // " : "    /* ");
    gen_comment_text(out, instance->address_prefix.c_str());
    strbuf_append_str(out, gen_context.is_rust ? "\n" : " */\n");
    // Inputs that read the instantiating configuration's values are written
    // in its scope.
    for (const value_decl &v : instance->values) {
        if (!v.input_ref) continue;
        if (gen_context.is_rust) {
            strbuf_append_str(out, "    ");
            gen_rust_state_access(out, v.c_name.c_str());
            strbuf_append_str(out, " = ");
            gen_rust_expr(out, ctx, nullptr, v.input_ref);
            strbuf_append_str(out, rust_copy_type(v.code) ? ";\n" : ".clone();\n");
        } else {
            strbuf_appendf(out, "    %s = ", v.c_name.c_str());
            gen_c_expr(out, ctx, nullptr, v.input_ref);
            strbuf_append_str(out, ";\n");
        }
    }
    gen_mark_span(out, start, 'a', instance->address_prefix.c_str(), m.file, m.loc);
    return gen_main_body(out, instance, providers, instance->run_order);
}

int gen_main_body(strbuf *out, project_context *ctx, provider *const *providers, const std::vector<int> &run_order) {
    int abilities = (int)ctx->abilities.size();
    for (int node : run_order) {
        if (node < 0) continue;
        if (node < abilities) {
            ability_decl &a = ctx->abilities[(size_t)node];
            if (!written_in_main(ctx, providers, a)) continue;
            strbuf scratch;
            if (int rc = emit_ability_code(&scratch, ctx, providers, &a)) return rc;
            if (scratch.len == 0) continue;
            append_indented(out, scratch.data, scratch.len);
            strbuf_append_char(out, '\n');
            continue;
        }
        size_t j = (size_t)(node - abilities);
        if (j >= ctx->modules.size()) continue;
        const module_decl &m = ctx->modules[j];
        for (const auto &instance : m.instances)
            if (int rc = module_instance(out, ctx, providers, m, instance.get())) return rc;
    }
    return 0;
}

// Appends text, putting indent after every newline that a character other
// than a newline follows.
static void append_list_item(strbuf *out, const char *text, size_t len, const char *indent) {
    size_t indent_len = strlen(indent);
    size_t at = 0;
    while (at < len) {
        const char *nl = (const char *)memchr(text + at, '\n', len - at);
        size_t end = nl ? (size_t)(nl - text) + 1 : len;
        strbuf_append(out, text + at, end - at);
        at = end;
        if (nl && at < len && text[at] != '\n') strbuf_append(out, indent, indent_len);
    }
}

int gen_emit_handler_list(strbuf *out, project_context *ctx, provider *const *providers, const expr_node *list,
                          const char *indent) {
    if (!list || list->kind != EXPR_LIST) return 0;
    int written = 0;
    for (int i = 0; i < list->element_count; i++) {
        const expr_node *item = list->elements[i];
        if (!item || item->kind != EXPR_REF) continue;
        int index = ability_index_by_address(ctx, item->ref_name);
        if (index < 0) continue;
        ability_decl *a = &ctx->abilities[(size_t)index];
        if (!a->enabled) continue;

        strbuf scratch;
        std::vector<gen_loop_copy> copies;
        int copied = gen_context.is_rust ? 0 : c_emit_loop_copies(&scratch, ctx, providers, a, &copies);
        size_t start = scratch.len;
        unsigned char pushed = gen_context.text_pushed;
        gen_context.text_pushed = 0;
        int rc = gen_ability_instance(&scratch, ctx, providers, a);
        gen_context.text_pushed = pushed;
        if (rc == 0 && gen_context.span_list)
            gen_mark_span(&scratch, start, 'a', gen_ability_address(ctx, a).c_str(), a->file, a->loc);
        if (copied > 0) gen_loop_copies_write_back(&scratch, &copies, rc == 0);
        if (rc) return rc;

        size_t len = scratch.len;
        while (len > 0 && scratch.data[len - 1] == '\n') len--;
        if (len == 0) continue;
        if (written > 0) {
            strbuf_append_char(out, '\n');
            strbuf_append_str(out, indent);
        }
        append_list_item(out, scratch.data, len, indent);
        written++;
    }
    return 0;
}

void gen_emit_free_guarded(strbuf *out, const project_context *ctx, const std::vector<int> &run_order) {
    for (const value_decl &v : ctx->values) {
        if (!v.is_value_ability || v.code != TYPE_BLOCK || v.in_function || v.data_block_ref) continue;
        if (v.guard_ref)
            strbuf_appendf(out, "    free(qb_guarded_%s.v);\n", v.state_field.c_str());
        else
            strbuf_appendf(out, "    free(%s.v);\n", v.c_name.c_str());
    }
    int abilities = (int)ctx->abilities.size();
    for (int node : run_order) {
        if (node < abilities || (size_t)(node - abilities) >= ctx->modules.size()) continue;
        for (const auto &instance : ctx->modules[(size_t)(node - abilities)].instances)
            gen_emit_free_guarded(out, instance.get(), instance->run_order);
    }
}
