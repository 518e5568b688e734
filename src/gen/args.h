// The C command-line parsing of the root's parameters.
#pragma once

#include "base/mem.h"

struct project_context;

// qb_usage, qb_int, qb_float, qb_char and qb_args.
void gen_c_args(strbuf *out, project_context *ctx);
