/*
 * Turns dotted reference texts into the declarations they name. scope_lookup answers from the
 * scope's own list first and hands prefixed names to decl_lookup, which picks candidates by prefix
 * and filters them by kind flags. A module reference goes through module_output_resolve, and the
 * search then continues in that instance's context. Prefix search, address classification and data
 * following are built on scope_lookup, so a change to its order of precedence reaches them all.
 */
#include "check/names.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "check/expr_walks.h"
#include "check/lookup_index.h"
#include "check/text_util.h"
#include "project/context.h"

// The first value of ctx named `name` that satisfies keep, or null.
template <typename Keep>
static value_decl *first_value(const project_context *ctx, std::string_view name, Keep keep) {
    // Declarations of different kinds can share a name, as var.x and const.x do, so the index
    // gives a list of positions and keep picks by kind.
    const std::vector<int> *found = index_values_named(ctx, name);
    if (!found) return nullptr;
    for (int i : *found) {
        const value_decl &v = ctx->values[(size_t)i];
        if (keep(v)) return const_cast<value_decl *>(&v);
    }
    return nullptr;
}

// A variable, constant or parameter written in configuration: not a value
// ability's value, not a data value.
static bool declared_value(const value_decl &v, int constant, int parameter) {
    return !v.is_value_ability && !v.data_block_ref && v.is_constant == constant && v.is_parameter == parameter;
}

// Each known prefix returns from its own branch, so only texts without one are read as ENUM.VALUE.
// An enum named var, for instance, could not be reached.
value_decl *decl_lookup(const project_context *ctx, const char *text) {
    const char *rest;
    if ((rest = name_after(text, "var.")))
        return first_value(ctx, rest, [](const value_decl &v) { return declared_value(v, 0, 0); });
    if ((rest = name_after(text, "ability.value.")))
        return first_value(ctx, rest, [](const value_decl &v) { return v.is_value_ability != 0; });
    if ((rest = name_after(text, "data.")))
        return first_value(ctx, rest, [](const value_decl &v) { return v.data_block_ref != 0; });
    if ((rest = name_after(text, "const."))) {
        value_decl *v = first_value(ctx, rest, [](const value_decl &d) { return declared_value(d, 1, 0); });
        // A module's own constant wins over the root's. From the root a module sees provider
        // constants only, not its ordinary ones.
        if (v || !ctx->parent) return v;
        return first_value(project_root(ctx), rest, [](const value_decl &d) { return d.is_provider_constant != 0; });
    }
    if ((rest = name_after(text, "param.")))
        return first_value(ctx, rest, [](const value_decl &v) { return declared_value(v, 0, 1); });
    if (name_after(text, "module.")) {
        project_context *instance;
        output_decl *output;
        if (module_output_resolve(ctx, text, nullptr, 0, 0, &instance, &output)) return nullptr;
        if (!output->value || output->value->kind != EXPR_REF) return nullptr;
        // The output's text is relative to the instance that declares it, so the search moves
        // there: module.net.port with the output value var.p gives var.p of net. An output that
        // passes on a nested module's output recurses once more.
        return decl_lookup(instance, output->value->ref_name);
    }
    const char *dot = strchr(text, '.');
    if (!dot) return nullptr;
    const project_context *root = project_root(ctx);
    int e = index_find(context_index(root).enums, std::string_view(text, (size_t)(dot - text)));
    if (e < 0) return nullptr;
    for (const value_decl &m : root->enums[(size_t)e].members)
        if (m.name == dot + 1) return const_cast<value_decl *>(&m);
    return nullptr;
}

value_decl *scope_lookup(const project_context *ctx, const ability_decl *scope, const char *name) {
    if (!strchr(name, '.')) {
        if (!scope) return nullptr;
        for (const value_decl &v : scope->locals)
            if (v.name == name) return const_cast<value_decl *>(&v);
        return nullptr;
    }
    if (const char *rest = scope ? name_after(name, "ability.value.") : nullptr) {
        // The list holds the parameters first, then the locals, so the search starts past the
        // parameters. The clamp matters because a negative param_count would turn into a huge
        // size_t and skip every local. A match here hides a value ability of the same name at file
        // level.
        for (size_t i = (size_t)std::max(scope->param_count, 0); i < scope->locals.size(); i++) {
            const value_decl &v = scope->locals[i];
            if (v.in_function && v.name == rest) return const_cast<value_decl *>(&v);
        }
    }
    return decl_lookup(ctx, name);
}

// Where the instance key of module.NAME[KEY]... ends: just past the ']', or
// at NAME's end when no '[' follows it; null for a '[' without ']'.
static const char *module_key_end(const char *name_end) {
    if (*name_end != '[') return name_end;
    const char *close = strchr(name_end, ']');
    return close ? close + 1 : nullptr;
}

