// The generation entry: one checked configuration into the text of main.c
// or main.rs.
#pragma once

#include <string>
#include <vector>

#include "base/mem.h"

struct project_context;
struct provider;

// Resets gen_context and appends the whole program of the checked root to
// out. 0, or the nonzero status of the first failing step (1 after a
// report, 2 for an internal or template failure); out then holds a partial
// text.
int gen_program(project_context *ctx, provider *const *providers, const std::vector<int> &run_order, strbuf *out);
// gen_program for a caller that wants only the status and the messages:
// the same reports, but the text, dropped at once, is not laid out (nested
// lists are not indented), so the cost stays with the program's size
// rather than its text's.
int gen_program_check(project_context *ctx, provider *const *providers, const std::vector<int> &run_order);

// "\n" and a provider's text, marked as that provider's span.
void gen_provider_text(strbuf *out, const provider *p, const std::string &text);
// The support texts of the ability types in use, then of the data kinds
// in use, each after a newline; `use` says which providers take part.
void gen_provider_support(strbuf *out, const project_context *ctx, provider *const *providers, int count,
                          bool (*use)(const provider *));

// The C source of the adapter library of the last Rust generation, or null
// when none was needed. Owned by the generator until the next run.
const char *gen_adapter_source();
