/*
 * Checks module declarations, the inputs given to their instances, and the outputs of a context.
 * modules_check orders the declarations so that feeding modules finish first, then passes each
 * instance to instance_check. That runs the context check, matches every input to a variable
 * through input_check, and looks for variables still without a value. Literal and reference inputs
 * take separate paths, and both store the accepted expression on the instance's variable. A
 * failure returns nonzero and stops the run.
 */
#include "check/module_checks.h"

#include <cstring>
#include <string>

#include "base/diag.h"
#include "check/assign.h"
#include "check/attribute_values.h"
#include "check/check.h"
#include "check/check_run.h"
#include "check/constants.h"
#include "check/expr_check.h"
#include "check/lookup_index.h"
#include "check/module_refs.h"
#include "check/names.h"
#include "check/text_util.h"
#include "check/value_forms.h"
#include "project/context.h"
#include "project/usertypes.h"

namespace {
// One input being checked: the module, the instance and the input.
struct input_site {
    // parent is the declaring context, where reference inputs are resolved, while instance holds
    // the variables being set. The struct keeps references, so the module and the input must
    // outlive it.
    project_context *parent;
    const module_decl &module;
    project_context *instance;
    const module_input &input;
    const char *name() const { return input.name.c_str(); }
    const char *module_name() const { return module.name.c_str(); }
};
}  // namespace

// A variable a module input may set: neither a value ability nor a data
// block's value.
static bool settable(const value_decl &v) { return !v.is_value_ability && !v.data_block_ref; }

static std::string type_text(const project_context *ctx, const value_decl &v) {
    return type_describe(ctx, v.code, v.target, v.index);
}

// "must be a value of Color, e.g. Color.red" for an enum variable.
static int enum_value_report(const input_site &s, const value_decl &v, const expr_node *at) {
    const project_context *root = project_root(s.instance);
    std::string name = type_text(s.instance, v), first;
    // Enums are held by the root, so v.index is looked up there. If the index is out of range or
    // the enum has no members, the example member stays empty.
    if (v.index >= 0 && (size_t)v.index < root->enums.size() && !root->enums[(size_t)v.index].members.empty())
        first = root->enums[(size_t)v.index].members[0].name;
    diag_error(at->file, at->loc, nullptr, "input \"%s\" of module \"%s\" must be a value of %s, e.g. %s.%s", s.name(),
               s.module_name(), name.c_str(), name.c_str(), first.c_str());
    return 1;
}

// `-` applied to a number literal: the literal, else null.
static const expr_node *negated_number(const expr_node *e) {
    // Looks one level deep: the minus in -5 gives the node for 5, while a minus over a name or
    // over another minus gives null.
    if (e->kind != EXPR_UNARY || e->op != OP_NEG || !e->left || e->left->kind != EXPR_NUMBER) return nullptr;
    return e->left;
}

// A literal input for variable v (value index vi of the instance).
static int literal_input_check(const input_site &s, size_t vi, expr_node *value) {
    const value_decl &v = s.instance->values[vi];
    // Enum members are written as references, so a literal such as "red" is refused whatever its
    // text.
    if (v.code == TYPE_ENUM) return enum_value_report(s, v, value);
    bool form = literal_form_matches(s.instance, v.code, v.index, value);
    // A negative number is a whole number too.
    const expr_node *negated = negated_number(value);
    // So -5 is accepted for Int and Float, while -2.5 is accepted for Float alone.
    if (!form && negated && (v.code == TYPE_FLOAT || (v.code == TYPE_INT && !negated->is_fraction))) form = true;
    if (!form) {
        diag_error(value->file, value->loc, nullptr, "input \"%s\" of module \"%s\" must be %s", s.name(),
                   s.module_name(), value_form_text(s.instance, v.code, v.index).c_str());
        return 1;
    }
    // The form check does not look at the range: -1 for a UInt8 gets this far as a whole number
    // and is refused here because it is below 0.
    if (v.code == TYPE_INT || v.code == TYPE_FLOAT) {
        std::string label = "input for " + value_ref_text(v);
        if (attr_number_fit_check(s.instance, v.code, v.index, value, label.c_str()) > 0) return 1;
    }
    // A sized String keeps its room for the terminating zero.
    if (v.code == TYPE_STRING && v.size > 0 && string_literal_fits(v, value, "input")) return 1;
    // Set last, so a refused literal leaves the variable unassigned. instance_check later reads
    // this field to tell whether the variable has a value.
    s.instance->values[vi].assigned = value;
    return 0;
}

