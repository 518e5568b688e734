/*
 * Answers questions about a checked project by walking its contexts: the given one, then the
 * instances of its modules, depth first. any_context drives most of these walks: the lambda of a
 * yes-or-no question returns true to stop at the first hit, while that of a collector returns
 * false so that the walk goes on to the end. Collectors of types, sizes and declared texts search
 * the caller's list before appending, which keeps first-seen order. The shared state is
 * gen_context: collect_number_widths adds bits to its put_mask, and gen_ability_is_marked reads
 * its mode and records.
 */
#include "gen/model.h"

#include <cstring>

#include "base/diag.h"
#include "check/lookup_index.h"
#include "check/names.h"
#include "gen/gen_context.h"
#include "project/context.h"
#include "provider/provider.h"

// Calls fn on ctx, then depth first on every instance of every module
// declaration, in declaration order; stops at the first true answer.
template <typename Fn>
static bool any_context(const project_context *ctx, Fn fn) {
    // fn is copied at each level of the recursion, so a lambda must keep what it gathers behind a
    // pointer and not in its own captures.
    if (fn(ctx)) return true;
    for (const module_decl &m : ctx->modules)
        for (const auto &instance : m.instances)
            if (any_context(instance.get(), fn)) return true;
    return false;
}

// An Array matches through its element type, a Block only when blocks is set. An Array of Char has
// code TYPE_ARRAY and target TYPE_CHAR, so it answers for both.
static bool has_type_or_element(type_code code, type_code target, type_code wanted, bool blocks) {
    if (code == wanted) return true;
    return (code == TYPE_ARRAY || (blocks && code == TYPE_BLOCK)) && target == wanted;
}

int model_uses_type(const project_context *ctx, type_code code) {
    return any_context(ctx, [code](const project_context *c) {
        // Only values are asked with blocks on; the locals and struct fields below count their
        // elements through Array alone.
        for (const value_decl &v : c->values)
            if (has_type_or_element(v.code, v.target, code, true)) return true;
        for (const ability_decl &a : c->abilities) {
            if (a.return_code == code) return true;
            for (const value_decl &l : a.locals)
                if (has_type_or_element(l.code, l.target, code, false)) return true;
        }
        for (const struct_decl &s : c->structs)
            for (const value_decl &f : s.fields)
                if (has_type_or_element(f.code, f.target, code, false)) return true;
        return false;
    });
}

// Compares positions, not names, so provider_index must count in the same provider list the data
// blocks were linked against.
int ability_type_used(const project_context *ctx, int provider_index, int kind_index) {
    return any_context(ctx, [=](const project_context *c) {
        for (const ability_decl &d : c->data_blocks)
            if (d.provider_index == provider_index && d.type_index == kind_index) return true;
        return false;
    });
}

void collect_block_types(const project_context *ctx, std::vector<block_element_type> *list) {
    any_context(ctx, [list](const project_context *c) {
        for (const value_decl &v : c->values) {
            if (v.code != TYPE_BLOCK || v.data_block_ref) continue;
            bool seen = false;
            // The search covers what the caller or an earlier context put in the list. Blocks of
            // String with sizes 16 and 32 stay two entries, while two Blocks of plain Int become
            // one.
            for (const block_element_type &t : *list)
                seen = seen || (t.code == v.target && t.index == v.index && t.size == v.size);
            if (!seen) list->push_back(block_element_type{v.target, v.index, v.size});
        }
        return false;
    });
}

// Row 3 gives 1 << 3, which is 8. A number without a row (index -1) and an expression that is
// neither Int nor Float fall back to GEN_MASK_INT, so the shift count stays within the table.
static int width_bit(const expr_node *e) {
    int row = e->type.index;
    bool numeric = e->type.code == TYPE_INT || e->type.code == TYPE_FLOAT;
    return numeric && row >= 0 && row < FIXED_WIDTH_COUNT ? 1 << row : GEN_MASK_INT;
}