value_decl *scope_lookup_prefix(const project_context *ctx, const ability_decl *scope, const char *name,
                                size_t *prefix_len) {
    // Candidate lengths, longest first. Names of values, enums, members,
    // outputs and data blocks hold no '.', so a resolving prefix has at most
    // four parts (data.K.N.R), or ends with a module output's name.
    size_t lengths[4];
    int count = 0;
    const char *first_dot = strchr(name, '.');
    if (!first_dot) return nullptr;
    if (const char *after = name_after(name, "module.")) {
        // Skipping the key as a unit keeps dots inside it from being taken as separators:
        // module.net["a.b"].out.x tries module.net["a.b"].out. The bare word module is tried last,
        // since a local may have that name.
        const char *key_end = module_key_end(after + strcspn(after, ".["));
        if (key_end && *key_end == '.') {
            const char *output_end = strchr(key_end + 1, '.');
            if (output_end) lengths[count++] = (size_t)(output_end - name);
        }
        lengths[count++] = (size_t)(first_dot - name);
    } else {
        // The first four dots are collected and then used in reverse: data.k.n.r.f.g tries
        // data.k.n.r, data.k.n, data.k and data. Longest first matters, as a local named data
        // would otherwise win over the data value.
        const char *dots[4];
        int n = 0;
        for (const char *p = first_dot; p && n < 4; p = strchr(p + 1, '.')) dots[n++] = p;
        while (n > 0) lengths[count++] = (size_t)(dots[--n] - name);
    }
    for (int i = 0; i < count; i++) {
        std::string prefix(name, lengths[i]);
        if (value_decl *v = scope_lookup(ctx, scope, prefix.c_str())) {
            *prefix_len = lengths[i];
            return v;
        }
    }
    return nullptr;
}

// The instance an index or key selects; -1 for none. Only all-digit text
// that fits 64 bits is an index.
static int64_t module_instance_of(const module_decl &m, std::string_view key) {
    // The size test keeps a lone quote from serving as both the opening and the closing one.
    if (key.size() >= 2 && key.front() == '"' && key.back() == '"') {
        std::string_view wanted = key.substr(1, key.size() - 2);
        for (size_t i = 0; i < m.for_each_keys.size(); i++)
            if (m.for_each_keys[i] == wanted) return (int64_t)i;
        return -1;
    }
    uint64_t index = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
    // Parsing must consume the whole key, so 2x fails, and from_chars takes no sign for an
    // unsigned type, so -1 fails too. The upper limit keeps the cast below from going negative,
    // which would read as no instance.
    if (key.empty() || ec != std::errc() || end != key.data() + key.size() || index > (uint64_t)INT64_MAX) return -1;
    return (int64_t)index;
}

int module_output_resolve(const project_context *ctx, const char *text, const char *file, source_loc loc, int report,
                          project_context **instance, output_decl **output) {
    *instance = nullptr;
    *output = nullptr;
    const char *name = name_after(text, "module.");
    if (!name) name = text;
    const char *name_end = name + strcspn(name, ".[");
    int name_len = (int)(name_end - name);
    int mi = index_find(context_index(ctx).modules, std::string_view(name, (size_t)name_len));
    if (mi < 0) {
        if (report) diag_error(file, loc, nullptr, "unknown module \"%.*s\"", name_len, name);
        return 1;
    }
    const module_decl &m = ctx->modules[(size_t)mi];
    const char *rest = module_key_end(name_end);
    if (!rest) {
        if (report) diag_error(file, loc, nullptr, "invalid module reference \"%s\"", text);
        return 1;
    }
    bool keyed = rest != name_end;
    bool plain = !m.has_count && !m.has_for_each;
    if (!plain && !keyed) {
        if (report) {
            // The message shows a usable spelling: for module.web.ip with count it suggests
            // module.web[0].ip, name_end supplying the .ip.
            std::string example = "0";
            if (m.has_for_each) example = "\"" + (m.for_each_keys.empty() ? std::string("<key>") : m.for_each_keys[0]) + "\"";
            diag_error(file, loc, nullptr, "module.%.*s has %s; use module.%.*s[%s]%s", name_len, name,
                       m.has_for_each ? "for_each" : "count", name_len, name, example.c_str(), name_end);
        }
        return 1;
    }
    if (plain && keyed) {
        if (report)
            diag_error(file, loc, nullptr, "module.%.*s has no count or for_each; leave out the [...]", name_len, name);
        return 1;
    }
    // The key lies between the brackets: for [12] rest is 4 past name_end, so 2 characters are
    // taken, starting after the '['. A plain module has its single instance at 0.
    int64_t index = plain ? 0 : module_instance_of(m, std::string_view(name_end + 1, (size_t)(rest - name_end - 2)));
    if (index < 0 || (uint64_t)index >= m.instances.size()) {
        if (report) diag_error(file, loc, nullptr, "%.*s does not exist", (int)(rest - text), text);
        return 1;
    }
    // For a bare module.net rest[0] is the terminator, and the short circuit keeps rest[1] from
    // being read past it.
    if (rest[0] != '.' || rest[1] == '\0') {
        if (report)
            diag_error(file, loc, nullptr, "invalid module reference \"%s\"; use module.<name>.<output>", text);
        return 1;
    }
    project_context *in = m.instances[(size_t)index].get();
    // This is the whole tail, so out.x does not match an output named out; scope_lookup_prefix
    // cuts field steps off before asking.
    const char *wanted = rest + 1;
    for (output_decl &o : in->outputs) {
        if (o.name == wanted) {
            *instance = in;
            *output = &o;
            return 0;
        }
    }
    if (report) {
        std::vector<std::string> names;
        for (const output_decl &o : in->outputs)
            if (o.name.find('#') == std::string::npos) names.push_back(o.name);
        diag_error(file, loc, did_you_mean(wanted, names), "module \"%.*s\" has no output \"%s\"", name_len, name,
                   wanted);
    }
    return 1;
}

