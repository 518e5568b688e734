// Interfaces, classes and their methods: method records of interfaces, the
// binding of a class's methods, implemented interfaces, and methods kept
// away from file-scope state (directly, and through the functions they call).
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "check/ability_rules.h"
#include "check/check.h"
#include "check/check_run.h"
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

// Adds one ability index to the dependency list. A negative index, meaning nothing was found, is
// ignored, and so is the ability itself, which would otherwise wait for itself. A repeat is
// dropped, so the list keeps the order of first use.
static void add_dep(ability_decl *a, int self, int dep) {
    if (dep < 0 || dep == self) return;
    if (std::find(a->deps.begin(), a->deps.end(), dep) == a->deps.end()) a->deps.push_back(dep);
}

// The interface's own ability depends on the types its methods name, so
// those are declared before the interface's method table.
static void interface_type_deps(project_context *ctx, const interface_method &m, int ability) {
    // The owner is -1 when interface_ability_find has no match, and there is then no record to add
    // dependencies to.
    if (ability < 0) return;
    // Takes just plain references. A name for which type_decl_find gives a negative index is
    // dropped by add_dep.
    auto named = [&](const expr_node *n) {
        if (n && n->kind == EXPR_REF) add_dep(&ctx->abilities[(size_t)ability], ability, type_decl_find(ctx, n->ref_name));
    };
    if (m.params && m.params->kind == EXPR_LIST) {
        for (int i = 0; i < m.params->element_count; i++) {
            const expr_node *entry = m.params->elements[i];
            if (entry->kind != EXPR_OBJECT) continue;
            if (const object_item *t = object_find_item(entry, "type")) named(t->value);
            // A pointer parameter names its type in the second item: for type = Pointer, to =
            // Square the dependency comes from Square.
            if (const object_item *t = object_find_item(entry, "to")) named(t->value);
        }
    }
    named(m.returns);
}

// Returns a position in ctx->abilities, which is not the interface's position in ctx->interfaces.
// The kind is compared too, because abilities of other kinds may carry the same name.
static int interface_ability_find(const project_context *ctx, const std::string &name) {
    for (size_t i = 0; i < ctx->abilities.size(); i++)
        if (ctx->abilities[i].kind == "interface" && ctx->abilities[i].name == name) return (int)i;
    return -1;
}

// Gives each interface method a function record of the same form as a real function.
// class_implements_check can then compare a class's method with it field by field and print both
// signatures in the same way. Stops at the first bad parameter or return type.
static int interface_method_records(check_run *run) {
    project_context *ctx = run->ctx;
    for (size_t k = 0; k < ctx->interfaces.size(); k++) {
        int owner = interface_ability_find(ctx, ctx->interfaces[k].name);
        for (size_t j = 0; j < ctx->interfaces[k].methods.size(); j++) {
            interface_method &m = ctx->interfaces[k].methods[j];
            ability_decl f;
            f.kind = "function";
            f.name = m.name;
            f.file = m.file;
            f.loc = m.loc;
            f.function_ident = m.name;
            f.method_name = m.name;
            // The receiver takes slot 0 of locals, ahead of the declared parameters. Its type is
            // the interface itself, with k as the position in ctx->interfaces, so it differs from
            // the self of a class method.
            value_decl self;
            self.name = "self";
            self.c_name = "self";
            self.code = TYPE_INTERFACE;
            self.index = (int)k;
            self.is_parameter = 1;
            self.file = m.file;
            self.loc = m.loc;
            f.locals.push_back(self);
            // Counts self before the declared parameters are read, so a method with one declared
            // parameter has a count of 2. same_param_types relies on this when it starts at slot
            // 1.
            f.param_count = 1;
            // The record moves into the interface before the parameters and returns are read, so
            // those steps fill the stored one. The local f must not be used after this.
            m.function = std::move(f);
            if (m.params) {
                // The readers take attributes, but the method holds bare expressions, so each is
                // wrapped in a temporary attribute with the method's position.
                syntax_attr a{"params", m.params, m.file, m.loc};
                if (int rc = decl_read_params_locals(ctx, &m.function, &a, 1)) return rc;
            }
            if (m.returns) {
                syntax_attr a{"returns", m.returns, m.file, m.loc};
                if (int rc = function_check_returns(ctx, &m.function, &a)) return rc;
            }
            interface_type_deps(ctx, m, owner);
        }
    }
    return 0;
}

