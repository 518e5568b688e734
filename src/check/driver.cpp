// The checker's spine: one whole check of a project, and the fixed phase
// order of the check of one context.
//
// Every phase returns 0, 1 (a reported error) or 2 (a resource failure).
// A check that answers -1 for "does not apply" is settled by its caller and
// never leaves a phase. The first failing phase ends the check, so one check
// of a context reports at most one error of its own.
#include <cstring>

#include "check/ability_rules.h"
#include "check/ability_schema.h"
#include "check/atomics.h"
#include "check/attribute_values.h"
#include "check/check.h"
#include "check/check_run.h"
#include "check/data_blocks.h"
#include "check/declared_inputs.h"
#include "check/declared_values.h"
#include "check/dependencies.h"
#include "check/generated_names.h"
#include "check/guards.h"
#include "check/layouts.h"
#include "check/module_checks.h"
#include "check/names.h"
#include "check/provider_decls.h"
#include "check/run_order.h"
#include "check/threads.h"
#include "install/provider_load.h"
#include "project/context.h"
#include "project/loader.h"
#include "project/usertypes.h"
#include "lang/syntax_util.h"
#include "provider/provider.h"
#include "lang/syntax.h"

const test_case_vars *active_test_case = nullptr;
provider *const *checked_providers = nullptr;
int checked_provider_count = 0;
int handler_scope_current = 0;

int provider_is_builtin(const char *source) {
    return source && (strcmp(source, "Quillbay/c") == 0 || strcmp(source, "Quillbay/rust") == 0);
}

project_target project_target_of(const project_context *ctx) {
    const project_context *root = project_root(ctx);
    return project_target{root->lang, root->standard};
}

// Provider enums and constants: the root takes them in, a module instance
// checks that none of its constants shadows one.
static int phase_provider_declarations(check_run *run) {
    if (check_is_root(run)) return provider_decls_import(run);
    return provider_constants_shadow_check(run);
}

// Command-line parameters, Block values, .qbvars assignments, struct field
// defaults, initial values and Pointer values.
static int declare_parameters_to_initial_values(check_run *run) {
    if (int rc = parameters_check(run)) return rc;
    if (int rc = block_values_check(run)) return rc;
    if (int rc = var_assignments_check(run)) return rc;
    if (int rc = struct_defaults_check(run)) return rc;
    return initial_values_check(run);
}

// Produced handles, data kinds, data blocks in read order with their data
// values.
static int declare_handles_and_data_blocks(check_run *run) {
    if (int rc = abilities_produced_handles(run)) return rc;
    if (int rc = data_blocks_link_kinds(run)) return rc;
    return data_blocks_check(run);
}

// Declarations, in this order: each step reads names the ones before it
// settled.
static int phase_declarations(check_run *run) {
    if (int rc = values_resolve_pending_types(run)) return rc;
    if (int rc = values_check_duplicates(run)) return rc;
    if (int rc = abilities_check_duplicates(run)) return rc;
    if (int rc = modules_check_duplicates(run)) return rc;
    if (int rc = declare_parameters_to_initial_values(run)) return rc;
    if (int rc = values_assign_c_names(run)) return rc;
    return declare_handles_and_data_blocks(run);
}

// The ability names list ("ability.KIND.NAME" per ability), which later
// messages and lookups take their texts from.
static int phase_ability_names(check_run *run) {
    run->ability_names.reserve(run->ctx->abilities.size());
    for (const ability_decl &a : run->ctx->abilities) run->ability_names.push_back("ability." + a.kind + "." + a.name);
    return 0;
}

// Interface method records, class methods (each through the ability schema
// check), implemented interfaces.
static int phase_interfaces_and_classes(check_run *run) { return interfaces_and_classes_check(run); }

// Module declarations, their instances and inputs.
static int phase_modules(check_run *run) { return modules_check_all(run); }

// Module outputs (with their #base outputs).
static int phase_outputs(check_run *run) { return outputs_check(run); }

// Every ability that is not a class method (those were checked with their
// class) against its ability type: provider links, known and required
// attributes, ability lists, case lists, returns, params and locals.
static int phase_ability_schemas(check_run *run) {
    for (size_t i = 0; i < run->ctx->abilities.size(); i++) {
        if (run->ctx->abilities[i].class_index >= 0) continue;
        if (int rc = ability_check_schema(run->ctx, (int)i, run->providers, run->provider_count, run->ability_names))
            return rc;
    }
    return 0;
}

// Root only: generated C name collisions.
static int phase_generated_names(check_run *run) { return generated_names_check(run); }

// Component bindings and value abilities inside functions.
static int phase_components_and_function_values(check_run *run) { return components_and_function_values_check(run); }

// The per-ability rules. Each rule below takes one ability (by index: the
// checker appends to value lists, never to the ability list) and returns 0,
// 1 or 2; phase_ability_rules runs them in this order for each ability in
// ability order.

// Block-text flags of built-in print and set.
static int rule_block_text_flags(check_run *run, int i) { return block_text_flags_set(run, i); }

// `declares` names.
static int rule_declares_names(check_run *run, int i) { return declares_names_check(run, i); }

// Attribute settings: for_owner, edges_of, the calls name, the list-ending
// flag, the variable-reference list, result_of.
static int rule_attribute_settings(check_run *run, int i) { return attribute_settings_check(run, i); }

