#include "check/module_refs.h"

#include <cstring>

#include "base/diag.h"
#include "check/check.h"
#include "check/lookup_index.h"
#include "check/text_util.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "provider/provider.h"

const ability_type *linked_ability_type(const ability_decl &a) {
    if (a.provider_index < 0 || a.provider_index >= checked_provider_count) return nullptr;
    const provider *p = checked_providers[a.provider_index];
    if (!p || a.type_index < 0 || (size_t)a.type_index >= p->abilities.size()) return nullptr;
    return &p->abilities[(size_t)a.type_index];
}

namespace {
struct module_marks {
    const project_context *ctx;
    std::vector<uint8_t> *marks;
};
}  // namespace

static void module_used(const char *name, void *record) {
    const char *rest = name_after(name, "module.");
    if (!rest) return;
    module_marks *r = (module_marks *)record;
    int m = index_find(context_index(r->ctx).modules, std::string_view(rest, strcspn(rest, ".[")));
    if (m >= 0 && (size_t)m < r->marks->size()) (*r->marks)[(size_t)m] = 1;
}

void modules_read_by(const project_context *ctx, const expr_node *e, std::vector<uint8_t> &marks) {
    module_marks record{ctx, &marks};
    expr_for_each_dotted_ref(e, module_used, &record);
}

// The first reference to ability.value.NAME that e reads.
static const expr_node *value_ability_read(const expr_node *e) {
    if (!e) return nullptr;
    switch (e->kind) {
    case EXPR_REF: return name_after(e->ref_name, "ability.value.") ? e : nullptr;
    case EXPR_TEMPLATE:
        for (int i = 0; i < e->part_count; i++)
            if (const expr_node *r = e->parts[i].is_expr ? value_ability_read(e->parts[i].expr) : nullptr) return r;
        return nullptr;
    case EXPR_OBJECT:
        for (int i = 0; i < e->item_count; i++)
            if (const expr_node *r = value_ability_read(e->items[i].value)) return r;
        return nullptr;
    case EXPR_LIST:
        for (int i = 0; i < e->element_count; i++)
            if (const expr_node *r = value_ability_read(e->elements[i])) return r;
        return nullptr;
    case EXPR_BINARY:
    case EXPR_INDEX:
        if (const expr_node *r = value_ability_read(e->left)) return r;
        return value_ability_read(e->right);
    case EXPR_UNARY:
    case EXPR_FIELD: return value_ability_read(e->left);
    case EXPR_CALL:
        for (int i = 0; i < e->arg_count; i++) {
            const expr_node *arg = e->args[i];
            if (strcmp(e->call_name, "address_of") != 0) {
                if (const expr_node *r = value_ability_read(arg)) return r;
                continue;
            }
            // The addressed place is not read; its index expressions are.
            while (arg && (arg->kind == EXPR_FIELD || arg->kind == EXPR_INDEX)) {
                if (arg->kind == EXPR_INDEX)
                    if (const expr_node *r = value_ability_read(arg->right)) return r;
                arg = arg->left;
            }
        }
        return nullptr;
    default: return nullptr;
    }
}

int value_ability_read_report(const expr_node *e) {
    const expr_node *ref = value_ability_read(e);
    if (!ref) return 0;
    const char *name = name_after(ref->ref_name, "ability.value.");
    diag_error(ref->file, ref->loc, nullptr, "read a value through a data block: data.value.%.*s.current",
               (int)strcspn(name, ".["), name);
    return 1;
}
