/*
 * Enforces where Atomic values may appear and which operands a locked body or a worker may read.
 * atomic_check walks an item's attributes for references to Atomic values, lets through the two
 * places meant for them, and then hands a built-in atomic ability to atomic_ability_check for its
 * own settings. atomic_ability_rules adds the demands on provider and language standard for the
 * abilities that declare Atomic values. Locked bodies take a separate path: locked_body_check
 * sends attributes to the recursive locked_operand_ok, which leaves names to reference_ok. A
 * failing check stops at its first fault, reports it and returns 1, and nothing here changes the
 * context.
 */
#include "check/atomics.h"

#include <cstring>
#include <string>

#include "base/diag.h"
#include "check/check_run.h"
#include "check/expr_walks.h"
#include "check/item_links.h"
#include "check/names.h"
#include "lang/syntax_util.h"
#include "project/context.h"

namespace {

// The operation word: a bare word, or the text of a plain quoted value.
std::string op_word(const expr_node *op) {
    // A missing op, a dotted reference and a text with ${...} in it all come out empty. Empty
    // equals none of the operation names, so the rules tied to one operation do not apply, and
    // expected or swapped are refused.
    if (!op) return "";
    if (op->kind == EXPR_REF && !strchr(op->ref_name, '.')) return op->ref_name;
    if (op->kind == EXPR_TEMPLATE && op->part_count == 1 && !op->parts[0].is_expr) return op->parts[0].text;
    return "";
}

const expr_node *attr_expr(const ability_decl *a, const char *name) {
    const syntax_attr *attr = body_find_attr(a->body, name);
    return attr ? attr->value : nullptr;
}

// Whether result and swapped name one destination: the values the
// references resolve to in the ability's function, their texts when either
// does not resolve (r and ability.value.r can name one local).
bool same_destination(const project_context *ctx, const ability_decl *scope, const expr_node *result,
                      const expr_node *swapped) {
    const value_decl *a = scope_lookup(ctx, scope, result->ref_name);
    const value_decl *b = scope_lookup(ctx, scope, swapped->ref_name);
    if (a && b) return a == b;
    // With one side unresolved the spelling decides, so r and ability.value.r count as different
    // here.
    return strcmp(result->ref_name, swapped->ref_name) == 0;
}

// The settings of one built-in atomic ability.
int atomic_ability_check(const project_context *ctx, const ability_decl *a) {
    const syntax_attr *target_attr = body_find_attr(a->body, "target");
    const value_decl *target = nullptr;
    // Only a plain reference can be a target: for counter + 1 the pointer stays null and the
    // report below follows. The lookup takes no function scope, unlike the one for result.
    if (target_attr && target_attr->value->kind == EXPR_REF) target = decl_lookup(ctx, target_attr->value->ref_name);
    if (!target || !target->is_atomic) {
        // Without a target attribute there is no value to point at, so the report falls on the
        // ability itself.
        const char *file = target_attr ? target_attr->value->file : a->file;
        source_loc loc = target_attr ? target_attr->value->loc : a->loc;
        diag_error(file, loc, nullptr, "atomic target must be an Atomic value");
        return 1;
    }
    std::string op = op_word(attr_expr(a, "op"));
    bool compare = op == "compare_exchange";
    const expr_node *expected = attr_expr(a, "expected");
    const expr_node *swapped = attr_expr(a, "swapped");
    // Comes before the rules for compare_exchange, so past this point expected and swapped belong
    // to that operation. expected is then required, while swapped may be left out.
    if ((expected || swapped) && !compare) {
        diag_error(a->file, a->loc, nullptr, "expected and swapped are available only for compare_exchange");
        return 1;
    }
    if (compare && !expected) {
        diag_error(a->file, a->loc, nullptr, "compare_exchange requires expected");
        return 1;
    }
    // An Atomic value carries the code of its element, so an Atomic of Bool has TYPE_BOOL here and
    // cannot be added to or subtracted from. The other operations accept it.
    if ((op == "add" || op == "subtract") && target->code == TYPE_BOOL) {
        diag_error(a->file, a->loc, nullptr, "atomic %s needs a whole-number target", op.c_str());
        return 1;
    }
    if (const expr_node *result = attr_expr(a, "result")) {
        const ability_decl *scope = enclosing_function(ctx, a);
        const value_decl *r = result->kind == EXPR_REF ? scope_lookup(ctx, scope, result->ref_name) : nullptr;
        // Index has to agree as well as code, since two types can share a code. An unknown name or
        // an expression leaves r null and gets the same report.
        if (!r || r->code != target->code || r->index != target->index) {
            diag_error(result->file, result->loc, nullptr, "atomic result must have the same scalar type as its target");
            return 1;
        }
        // Nested under result because a clash needs both destinations; swapped alone has nothing
        // to collide with.
        if (swapped && swapped->kind == EXPR_REF && same_destination(ctx, scope, result, swapped)) {
            diag_error(swapped->file, swapped->loc, nullptr, "atomic result and swapped need separate destinations");
            return 1;
        }
    }
    // The template has nothing to write for these without a value.
    if ((op == "store" || op == "exchange" || compare) && !attr_expr(a, "value")) {
        // load, add and subtract pass without a value.
        diag_error(a->file, a->loc, nullptr, "atomic %s needs value", op.c_str());
        return 1;
    }
    return 0;
}

bool scalar_code(type_code code) { return code == TYPE_INT || code == TYPE_BOOL || code == TYPE_FLOAT; }

// The operand's type code: its typed code, else what a reference names.
type_code operand_code(const project_context *ctx, const ability_decl *scope, const expr_node *e) {
    // A negative code means the node has not been typed. A reference can still be judged by its
    // declaration, so the check works before typing; other untyped nodes return the negative code,
    // which matches no type.
    if (e->type.code >= 0 || e->kind != EXPR_REF) return e->type.code;
    const value_decl *v = scope_lookup(ctx, scope, e->ref_name);
    return v ? v->code : -1;
}

// Decides whether one name may be read. The order matters: a data value is first replaced by the
// value it reads, Atomic is refused before a guard can excuse it, and a guard is accepted before
// the scalar test, which is what lets a guarded Block through.
bool reference_ok(const project_context *ctx, const ability_decl *scope, const expr_node *e, int worker) {
    const value_decl *v = scope_lookup(ctx, scope, e->ref_name);
    if (!v) return false;
    if (v->data_block_ref) {
        const project_context *data_ctx = v->data_context ? v->data_context : ctx;
        // The reference counts from 1, with 0 for no data block, so 1 is the first block in the
        // list.
        size_t b = (size_t)(v->data_block_ref - 1);
        if (b >= data_ctx->data_blocks.size() || data_ctx->data_blocks[b].kind != "value") return false;
        if (!v->source_expr || v->source_expr->kind != EXPR_REF) return false;
        // From here v is the value behind the data block, looked up in the context that owns the
        // block. Reading data.value.dg.current with of = ability.value.g is therefore judged by
        // the guard and type of g.
        v = decl_lookup(data_ctx, v->source_expr->ref_name);
        if (!v) return false;
    }
    if (v->is_atomic) return false;
    if (v->guard_ref) return true;
    if (!scalar_code(v->code)) return false;
    // A dot means an address outside the worker, so k passes and ability.value.n does not, though
    // both are Int. The name tested is the one written, so an unguarded value read through a data
    // block is refused too.
    if (worker) return scope && !strchr(e->ref_name, '.');
    return !(v->is_provider_constant && v->provider_usable);
}

}  // namespace

