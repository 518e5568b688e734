// Texts and calls: Block elements read as text, how many buffered widget
// texts one ability reads, borrowed C texts, `call` abilities, macro values,
// function and `return` results, and where bytes(...) may go.
#include <cstring>
#include <string>

#include "check/ability_rules.h"
#include "check/assign.h"
#include "check/check.h"
#include "check/check_run.h"
#include "check/expr_check.h"
#include "check/expr_internal.h"
#include "check/ability_schema.h"
#include "check/expr_analyses.h"
#include "check/expr_walks.h"
#include "check/function_decls.h"
#include "check/names.h"
#include "check/text_util.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "project/usertypes.h"
#include "provider/provider.h"

// The range test comes first because provider_index is used as an array index; an ability whose
// index is negative or too large simply counts as not built in.
static bool builtin_ability(const check_run *run, const ability_decl &a) {
    return a.provider_index >= 0 && a.provider_index < run->provider_count &&
           provider_is_builtin(run->providers[a.provider_index]->source.c_str());
}

// An index expression, or the index parts of a quoted text, may be read as
// a Block element's text.
static void flag_texts(expr_node *v) {
    // Looks at the top of the expression and, for a quoted text, at its direct parts. In "${b[0]}"
    // the part b[0] is marked; an index buried deeper, for example inside a call's argument, is
    // not.
    if (v->kind == EXPR_INDEX) {
        v->block_text_ok = 1;
        return;
    }
    if (v->kind != EXPR_TEMPLATE) return;
    for (int i = 0; i < v->part_count; i++)
        if (v->parts[i].is_expr && v->parts[i].expr->kind == EXPR_INDEX) v->parts[i].expr->block_text_ok = 1;
}

// Reports nothing and returns 0 on all paths; its result is the block_text_ok marks it leaves on
// index expressions. These are set for the message of a built-in print and for two forms of a
// built-in set.
int block_text_flags_set(check_run *run, int index) {
    const project_context *ctx = run->ctx;
    const ability_decl &a = ctx->abilities[(size_t)index];
    if (!builtin_ability(run, a)) return 0;
    if (a.kind == "print") {
        if (const syntax_attr *m = body_find_attr(a.body, "message")) flag_texts(m->value);
        return 0;
    }
    if (a.kind != "set") return 0;
    const syntax_attr *target = body_find_attr(a.body, "target");
    const syntax_attr *value = body_find_attr(a.body, "value");
    if (!target) return 0;
    expr_node *t = target->value;
    // For a target such as b[0] the declaration to look up is that of b, so one index step is
    // taken off.
    const expr_node *base = t->kind == EXPR_INDEX ? t->left : t;
    if (base->kind != EXPR_REF) return 0;
    const value_decl *v = scope_lookup(ctx, enclosing_function(ctx, &a), base->ref_name);
    // A name that does not resolve is passed over here without a report.
    if (!v) return 0;
    // A String with a size is a buffer the text can be copied into. With size 0 no mark is set, so
    // the value gains no permission to read a Block element as text.
    if (t->kind == EXPR_REF && v->code == TYPE_STRING && v->size > 0) {
        if (value) flag_texts(value->value);
    } else if (t->kind == EXPR_INDEX && v->code == TYPE_BLOCK && v->target == TYPE_STRING) {
        // Writing an element of a Block of String marks the target itself as well as the value,
        // since both sides may be index expressions on a Block.
        t->block_text_ok = 1;
        if (value) flag_texts(value->value);
    }
    return 0;
}

// Data values with a `keeps` count the expression reads, and the smallest
// count among them.
static data_depth_record kept_texts(const check_run *run, const expr_node *e) {
    // The callback adds up its findings in r over all dotted references of e. Without a matching
    // read, count stays 0, which borrows_text relies on.
    data_depth_record r{run->ctx, run->providers, run->provider_count};
    expr_for_each_dotted_ref(e, ref_data_depth_cb, &r);
    return r;
}