// The list attribute `name` of the class's declaring ability, or null.
static const expr_node *class_list(const project_context *ctx, const struct_decl &s, const char *name) {
    // A struct without a declaring ability in range gives null, and callers treat null as an empty
    // list.
    if (s.ability_index < 0 || (size_t)s.ability_index >= ctx->abilities.size()) return nullptr;
    const syntax_attr *a = body_find_attr(ctx->abilities[(size_t)s.ability_index].body, name);
    return a && a->value->kind == EXPR_LIST ? a->value : nullptr;
}

// The ability an `ability.KIND.NAME` list entry names, or -1.
static int entry_ability(const project_context *ctx, const expr_node *entry) {
    // The -1 also covers entries that are not references or lack the "ability." prefix, so callers
    // test one value before indexing.
    if (entry->kind != EXPR_REF || !name_after(entry->ref_name, "ability.")) return -1;
    return ability_index_by_address(ctx, entry->ref_name);
}

// Compares the class name without regard to case and needs an underscore plus at least one
// character after it. For Square, "square_area" passes, while "square_" has 7 characters where 8
// are needed. The size test comes first so that the index of the underscore is in range.
static bool starts_with_class_name(const std::string &function, const std::string &cls) {
    if (function.size() < cls.size() + 2 || function[cls.size()] != '_') return false;
    return lower_text(function.substr(0, cls.size())) == lower_text(cls);
}

// Writes class_index and method_name into the listed functions. From then on a class_index of 0 or
// more is what marks a function as a method.
static int class_methods_bind(check_run *run) {
    project_context *ctx = run->ctx;
    for (size_t c = 0; c < ctx->structs.size(); c++) {
        const struct_decl &s = ctx->structs[c];
        if (!s.is_class) continue;
        const expr_node *list = class_list(ctx, s, "methods");
        for (int i = 0; list && i < list->element_count; i++) {
            const expr_node *entry = list->elements[i];
            int fi = entry_ability(ctx, entry);
            // Entries that do not name a function are passed over here without an error.
            if (fi < 0 || ctx->abilities[(size_t)fi].kind != "function") continue;
            ability_decl &f = ctx->abilities[(size_t)fi];
            // A function belongs to one class at most. Listing it twice in the same class ends
            // here as well, since the first entry has already set class_index.
            if (f.class_index >= 0) {
                diag_error(entry->file, entry->loc, nullptr, "function \"%s\" is a method of class \"%s\" and class \"%s\"",
                           f.name.c_str(), ctx->structs[(size_t)f.class_index].name.c_str(), s.name.c_str());
                return 1;
            }
            if (!starts_with_class_name(f.name, s.name)) {
                std::string lower = lower_text(s.name);
                diag_error(entry->file, entry->loc, nullptr,
                           "function \"%s\" is listed by class \"%s\", so its name must start with %s_ (e.g. %s_%s)",
                           f.name.c_str(), s.name.c_str(), lower.c_str(), lower.c_str(), f.name.c_str());
                return 1;
            }
            f.class_index = (int)c;
            // Cuts off the class name and the underscore: for Square, "square_grow" from position
            // 7 gives "grow". Calls use this short name, and interface methods are matched against
            // it.
            f.method_name = f.name.substr(s.name.size() + 1);
        }
    }
    return 0;
}

