// The generation entry: one checked configuration into the text of main.c
// or main.rs.
#pragma once

#include <vector>

#include "base/mem.h"

struct project_context;
struct provider;

// Resets gen_context and appends the whole program of the checked root to
// out. 0, or the nonzero status of the first failing step (1 after a
// report, 2 for an internal or template failure); out then holds a partial
// text.
int gen_program(project_context *ctx, provider *const *providers, const std::vector<int> &run_order, strbuf *out);

// The C source of the adapter library of the last Rust generation, or null
// when none was needed. Owned by the generator until the next run.
const char *gen_adapter_source();