// Attributes are counted one by one and not added up, and the first one over its limit ends the
// check.
int widget_text_limit_check(check_run *run, int index) {
    const ability_decl &a = run->ctx->abilities[(size_t)index];
    for (int i = 0; a.body && i < a.body->attr_count; i++) {
        const syntax_attr &attr = a.body->attrs[i];
        data_depth_record r = kept_texts(run, attr.value);
        // A smallest of 0 means that no limit was found. With three reads and a smallest count of
        // 2 the attribute is refused; two reads with a count of 2 still fit.
        if (r.smallest && r.smallest < r.count) {
            diag_error(attr.value->file, attr.value->loc, nullptr,
                       "%s reads %d widget texts, but the generated C holds at most %d at once; split it over two "
                       "abilities",
                       attr.name, r.count, r.smallest);
            return 1;
        }
    }
    return 0;
}

// A text that would only borrow its pointer: read from a kept widget text, a
// String or struct of the scope, a String function result, or a text built
// with ${...}.
static bool borrows_text(const check_run *run, const ability_decl *scope, const expr_node *v) {
    if (kept_texts(run, v).count) return true;
    // Passing the scope makes the count also notice reads of that scope's Strings and structs;
    // borrowed_texts_check passes null where it needs the calls alone.
    call_count_record calls{run->ctx, scope};
    expr_count_calls(v, &calls);
    if (calls.reads_watched || calls.string_calls) return true;
    // A quoted text counts as borrowed just when it has an expression part, so "abc" may be stored
    // in an unsized String but "a${x}" may not.
    if (v->kind != EXPR_TEMPLATE) return false;
    for (int i = 0; i < v->part_count; i++)
        if (v->parts[i].is_expr) return true;
    return false;
}

// Whether the place stores a text without owning it: an unsized String, or
// an element of an Array or List of String (for push: the List itself).
static bool borrowing_place(const project_context *ctx, const ability_decl *scope, const expr_node *target,
                            bool push) {
    // A push names the List itself, so its target is used as written. For a set, names[0] is
    // judged by the declaration of names.
    const expr_node *base = !push && target->kind == EXPR_INDEX ? target->left : target;
    // Anything that is not a plain name under the index, such as a field step, is not treated as a
    // borrowing place.
    if (base->kind != EXPR_REF) return false;
    const value_decl *v = scope_lookup(ctx, scope, base->ref_name);
    if (!v) return false;
    if (push) return v->code == TYPE_ARRAY && v->is_list && v->target == TYPE_STRING;
    if (target->kind == EXPR_INDEX) return v->code == TYPE_ARRAY && v->target == TYPE_STRING;
    // Size decides for a whole String: 0 means that a pointer is stored, so the place borrows; a
    // String with size 8 has room for a copy and does not.
    return v->code == TYPE_STRING && v->size == 0;
}

static int borrowed_texts_check(check_run *run, const ability_decl &a) {
    // Borrowed pointers are a matter of the C output; Rust strings are owned, so the whole check
    // is skipped there.
    if (project_target_of(run->ctx).lang == "Rust") return 0;
    const ability_decl *scope = enclosing_function(run->ctx, &a);
    for (int i = 0; a.body && i < a.body->attr_count; i++) {
        const syntax_attr &attr = a.body->attrs[i];
        call_count_record calls{run->ctx, nullptr};
        expr_count_calls(attr.value, &calls);
        // Applies to the attributes of any kind of ability, before the set and push rule below.
        // One call that returns a String is fine; a second call in the same attribute is refused,
        // even if that one returns an Int, because it could run while the first text is still
        // borrowed.
        if (calls.calls >= 2 && calls.string_calls >= 1) {
            diag_error(attr.file, attr.loc, nullptr,
                       "copy borrowed C String results into sized values before combining function calls");
            return 1;
        }
    }
    bool push = a.kind == "push";
    if (a.kind != "set" && !push) return 0;
    const syntax_attr *target = body_find_attr(a.body, "target");
    const syntax_attr *value = body_find_attr(a.body, "value");
    // Both halves must hold for a report: a place that keeps a bare pointer and a value that lends
    // one. A sized destination or a plain literal passes.
    if (!target || !value || !borrowing_place(run->ctx, scope, target->value, push)) return 0;
    if (!borrows_text(run, scope, value->value)) return 0;
    diag_error(value->file, value->loc, nullptr,
               "borrowed text requires a sized String destination; retaining its pointer would outlive its owner or "
               "snapshot");
    return 1;
}