// Slot 0 is skipped because self is the class on one side and the interface on the other. The
// counts include self on both sides. Parameter names are not compared, so a method may name its
// parameters differently from the interface.
static bool same_param_types(const ability_decl &a, const ability_decl &b) {
    if (a.param_count != b.param_count) return false;
    for (size_t i = 1; i < (size_t)a.param_count && i < a.locals.size() && i < b.locals.size(); i++) {
        const value_decl &x = a.locals[i], &y = b.locals[i];
        if (x.code != y.code || x.target != y.target || x.index != y.index) return false;
    }
    return true;
}

// Needs the interface method records and the bound class methods, so it runs after both steps. It
// reports the first method that is missing or has other parameters or another return type, at the
// entry in the implements list.
static int class_implements_check(check_run *run) {
    project_context *ctx = run->ctx;
    for (size_t c = 0; c < ctx->structs.size(); c++) {
        if (!ctx->structs[c].is_class) continue;
        const expr_node *list = class_list(ctx, ctx->structs[c], "implements");
        for (int i = 0; list && i < list->element_count; i++) {
            const expr_node *entry = list->elements[i];
            int ai = entry_ability(ctx, entry);
            if (ai < 0 || ctx->abilities[(size_t)ai].kind != "interface") continue;
            int k = -1;
            // The entry gives an ability index, but implements stores positions in
            // ctx->interfaces, so the record is looked up by name.
            for (size_t j = 0; j < ctx->interfaces.size(); j++)
                if (ctx->interfaces[j].name == ctx->abilities[(size_t)ai].name) k = (int)j;
            if (k < 0) continue;
            const struct_decl &s = ctx->structs[c];
            const interface_decl &in = ctx->interfaces[(size_t)k];
            for (const interface_method &m : in.methods) {
                const ability_decl *method = nullptr;
                // Two classes may each have a method "area", so the class index has to match along
                // with the short name.
                for (const ability_decl &a : ctx->abilities)
                    if (a.class_index == (int)c && a.method_name == m.name) method = &a;
                if (!method) {
                    diag_error(entry->file, entry->loc, nullptr, "class \"%s\" implements \"%s\" but has no method \"%s\"",
                               s.name.c_str(), in.name.c_str(), m.name.c_str());
                    return 1;
                }
                const ability_decl &want = m.function;
                if (!same_param_types(*method, want)) {
                    diag_error(entry->file, entry->loc, nullptr, "method \"%s\" of class \"%s\" takes %s; %s.%s takes %s",
                               m.name.c_str(), s.name.c_str(), function_signature_text(ctx, method).c_str(),
                               in.name.c_str(), m.name.c_str(), function_signature_text(ctx, &want).c_str());
                    return 1;
                }
                if (method->return_code != want.return_code || method->return_index != want.return_index) {
                    diag_error(entry->file, entry->loc, nullptr, "method \"%s\" of class \"%s\" returns %s; %s.%s returns %s",
                               m.name.c_str(), s.name.c_str(),
                               type_describe(ctx, method->return_code, -1, method->return_index).c_str(),
                               in.name.c_str(), m.name.c_str(),
                               type_describe(ctx, want.return_code, -1, want.return_index).c_str());
                    return 1;
                }
            }
            // Reached only when each method of the interface has matched, so a class does not get
            // an interface it fails to implement.
            ctx->structs[c].implements.push_back(k);
        }
    }
    return 0;
}

// The order matters. Binding sets class_index, which selects the functions whose schema is checked
// next, and the implements check comes last because it compares the records filled before it. The
// first nonzero status ends the run.
int interfaces_and_classes_check(check_run *run) {
    if (int rc = interface_method_records(run)) return rc;
    if (int rc = class_methods_bind(run)) return rc;
    for (size_t i = 0; i < run->ctx->abilities.size(); i++) {
        if (run->ctx->abilities[i].class_index < 0) continue;
        if (int rc = ability_check_schema(run->ctx, (int)i, run->providers, run->provider_count, run->ability_names))
            return rc;
    }
    return class_implements_check(run);
}

