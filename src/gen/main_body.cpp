/*
 * Writes the statements of main in run order, the abilities of handler lists and the calls that
 * free Block values. gen_main_body handles top-level abilities through main_statement and module
 * instances through module_instance, which calls gen_main_body again for the instance's own run
 * order. Text goes straight into out: main_statement puts its indentation in at once, while
 * gen_emit_handler_list records it for the end of the enclosing scope. A status other than 0 stops
 * the writing and is returned, but a scope that was begun is still ended first.
 */
#include "gen/main_body.h"

#include <cstring>

#include "check/names.h"
#include "gen/abilities.h"
#include "gen/c_expr.h"
#include "gen/comment_text.h"
#include "gen/gen_context.h"
#include "gen/list_indent.h"
#include "gen/model.h"
#include "gen/rust.h"
#include "project/context.h"
#include "provider/provider.h"

// An ability whose type is not found still counts as written in main.
static bool written_in_main(const project_context *ctx, provider *const *providers, const ability_decl &a) {
    if (a.parent >= 0 || a.kind == "function" || !a.enabled) return false;
    const ability_type *type = gen_ability_type(ctx, providers, &a);
    return !(type && type->top);
}

// Rust values of these types are copied; the others are cloned.
static bool rust_copy_type(type_code code) {
    return code == TYPE_CHAR || code == TYPE_INT || code == TYPE_BOOL || code == TYPE_FLOAT || code == TYPE_ENUM;
}

// The inputs are assigned before the instance's body is written, because the statements of that
// body may read them.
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
            // The name on the left belongs to the instance, while the expression on the right is
            // resolved in ctx.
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
    // Marked before the instance's own statements are added to out.
    gen_mark_span(out, start, 'a', instance->address_prefix.c_str(), m.file, m.loc);
    return gen_main_body(out, instance, providers, instance->run_order);
}

// One top-level ability, straight into out: every line that is not empty
// indented by four spaces, then an empty line. 0, or the writer's status.
static int main_statement(strbuf *out, project_context *ctx, provider *const *providers, ability_decl *a) {
    // Where the four spaces begin, so that they can be taken back with the statement.
    size_t before = out->len;
    strbuf_append_str(out, "    ");
    size_t start = out->len;
    // Hides the four spaces just written from the last-line question, which would otherwise count
    // them as the statement's own.
    gen_text_floor floor = gen_floor_set(out, start);
    int rc = emit_ability_code(out, ctx, providers, a);
    gen_floor_restore(floor);
    // A statement that writes nothing leaves no spaces and no empty line behind, and returns 0.
    if (rc || out->len == start) {
        gen_indent_cut(out, before);
        return rc;
    }
    if (out->data[start] == '\n') {
        // An empty first line takes no indentation.
        gen_indent_flush(out, start);
        // Drops the four spaces: with before 100, start 104 and len 120, 16 bytes move down and
        // len becomes 116. The flush has to come first, as memmove does not adjust the offsets
        // held in recorded regions.
        memmove(out->data + before, out->data + start, out->len - start);
        out->len -= start - before;
        out->data[out->len] = '\0';
        start = before;
    }
    // No list encloses a statement of main, so its indentation goes in now,
    // after that of its own lists: the text is at the end of out, and no
    // region per statement waits for the end of main.
    gen_indent_put(out, start, "    ");
    // The text is known not to be empty here, so reading its last character is in bounds.
    if (out->data[out->len - 1] != '\n') strbuf_append_char(out, '\n');
    strbuf_append_char(out, '\n');
    return 0;
}

// A node below the number of abilities is an ability, and the rest are modules: with 5 abilities,
// node 7 is module 2. Negative nodes and those past the last module are skipped.
int gen_main_body(strbuf *out, project_context *ctx, provider *const *providers, const std::vector<int> &run_order) {
    gen_indent_saved scope;
    // For a module instance this joins the scope that the outer call began on the same buffer.
    gen_indent_begin(out, &scope);
    size_t body_start = out->len;
    int abilities = (int)ctx->abilities.size(), rc = 0;
    for (size_t n = 0; rc == 0 && n < run_order.size(); n++) {
        int node = run_order[n];
        if (node < 0) continue;
        if (node < abilities) {
            ability_decl &a = ctx->abilities[(size_t)node];
            if (written_in_main(ctx, providers, a)) rc = main_statement(out, ctx, providers, &a);
            continue;
        }
        size_t j = (size_t)(node - abilities);
        if (j >= ctx->modules.size()) continue;
        const module_decl &m = ctx->modules[j];
        for (size_t i = 0; rc == 0 && i < m.instances.size(); i++)
            rc = module_instance(out, ctx, providers, m, m.instances[i].get());
    }
    // Reached after a failure too, or gen_context would keep a scope nobody ends.
    gen_indent_end(out, body_start, &scope);
    return rc;
}

