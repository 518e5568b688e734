// The rules of the checker's phases that concern classes and interfaces,
// component bindings and values inside functions, attribute settings, calls
// and texts, and the locals of handler lists. Each answers 0, or 1 after
// reporting one error (a called check's nonzero result is passed back).
//
// Per-ability steps take the ability's index; the per-ability phase runs
// them in the order below, with the attribute checks where marked.
#pragma once

#include <string>

struct ability_decl;
struct ability_type;
struct check_run;
struct project_context;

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
int block_text_flags_set(check_run *run, int ability);         // built-in print and set
int declares_names_check(check_run *run, int ability);
int attribute_settings_check(check_run *run, int ability);     // for_owner .. result_of; list flags
int widget_text_limit_check(check_run *run, int ability);
int handler_locals_check(check_run *run, int ability);         // sets handler_scope_current
int method_restrictions_check(check_run *run, int ability);
// ... every attribute ...
int attribute_value_rules(check_run *run, int ability);        // fixed_width, position_in, same_as
int call_and_text_rules(check_run *run, int ability);          // borrowed texts, call, macro, returns, bytes

// Sets marks[i] for every function or macro ability i of ctx that the
// ability calls (the caller clears marks, one byte per ability).
void ability_mark_called_functions(project_context *ctx, const ability_decl &ability, unsigned char *marks);
