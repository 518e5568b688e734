// The rules of the checker's phases that concern classes and interfaces,
// component bindings and values inside functions, attribute settings, calls
// and texts, and the locals of handler lists. Each answers 0, or 1 after
// reporting one error (a called check's nonzero result is passed back).
//
// Per-ability steps take the ability's index; the per-ability phase runs
// them in this order around the attribute checks:
//   ability_rules_before_attributes, then every attribute, then
//   ability_rules_after_attributes.
#pragma once

#include <string>

struct ability_decl;
struct ability_type;
struct check_run;
struct project_context;

// The ability type an ability is linked to, null before linking.
const ability_type *ability_type_of(const check_run *run, const ability_decl &ability);

// Interface method records, class methods (checked against their ability
// type here), implemented interfaces.
int interfaces_and_classes_check(check_run *run);
// Component bindings and value abilities that sit inside functions or
// handler lists.
int components_and_function_values_check(check_run *run);
// Root only: class methods that call functions reaching file-scope state.
int method_purity_check(check_run *run);
// Store columns and name lists.
int store_columns_check(check_run *run);
// Pointer locals set before they are read.
int local_pointers_check(check_run *run);

// Per-ability steps, in order.
void block_text_flags_set(check_run *run, int ability);        // print, set
int attribute_setting_rules(check_run *run, int ability);      // declares .. result_of; list flags
int widget_text_limit_check(check_run *run, int ability);
int handler_locals_check(check_run *run, int ability);         // sets handler_scope_current
int method_restrictions_check(check_run *run, int ability);
// ... every attribute ...
int attribute_value_rules(check_run *run, int ability);        // fixed_width, position_in, same_as
int call_and_text_rules(check_run *run, int ability);          // borrowed texts, call, macro, returns, bytes

// The whole sequence before and after the attribute step.
int ability_rules_before_attributes(check_run *run, int ability);
int ability_rules_after_attributes(check_run *run, int ability);

// Sets marks[i] for every function or macro ability i of ctx that the
// ability calls (the caller clears marks, one byte per ability).
void ability_mark_called_functions(project_context *ctx, const ability_decl &ability, unsigned char *marks);