bool context_has_atomics(const project_context *ctx) {
    for (const value_decl &v : ctx->values)
        if (v.is_atomic) return true;
    return false;
}

int atomic_check(const project_context *ctx, provider *const *providers, int provider_count, const ability_decl *item,
                 int is_data_block) {
    if (!item->body) return 0;
    bool builtin = item_is_builtin(providers, provider_count, *item);
    // Being built in is part of both conditions, so an item of kind atomic or value from another
    // provider gets no exemption below.
    bool atomic_ability = !is_data_block && builtin && item->kind == "atomic";
    bool value_block = is_data_block && builtin && item->kind == "value";
    for (int i = 0; i < item->body->attr_count; i++) {
        const syntax_attr &attr = item->body->attrs[i];
        if (strcmp(attr.name, "depends_on") == 0) continue;
        // The exemption covers a whole reference only. target = ability.value.counter is skipped,
        // but an expression such as counter + 1 in the same place is walked and refused.
        bool plain_ref = attr.value->kind == EXPR_REF;
        if (plain_ref && ((atomic_ability && strcmp(attr.name, "target") == 0) ||
                          (value_block && strcmp(attr.name, "of") == 0)))
            continue;
        // Made anew for each attribute; the callback sets found when a dotted reference in the
        // expression resolves to an Atomic value.
        atomic_record record{ctx};
        expr_for_each_dotted_ref(attr.value, ref_atomic_cb, &record);
        if (record.found) {
            diag_error(attr.file, attr.loc, nullptr, "use an atomic operation to write %s or a data value to read it",
                       record.found->name.c_str());
            return 1;
        }
    }
    // Reached once no attribute misuses an Atomic value, so atomic_ability_check need not look for
    // one in value or expected.
    return atomic_ability ? atomic_ability_check(ctx, item) : 0;
}

