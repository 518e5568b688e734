// Loop copies: inside a loop of a function, scalar state values may live in
// block-scope locals (qb_c_NAME) that the compiler can keep in registers.
// Only statements that read plain scalars allow it; anything else (a call,
// a String, a guarded or atomic value) keeps the values in the state.
#include "gen/loop_copies.h"

#include <cstring>

#include "check/check.h"
#include "check/names.h"
#include "gen/gen_context.h"
#include "gen/model.h"
#include "project/context.h"
#include "provider/provider.h"

// Asked both of a value's own type and of an Array's element type; TYPE_ARRAY itself does not
// pass.
static bool scalar(type_code code) {
    return code == TYPE_CHAR || code == TYPE_INT || code == TYPE_BOOL || code == TYPE_FLOAT || code == TYPE_ENUM;
}

// provider_index counts into the root project's providers, even when ctx is a module's context. An
// index out of range counts as not built-in.
static bool builtin_provider_of(const project_context *ctx, const ability_decl &a) {
    const project_context *root = project_root(ctx);
    if (a.provider_index < 0 || (size_t)a.provider_index >= root->providers.size()) return false;
    return provider_is_builtin(root->providers[(size_t)a.provider_index]->source.c_str());
}

// A data value stands for the value its block's source names, when the
// block is a built-in "value" block of the function's own context.
static const value_decl *data_source(project_context *ctx, const value_decl *v) {
    // A value without a data_context passes as one of ctx's own.
    if (v->data_context && v->data_context != ctx) return nullptr;
    // The reference is one-based: 1 means block 0, and 0, for no block, gives -1 and is refused
    // below.
    int block = v->data_block_ref - 1;
    if (block < 0 || (size_t)block >= ctx->data_blocks.size()) return nullptr;
    const ability_decl &b = ctx->data_blocks[(size_t)block];
    if (b.kind != "value" || !builtin_provider_of(ctx, b)) return nullptr;
    if (!v->source_expr || v->source_expr->kind != EXPR_REF) return nullptr;
    const value_decl *source = decl_lookup(ctx, v->source_expr->ref_name);
    // One step is followed: a source that is itself a data value is refused.
    return source && !source->data_block_ref ? source : nullptr;
}

// Compares by pointer, so count + count leaves a single entry. Just the value is filled in; until
// saved_c_name is set too, the write-back passes the entry over.
static void add_copy(std::vector<gen_loop_copy> *copies, value_decl *v) {
    for (const gen_loop_copy &c : *copies)
        if (c.value == v) return;
    gen_loop_copy c;
    c.value = v;
    copies->push_back(c);
}

// Returns 1 when the name may be read inside a loop with copies, which does not mean that it gets
// a copy: a parameter returns 1 and adds nothing.
static int reads_reference(project_context *ctx, const ability_decl *function, const expr_node *expr, int array_use,
                           std::vector<gen_loop_copy> *copies) {
    const char *name = expr->ref_name;
    if (strncmp(name, "module.", 7) == 0) return 0;
    if (strncmp(name, "ability.", 8) == 0) {
        int i = ability_index_by_address(ctx, name);
        if (i >= 0) {
            const ability_decl &a = ctx->abilities[(size_t)i];
            if (!a.produced_handle.empty() && gen_ability_type(ctx, project_root(ctx)->providers.data(), &a)) return 0;
        }
    }
    value_decl *v = scope_lookup(ctx, function, name);
    if (!v) return 0;
    // From here on the source takes the data value's place, so the tests below and the copy itself
    // concern the value in the state.
    if (v->data_block_ref) {
        v = const_cast<value_decl *>(data_source(ctx, v));
        if (!v) return 0;
    }
    // Other threads may change such a value while the loop runs, and a local copy would hide that.
    if (v->is_atomic || v->guard_ref || v->provider_usable) return 0;
    // The array stays where it is and gets no copy; it is accepted just as something to index or
    // to take the length of.
    if (array_use) return v->code == TYPE_ARRAY && scalar(v->target);
    if (!scalar(v->code)) return 0;
    // The rfind call tests for a leading "qb->". A value already renamed to its qb_c_ local fails
    // it, so it is not copied again.
    if (v->is_value_ability && !v->in_function && v->c_name.rfind("qb->", 0) == 0) add_copy(copies, v);
    return 1;
}

