// Provider enums and constants in the project: copied into the root's
// tables before anything else is checked, so configuration files use them
// like their own.
#pragma once

struct check_run;
struct project_context;

// Root context: provider enums become project enums (the first provider
// declaring a name wins), provider constants become constants (a project
// constant of the same name is refused), and struct fields naming a
// provider enum become enum fields. 0 or 1.
int provider_decls_import(check_run *run);

// Module instance: a constant may not shadow a provider constant. 0 or 1.
int provider_constants_shadow_check(check_run *run);

// Index of the last enum of the root copied from a provider with that name;
// -1 when none.
int provider_enum_find(const project_context *root, const char *name);
