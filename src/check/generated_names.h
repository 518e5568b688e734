// The C identifiers generation makes from configuration names (values,
// functions, handler lists) across the whole project, and the refusal of
// two names that become the same identifier.
#pragma once

#include <string>
#include <vector>

#include "base/diag.h"

struct check_run;
struct project_context;

struct generated_name {
    std::string ident;        // empty: matches nothing
    std::string description;  // what it names, for messages
    const char *file = nullptr;
    source_loc loc = 0;
};

// Appends the identifiers of ctx and then, declaration by declaration and
// instance by instance, of every module instance below it. Handler lists
// are read from the running check's providers.
void generated_names_collect(const project_context *ctx, std::vector<generated_name> &list);

// The C identifier of a define named NAME in ctx. The preprocessor puts a
// define in place of its word everywhere after it, so a define whose
// make_identifier form is also a member the generated code declares or a
// name the project gives C bare (structs, fields, enums and their members,
// interfaces and their methods, aliases, components, state members) gets
// the qv_ prefix, as make_identifier does for a reserved word.
std::string define_identifier(const project_context *ctx, const std::string &name);

// Root only: reports the first identifier an earlier entry already has.
int generated_names_check(check_run *run);
