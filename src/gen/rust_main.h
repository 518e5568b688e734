// fn main of main.rs and the helpers that read its command line.
#pragma once

#include <vector>

#include "base/mem.h"
#include "gen/rust.h"

// qb_usage and the converters the parameters need; 0 (nothing written)
// when no State value is a parameter.
int gen_rust_usage(strbuf *out, const std::vector<rust_state_value> &list);
// The assignment of qb_argv[qb_i] to a parameter, converted by its type.
void gen_rust_arg_assign(strbuf *out, const value_decl *param);
// fn main: the state or the values as locals, the argument loop when
// has_usage, and the main body; the status of the body.
int gen_rust_main(strbuf *out, project_context *ctx, provider *const *providers, const std::vector<int> &run_order,
                  const std::vector<rust_state_value> &list, int has_usage);