// A reference input: a plain value of the declaring context, of the
// variable's type (an enum variable also takes a member of its enum).
static int reference_input_check(const input_site &s, size_t vi, expr_node *value) {
    const value_decl &v = s.instance->values[vi];
    const char *text = value->ref_name;
    if (v.code == TYPE_ENUM) {
        const char *dot = strchr(text, '.');
        const project_context *root = project_root(s.parent);
        // The part before the first dot decides the path: Color.red is an enum form if the root
        // has an enum Color, while var.c goes on to the general reference check below.
        bool enum_form = dot && index_find(context_index(root).enums, std::string_view(text, (size_t)(dot - text))) >= 0;
        if (enum_form) {
            const value_decl *member = decl_lookup(s.parent, text);
            // The member must exist and belong to the variable's own enum. For a Color variable,
            // Shade.dark fails on the index and Color.blue fails when Color has no blue.
            if (!member || !member->is_enum_member || member->index != v.index) return enum_value_report(s, v, value);
            s.instance->values[vi].assigned = value;
            return 0;
        }
    }
    value_decl *found = nullptr;
    // There are two separate failures here: a nonzero result ends the check at once, while success
    // with found still null means that the reference resolved to something other than a plain
    // value.
    if (ref_resolve(s.parent, nullptr, text, value->file, value->loc, &found)) return 1;
    if (!found) {
        diag_error(value->file, value->loc, nullptr, "input \"%s\" of module \"%s\" cannot be fed by %s: it is not a plain value",
                   s.name(), s.module_name(), text);
        return 1;
    }
    const value_decl &f = *found;
    if (f.code != v.code || (v.code == TYPE_ENUM && f.index != v.index)) {
        diag_error(value->file, value->loc, nullptr, "input \"%s\" of module \"%s\" needs a %s, but %s is %s", s.name(),
                   s.module_name(), type_text(s.instance, v).c_str(), text, type_text(s.parent, f).c_str());
        return 1;
    }
    // Integer widths share one code and differ in index, so Int8 fed into Int passes the test
    // above and stops here, where the message can suggest a conversion: int(...).
    if ((v.code == TYPE_INT || v.code == TYPE_FLOAT) && f.index != v.index) {
        std::string wanted = type_text(s.instance, v);
        diag_error(value->file, value->loc, nullptr, "input \"%s\" of module \"%s\" is %s but needs a %s; convert with %s(...)",
                   s.name(), s.module_name(), type_text(s.parent, f).c_str(), wanted.c_str(), lower_text(wanted).c_str());
        return 1;
    }
    // The reference is kept as an expression of the declaring context, so it goes in input_ref and
    // not in assigned, which holds literals and enum members.
    s.instance->values[vi].input_ref = value;
    return 0;
}

