/*
 * Checks where declared values take their contents from and stops at the first fault, which goes
 * to diag_error and makes the step return nonzero. The steps work on the declarations in run->ctx
 * and pass results on through them: var_assignments_check stores an expression in `assigned`, and
 * initial_values_check later checks its type and counts it as a constant's value. Run the other
 * way round, a constant set only by an assignment would be reported as having no value. Block
 * values may also have their element type rewritten here, from a handle to an enum.
 */
#include "check/declared_inputs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/diag.h"
#include "check/assign.h"
#include "check/check_run.h"
#include "check/declared_values.h"
#include "check/lookup_index.h"
#include "check/names.h"
#include "check/value_forms.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "project/usertypes.h"
#include "provider/provider.h"

// Works in two passes. The first judges each parameter on its own, in declaration order, and
// collects those with a position; the second sorts them and compares neighbours. Position 0 means
// the parameter is named, not positional.
int parameters_check(check_run *run) {
    const std::vector<value_decl> &values = run->ctx->values;
    // (position, value index) of every positional parameter.
    std::vector<std::pair<int64_t, size_t>> positional;
    for (size_t i = 0; i < values.size(); i++) {
        const value_decl &v = values[i];
        if (!v.is_parameter) continue;
        const char *name = v.name.c_str();
        // Comes before the rest rules, so a Bool with a position gets this message even when it is
        // also marked rest.
        if (v.code == TYPE_BOOL && v.position) {
            diag_error(v.file, v.loc, nullptr, "Bool parameters are flags; drop position");
            return 1;
        }
        // A rest parameter takes this branch alone, so the rule that a named parameter needs a
        // default is never applied to it.
        if (v.rest) {
            if (!v.position) {
                diag_error(v.file, v.loc, nullptr, "rest parameter \"%s\" needs a position", name);
                return 1;
            }
            if (v.code != TYPE_STRING) {
                diag_error(v.file, v.loc, nullptr, "rest parameters are Strings");
                return 1;
            }
            if (v.value) {
                diag_error(v.value->file, v.value->loc, nullptr, "rest parameters have no default; they may be empty");
                return 1;
            }
        } else if (!v.position && !v.value) {
            diag_error(v.file, v.loc, nullptr, "named parameter \"%s\" needs a default", name);
            return 1;
        }
        if (v.position > 0) positional.emplace_back(v.position, i);
    }
    // The sort must be stable: of two parameters with the same position, the one declared later
    // stays second and is the one reported as the repeat.
    std::stable_sort(positional.begin(), positional.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    // Positions must run 1, 2, ... so k never passes the count plus one.
    const value_decl *previous = nullptr;
    for (size_t at = 0; at < positional.size(); at++) {
        int64_t k = (int64_t)at + 1;
        // Repeats are caught one round earlier, so a mismatch here is a gap. Positions 1, 3, 4
        // fail at k = 2.
        if (positional[at].first != k) {
            // The first parameter in value order past the gap.
            size_t first = positional[at].second;
            // Picks the earliest declared, not the lowest position. If position 4 is declared
            // before position 3 and 2 is missing, the message is "position 4 has no position 2
            // before it".
            for (size_t j = at; j < positional.size(); j++) first = std::min(first, positional[j].second);
            const value_decl &after = values[first];
            diag_error(after.file, after.loc, nullptr, "position %lld has no position %lld before it",
                       (long long)after.position, (long long)k);
            return 1;
        }
        const value_decl &q = values[positional[at].second];
        // Looks one ahead on purpose. With 1, 1, 2 the next round would expect 2, find 1 and
        // wrongly call it a gap.
        if (at + 1 < positional.size() && positional[at + 1].first == k) {
            const value_decl &twice = values[positional[at + 1].second];
            diag_error(twice.file, twice.loc, nullptr, "position %lld is used twice", (long long)k);
            return 1;
        }
        // Fires when anything follows a rest parameter, a second rest parameter included, and
        // blames the earlier one.
        if (previous && previous->rest) {
            diag_error(previous->file, previous->loc, nullptr, "rest parameter \"%s\" must have the last position",
                       previous->name.c_str());
            return 1;
        }
        // Comparing neighbours is enough: with defaults at 1 and 2 and none at 3, the fault shows
        // at the pair 2 and 3, and 2 is named. A rest parameter may follow an optional one, as it
        // has no default but can be empty.
        if (previous && previous->value && !q.value && !q.rest) {
            diag_error(previous->file, previous->loc, nullptr, "optional \"%s\" cannot come before required \"%s\"",
                       previous->name.c_str(), q.name.c_str());
            return 1;
        }
        previous = &q;
    }
    return 0;
}

// The first provider whose Block operations check their arguments and
// report faults: Block values rely on them.
static bool block_provider_present(const check_run *run) {
    // One provider must meet all the conditions by itself; allocate in one and release in another
    // do not add up.
    for (int i = 0; i < run->provider_count; i++) {
        const provider *p = run->providers[i];
        if (p->fault_path && provider_find_ability(p, "allocate") && provider_find_ability(p, "resize") &&
            provider_find_ability(p, "release"))
            return true;
    }
    return false;
}

// The first field of root struct `index`, walked as type_byte_size walks it,
// that a Block element cannot hold; null when none.
static const value_decl *block_refused_field(const project_context *root, int index) {
    // An index outside the table gives null, so the caller may pass the index of an element that
    // is not a struct. The recursion below needs structs that do not contain themselves.
    if (index < 0 || index >= (int)root->structs.size()) return nullptr;
    for (const value_decl &f : root->structs[(size_t)index].fields) {
        // An array field is judged by its element type, and a struct field by its own fields: the
        // result is the innermost field that is refused, not the struct field around it.
        type_code t = f.code == TYPE_ARRAY ? f.target : f.code;
        if (t == TYPE_STRUCT) {
            if (const value_decl *inner = block_refused_field(root, f.index)) return inner;
        } else if (t != TYPE_CHAR && t != TYPE_INT && t != TYPE_BOOL && t != TYPE_FLOAT && t != TYPE_ENUM) {
            return &f;
        }
    }
    return nullptr;
}

// Checks one Block value and may change its element type. The expression in `of` supplies the
// location and the name for the messages about the element.
static int block_value_check(check_run *run, const ability_decl &a, value_decl *v) {
    if (!block_provider_present(run)) {
        diag_error(v->file, v->loc, nullptr,
                   "Block values need a provider with checked allocate, resize and release abilities (Quillbay/c or "
                   "Quillbay/rust 2.3.0)");
        return 1;
    }
    const syntax_attr *of_attr = body_find_attr(a.body, "of");
    if (!of_attr || of_attr->value->kind != EXPR_REF) return 0;  // refused while loading
    const expr_node *of = of_attr->value;
    // A handle as element type is accepted only when its name turns out to be an enum of the root
    // project. The rewrite has to come before the size is computed, so that an enum is measured.
    if (v->target == TYPE_HANDLE) {
        int e = index_find(context_index(run->root).enums, of->ref_name);
        if (e < 0) {
            diag_error(of->file, of->loc, nullptr,
                       "a Block cannot hold %s; its elements are numbers, Char, Bool, enums, Strings with size or "
                       "structs of those",
                       of->ref_name);
            return 1;
        }
        v->target = TYPE_ENUM;
        v->index = e;
    }
    std::string bad;
    uint64_t size = type_byte_size(run->ctx, v->target, v->index, v->size > 0 ? (uint64_t)v->size : 0, &bad);
    // A size of 0 is a fault only when a field name came back with it. That name is all
    // type_byte_size reports, so the struct is walked again to find the field's type; if the walk
    // finds nothing, the message says "unknown".
    if (size == 0 && !bad.empty()) {
        const value_decl *field = block_refused_field(run->root, v->index);
        type_code t = field ? (field->code == TYPE_ARRAY ? field->target : field->code) : -1;
        diag_error(of->file, of->loc, nullptr, "a Block element cannot hold the %s field \"%s\" of %s",
                   t >= 0 && t < TYPE_CODE_COUNT ? type_code_names[t] : "unknown", bad.c_str(), of->ref_name);
        return 1;
    }
    // An element of exactly the limit is accepted.
    if (size > BLOCK_ELEMENT_LIMIT) {
        diag_error(of->file, of->loc, nullptr, "an element of a Block holds at most 1048576 bytes; %s is %llu bytes",
                   of->ref_name, (unsigned long long)size);
        return 1;
    }
    return 0;
}

// Goes through the abilities rather than the values because `type` and `of` are read from the
// ability's body. The provider is looked at only once a Block value is found, so projects without
// one need no such provider.
int block_values_check(check_run *run) {
    for (const ability_decl &a : run->ctx->abilities) {
        if (a.kind != "value") continue;
        const syntax_attr *type = body_find_attr(a.body, "type");
        if (!type || type->value->kind != EXPR_REF || strcmp(type->value->ref_name, "Block") != 0) continue;
        value_decl *v = decl_lookup(run->ctx, ("ability.value." + a.name).c_str());
        if (!v || v->code != TYPE_BLOCK) continue;
        if (int rc = block_value_check(run, a, v)) return rc;
    }
    return 0;
}

// The provider that declares constant `name`: the first, as constants are
// imported.
static const char *constant_source(const check_run *run, const std::string &name) {
    for (int i = 0; i < run->provider_count; i++)
        for (const provider_constant &c : run->providers[i]->constants)
            if (c.name == name) return run->providers[i]->source.c_str();
    return "";
}

// The values an undeclared assignment may have meant.
static std::vector<std::string> settable_names(const project_context *ctx) {
    // Called only when an assignment has no match, so the names are copied just for the failing
    // case.
    std::vector<std::string> names;
    for (const value_decl &v : ctx->values)
        if (!v.is_parameter && !v.is_value_ability && !v.data_block_ref) names.push_back(v.name);
    return names;
}

// One name can belong to several values, so all of them are looked at before deciding. A variable
// or constant is preferred over a parameter of the same name, and a name held only by value
// abilities ends up as undeclared.
int var_assignments_check(check_run *run) {
    std::vector<value_decl> &values = run->ctx->values;
    for (const syntax_attr *a : run->ctx->var_assignments) {
        value_decl *match = nullptr;
        bool parameter = false;
        if (const std::vector<int> *named = index_values_named(run->ctx, a->name)) {
            for (int i : *named) {
                value_decl &v = values[(size_t)i];
                if (v.is_value_ability) continue;
                if (v.is_parameter)
                    parameter = true;
                else
                    match = &v;
            }
        }
        if (match) {
            // Generation writes a provider constant's or a define's own value:
            // an assignment would be accepted and then ignored.
            if (match->is_provider_constant) {
                diag_error(a->file, a->loc, nullptr, "\"%s\" is a provider constant; it comes from provider %s", a->name,
                           constant_source(run, match->name));
                return 1;
            }
            if (match->provider_usable) {
                diag_error(a->file, a->loc, nullptr, "\"%s\" is a define; set its value in ability.define.%s", a->name,
                           a->name);
                return 1;
            }
            if (match->code == TYPE_ARRAY) {
                diag_error(a->file, a->loc, nullptr, "arrays cannot be set in a .qbvars file");
                return 1;
            }
            // `assigned` doubles as the record of an earlier assignment: it is null until the
            // first one is stored, so the second one for the same name is refused.
            if (match->assigned) {
                diag_error(a->file, a->loc, nullptr, "\"%s\" is assigned more than once", a->name);
                return 1;
            }
            // Keeps a pointer to the expression without looking at its type; initial_values_check
            // does that later.
            match->assigned = a->value;
        } else if (parameter) {
            diag_error(a->file, a->loc, nullptr, "\"%s\" is a parameter; it comes from the command line", a->name);
            return 1;
        } else {
            diag_error(a->file, a->loc, did_you_mean(a->name, settable_names(run->ctx)), "undeclared variable \"%s\"",
                       a->name);
            return 1;
        }
    }
    return 0;
}

int struct_defaults_check(check_run *run) {
    for (const struct_decl &s : run->ctx->structs) {
        for (const value_decl &f : s.fields) {
            if (!f.value) continue;
            // Names the field for the message, for example: default for field "size". The string
            // must outlive the call, which receives only its characters.
            std::string label = "default for field \"" + f.name + "\"";
            if (int rc = literal_matches_type(run->ctx, f, f.value, label.c_str())) return rc;
        }
    }
    return 0;
}

// A default and an assigned expression are both checked when both exist, so a default of the wrong
// type is reported even if an assignment is present.
int initial_values_check(check_run *run) {
    const std::vector<value_decl> &values = run->ctx->values;
    for (const value_decl &v : values) {
        // Tested before the type checks, so a Pointer with any starting expression gets this
        // message instead of a type mismatch. When both expressions exist, the message points at
        // the declared one.
        if (v.code == TYPE_POINTER && (v.value || v.assigned)) {
            const expr_node *e = v.value ? v.value : v.assigned;
            std::string ref = value_ref_text(v);
            const char *which = !v.value ? "the value" : v.is_value_ability ? "initial" : "default";
            diag_error(e->file, e->loc, nullptr, "%s is a Pointer, which starts empty; remove %s, set it with an ability",
                       ref.c_str(), which);
            return 1;
        }
        if (v.value)
            if (int rc = initial_value_check(run->ctx, v, v.value, v.is_value_ability ? "initial" : "default value"))
                return rc;
        if (v.assigned)
            if (int rc = initial_value_check(run->ctx, v, v.assigned, "value")) return rc;
        if (v.is_constant && !v.value && !v.assigned) {
            diag_error(v.file, v.loc, nullptr, "constant \"%s\" has no value; set it in a .qbvars file", v.name.c_str());
            return 1;
        }
    }
    return 0;
}
