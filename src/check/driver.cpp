// The checker's spine: one whole check of a project, and the fixed phase
// order of the check of one context.
//
// Every phase returns 0, 1 (a reported error) or 2 (a resource failure).
// A check that answers -1 for "does not apply" is settled by its caller and
// never leaves a phase. The first failing phase ends the check, so one check
// of a context reports at most one error of its own.
#include <cstring>

#include "check/atomics.h"
#include "check/check.h"
#include "check/check_run.h"
#include "check/declared_inputs.h"
#include "check/declared_values.h"
#include "check/guards.h"
#include "check/layouts.h"
#include "check/provider_decls.h"
#include "check/threads.h"
#include "install/provider_load.h"
#include "project/context.h"
#include "project/loader.h"
#include "provider/provider.h"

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

// Phase 2: provider enums and constants.
static int phase_provider_declarations(check_run *run) {
    if (check_is_root(run)) return provider_decls_import(run);
    return provider_constants_shadow_check(run);
}

// Phase 3, steps 5-9: command-line parameters, Block values, .qbvars
// assignments, struct field defaults, initial values and Pointer values.
static int declare_parameters_to_initial_values(check_run *run) {
    if (int rc = parameters_check(run)) return rc;
    if (int rc = block_values_check(run)) return rc;
    if (int rc = var_assignments_check(run)) return rc;
    if (int rc = struct_defaults_check(run)) return rc;
    return initial_values_check(run);
}

// Phase 3, steps 11-13: produced handles, data kinds, data blocks in read
// order with their data values. Not built yet.
static int declare_handles_and_data_blocks(check_run *) { return 0; }

// Phase 3: declarations, in this order.
static int phase_declarations(check_run *run) {
    if (int rc = values_resolve_pending_types(run)) return rc;
    if (int rc = values_check_duplicates(run)) return rc;
    if (int rc = abilities_check_duplicates(run)) return rc;
    if (int rc = modules_check_duplicates(run)) return rc;
    if (int rc = declare_parameters_to_initial_values(run)) return rc;
    if (int rc = values_assign_c_names(run)) return rc;
    return declare_handles_and_data_blocks(run);
}

// Phase 4: the ability names list.
static int phase_ability_names(check_run *run) {
    run->ability_names.reserve(run->ctx->abilities.size());
    for (const ability_decl &a : run->ctx->abilities) run->ability_names.push_back("ability." + a.kind + "." + a.name);
    return 0;
}

// Phase 5: interface method records, class methods (each through the
// ability schema check), implemented interfaces. Not built yet.
static int phase_interfaces_and_classes(check_run *) { return 0; }

// Phase 6: module declarations and their instances. Stand-in until module
// instances and their inputs are checked: every instance context of every
// declaration, in order.
static int phase_modules(check_run *run) {
    for (module_decl &m : run->ctx->modules)
        for (auto &instance : m.instances)
            if (int rc = project_context_check(instance.get(), run->providers, run->provider_count)) return rc;
    return 0;
}

// Phase 7: module outputs (with their #base outputs). Not built yet.
static int phase_outputs(check_run *) { return 0; }

// Phase 8: every ability that is not a class method against its ability
// type. Not built yet.
static int phase_ability_schemas(check_run *) { return 0; }

// Phase 9, root only: generated C name collisions. Not built yet.
static int phase_generated_names(check_run *) { return 0; }

// Phase 10: component bindings and value abilities inside functions. Not
// built yet.
static int phase_components_and_function_values(check_run *) { return 0; }

// Phase 11: the per-ability rules, for each ability in order: Block-text
// flags of print and set, declares names, attribute settings (for_owner,
// edges_of, calls, list end, write attributes, result_of), the widget-text
// limit, handler-list locals (sets handler_scope_current), method
// restrictions, every attribute (depends_on parsed, enabled skipped, the
// rest through check_attribute), fixed_width / position_in / same_as, then
// borrowed C texts, calls, macro values, function returns, return abilities
// and bytes(...). Not built yet.
static int phase_ability_rules(check_run *) { return 0; }

// Phase 12, root only: class methods that reach file-scope state. Not
// built yet.
static int phase_method_purity(check_run *) { return 0; }

// Phase 13: data read scope of every attribute of every ability. Not built
// yet.
static int phase_data_read_scope(check_run *) { return 0; }

// Phase 14: store columns and name lists. Not built yet.
static int phase_store_columns(check_run *) { return 0; }

// Phase 15: layouts of every ability, then of every data block.
static int phase_layouts(check_run *run) { return layouts_check_all(run); }

// Phase 16: module depends_on, nesting, same-list dependencies, inside
// lists, module dependencies and list order. Not built yet.
static int phase_dependencies(check_run *) { return 0; }

// Phase 17: guards and locked bodies.
static int phase_guards(check_run *run) { return guards_check(run); }

// Phase 18: one pass over the abilities, the atomic rules then the threads
// rules for each.
static int phase_atomics_and_threads(check_run *run) { return atomics_and_threads_check(run); }

// Phase 19: local pointers set before use. Not built yet.
static int phase_local_pointers(check_run *) { return 0; }

typedef int (*check_phase)(check_run *);

// Phase 1 (assigning checked_providers) happens on entry.
static const check_phase phases[] = {
    phase_provider_declarations,          // 2
    phase_declarations,                   // 3
    phase_ability_names,                  // 4
    phase_interfaces_and_classes,         // 5
    phase_modules,                        // 6
    phase_outputs,                        // 7
    phase_ability_schemas,                // 8
    phase_generated_names,                // 9
    phase_components_and_function_values, // 10
    phase_ability_rules,                  // 11
    phase_method_purity,                  // 12
    phase_data_read_scope,                // 13
    phase_store_columns,                  // 14
    phase_layouts,                        // 15
    phase_dependencies,                   // 16
    phase_guards,                         // 17
    phase_atomics_and_threads,            // 18
    phase_local_pointers,                 // 19
};

int project_context_check(project_context *ctx, provider *const *providers, int provider_count) {
    checked_providers = providers;
    checked_provider_count = provider_count;
    check_run run{ctx, project_root(ctx), providers, provider_count, {}};
    for (check_phase phase : phases)
        if (int rc = phase(&run)) return rc;
    return 0;
}

// The run order of the root and every module instance. Not built yet.
static int run_order_compute(project_context *) { return 0; }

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