int locked_body_check(const project_context *ctx, const ability_decl *scope, const ability_decl *ability, int worker) {
    if (!ability->body) return 0;
    for (int i = 0; i < ability->body->attr_count; i++) {
        const syntax_attr &attr = ability->body->attrs[i];
        // These two are not treated as operands of the body, so they may hold what
        // locked_operand_ok would refuse.
        if (strcmp(attr.name, "depends_on") == 0 || strcmp(attr.name, "enabled") == 0) continue;
        if (!locked_operand_ok(ctx, scope, attr.value, worker)) {
            diag_error(attr.file, attr.loc, nullptr, "a locked body accepts scalar and Block operands within its "
                                                     "ownership scope");
            return 1;
        }
    }
    return 0;
}

bool locked_operand_ok(const project_context *ctx, const ability_decl *scope, const expr_node *expr, int worker) {
    switch (expr->kind) {
    case EXPR_NUMBER:
    case EXPR_BOOL: return true;
    case EXPR_REF: return reference_ok(ctx, scope, expr, worker);
    case EXPR_BINARY:
    // The indexed value and the index are judged separately: cells[k] in a worker passes because
    // cells is guarded and k is the worker's own scalar.
    case EXPR_INDEX:
        return locked_operand_ok(ctx, scope, expr->left, worker) && locked_operand_ok(ctx, scope, expr->right, worker);
    case EXPR_UNARY: return locked_operand_ok(ctx, scope, expr->left, worker);
    case EXPR_CALL:
        // The argument must be a Block and also be readable. length of a guarded Int fails the
        // first test and length of an unguarded Block fails the second. Calls to other functions
        // are refused whatever their arguments.
        return strcmp(expr->call_name, "length") == 0 && expr->arg_count == 1 &&
               operand_code(ctx, scope, expr->args[0]) == TYPE_BLOCK &&
               locked_operand_ok(ctx, scope, expr->args[0], worker);
    default: return false;
    }
}

int atomic_data_blocks_check(const check_run *run) {
    for (const ability_decl &block : run->ctx->data_blocks)
        if (atomic_check(run->ctx, run->providers, run->provider_count, &block, 1)) return 1;
    return 0;
}

int atomic_ability_rules(const check_run *run, size_t i, bool has_atomics) {
    const project_context *ctx = run->ctx;
    const ability_decl &a = ctx->abilities[i];
    // With no Atomic value in the context no attribute can misuse one, so just the atomic
    // abilities are looked at, and those still get the report about their target.
    if (!has_atomics) {
        if (a.kind != "atomic") return 0;
        return atomic_check(ctx, run->providers, run->provider_count, &a, 0);
    }
    if (atomic_check(ctx, run->providers, run->provider_count, &a, 0)) return 1;
    if (a.kind != "value") return 0;
    // The flag sits on the declared value, not on the ability, so the value is found through its
    // full address.
    std::string address = "ability.value." + a.name;
    const value_decl *v = decl_lookup(ctx, address.c_str());
    if (!v || !v->is_atomic) return 0;
    // Every ability is linked to its provider by now; one that is not has
    // nothing to say about its provider.
    const provider *p = item_provider(run->providers, run->provider_count, a);
    if (!p) return 0;
    // Tested before the standard, so a value failing both is reported for its provider.
    if (!provider_is_builtin(p->source.c_str()) || !provider_find_ability(p, "atomic")) {
        diag_error(a.file, a.loc, nullptr, "Atomic needs an official language provider with atomic support");
        return 1;
    }
    if (project_target_of(ctx).standard == "c99") {
        diag_error(a.file, a.loc, nullptr, "Atomic needs standard c11 or later");
        return 1;
    }
    return 0;
}
