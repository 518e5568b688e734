// The checker's spine: one whole check of a project, and the fixed phase
// order of the check of one context.
//
// Every phase returns 0, 1 (a reported error) or 2 (a resource failure).
// A check that answers -1 for "does not apply" is settled by its caller and
// never leaves a phase. The first failing phase ends the check, so one check
// of a context reports at most one error of its own.
#include <cstring>

#include "check/ability_schema.h"
#include "check/atomics.h"
#include "check/attribute_values.h"
#include "check/check.h"
#include "check/check_run.h"
#include "check/declared_inputs.h"
#include "check/declared_values.h"
#include "check/guards.h"
#include "check/layouts.h"
#include "check/names.h"
#include "check/provider_decls.h"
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

// Stand-in for the data block steps until they are built: each data block
// whose kind a provider declares gets its returned values (KIND.NAME.RETURN),
// typed as the kind says; a same_as return takes the type of the value its
// attribute names. Nothing is reported.
static void data_values_stand_in(check_run *run) {
    project_context *ctx = run->ctx;
    for (size_t b = 0; b < ctx->data_blocks.size(); b++) {
        ability_decl &block = ctx->data_blocks[b];
        for (int p = 0; p < run->provider_count && block.provider_index < 0; p++) {
            const std::vector<ability_type> &kinds = run->providers[p]->data_kinds;
            for (size_t k = 0; k < kinds.size() && block.provider_index < 0; k++) {
                if (kinds[k].name != block.kind) continue;
                block.provider_index = p;
                block.type_index = (int)k;
            }
        }
        if (block.provider_index < 0) continue;
        const ability_type &kind = run->providers[block.provider_index]->data_kinds[(size_t)block.type_index];
        for (size_t r = 0; r < kind.returns.size(); r++) {
            const returns_decl &ret = kind.returns[r];
            value_decl v;
            v.name = block.kind + "." + block.name + "." + ret.name;
            v.code = ret.code;
            v.target = ret.element_code;
            v.index = ret.width;
            v.is_list = ret.list;
            if (ret.handle) v.index = handle_type_intern(ctx, ret.handle->c_str());
            const syntax_attr *from = ret.same_as ? body_find_attr(block.body, ret.same_as->c_str()) : nullptr;
            if (from && from->value->kind == EXPR_REF) {
                if (const value_decl *source = scope_lookup(ctx, nullptr, from->value->ref_name)) {
                    v.code = source->code;
                    v.target = source->target;
                    v.index = source->index;
                    v.size = source->size;
                    v.is_list = source->is_list;
                }
            }
            v.data_block_ref = (int)b + 1;
            v.returns_index = (int)r;
            v.data_context = ctx;
            v.source_expr = from ? from->value : nullptr;
            v.file = block.file;
            v.loc = block.loc;
            ctx->values.push_back(v);
        }
    }
}

// Phase 3, steps 11-13: produced handles, data kinds, data blocks in read
// order with their data values. Not built yet: a stand-in gives the data
// values.
static int declare_handles_and_data_blocks(check_run *run) {
    data_values_stand_in(run);
    return 0;
}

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

// Phase 8: every ability that is not a class method (those were checked in
// phase 5) against its ability type: provider links, known and required
// attributes, ability lists, case lists, returns, params and locals.
static int phase_ability_schemas(check_run *run) {
    for (size_t i = 0; i < run->ctx->abilities.size(); i++) {
        if (run->ctx->abilities[i].class_index >= 0) continue;
        if (int rc = ability_check_schema(run->ctx, (int)i, run->providers, run->provider_count, run->ability_names))
            return rc;
    }
    return 0;
}

// Phase 9, root only: generated C name collisions. Not built yet.
static int phase_generated_names(check_run *) { return 0; }

// Phase 10: component bindings and value abilities inside functions. Not
// built yet.
static int phase_components_and_function_values(check_run *) { return 0; }

// Phase 11: the per-ability rules. Each step below takes one ability (by
// index: the checker appends to value lists, never to the ability list) and
// returns 0, 1 or 2; phase_ability_rules runs them in this order for each
// ability in ability order.

// Block-text flags of built-in print and set. Not built yet.
static int rule_block_text_flags(check_run *, int) { return 0; }

// `declares` names. Not built yet.
static int rule_declares_names(check_run *, int) { return 0; }

// Attribute settings: for_owner, edges_of, the calls name, the list-ending
// flag, the variable-reference list, result_of. Not built yet.
static int rule_attribute_settings(check_run *, int) { return 0; }

// The widget-text limit. Not built yet.
static int rule_widget_text_limit(check_run *, int) { return 0; }

// Handler-list locals; sets handler_scope_current. Not built yet.
static int rule_handler_locals(check_run *, int) { return 0; }

// Method restrictions. Not built yet.
static int rule_method_restrictions(check_run *, int) { return 0; }

// depends_on of one ability, parsed into its dependencies. Not built yet.
static int rule_depends_on(check_run *, int, const syntax_attr *) { return 0; }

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

// fixed_width, position_in and same_as rules. Not built yet.
static int rule_setting_links(check_run *, int) { return 0; }

// Borrowed C texts (C projects), call abilities, macro values, function
// returns, return abilities and bytes(...). Not built yet.
static int rule_calls_and_returns(check_run *, int) { return 0; }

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
