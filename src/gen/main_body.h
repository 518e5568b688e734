// The statements of main, ability lists and the release of Block values.
#pragma once

#include <vector>

#include "base/mem.h"

struct expr_node;
struct project_context;
struct provider;

// The statements of main for ctx: its top-level abilities and module
// instances in run order. 0, or the first failing writer's status.
int gen_main_body(strbuf *out, project_context *ctx, provider *const *providers, const std::vector<int> &run_order);

// The code of the abilities a list of "ability.KIND.NAME" references
// names, separated by newlines; every line after the first starts with
// indent, blank lines stay bare. 0, or the first failing writer's status.
int gen_emit_handler_list(strbuf *out, project_context *ctx, provider *const *providers, const expr_node *list,
                          const char *indent);

// "    free(X.v);\n" for the Block values of ctx and of its module instances.
void gen_emit_free_guarded(strbuf *out, const project_context *ctx, const std::vector<int> &run_order);