// An interface parameter takes an interface value of that interface, or a
// struct (or Pointer to one) whose class implements it; an accepted object
// must not be a read-only input.
static int interface_argument_check(const project_context *ctx, const ability_decl &target, int position,
                                    const value_decl &param, const expr_node *arg) {
    // param.index and the struct indexes below refer to the tables of the root project, so the
    // names must be read from there and not from ctx.
    const project_context *root = project_root(ctx);
    const char *want = root->interfaces[(size_t)param.index].name.c_str();
    const expr_type &t = arg->type;
    bool accepted = t.code == TYPE_INTERFACE && t.index == param.index;
    // A Pointer to a struct is judged by the struct it points to; other types give -1 and skip the
    // class lookup.
    int s = t.code == TYPE_STRUCT || (t.code == TYPE_POINTER && t.target == TYPE_STRUCT) ? t.index : -1;
    if (!accepted && s >= 0 && (size_t)s < root->structs.size()) {
        const struct_decl &sd = root->structs[(size_t)s];
        for (int k : sd.implements) accepted = accepted || k == param.index;
        // A class that lacks the interface gets its own message here. A struct that is no class
        // falls through to the general one below, which names the argument's type.
        if (!accepted && sd.is_class) {
            diag_error(arg->file, arg->loc, nullptr, "class \"%s\" does not implement \"%s\"", sd.name.c_str(), want);
            return 1;
        }
    }
    if (!accepted) {
        diag_error(arg->file, arg->loc, nullptr, "call %s: argument %d is %s, params want an object whose class implements %s",
                   target.name.c_str(), position, type_describe(ctx, t.code, t.target, t.index).c_str(), want);
        return 1;
    }
    // Steps down from the outside to the name the object starts from, so that an element or field
    // of a read-only input is refused just like the input itself.
    const expr_node *base = arg;
    while (base->kind == EXPR_INDEX || base->kind == EXPR_FIELD) base = base->left;
    const char *refused = nullptr;
    if (base->kind == EXPR_REF && name_after(base->ref_name, "var."))
        refused = "variables are read-only inputs; pass a value: args = [ability.value.<name>]";
    else if (base->kind == EXPR_REF && name_after(base->ref_name, "data."))
        refused = "data blocks are read-only; pass a value: args = [ability.value.<name>]";
    if (!refused) return 0;
    diag_error(arg->file, arg->loc, nullptr, "%s", refused);
    return 1;
}

static int plain_argument_check(project_context *ctx, const ability_decl &target, int position, const value_decl &param,
                                expr_node *arg) {
    // This comes before the type tests, so a direct value read is refused even when its type fits.
    // Interface arguments do not pass through here and may name ability.value directly.
    if (const expr_node *v = expr_find_value_ref(arg)) {
        const char *name = name_after(v->ref_name, "ability.value.");
        // Cuts off fields and indexes so that the advice names the value alone: ability.value.p.x
        // leads to data.value.p.current.
        size_t len = strcspn(name, ".[");
        diag_error(v->file, v->loc, nullptr, "read a value through a data block: data.value.%.*s.current", (int)len, name);
        return 1;
    }
    // A result of -1 means that the width check left the question open and the general type tests
    // must decide; any other result is final. The callee counts arguments from 0, position counts
    // from 1.
    int rc = call_check_arg_width(ctx, target.name.c_str(), position - 1, arg, param.code, param.index);
    if (rc != -1) return rc;
    const expr_type &t = arg->type;
    // An Int may be passed where a Float is wanted, but a Float is refused for an Int.
    if (t.code != param.code && !(t.code == TYPE_INT && param.code == TYPE_FLOAT)) {
        diag_error(arg->file, arg->loc, nullptr, "call %s: argument %d is %s, params want %s", target.name.c_str(), position,
                   type_plain_name(t.code), type_plain_name(param.code));
        return 1;
    }
    // Two pointers share the same type code, so the test above lets them through; here the types
    // they point at are compared.
    if (pointer_targets_differ(param.code, param.target, param.index, arg)) {
        diag_error(arg->file, arg->loc, nullptr, "call %s: argument %d is %s, params want %s", target.name.c_str(), position,
                   type_describe(ctx, t.code, t.target, t.index).c_str(),
                   type_describe(ctx, param.code, param.target, param.index).c_str());
        return 1;
    }
    return 0;
}

