// Declared values: pending type names resolved against the providers,
// duplicate names of values, abilities and module declarations, and the C
// name of every value. Steps of the declaration phase, run on the context
// being checked; each reports at most one error. 0 or 1.
#pragma once

struct check_run;
struct value_decl;

// What a value is called in messages: parameter, constant, value (of a value
// ability) or variable.
const char *value_kind_word(const value_decl &v);

// Values whose type name the loader could not resolve become provider
// handles or provider enums.
int values_resolve_pending_types(check_run *run);

// A value, ability or module declaration whose name an earlier one has.
int values_check_duplicates(check_run *run);
int abilities_check_duplicates(check_run *run);
int modules_check_duplicates(check_run *run);

// Every value's C name (and a value ability's state field); two values may
// not end up with the same one.
int values_assign_c_names(check_run *run);