int ability_index_by_address(const project_context *ctx, const char *text) {
    const char *rest = name_after(text, "ability.");
    if (!rest) return -1;
    return index_find(context_index(ctx).abilities, rest);
}


ability_decl *enclosing_function(const project_context *ctx, const ability_decl *ability) {
    const ability_decl *a = ability;
    size_t count = ctx->abilities.size();
    for (size_t step = 0; a && step <= count; step++) {
        if (is_function_or_macro(a->kind)) return const_cast<ability_decl *>(a);
        if (a->parent < 0 || (size_t)a->parent >= count) return nullptr;
        const ability_decl *parent = &ctx->abilities[(size_t)a->parent];
        // The flag sits on the ability held in the handler list, so the owner is its parent,
        // whatever kind that parent has.
        if (a->handler_scope) return const_cast<ability_decl *>(parent);
        a = parent;
    }
    return nullptr;
}

// The value's position in the scope's parameters-and-locals list, or -1.
static long scope_position(const ability_decl *scope, const value_decl *v) {
    if (!scope || scope->locals.empty()) return -1;
    // The value may live in another vector, and plain < on unrelated pointers has no specified
    // result; std::less gives a total order.
    std::less<const value_decl *> before;
    const value_decl *first = scope->locals.data(), *end = first + scope->locals.size();
    if (before(v, first) || !before(v, end)) return -1;
    return (long)(v - first);
}

int classify_address_target(const project_context *ctx, const ability_decl *scope, const expr_node *expr,
                            address_target *target) {
    *target = address_target();
    int steps = 0;
    const expr_node *base = expr;
    while (base && (base->kind == EXPR_INDEX || base->kind == EXPR_FIELD)) {
        base = base->left;
        steps++;
    }
    if (!base || base->kind != EXPR_REF) return 0;
    const char *name = base->ref_name;
    value_decl *v = scope_lookup(ctx, scope, name);
    size_t len = strlen(name);
    if (!v) {
        if (!strchr(name, '.')) return 0;
        v = scope_lookup_prefix(ctx, scope, name, &len);
        if (!v) return 0;
        target->text_owned = 1;
        // The cut-off tail is at least one field step that has no node of its own. Without
        // counting it, var.p.x on a Pointer would look like the Pointer itself.
        steps++;
    }
    target->text.assign(name, len);
    target->decl = v;
    target->component_bound = v->component_ref != 0;
    long position = scope_position(scope, v);
    // A value ability found through decl_lookup may lie outside the scope's list, so in_function
    // is tested as well as the position.
    bool local = position >= 0 || v->in_function;
    bool param = position >= 0 && position < scope->param_count;
    // Steps matter only for a Pointer: parameter p alone is PLACE_PARAM, p.x is
    // PLACE_VIA_PARAM_POINTER, while s.x on a struct parameter stays PLACE_PARAM. A component
    // binding counts as state even when it is listed among the locals.
    if (v->code == TYPE_BLOCK)
        target->place = PLACE_BLOCK;
    else if (v->code != TYPE_POINTER || steps == 0)
        target->place = !target->component_bound && local ? (param ? PLACE_PARAM : PLACE_LOCAL) : PLACE_STATE;
    else if (target->component_bound)
        target->place = PLACE_STATE;
    else if (param)
        target->place = PLACE_VIA_PARAM_POINTER;
    else
        target->place = local ? PLACE_VIA_LOCAL_POINTER : PLACE_VIA_STATE_POINTER;
    return 1;
}

value_decl *decl_follow_data(const project_context *ctx, const ability_decl *scope, const char *name) {
    value_decl *v = nullptr;
    for (int step = 0; step < 64; step++) {
        v = scope_lookup(ctx, scope, name);
        if (!v || !v->data_block_ref) return v;
        if (!v->source_expr || v->source_expr->kind != EXPR_REF) return nullptr;
        name = v->source_expr->ref_name;
        const project_context *next = v->data_context ? v->data_context : ctx;
        // Bare names and function locals belong to the starting context, so the scope must not
        // follow into another one.
        if (next != ctx) scope = nullptr;
        ctx = next;
    }
    // A ring of data values ends here with the data value of the last step, not with null.
    return v;
}
