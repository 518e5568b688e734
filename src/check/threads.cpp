/*
 * Checks that thread starts, joins and the worker functions they name work on copied or local
 * values and agree on types. atomics_and_threads_check visits the abilities in order; on reaching
 * a threads ability it walks that body, also in order, and keeps a table of which starts have been
 * seen and joined. A start brings in the checks of its arguments, of the worker's return and of
 * the abilities inside the worker, so a worker is checked again for each start that names it. The
 * first failure ends the pass, so later rules may rely on earlier ones having held.
 */
#include "check/threads.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/diag.h"
#include "check/atomics.h"
#include "check/check_run.h"
#include "check/constants.h"
#include "check/item_links.h"
#include "check/names.h"
#include "check/value_forms.h"
#include "lang/syntax_util.h"
#include "project/context.h"

namespace {

// One is made for each threads body, so a start in one body can't satisfy a join in another.
struct threads_pass {
    const check_run *run;
    project_context *ctx;
    std::vector<char> marks;  // per ability: 1 started in this body, 2 joined
};

bool builtin(const check_run *run, const ability_decl &a) {
    return item_is_builtin(run->providers, run->provider_count, a);
}

// Null when the attribute is absent, which is how callers recognise an optional attribute that was
// left out.
const expr_node *attr_expr(const ability_decl &a, const char *name) {
    const syntax_attr *attr = body_find_attr(a.body, name);
    return attr ? attr->value : nullptr;
}

// The ability a reference attribute names, or -1.
int named_ability(const project_context *ctx, const ability_decl &a, const char *attr) {
    // An absent attribute, one that is not a reference and a name that matches no ability all give
    // -1. Callers must test for that before using the result as an index into abilities or marks.
    const expr_node *e = attr_expr(a, attr);
    return e && e->kind == EXPR_REF ? ability_index_by_address(ctx, e->ref_name) : -1;
}

// Char, Int, Bool, Float of any width, or an enum of the project's own.
bool worker_scalar(const project_context *ctx, type_code code, int index) {
    // Relies on the order of the type codes: a new code placed between TYPE_CHAR and TYPE_FLOAT
    // would be accepted here without further change.
    if (code >= TYPE_CHAR && code <= TYPE_FLOAT) return true;
    if (code != TYPE_ENUM) return false;
    const project_context *root = project_root(ctx);
    // The index refers to the root project's enums, whichever context is being checked. Enums that
    // came from a provider are turned away.
    return index >= 0 && (size_t)index < root->enums.size() && !root->enums[(size_t)index].from_provider;
}

bool is_one_of(const std::string &kind, const char *const *kinds, size_t count) {
    for (size_t i = 0; i < count; i++)
        if (kind == kinds[i]) return true;
    return false;
}

int join_check(threads_pass *pass, const ability_decl &join) {
    project_context *ctx = pass->ctx;
    int s = named_ability(ctx, join, "thread");
    // Only mark 1 is accepted. A join before its start finds 0, a second join finds 2, and a start
    // listed in another body finds 0 because each body has its own marks.
    if (s < 0 || pass->marks[(size_t)s] != 1) {
        diag_error(join.file, join.loc, nullptr, "join must follow its start exactly once in the same threads body");
        return 1;
    }
    pass->marks[(size_t)s] = 2;
    const expr_node *result = attr_expr(join, "result");
    // A join may leave out the result, whatever the worker returns.
    if (!result) return 0;
    int w = named_ability(ctx, ctx->abilities[(size_t)s], "function");
    const ability_decl *worker = w >= 0 ? &ctx->abilities[(size_t)w] : nullptr;
    const value_decl *v = result->kind == EXPR_REF ? decl_lookup(ctx, result->ref_name) : nullptr;
    // A Void worker has a negative return code, so no result can match it. The index is compared
    // as well as the code, so two different enums don't match although both are TYPE_ENUM.
    if (!v || !worker || !v->is_value_ability || v->in_function || v->is_atomic || worker->return_code < 0 ||
        v->code != worker->return_code || v->index != worker->return_index) {
        diag_error(result->file, result->loc, nullptr, "join result must be a whole value matching the worker return type");
        return 1;
    }
    return 0;
}

int arguments_check(const threads_pass *pass, const ability_decl &start, const ability_decl &worker) {
    project_context *ctx = pass->ctx;
    const expr_node *args = attr_expr(start, "args");
    // Missing args count as zero, so a worker without parameters can be started without the
    // attribute.
    int count = args && args->kind == EXPR_LIST ? args->element_count : 0;
    if (count != worker.param_count) {
        diag_error(start.file, start.loc, nullptr, "ability.start.%s must pass %d arguments to %s", start.name.c_str(),
                   worker.param_count, worker.name.c_str());
        return 1;
    }
    // locals holds the parameters too, so this one loop covers both and reports at the
    // declaration, not at the start.
    for (const value_decl &v : worker.locals)
        if (!worker_scalar(ctx, v.code, v.index)) {
            diag_error(v.file, v.loc, nullptr,
                       "worker %s accepts numbers, Bool, Char and application enums as parameters and locals",
                       worker.name.c_str());
            return 1;
        }
    for (int i = 0; i < count; i++) {
        expr_node *arg = args->elements[i];
        const value_decl &p = worker.locals[(size_t)i];
        // A one-byte text such as "x" is retyped as Char in the parsed tree itself. This has to
        // come before the type comparison below, which would otherwise see a different code.
        if (p.code == TYPE_CHAR && template_one_byte(arg)) arg->type.code = TYPE_CHAR;
        // The function argument is null here, while the worker's own expressions pass the worker:
        // start arguments belong to the top-level threads body, not to a function.
        if (!expr_is_static(ctx, pass->run->providers, pass->run->provider_count, nullptr, arg)) {
            diag_error(arg->file, arg->loc, nullptr, "start arguments must be copied scalar values or checked arithmetic "
                                                     "on them");
            return 1;
        }
        int rc = const_fit_check(ctx, arg, p.code, p.index);
        // Both 0 and -1 go on to the type comparison; any other result is returned as it is.
        if (rc != 0 && rc != -1) return rc;
        // The index matters for Int, Float and Enum parameters. For Char and Bool a matching code
        // is enough.
        bool detail = p.code == TYPE_INT || p.code == TYPE_FLOAT || p.code == TYPE_ENUM;
        if (arg->type.code != p.code || (detail && arg->type.index != p.index)) {
            diag_error(arg->file, arg->loc, nullptr, "start argument %d must match the type of parameter %s", i + 1,
                       p.name.c_str());
            return 1;
        }
    }
    return 0;
}

// W's own result: static arithmetic, or a body that ends in a value return.
int worker_return_check(const threads_pass *pass, const ability_decl &worker) {
    project_context *ctx = pass->ctx;
    // When the function has a return attribute, that expression alone decides and the body is not
    // searched for a return.
    if (const expr_node *ret = attr_expr(worker, "return")) {
        if (!expr_is_static(ctx, pass->run->providers, pass->run->provider_count, &worker, ret)) {
            diag_error(ret->file, ret->loc, nullptr,
                       "worker %s can return only checked arithmetic on local scalar values and atomic loads",
                       worker.name.c_str());
            return 1;
        }
        return 0;
    }
    if (worker.return_code < 0) return 0;
    const ability_decl *last = nullptr;
    const expr_node *body = attr_expr(worker, "body");
    // Keeps the last enabled entry. With [set.w1, return.r1, return.r2] and r2 disabled, last ends
    // on r1 and the worker passes.
    for (int i = 0; body && body->kind == EXPR_LIST && i < body->element_count; i++) {
        const expr_node *entry = body->elements[i];
        int k = entry->kind == EXPR_REF ? ability_index_by_address(ctx, entry->ref_name) : -1;
        if (k >= 0 && ctx->abilities[(size_t)k].enabled) last = &ctx->abilities[(size_t)k];
    }
    // Only the body's own entries were looked at, so a return nested inside an if does not count
    // as the ending.
    if (!last || last->kind != "return" || !attr_expr(*last, "value")) {
        diag_error(worker.file, worker.loc, nullptr, "worker %s must end with an unconditional value return",
                   worker.name.c_str());
        return 1;
    }
    return 0;
}

// One ability X inside worker W.
int worker_ability_check(const threads_pass *pass, const ability_decl &worker, const ability_decl &x) {
    const check_run *run = pass->run;
    project_context *ctx = pass->ctx;
    // Abilities listed directly in a locked body follow the rules of locked_body_check instead of
    // the ones below.
    if (x.parent >= 0 && (size_t)x.parent < ctx->abilities.size() &&
        item_is_builtin_kind(run->providers, run->provider_count, ctx->abilities[(size_t)x.parent], "locked"))
        return locked_body_check(ctx, &worker, &x, 1);
    static const char *const allowed[] = {"set",   "for",    "if",    "loop",  "return",
                                          "break", "continue", "atomic", "yield", "locked"};
    if (!builtin(run, x) || !is_one_of(x.kind, allowed, sizeof allowed / sizeof *allowed)) {
        diag_error(x.file, x.loc, nullptr, "ability.%s.%s cannot run in worker %s", x.kind.c_str(), x.name.c_str(),
                   worker.name.c_str());
        return 1;
    }
    const ability_type *type = item_type(run->providers, run->provider_count, x, false);
    if (!type) return 0;
    for (const attribute_decl &d : type->attrs) {
        // Other attribute kinds are skipped; only variable references and expressions are checked
        // against the worker's scope.
        if (d.kind != ATTR_VAR_REF && d.kind != ATTR_EXPRESSION) continue;
        // An atomic target names shared storage such as ability.value.counter, which the dot test
        // below would refuse.
        if (x.kind == "atomic" && d.name == "target") continue;
        const expr_node *value = attr_expr(x, d.name.c_str());
        if (!value) continue;
        // A local is written as a bare name such as t, so a dot means the reference leads outside
        // the worker, as ability.value.total does.
        if (d.kind == ATTR_VAR_REF && (value->kind != EXPR_REF || strchr(value->ref_name, '.'))) {
            diag_error(value->file, value->loc, nullptr, "a worker writes only its own locals or an atomic target");
            return 1;
        }
        if (!expr_is_static(ctx, run->providers, run->provider_count, &worker, value)) {
            diag_error(value->file, value->loc, nullptr,
                       "worker %s can use only its own scalar values and atomic loads in checked arithmetic",
                       worker.name.c_str());
            return 1;
        }
    }
    return 0;
}

int start_check(threads_pass *pass, size_t e) {
    const check_run *run = pass->run;
    project_context *ctx = pass->ctx;
    // Marking before the checks does no harm: a start that fails ends the pass, so no join gets to
    // see its mark.
    pass->marks[e] = 1;
    const ability_decl &start = ctx->abilities[e];
    int w = named_ability(ctx, start, "function");
    const ability_decl *worker = w >= 0 ? &ctx->abilities[(size_t)w] : nullptr;
    // A negative class_index is required, so a function tied to a class can't be a worker.
    if (!worker || !builtin(run, *worker) || !worker->enabled || worker->kind != "function" ||
        worker->class_index >= 0) {
        diag_error(start.file, start.loc, nullptr, "start needs an enabled core function");
        return 1;
    }
    // A negative return code means Void and is allowed.
    if (worker->return_code >= 0 && !worker_scalar(ctx, worker->return_code, worker->return_index)) {
        diag_error(worker->file, worker->loc, nullptr, "worker %s must return a copied scalar or Void",
                   worker->name.c_str());
        return 1;
    }
    if (int rc = arguments_check(pass, start, *worker)) return rc;
    if (int rc = worker_return_check(pass, *worker)) return rc;
    for (const ability_decl &x : ctx->abilities)
        if (&x != worker && enclosing_function(ctx, &x) == worker)
            if (int rc = worker_ability_check(pass, *worker, x)) return rc;
    return 0;
}

int threads_body_check(const check_run *run, const ability_decl &threads) {
    project_context *ctx = run->ctx;
    // Tested before the body is read, so a module or nested threads ability is reported even when
    // its body is empty.
    if (!check_is_root(run) || threads.parent >= 0) {
        diag_error(threads.file, threads.loc, nullptr, "threads currently requires a top-level scope in the root module");
        return 1;
    }
    if (project_target_of(ctx).standard == "c99") {
        diag_error(threads.file, threads.loc, nullptr, "threads need standard c11 or later; the project sets c99");
        return 1;
    }
    // All marks start at 0, one for each ability of the context, so an ability's index is also its
    // index here.
    threads_pass pass{run, ctx, std::vector<char>(ctx->abilities.size(), 0)};
    const expr_node *body = attr_expr(threads, "body");
    for (int i = 0; body && body->kind == EXPR_LIST && i < body->element_count; i++) {
        const expr_node *entry = body->elements[i];
        int e = entry->kind == EXPR_REF ? ability_index_by_address(ctx, entry->ref_name) : -1;
        if (e < 0) continue;
        const ability_decl &listed = ctx->abilities[(size_t)e];
        bool is_start = listed.kind == "start";
        // Reported at the listed ability's own declaration, not at the entry in the body.
        if ((!is_start && listed.kind != "join") || !builtin(run, listed) || !listed.enabled) {
            diag_error(listed.file, listed.loc, nullptr,
                       "a threads body currently accepts only enabled start and join abilities");
            return 1;
        }
        // Entries are handled in body order, which is what makes "join after start" a matter of
        // reading the marks.
        if (int rc = is_start ? start_check(&pass, (size_t)e) : join_check(&pass, listed)) return rc;
    }
    return 0;
}

}  // namespace