void collect_number_widths(const project_context *ctx, provider *const *providers, int provider_count) {
    any_context(ctx, [=](const project_context *c) {
        for (const ability_decl &a : c->abilities) {
            // An unlinked ability has a negative index, so both indices are checked before they
            // are used to reach into the provider arrays.
            if (!a.enabled || a.provider_index < 0 || a.provider_index >= provider_count) continue;
            const provider *p = providers[a.provider_index];
            if (a.type_index < 0 || (size_t)a.type_index >= p->abilities.size()) continue;
            for (const attribute_decl &attr : p->abilities[(size_t)a.type_index].attrs) {
                if (!attr.fixed_width) continue;
                // A value in the body wins over the schema's default. With neither, the attribute
                // adds no bit.
                const syntax_attr *set = a.body ? body_find_attr(a.body, attr.name.c_str()) : nullptr;
                const expr_node *e = set ? set->value : attr.default_value;
                if (e) gen_context.put_mask |= width_bit(e);
            }
        }
        return false;
    });
}

// ends is written after the children, so it is one past the last position of the subtree. If 0
// holds 1, and 1 holds 2 and 3, order is 0, 1, 2, 3 and ends is 4, 4, 3, 4.
static void preorder(const project_context *ctx, int index, std::vector<int> *order, std::vector<int> *ends) {
    order->push_back(index);
    const ability_decl &a = ctx->abilities[(size_t)index];
    for (int i = 0; a.body && i < a.body->attr_count; i++) {
        const expr_node *list = a.body->attrs[i].value;
        if (!list || list->kind != EXPR_LIST) continue;
        for (int j = 0; j < list->element_count; j++) {
            const expr_node *item = list->elements[j];
            if (!item || item->kind != EXPR_REF) continue;
            int k = ability_index_by_address(ctx, item->ref_name);
            // The parent test numbers an ability only under its recorded parent, even when other
            // lists refer to it too. A negative k means that no ability was found, and k != index
            // stops a self reference from recursing.
            if (k >= 0 && k != index && ctx->abilities[(size_t)k].parent == index) preorder(ctx, k, order, ends);
        }
    }
    (*ends)[(size_t)index] = (int)order->size();
}

void number_abilities_preorder(const project_context *ctx, int index, std::vector<int> *order,
                               std::vector<int> *ends) {
    // A bad index leaves both lists untouched. ends must be grown before the walk, which writes to
    // it by ability index; new entries outside the subtree stay 0.
    if (index < 0 || (size_t)index >= ctx->abilities.size()) return;
    if (ends->size() < ctx->abilities.size()) ends->resize(ctx->abilities.size(), 0);
    preorder(ctx, index, order, ends);
}

int gen_ability_is_marked(const project_context *ctx, const ability_decl *ability) {
    if (!gen_context.rc_mode) return 0;
    const std::vector<ability_decl> &list = ctx->abilities;
    // The mark is looked up by position, so ability must point into ctx's own vector. A copy, or
    // an ability of another context, answers 0.
    if (list.empty() || ability < list.data() || ability >= list.data() + list.size()) return 0;
    const needs_state_record *r = gen_needs_state_of(ctx);
    if (!r) return 0;
    size_t i = (size_t)(ability - list.data());
    // The table may be shorter than the ability list; an ability past its end counts as unmarked.
    return i < r->rust_state_marks.size() ? r->rust_state_marks[i] : 0;
}

// front() relies on a non-null result holding at least one index. The returned pointer is good
// only until the ability vector is reallocated.
ability_decl *find_function_ability(const project_context *ctx, const char *name) {
    const std::vector<int> *found = index_callables_named(ctx, name);
    return found ? const_cast<ability_decl *>(&ctx->abilities[(size_t)found->front()]) : nullptr;
}

const attribute_decl *schema_find_attribute(const ability_type *type, const char *name) {
    for (const attribute_decl &a : type->attrs)
        if (a.name == name) return &a;
    return nullptr;
}