// Finds the variable the input names, refuses the types and constants that an input cannot set,
// then sends the value to the reference or the literal check according to its expression kind.
static int input_check(const input_site &s) {
    const module_input &x = s.input;
    project_context *in = s.instance;
    long vi = -1;
    // One name can belong to several values, among them value abilities. The list is ascending, so
    // the first settable value in record order is taken.
    if (const std::vector<int> *named = index_values_named(in, x.name)) {
        for (int i : *named) {
            if (settable(in->values[(size_t)i])) {
                vi = i;
                break;
            }
        }
    }
    if (vi < 0) {
        // Tells a name that exists but is not an input from a misspelt one: total gets an
        // explanation, while limt gets the suggestion limit.
        if (decl_lookup(in, ("ability.value." + x.name).c_str())) {
            diag_error(x.file, x.loc, nullptr, "\"%s\" is a value of module \"%s\", not an input; inputs are its variables",
                       s.name(), s.module_name());
            return 1;
        }
        std::vector<std::string> names;
        for (const value_decl &v : in->values)
            if (settable(v) && !v.is_parameter && !v.is_constant) names.push_back(v.name);
        diag_error(x.file, x.loc, did_you_mean(x.name, names), "module \"%s\" has no variable \"%s\"", s.module_name(),
                   s.name());
        return 1;
    }
    const value_decl &v = in->values[(size_t)vi];
    const char *refused = nullptr;
    // refused may point into this string, so it is declared outside the switch to live until the
    // report.
    std::string handle;
    switch (v.code) {
    case TYPE_ARRAY: refused = "arrays are not supported in module inputs"; break;
    case TYPE_FILE: refused = "File is not supported in module inputs"; break;
    case TYPE_STRUCT: refused = "structs are not supported in module inputs"; break;
    case TYPE_HANDLE:
        handle = type_text(in, v) + " is not supported in module inputs";
        refused = handle.c_str();
        break;
    default: break;
    }
    if (refused) {
        diag_error(x.file, x.loc, nullptr, "%s", refused);
        return 1;
    }
    // settable lets constants through, so they reach this point and get their own message instead
    // of "has no variable".
    if (v.is_constant) {
        diag_error(x.file, x.loc, nullptr, "module \"%s\" cannot set constant \"%s\"", s.module_name(), s.name());
        return 1;
    }
    // Runs before the split by kind, so 1 + ability.value.v is reported at the inner reference and
    // not as a badly formed literal.
    if (value_ref_rule_check(x.value)) return 1;
    if (x.value->kind == EXPR_REF) return reference_input_check(s, (size_t)vi, x.value);
    return literal_input_check(s, (size_t)vi, x.value);
}

// One instance: its own check, its inputs, then the variables left without
// a value.
static int instance_check(project_context *ctx, const module_decl &m, project_context *in, provider *const *providers,
                          int provider_count) {
    // Comes first so that inputs are matched against variables already checked. Its nonzero result
    // is passed on unchanged.
    if (int rc = project_context_check(in, providers, provider_count)) return rc;
    for (const module_input &x : in->module_inputs)
        if (input_check(input_site{ctx, m, in, x})) return 1;
    // Must follow the input loop, which fills assigned and input_ref. A default, a literal input
    // or a reference input each satisfies a variable.
    for (const value_decl &v : in->values) {
        if (v.is_constant || !settable(v) || v.value || v.assigned || v.input_ref) continue;
        diag_error(m.file, m.loc, nullptr, "module \"%s\" is missing input \"%s\"", m.name.c_str(), v.name.c_str());
        return 1;
    }
    return 0;
}

// The declarations module `index`'s inputs read, in declaration order.
static std::vector<int> modules_feeding(const project_context *ctx, int index) {
    // One flag per declaration, so a module read by several inputs is listed once.
    std::vector<uint8_t> used(ctx->modules.size(), 0);
    for (const syntax_attr *input : ctx->modules[(size_t)index].inputs) modules_read_by(ctx, input->value, used);
    std::vector<int> feeding;
    for (size_t j = 0; j < used.size(); j++)
        if (used[j]) feeding.push_back((int)j);
    return feeding;
}