// The class method whose body holds the ability, or null.
static const ability_decl *enclosing_method(const project_context *ctx, const ability_decl &a) {
    // Gives null for macros and for functions that belong to no class, so the rules for methods
    // leave those alone.
    const ability_decl *f = enclosing_function(ctx, &a);
    return f && f->kind == "function" && f->class_index >= 0 ? f : nullptr;
}

// The ability must be a bound method, since class_index is used unchecked. The text belongs to
// ctx->structs and is valid while that list stays unchanged.
static const char *class_name_of(const project_context *ctx, const ability_decl &method) {
    return ctx->structs[(size_t)method.class_index].name.c_str();
}

// Checks one ability and returns 0 at once when it is not inside a class method. It sees only what
// the ability itself refers to; state reached through called functions is left to
// method_purity_check.
int method_restrictions_check(check_run *run, int index) {
    const project_context *ctx = run->ctx;
    const ability_decl &a = ctx->abilities[(size_t)index];
    const ability_decl *method = enclosing_method(ctx, a);
    if (!method) return 0;
    for (int i = 0; a.body && i < a.body->attr_count; i++) {
        const syntax_attr &attr = a.body->attrs[i];
        // A new record for each attribute, so a hit is reported at the attribute that holds it.
        // The method goes along as the scope in which names are looked up.
        first_input_record r{ctx, method};
        expr_for_each_dotted_ref(attr.value, ref_first_input_cb, &r);
        if (!r.found) continue;
        if (r.through_changing)
            diag_error(attr.value->file, attr.value->loc, nullptr,
                       "a method cannot use %s; pass it in as a parameter or update it at the call site", r.found);
        else
            diag_error(attr.value->file, attr.value->loc, nullptr,
                       "methods of class \"%s\" use only self, their parameters and locals; %s is a file-scope variable",
                       class_name_of(ctx, *method), r.found);
        return 1;
    }
    // The handler lists are found through the ability's type, by the handler flag of its
    // attributes. With no type found, the loop does not start. An attribute is an error only if
    // the ability sets it.
    const ability_type *t = ability_type_of(&a, run->providers, run->provider_count);
    for (size_t d = 0; t && d < t->attrs.size(); d++) {
        if (!t->attrs[d].handler) continue;
        const syntax_attr *attr = body_find_attr(a.body, t->attrs[d].name.c_str());
        if (!attr) continue;
        diag_error(attr->file, attr->loc, nullptr,
                   "a method cannot hold a callback list (%s of ability.%s.%s): callbacks reach the program state; call "
                   "it from a function instead",
                   attr->name, a.kind.c_str(), a.name.c_str());
        return 1;
    }
    return 0;
}

// Sets one byte for each function or macro the ability refers to or calls. The array must hold as
// many bytes as there are abilities. Marks are only added, so a caller that wants one ability's
// calls must clear the array first.
void ability_mark_called_functions(project_context *ctx, const ability_decl &a, unsigned char *marks) {
    for (int i = 0; a.body && i < a.body->attr_count; i++) {
        const expr_node *v = a.body->attrs[i].value;
        if (v->kind == EXPR_REF) {
            int f = ability_index_by_address(ctx, v->ref_name);
            if (f >= 0 && is_function_or_macro(ctx->abilities[(size_t)f].kind)) marks[f] = 1;
            // In a call, a name such as ability.value.sq.grow is a method on an object, not the
            // address of a function. It has to be resolved to its method, here square_grow.
            if (a.kind == "call") {
                expr_node *receiver;
                ability_decl *method;
                if (member_resolve(ctx, &a, v->ref_name, &receiver, &method) == 1) {
                    const ability_decl *first = ctx->abilities.data();
                    // The method may be an interface's own record, which is stored in
                    // ctx->interfaces and not in this array. The range test keeps such a pointer
                    // from being turned into an index.
                    if (method >= first && method < first + ctx->abilities.size()) marks[method - first] = 1;
                }
            }
        }
        // Also finds calls deeper inside the expression, for example a function called within a
        // message text.
        expr_mark_called_functions(ctx, v, marks);
    }
}