int threads_ability_rules(const check_run *run, size_t i) {
    const project_context *ctx = run->ctx;
    const ability_decl &a = ctx->abilities[i];
    if (!builtin(run, a)) return 0;
    if (a.kind == "threads") return threads_body_check(run, a);
    if (a.kind != "start" && a.kind != "join") return 0;
    // Only the place of a start or join is checked here; its contents are checked when the pass
    // reaches the threads ability that lists it. A top-level one has a negative parent and is
    // refused.
    bool in_threads = a.parent >= 0 && (size_t)a.parent < ctx->abilities.size() &&
                      item_is_builtin_kind(run->providers, run->provider_count, ctx->abilities[(size_t)a.parent],
                                           "threads");
    if (!in_threads) {
        diag_error(a.file, a.loc, nullptr, "ability.%s.%s must be listed directly in a threads body", a.kind.c_str(),
                   a.name.c_str());
        return 1;
    }
    return 0;
}

int atomics_and_threads_check(const check_run *run) {
    bool has_atomics = context_has_atomics(run->ctx);
    if (has_atomics && atomic_data_blocks_check(run)) return 1;
    for (size_t i = 0; i < run->ctx->abilities.size(); i++) {
        // A failure of the atomic rules is returned as 1 whatever its value, while a threads
        // result is passed on unchanged.
        if (atomic_ability_rules(run, i, has_atomics)) return 1;
        if (int rc = threads_ability_rules(run, i)) return rc;
    }
    return 0;
}