// Goes through the body's own attributes first, then its nested blocks at any depth. A null body
// or an attribute without a value has no expression to test.
static bool body_any(const syntax_body *body, expr_predicate predicate, void *data) {
    if (!body) return false;
    for (int i = 0; i < body->attr_count; i++)
        if (body->attrs[i].value && expr_any(body->attrs[i].value, predicate, data)) return true;
    for (int i = 0; i < body->block_count; i++)
        if (body_any(body->blocks[i].body, predicate, data)) return true;
    return false;
}

// data reaches the predicate unchanged. The first true ends the walk, so a predicate that gathers
// results through data has to return false to see every node.
int model_any_expr(const project_context *ctx, expr_predicate predicate, void *data) {
    return any_context(ctx, [=](const project_context *c) {
        for (const ability_decl &a : c->abilities)
            if (body_any(a.body, predicate, data)) return true;
        for (const ability_decl &d : c->data_blocks)
            if (body_any(d.body, predicate, data)) return true;
        return false;
    });
}

// Data values count here, though collect_bytes_sizes leaves them out, so a yes does not promise a
// non-empty list of sizes.
int model_uses_bytes(const project_context *ctx) {
    return any_context(ctx, [](const project_context *c) {
        for (const value_decl &v : c->values)
            if (v.code == TYPE_BYTES) return true;
        return false;
    });
}

void collect_bytes_sizes(const project_context *ctx, std::vector<int64_t> *sizes) {
    any_context(ctx, [sizes](const project_context *c) {
        for (const value_decl &v : c->values) {
            if (v.code != TYPE_BYTES || v.data_block_ref) continue;
            bool seen = false;
            for (int64_t s : *sizes) seen = seen || s == v.size;
            if (!seen) sizes->push_back(v.size);
        }
        return false;
    });
}

// For Int and Float, index is the value's own row; for a Pointer, Array or Block it is the row of
// the target. A Pointer to UInt32 therefore answers yes, and a holder of anything but a number
// answers no whatever its index.
static bool uses_row(type_code code, type_code target, int index) {
    bool row = index >= 0 && index < FIXED_WIDTH_COUNT;
    if (code == TYPE_INT || code == TYPE_FLOAT) return row;
    bool holder = code == TYPE_POINTER || code == TYPE_ARRAY || code == TYPE_BLOCK;
    return holder && (target == TYPE_INT || target == TYPE_FLOAT) && row;
}

static bool node_uses_row(const expr_node *node, void *) {
    return uses_row(node->type.code, node->type.target, node->type.index);
}

int model_uses_fixed_width(const project_context *ctx) {
    bool declared = any_context(ctx, [](const project_context *c) {
        for (const value_decl &v : c->values)
            if (uses_row(v.code, v.target, v.index)) return true;
        for (const struct_decl &s : c->structs)
            for (const value_decl &f : s.fields)
                if (uses_row(f.code, f.target, f.index)) return true;
        for (const ability_decl &a : c->abilities) {
            // No target is passed for a result, so it counts only when it is itself an Int or
            // Float with a row.
            if (uses_row(a.return_code, -1, a.return_index)) return true;
            for (const value_decl &l : a.locals)
                if (uses_row(l.code, l.target, l.index)) return true;
        }
        return false;
    });
    // Expressions are searched only when no declaration has settled the answer; a typed expression
    // can use a row that nothing declares.
    return declared || model_any_expr(ctx, node_uses_row, nullptr);
}

int ability_attribute_set_anywhere(const project_context *ctx, int provider_index, int type_index,
                                   const char *attribute) {
    return any_context(ctx, [=](const project_context *c) {
        for (const ability_decl &a : c->abilities) {
            if (a.provider_index != provider_index || a.type_index != type_index) continue;
            // With a null attribute the ability's presence is enough, even without a body.
            // Otherwise the body itself must set the attribute; a schema default does not count.
            if (!attribute || (a.body && body_find_attr(a.body, attribute))) return true;
        }
        return false;
    });
}

// ASCII ranges are spelled out, so neither the locale nor the bytes of UTF-8 letters change the
// answer. x1 passes, 1x fails, and an empty text fails at its terminator.
static bool plain_identifier(const char *text) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!letter(text[0])) return false;
    for (const char *p = text + 1; *p; p++)
        if (!letter(*p) && !(*p >= '0' && *p <= '9')) return false;
    return true;
}