// Walks the feeding modules depth first with an explicit stack. A declaration's instances are
// checked once its feeding list is used up, which puts every feeder before the module it feeds.
int modules_check(project_context *ctx, int index, std::vector<uint8_t> &marks, provider *const *providers,
                  int provider_count) {
    // Modules that feed the one being checked go first: a stack of the
    // declarations in progress, each with the feeding modules still to visit.
    struct frame {
        int module;
        std::vector<int> feeding;
        size_t next;
    };
    std::vector<frame> stack;
    marks[(size_t)index] = 1;
    stack.push_back(frame{index, modules_feeding(ctx, index), 0});
    int rc = 0;
    while (!stack.empty() && rc == 0) {
        // top refers into the vector, so a push_back below can leave it dangling. That is why the
        // loop restarts with continue right after a push.
        frame &top = stack.back();
        if (top.next < top.feeding.size()) {
            int n = top.feeding[top.next++];
            // Mark 1 means that n is still on the stack, waiting for this module. If a reads b and
            // b reads a, the walk starts at a, pushes b, and finds a still marked 1, so the report
            // is placed at b. A module that reads itself is caught the same way.
            if (marks[(size_t)n] == 1) {
                const module_decl &m = ctx->modules[(size_t)top.module];
                diag_error(m.file, m.loc, nullptr,
                           "dependency cycle involving module.%s and module.%s: each is fed by the other's output",
                           m.name.c_str(), ctx->modules[(size_t)n].name.c_str());
                rc = 1;
            } else if (marks[(size_t)n] == 0) {
                marks[(size_t)n] = 1;
                stack.push_back(frame{n, modules_feeding(ctx, n), 0});
            }
            continue;
        }
        int mi = top.module;
        module_decl &m = ctx->modules[(size_t)mi];
        // The break leaves this loop, and the nonzero rc then ends the outer one.
        for (auto &instance : m.instances)
            if ((rc = instance_check(ctx, m, instance.get(), providers, provider_count))) break;
        if (rc == 0) {
            marks[(size_t)mi] = 2;
            stack.pop_back();
        }
    }
    // Already set after success. After a failure it marks the starting declaration as visited,
    // while others still on the stack keep 1.
    marks[(size_t)index] = 2;
    return rc;
}

int modules_check_all(check_run *run) {
    std::vector<uint8_t> marks(run->ctx->modules.size() + 1, 0);
    // Declarations already checked as feeders of an earlier one are skipped by their mark.
    for (size_t j = 0; j < run->ctx->modules.size(); j++)
        if (marks[j] == 0)
            if (int rc = modules_check(run->ctx, (int)j, marks, run->providers, run->provider_count)) return rc;
    return 0;
}

static int output_form_report(const output_decl &o, const expr_node *at) {
    diag_error(at->file, at->loc, nullptr,
               "output \"%s\" must be var.<name>, const.<name>, a data read (data.<kind>.<name>.<attr>) or a field of one",
               o.name.c_str());
    return 1;
}

int outputs_check(check_run *run) {
    project_context *ctx = run->ctx;
    // The loop appends hidden outputs to the same list. Taking the count first keeps them from
    // being checked in turn, and indexing by k stays valid when the vector grows.
    size_t count = ctx->outputs.size();
    for (size_t k = 0; k < count; k++) {
        expr_node *e = ctx->outputs[k].value;
        if (value_ref_rule_check(e)) return 1;
        if (e->kind != EXPR_REF) return output_form_report(ctx->outputs[k], e);
        // A data read that decl_lookup knows as written goes on to the checks below. Otherwise
        // expr_check works out the path and may turn e itself into a field expression.
        if (name_after(e->ref_name, "data.") && !decl_lookup(ctx, e->ref_name)) {
            if (int rc = expr_check(ctx, nullptr, e, 0)) return rc;
            if (e->kind == EXPR_FIELD) {
                // For data.value.g.current.x in output total, the walk stops at
                // data.value.g.current, which is appended as total#base. The hidden output shares
                // that node with the field expression; it is not a copy.
                expr_node *base = e;
                while (base->kind == EXPR_FIELD) base = base->left;
                const output_decl &o = ctx->outputs[k];
                // The new output is built in full before the vector grows, so reading through o
                // here is fine, but o must not be used afterwards.
                ctx->outputs.push_back(output_decl{o.name + "#base", base, o.file, o.loc});
                continue;
            }
            if (e->kind != EXPR_REF) return output_form_report(ctx->outputs[k], e);
        }
        if (name_after(e->ref_name, "module.")) return output_form_report(ctx->outputs[k], e);
        value_decl *v = nullptr;
        if (ref_resolve(ctx, nullptr, e->ref_name, e->file, e->loc, &v)) return 1;
        // v can be null even though the reference resolved, so both type tests guard against it.
        if (v && v->code == TYPE_BLOCK) {
            diag_error(e->file, e->loc, nullptr, "a module cannot return a Block as an output");
            return 1;
        }
        if (v && v->code == TYPE_ARRAY) {
            diag_error(e->file, e->loc, nullptr, "arrays are not supported in outputs");
            return 1;
        }
    }
    return 0;
}