// The widget-text limit.
static int rule_widget_text_limit(check_run *run, int i) { return widget_text_limit_check(run, i); }

// Handler-list locals; sets handler_scope_current.
static int rule_handler_locals(check_run *run, int i) { return handler_locals_check(run, i); }

// Method restrictions.
static int rule_method_restrictions(check_run *run, int i) { return method_restrictions_check(run, i); }

// depends_on of one ability, parsed into its dependencies.
static int rule_depends_on(check_run *run, int index, const syntax_attr *attr) {
    return depends_on_parse(run->ctx, run->ctx->abilities[(size_t)index].deps, attr, run->ability_names);
}

// Every attribute of the body, in body order: depends_on parsed, enabled
// skipped, every other one checked against the ability type's declaration
// of that name (none when the type declares none).
static int rule_every_attribute(check_run *run, int index) {
    project_context *ctx = run->ctx;
    ability_decl *a = &ctx->abilities[(size_t)index];
    const ability_type *type = ability_type_of(a, run->providers, run->provider_count);
    const ability_decl *scope = enclosing_function(ctx, a);
    for (int i = 0; i < a->body->attr_count; i++) {
        const syntax_attr *attr = &a->body->attrs[i];
        if (strcmp(attr->name, "depends_on") == 0) {
            if (int rc = rule_depends_on(run, index, attr)) return rc;
            continue;
        }
        if (strcmp(attr->name, "enabled") == 0) continue;
        const attribute_decl *decl = type ? attribute_decl_find(type, attr->name) : nullptr;
        if (int rc = check_attribute(ctx, a, scope, decl, attr)) return rc;
    }
    return 0;
}

// fixed_width, position_in and same_as rules.
static int rule_setting_links(check_run *run, int i) { return attribute_value_rules(run, i); }

// Borrowed C texts (C projects), call abilities, macro values, function
// returns, return abilities and bytes(...).
static int rule_calls_and_returns(check_run *run, int i) { return call_and_text_rules(run, i); }

typedef int (*ability_rule)(check_run *, int);

static const ability_rule ability_rules[] = {
    rule_block_text_flags,
    rule_declares_names,
    rule_attribute_settings,
    rule_widget_text_limit,
    rule_handler_locals,
    rule_method_restrictions,
    rule_every_attribute,
    rule_setting_links,
    rule_calls_and_returns,
};

static int phase_ability_rules(check_run *run) {
    for (size_t i = 0; i < run->ctx->abilities.size(); i++)
        for (ability_rule rule : ability_rules)
            if (int rc = rule(run, (int)i)) return rc;
    return 0;
}

// Root only: class methods that reach file-scope state.
static int phase_method_purity(check_run *run) { return method_purity_check(run); }

// Data read scope of every attribute of every ability.
static int phase_data_read_scope(check_run *run) { return abilities_check_data_read_scope(run); }

// Store columns and name lists.
static int phase_store_columns(check_run *run) { return store_columns_check(run); }

// Layouts of every ability, then of every data block.
static int phase_layouts(check_run *run) { return layouts_check_all(run); }

// Module depends_on, nesting, same-list dependencies, inside lists, module
// dependencies and list order.
static int phase_dependencies(check_run *run) { return dependencies_check(run); }

// Guards and locked bodies.
static int phase_guards(check_run *run) { return guards_check(run); }

// One pass over the abilities, the atomic rules then the threads rules for
// each.
static int phase_atomics_and_threads(check_run *run) { return atomics_and_threads_check(run); }

// Local pointers set before use.
static int phase_local_pointers(check_run *run) { return local_pointers_check(run); }

typedef int (*check_phase)(check_run *);

// In this order, on a context whose checked_providers are set on entry: a
// phase may rely on what every phase before it settled.
static const check_phase phases[] = {
    phase_provider_declarations,
    phase_declarations,
    phase_ability_names,
    phase_interfaces_and_classes,
    phase_modules,
    phase_outputs,
    phase_ability_schemas,
    phase_generated_names,
    phase_components_and_function_values,
    phase_ability_rules,
    phase_method_purity,
    phase_data_read_scope,
    phase_store_columns,
    phase_layouts,
    phase_dependencies,
    phase_guards,
    phase_atomics_and_threads,
    phase_local_pointers,
};

int project_context_check(project_context *ctx, provider *const *providers, int provider_count) {
    checked_providers = providers;
    checked_provider_count = provider_count;
    check_run run{ctx, project_root(ctx), providers, provider_count, {}};
    for (check_phase phase : phases)
        if (int rc = phase(&run)) return rc;
    return 0;
}

int project_check_loaded(project_context *root) {
    handler_scope_current = 0;
    root->root_run_order = nullptr;
    if (int rc = project_context_check(root, root->providers.data(), (int)root->providers.size())) return rc;
    if (int rc = run_order_compute(root)) return rc;
    root->root_run_order = &root->run_order;
    return 0;
}

int project_check(project_context *root, const std::vector<lock_entry> &locks) {
    if (active_test_case)
        var_assignments_merge(root, active_test_case->assignments, active_test_case->count);
    if (int rc = project_load_providers(root, locks)) return rc;
    return project_check_loaded(root);
}