// The literal text of a template made of one literal piece, or null.
static const char *one_literal(const expr_node *e) {
    // A piece that is an expression has no literal text to check, so it gives null, as do
    // templates of no piece or of several.
    if (!e || e->kind != EXPR_TEMPLATE || e->part_count != 1 || e->parts[0].is_expr) return nullptr;
    return e->parts[0].text;
}

// Recurses by itself because a status has to travel up, which the bool of any_context could not
// carry. Texts added before an error stay in the list.
static int declares_of(const project_context *c, provider *const *providers, int provider_count,
                       std::vector<std::string> *texts) {
    for (const ability_decl &a : c->abilities) {
        if (!a.body || a.provider_index < 0 || a.provider_index >= provider_count) continue;
        const provider *p = providers[a.provider_index];
        if (a.type_index < 0 || (size_t)a.type_index >= p->abilities.size()) continue;
        for (const attribute_decl &attr : p->abilities[(size_t)a.type_index].attrs) {
            if (!attr.declares) continue;
            const syntax_attr *set = body_find_attr(a.body, attr.name.c_str());
            if (!set) continue;
            std::string text = *attr.declares;
            static const char placeholder[] = "{{value}}";
            size_t at = text.find(placeholder);
            // A text without the placeholder is taken as it stands, and its value is not checked.
            if (at != std::string::npos) {
                // Configuration text reaches C only as a plain identifier.
                const char *value = one_literal(set->value);
                if (!value || !plain_identifier(value)) {
                    diag_error(set->value->file, set->value->loc, nullptr,
                               "internal error: attribute \"%s\" of ability.%s.%s declares a name that is not a "
                               "plain identifier",
                               attr.name.c_str(), a.kind.c_str(), a.name.c_str());
                    return 2;
                }
                // The search resumes after the inserted value, so that is never scanned again. In
                // "int {{value}};" with value ab, nine characters at 4 become two and the search
                // goes on from 6. sizeof counts the terminator, hence the minus 1.
                for (; at != std::string::npos; at = text.find(placeholder, at + strlen(value)))
                    text.replace(at, sizeof placeholder - 1, value);
            }
            bool seen = false;
            // Compared after the replacement, so abilities that declare the same name share one
            // text and different names give one each.
            for (const std::string &t : *texts) seen = seen || t == text;
            if (!seen) texts->push_back(std::move(text));
        }
    }
    for (const module_decl &m : c->modules)
        for (const auto &instance : m.instances)
            if (int rc = declares_of(instance.get(), providers, provider_count, texts)) return rc;
    return 0;
}

int gen_collect_declares(const project_context *ctx, provider *const *providers, int provider_count,
                         std::vector<std::string> *texts) {
    return declares_of(ctx, providers, provider_count, texts);
}

// any_context hands out const contexts, while function_ref needs pointers that allow changes,
// hence the separate recursion. The pointers lead into the ability vectors, so adding abilities
// afterwards can make them stale.
void collect_functions(project_context *ctx, std::vector<function_ref> *list) {
    for (ability_decl &a : ctx->abilities)
        if (a.enabled && a.kind == "function") list->push_back(function_ref{ctx, &a});
    for (module_decl &m : ctx->modules)
        for (auto &instance : m.instances) collect_functions(instance.get(), list);
}

const ability_type *gen_ability_type(const project_context *ctx, provider *const *providers,
                                     const ability_decl *ability) {
    // Indices count in the root's provider list even when ctx is a module instance, so the bound
    // comes from the root and providers must hold at least that many entries.
    size_t count = project_root(ctx)->providers.size();
    if (!providers || ability->provider_index < 0 || (size_t)ability->provider_index >= count) return nullptr;
    const provider *p = providers[ability->provider_index];
    if (ability->type_index < 0 || (size_t)ability->type_index >= p->abilities.size()) return nullptr;
    return &p->abilities[(size_t)ability->type_index];
}
