// Which state values a loop of a function may keep in block-scope copies,
// and the write-back that ends the copies' block.
#pragma once

#include <vector>

#include "gen/abilities.h"

// 0 when the statement stops loop copies (anything but a built-in set, if,
// for, loop, break or continue, or an attribute that reads something other
// than plain scalars); else 1, adding the state values it reads to copies.
int gen_loop_cache_fields(project_context *ctx, provider *const *providers, const ability_decl *function,
                          const ability_decl *statement, std::vector<gen_loop_copy> *copies);
// 1 when the expression reads only scalar values (and, with array_use, an
// Array of scalars as the base of an index or the argument of length),
// adding each scalar value ability of the state to copies once.
int gen_expr_reads_scalar_fields(project_context *ctx, const ability_decl *function, const expr_node *expr,
                                 int array_use, std::vector<gen_loop_copy> *copies);