// Elements that are not references, name no known ability or name a disabled one are passed over
// without an error.
int gen_emit_handler_list(strbuf *out, project_context *ctx, provider *const *providers, const expr_node *list,
                          const char *indent) {
    if (!list || list->kind != EXPR_LIST) return 0;
    gen_indent_saved scope;
    gen_indent_begin(out, &scope);
    size_t list_start = out->len;
    int written = 0, rc = 0;
    for (int i = 0; i < list->element_count; i++) {
        const expr_node *item = list->elements[i];
        if (!item || item->kind != EXPR_REF) continue;
        int index = ability_index_by_address(ctx, item->ref_name);
        if (index < 0) continue;
        ability_decl *a = &ctx->abilities[(size_t)index];
        if (!a->enabled) continue;

        // The item goes straight after the separator; an empty one takes
        // the separator back.
        size_t before = out->len;
        // The first item gets no separator; where it starts is up to the caller.
        if (written > 0) {
            strbuf_append_char(out, '\n');
            strbuf_append_str(out, indent);
        }
        size_t item_start = out->len;
        gen_text_floor floor = gen_floor_set(out, item_start);
        std::vector<gen_loop_copy> copies;
        // Opening text for copies lands between item_start and start, so it belongs to the item
        // but not to the ability's span marked below.
        int copied = gen_context.is_rust ? 0 : c_emit_loop_copies(out, ctx, providers, a, &copies);
        size_t start = out->len;
        // Saved and cleared so that what one item pushes does not carry over to its neighbours or
        // the enclosing ability; put back on failure as well.
        unsigned char pushed = gen_context.text_pushed;
        gen_context.text_pushed = 0;
        rc = gen_ability_instance(out, ctx, providers, a);
        gen_context.text_pushed = pushed;
        if (rc == 0 && gen_context.span_list)
            gen_mark_span(out, start, 'a', gen_ability_address(ctx, a).c_str(), a->file, a->loc);
        // Runs before the status is acted on: even when the text is about to be cut, the values
        // must get their state names back.
        if (copied > 0) gen_loop_copies_write_back(out, &copies, rc == 0);
        gen_floor_restore(floor);
        if (rc) {
            gen_indent_cut(out, before);
            break;
        }

        size_t end = out->len;
        while (end > item_start && out->data[end - 1] == '\n') end--;
        if (end == item_start) {
            gen_indent_cut(out, before);
            continue;
        }
        // Cut first, then recorded, so that no region reaches past the end of the text.
        gen_indent_cut(out, end);
        gen_indent_add(out, item_start, end, indent);
        written++;
    }
    gen_indent_end(out, list_start, &scope);
    return rc;
}

// Goes through this context's Block values first, then recurses into the module instances found in
// run_order.
void gen_emit_free_guarded(strbuf *out, const project_context *ctx, const std::vector<int> &run_order) {
    for (const value_decl &v : ctx->values) {
        // A data value stands for another value, so freeing it as well would free the same block
        // twice.
        if (!v.is_value_ability || v.code != TYPE_BLOCK || v.in_function || v.data_block_ref) continue;
        if (v.guard_ref)
            strbuf_appendf(out, "    free(qb_guarded_%s.v);\n", v.state_field.c_str());
        else
            strbuf_appendf(out, "    free(%s.v);\n", v.c_name.c_str());
    }
    int abilities = (int)ctx->abilities.size();
    for (int node : run_order) {
        // Also passes over negative nodes, which are below the number of abilities.
        if (node < abilities || (size_t)(node - abilities) >= ctx->modules.size()) continue;
        for (const auto &instance : ctx->modules[(size_t)(node - abilities)].instances)
            gen_emit_free_guarded(out, instance.get(), instance->run_order);
    }
}