// Marks every scope that reaches file-scope state, directly or through the
// functions its abilities call, and reports the first call inside a class
// method of a marked function. A worklist carries the marks from a called
// function to the scopes that call it, so each call is followed once.
int method_purity_check(check_run *run) {
    if (!check_is_root(run)) return 0;
    project_context *ctx = run->ctx;
    size_t n = ctx->abilities.size();
    bool any_method = false;
    for (const ability_decl &a : ctx->abilities) any_method = any_method || a.class_index >= 0;
    // Without a class method there is nothing to report, so the walks below are skipped.
    if (!any_method) return 0;
    // For each ability, the index of the function around it, or -1 for none. The steps below work
    // on these scopes, because state used by an ability counts against the function that holds it.
    std::vector<long> scope_of(n, -1);
    for (size_t k = 0; k < n; k++) {
        const ability_decl *e = enclosing_function(ctx, &ctx->abilities[k]);
        if (e) scope_of[k] = e - ctx->abilities.data();
    }
    std::vector<unsigned char> marked(n, 0);
    std::deque<size_t> work;
    for (size_t k = 0; k < n; k++) {
        long e = scope_of[k];
        // One hit is enough to mark a scope, so the remaining abilities of a marked scope need no
        // walk.
        if (e < 0 || marked[(size_t)e]) continue;
        const ability_decl &a = ctx->abilities[k];
        for (int i = 0; a.body && i < a.body->attr_count; i++) {
            first_input_record r{ctx, &ctx->abilities[(size_t)e]};
            expr_for_each_dotted_ref(a.body->attrs[i].value, ref_first_input_cb, &r);
            if (r.found) {
                marked[(size_t)e] = 1;
                work.push_back((size_t)e);
                break;
            }
        }
    }
    // callers[f]: the scopes whose abilities call function f.
    std::vector<std::vector<size_t>> callers(n);
    // One buffer serves all abilities and is cleared before each, since marking does not remove
    // old marks.
    std::vector<unsigned char> calls(n);
    for (size_t k = 0; k < n; k++) {
        if (scope_of[k] < 0) continue;
        std::fill(calls.begin(), calls.end(), 0);
        ability_mark_called_functions(ctx, ctx->abilities[k], calls.data());
        for (size_t f = 0; f < n; f++)
            if (calls[f]) callers[f].push_back((size_t)scope_of[k]);
    }
    // If g reads a variable, f calls g and a method calls f, the first pass queues g, which marks
    // f, which marks the method. A scope is marked when it is queued and marked ones are skipped,
    // so recursion ends and repeated callers do no harm.
    while (!work.empty()) {
        size_t f = work.front();
        work.pop_front();
        for (size_t e : callers[f]) {
            if (marked[e]) continue;
            marked[e] = 1;
            work.push_back(e);
        }
    }
    for (size_t k = 0; k < n; k++) {
        long e = scope_of[k];
        if (e < 0) continue;
        const ability_decl &method = ctx->abilities[(size_t)e];
        // Plain functions and macros may use file-scope state, so their marks serve only to find
        // the methods that depend on them.
        if (method.kind != "function" || method.class_index < 0) continue;
        std::fill(calls.begin(), calls.end(), 0);
        ability_mark_called_functions(ctx, ctx->abilities[k], calls.data());
        for (size_t f = 0; f < n; f++) {
            // The test is on the called function's mark, not the method's own, so the error names
            // the call that leads to the state and stands at the ability making it.
            if (!calls[f] || !marked[f]) continue;
            const ability_decl &a = ctx->abilities[k];
            diag_error(a.file, a.loc, nullptr,
                       "methods of class \"%s\" use only self, their parameters and locals; %s calls %s, which uses "
                       "file-scope variables or values",
                       class_name_of(ctx, method), method.name.c_str(), ctx->abilities[f].name.c_str());
            return 1;
        }
    }
    return 0;
}