// Recurses into left operands and loops on the right one. A refusal can come after values were
// added: for count + name, with name a String, count is already in copies when 0 is returned, so
// callers must look at the result before using the list.
int gen_expr_reads_scalar_fields(project_context *ctx, const ability_decl *function, const expr_node *expr,
                                 int array_use, std::vector<gen_loop_copy> *copies) {
    while (expr) {
        switch (expr->kind) {
        case EXPR_TEMPLATE:
            // A character literal only.
            return expr->type.code == TYPE_CHAR &&
                   (expr->part_count == 0 || (expr->part_count == 1 && !expr->parts[0].is_expr));
        case EXPR_NUMBER:
        case EXPR_BOOL:
            return 1;
        case EXPR_REF:
            return reads_reference(ctx, function, expr, array_use, copies);
        case EXPR_BINARY:
            if (!gen_expr_reads_scalar_fields(ctx, function, expr->left, 0, copies)) return 0;
            expr = expr->right;
            array_use = 0;
            break;
        case EXPR_UNARY:
            expr = expr->left;
            array_use = 0;
            break;
        case EXPR_CALL:
            if (!expr->call_name || strcmp(expr->call_name, "length") != 0 || expr->arg_count != 1) return 0;
            expr = expr->args[0];
            array_use = 1;
            break;
        case EXPR_INDEX:
            // The base may be an array, but the index must be a scalar again, hence array_use goes
            // back to 0 below.
            if (!gen_expr_reads_scalar_fields(ctx, function, expr->left, 1, copies)) return 0;
            expr = expr->right;
            array_use = 0;
            break;
        default:
            return 0;
        }
    }
    return 0;
}

// Judges the statement's own attributes and no deeper: a loop whose body holds a print still
// returns 1, so the statements inside have to be asked about one by one.
int gen_loop_cache_fields(project_context *ctx, provider *const *providers, const ability_decl *function,
                          const ability_decl *statement, std::vector<gen_loop_copy> *copies) {
    static const char *const kinds[] = {"set", "if", "for", "loop", "break", "continue"};
    bool allowed = false;
    for (const char *kind : kinds) allowed = allowed || statement->kind == kind;
    // The kind alone is not enough, since the provider must be built-in as well.
    if (!allowed || !builtin_provider_of(ctx, *statement)) return 0;
    if (!statement->body) return 1;
    const ability_type *type = gen_ability_type(ctx, providers, statement);
    if (!type) return 0;
    for (const attribute_decl &d : type->attrs) {
        const syntax_attr *attr = body_find_attr(statement->body, d.name.c_str());
        if (!attr) continue;
        switch (d.kind) {
        case ATTR_VAR_REF:
        case ATTR_EXPRESSION:
            if (!gen_expr_reads_scalar_fields(ctx, function, attr->value, 0, copies)) return 0;
            break;
        case ATTR_ABILITY_LIST:
            break;
        default:
            return 0;
        }
    }
    return 1;
}

// Pass write as 0 after a failed statement: no text is added, but the C names still go back to the
// state's, so that code generated later does not name locals of a block that was given up.
void gen_loop_copies_write_back(strbuf *out, std::vector<gen_loop_copy> *copies, int write) {
    if (write && out->len > 0 && out->data[out->len - 1] != '\n') strbuf_append_char(out, '\n');
    for (gen_loop_copy &c : *copies) {
        if (!c.value || c.saved_c_name.empty()) continue;  // never opened
        // Has to run before the next line: c_name still names the local here, giving for example
        // "qb->count = qb_c_count; ".
        if (write) strbuf_appendf(out, "%s = %s; ", c.saved_c_name.c_str(), c.value->c_name.c_str());
        c.value->c_name = c.saved_c_name;
    }
    // Ends the block the locals live in, so the assignments above must come first.
    if (write) strbuf_append_str(out, "}\n");
    copies->clear();
    gen_context.loop_copies_open = 0;
}
