// The quillbay block of intent.qb (language, standard, providers, exports)
// and the resolution of the provider list for an output language.
#pragma once
#include <string>

#include "lang/syntax.h"

struct project_context;

int quillbay_block_read(project_context *ctx, const syntax_block *block);

// Resolves families and C/Rust pairs for the project's language, or with
// other_language set switches the project to its other language first.
// Sets the portable flag. 0, or 1 after reporting.
int providers_resolve(project_context *ctx, int other_language);

// Namespace/name: one '/', neither first nor last, and only ASCII letters,
// digits, '-' and '_' besides.
bool is_provider_source(const char *text);

// A string without interpolation: 0 with its text, 1 after reporting
// "<what> must be a plain string in quotes".
int setting_plain_string(const expr_node *value, const char *what, std::string *out);

// Reports the first key of the object that is neither allowed[0] nor
// allowed[1]; 0 when there is none, else 1.
int setting_report_unknown(const expr_node *object, const char *const allowed[2], const char *where);

// The C and Rust members of a built-in family, or false.
bool provider_family_members(const char *name, const char **c_member, const char **rust_member);