// Tests in order: the function must return something, in C a String needs a sized destination, and
// last the types must agree.
static int result_check(check_run *run, const ability_decl &a, const ability_decl &target, const syntax_attr &function,
                        const syntax_attr &result) {
    const project_context *ctx = run->ctx;
    const char *ref = function.value->ref_name;
    if (target.return_code < 0) {
        diag_error(result.file, result.loc, nullptr, "%s returns nothing; remove result", ref);
        return 1;
    }
    const expr_node *r = result.value;
    // v stays null when the result is an element, a field or an unknown name. For a C String
    // function that alone is enough to be refused below.
    const value_decl *v = r->kind == EXPR_REF ? scope_lookup(ctx, enclosing_function(ctx, &a), r->ref_name) : nullptr;
    if (target.return_code == TYPE_STRING && project_target_of(ctx).lang != "Rust" &&
        !(v && v->code == TYPE_STRING && v->size > 0)) {
        diag_error(result.file, result.loc, nullptr,
                   "C String function results require a sized String destination to retain an owned copy");
        return 1;
    }
    expr_type got = r->type;
    // The expression may not have been typed yet; then the declaration supplies the type. If there
    // is none either, the mismatch cannot be judged and nothing is reported.
    if (got.code < 0 && v) got = value_type(*v);
    if (got.code < 0) return 0;
    // For String, Char and Bool the index says nothing about the type and is ignored. For other
    // types it must agree: two structs with indexes 0 and 1 share a code but are different types.
    bool plain = got.code == TYPE_STRING || got.code == TYPE_CHAR || got.code == TYPE_BOOL;
    if (got.code == target.return_code && (plain || got.index == target.return_index)) return 0;
    diag_error(result.file, result.loc, nullptr, "call result must have the type %s returns (%s)", ref,
               type_describe(ctx, target.return_code, -1, target.return_index).c_str());
    return 1;
}

static int call_check(check_run *run, int index) {
    project_context *ctx = run->ctx;
    const ability_decl &a = ctx->abilities[(size_t)index];
    const syntax_attr *function = body_find_attr(a.body, "function");
    // A missing function attribute or one that is no reference is passed over without a report.
    if (!function || function->value->kind != EXPR_REF) return 0;
    const char *ref = function->value->ref_name;
    expr_node *receiver = nullptr;
    ability_decl *method = nullptr;
    const ability_decl *target = nullptr;
    // A method reached through an object is tried first; an address such as ability.function.f is
    // looked up when that does not succeed.
    bool is_method = member_resolve(ctx, &ctx->abilities[(size_t)index], ref, &receiver, &method) != 0;
    if (is_method) {
        target = method;
    } else {
        int t = ability_index_by_address(ctx, ref);
        if (t >= 0) target = &ctx->abilities[(size_t)t];
    }
    if (!target || (target->kind != "function" && target->kind != "macro")) return 0;
    const ability_decl &caller = ctx->abilities[(size_t)index];
    // A disabled caller may name a disabled function; the report is for an enabled caller alone.
    if (!target->enabled && caller.enabled) {
        diag_error(function->file, function->loc, nullptr, "%s is disabled but called by %s", ref,
                   run->ability_names[(size_t)index].c_str());
        return 1;
    }
    const syntax_attr *args = body_find_attr(caller.body, "args");
    // Missing args, or args that are not a list, count as no arguments, so they pass for a
    // function without parameters.
    int given = args && args->value->kind == EXPR_LIST ? args->value->element_count : 0;
    // A method's first parameter is its receiver, which is not written in args. With three
    // parameters two arguments are right, and the report says that it takes 2.
    int skip = is_method ? 1 : 0;
    if (given + skip != target->param_count) {
        int takes = target->param_count - skip;
        diag_error(caller.file, caller.loc, nullptr, "%s passes %d argument%s but %s takes %d",
                   run->ability_names[(size_t)index].c_str(), given, given == 1 ? "" : "s", ref, takes);
        return 1;
    }
    if (const syntax_attr *result = body_find_attr(caller.body, "result"))
        if (int rc = result_check(run, caller, *target, *function, *result)) return rc;
    for (int i = 0; i < given; i++) {
        expr_node *arg = args->value->elements[i];
        // An argument without a known type cannot be compared, so it is skipped and the next one
        // is looked at.
        if (arg->type.code < 0) continue;
        // The target's parameters may move while arguments are typed: copy.
        value_decl param = target->locals[(size_t)(i + skip)];
        int rc = param.code == TYPE_INTERFACE && param.index >= 0
                     ? interface_argument_check(ctx, *target, i + 1, param, arg)
                     : plain_argument_check(ctx, *target, i + 1, param, arg);
        if (rc) return rc;
    }
    return 0;
}

