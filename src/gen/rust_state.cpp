// Where a Rust program keeps its values: the State list, result fields,
// the place of a value as main sees it, state pointers and methods.
#include <cstring>

#include "base/mem.h"
#include "check/names.h"
#include "gen/gen_context.h"
#include "gen/model.h"
#include "gen/rust.h"
#include "gen/templates.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "provider/provider.h"

// Appends a context's own values first, then those of its module instances, depth first in run
// order. The entries point into `values`, so those declarations must stay in place while the list
// is in use.
void collect_state_values(project_context *ctx, const std::vector<int> &run_order, std::vector<rust_state_value> *list) {
    for (value_decl &v : ctx->values)
        if (!v.is_atomic && !v.guard_ref) list->push_back(rust_state_value{ctx, &v});
    int abilities = (int)ctx->abilities.size();
    for (int node : run_order) {
        // Run order numbers abilities first and modules after them: with 3 abilities and 2
        // modules, nodes 3 and 4 are the modules and nodes 0 to 2 are skipped.
        if (node < abilities || node - abilities >= (int)ctx->modules.size()) continue;
        for (auto &instance : ctx->modules[(size_t)(node - abilities)].instances)
            collect_state_values(instance.get(), instance->run_order, list);
    }
}

// Mode 1 writes the initializers of the State literal, any other mode the field declarations. Both
// take the same walk and build the same names, so the two lists match. Abilities that produce no
// handle have no field.
void gen_rust_result_fields(strbuf *out, const project_context *ctx, int mode) {
    const project_context *root = project_root(ctx);
    for (const ability_decl &a : ctx->abilities) {
        if (a.produced_handle.empty()) continue;
        // The context's prefix goes in front, so that instances with different prefixes can hold
        // abilities of the same kind and name.
        std::string name = rust_ident((ctx->c_prefix + make_identifier(a.kind + "_" + a.name)).c_str());
        if (mode == 1) {
            strbuf_appendf(out, "        %s: %s,\n", name.c_str(),
                           gen_context.shared_state ? "RefCell::new(None)" : "None");
            continue;
        }
        std::string type;
        // `provider_index` counts in the root's list, also for an ability inside a module
        // instance, so the handle's type text is looked up there.
        if (a.provider_index >= 0 && (size_t)a.provider_index < root->providers.size())
            for (const provider_handle &h : root->providers[(size_t)a.provider_index]->handles)
                if (h.name == a.produced_handle) {
                    type = h.type_text;
                    break;
                }
        strbuf_appendf(out, gen_context.shared_state ? "    %s: RefCell<%s>,\n" : "    %s: %s,\n", name.c_str(),
                       type.c_str());
    }
    for (const module_decl &m : ctx->modules)
        for (const auto &instance : m.instances) gen_rust_result_fields(out, instance.get(), mode);
}

// For `hits` this gives `*state.hits.borrow_mut()` with shared state, `state.hits` in State mode
// and plain `hits` when values are locals of main. The shared form must match the RefCell put
// around the fields; a second borrow while the first is still alive panics at run time.
void gen_rust_state_access(strbuf *out, const char *name) {
    std::string field = rust_ident(name);
    if (gen_context.shared_state)
        strbuf_appendf(out, "*state.%s.borrow_mut()", field.c_str());
    else if (gen_context.rc_mode)
        strbuf_appendf(out, "state.%s", field.c_str());
    else
        strbuf_append_str(out, field.c_str());
}

// Finds the scalar pointer value that an expression names, directly or through one data block. The
// result is nullptr for anything that is not a plain reference, and for a name that leads to
// another kind of value.
value_decl *rust_pointer_target(project_context *ctx, const ability_decl *scope, const expr_node *expr) {
    if (!expr || expr->kind != EXPR_REF || !expr->ref_name) return nullptr;
    value_decl *v = scope_lookup(ctx, scope, expr->ref_name);
    if (v && v->data_block_ref) {
        // A data value of the built-in `value` kind stands for what its
        // `of` names.
        const project_context *owner_ctx = v->data_context ? v->data_context : ctx;
        // `data_block_ref` counts from 1, with 0 for none, so a reference equal to the size is
        // still the last block and the index below subtracts 1.
        if ((size_t)v->data_block_ref > owner_ctx->data_blocks.size()) return nullptr;
        const ability_decl &block = owner_ctx->data_blocks[(size_t)(v->data_block_ref - 1)];
        const project_context *root = project_root(owner_ctx);
        if (block.kind != "value" || block.provider_index < 0 ||
            (size_t)block.provider_index >= root->providers.size() ||
            root->providers[(size_t)block.provider_index]->source != "Quillbay/rust")
            return nullptr;
        const syntax_attr *of = body_find_attr(block.body, "of");
        if (!of || !of->value || of->value->kind != EXPR_REF) return nullptr;
        // The function's scope is passed on when the block belongs to the same context; its local
        // names mean nothing in another one.
        v = scope_lookup(owner_ctx, owner_ctx == ctx ? scope : nullptr, of->value->ref_name);
    }
    return value_is_scalar_pointer(v) ? v : nullptr;
}

// Returns 1 when the first parameter is to become `&mut self`: a Pointer to a struct qualifies, a
// Pointer to Int does not. A State function gives 0, since its receiver is the State and the
// pointer stays an ordinary parameter. The signature writer relies on this answer to decide
// whether to skip parameter 0.
int rust_function_takes_struct_pointer(const project_context *ctx, const ability_decl *function) {
    if (!gen_context.is_rust || function->kind != "function") return 0;
    if (gen_context.rc_mode && gen_ability_is_marked(ctx, function)) return 0;
    if (function->param_count <= 0 || function->locals.empty()) return 0;
    const value_decl &first = function->locals[0];
    return first.code == TYPE_POINTER && first.target == TYPE_STRUCT;
}