// Shared by a macro's value and a function's return attribute, with the ability itself as the
// scope for names. A missing attribute or an ability without a result type passes.
static int result_value_check(check_run *run, const ability_decl &a, const char *attr_name, const char *role) {
    const syntax_attr *v = body_find_attr(a.body, attr_name);
    if (!v || a.return_code < 0) return 0;
    std::string label = "returns is " + type_describe(run->ctx, a.return_code, -1, a.return_index);
    return assign_check(run->ctx, &a, v->value, role, a.return_code, -1, a.return_index, label.c_str());
}

static int return_check(check_run *run, int index) {
    project_context *ctx = run->ctx;
    const ability_decl &a = ctx->abilities[(size_t)index];
    const ability_decl *scope = enclosing_function(ctx, &a);
    // A return outside a function is not reported here; without a scope there is no result type to
    // compare with.
    if (!scope) return 0;
    std::string scope_name = "ability." + scope->kind + "." + scope->name;
    const char *self = run->ability_names[(size_t)index].c_str();
    const syntax_attr *v = body_find_attr(a.body, "value");
    // Of the four combinations, a value in a function without a result and a missing value in one
    // with a result are errors. A value that is expected goes to assign_check, and neither side
    // having one is fine.
    if (v && scope->return_code < 0) {
        diag_error(v->file, v->loc, nullptr, "%s returns nothing; %s cannot have a value", scope_name.c_str(), self);
        return 1;
    }
    std::string type = type_describe(ctx, scope->return_code, -1, scope->return_index);
    if (v) {
        std::string label = scope_name + " returns " + type;
        return assign_check(ctx, scope, v->value, "value", scope->return_code, -1, scope->return_index, label.c_str());
    }
    if (scope->return_code >= 0) {
        diag_error(a.file, a.loc, nullptr, "%s returns %s; %s needs a value", scope_name.c_str(), type.c_str(), self);
        return 1;
    }
    return 0;
}

// Runs the borrowed text check first, then the rule for the ability's kind, and last the search
// for misplaced bytes(...) calls. The first failure is returned at once, so an ability gets at
// most one report from this sequence of steps.
int call_and_text_rules(check_run *run, int index) {
    project_context *ctx = run->ctx;
    const ability_decl &a = ctx->abilities[(size_t)index];
    if (int rc = borrowed_texts_check(run, a)) return rc;
    if (a.kind == "call")
        if (int rc = call_check(run, index)) return rc;
    if (a.kind == "macro")
        if (int rc = result_value_check(run, ctx->abilities[(size_t)index], "value", "value")) return rc;
    if (a.kind == "function")
        if (int rc = result_value_check(run, ctx->abilities[(size_t)index], "return", "return")) return rc;
    if (a.kind == "return")
        if (int rc = return_check(run, index)) return rc;
    // Fetched again by index after the checks above, which receive a context they can modify, so
    // that the loop works on the current entry.
    const ability_decl &b = ctx->abilities[(size_t)index];
    for (int i = 0; b.body && i < b.body->attr_count; i++) {
        const expr_node *call = expr_find_bytes_call(b.body->attrs[i].value);
        if (!call) continue;
        diag_error(call->file, call->loc, nullptr,
                   "bytes(...) can only be stored into a Bytes value, e.g. set target = ability.value.buf, value = "
                   "bytes(\"text\")");
        return 1;
    }
    return 0;
}
