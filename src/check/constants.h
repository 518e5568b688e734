// Constants, folding and ranges: number literals (and constant integer
// expressions) against the number kind they meet, re-typed to that kind when
// they fit; whether an expression is known before any ability runs.
//
// A kind is TYPE_INT or TYPE_FLOAT with a row of fixed_width_types, or -1
// for plain Int (64-bit) or plain Float (32-bit). Results: 0 fits (and is
// re-typed), 1 after reporting, -1 when the check does not apply and the
// caller's own rule decides.
#pragma once

#include <cstdint>

#include "lang/syntax.h"

struct ability_decl;
struct fixed_width_type;
struct project_context;
struct provider;

// node: a number literal, `-` applied to one, or (for an Int kind with a
// row) a constant integer expression, folded.
int const_fit_check(project_context *ctx, expr_node *node, type_code code, int row);

// Folds node, a part of whole (or whole itself), in signed 128-bit
// arithmetic into *value; every literal, intermediate result and the whole
// must fit the row. -1 when a part is not foldable (references, calls, Float
// literals, other operators).
int const_fold_int(const expr_node *whole, const expr_node *node, const fixed_width_type *row_record, int row,
                   __int128 *value);

// Int with that row on node and, through binary and unary nodes, every
// operand.
void const_set_int_type(expr_node *node, int row);

// The range check of a literal given for an attribute, a field element or a
// module input, with the message "LABEL must fit in ...". 0, 1 or -1.
int attr_number_fit_check(project_context *ctx, type_code code, int row, expr_node *node, const char *label);

// Whether node is known before abilities run (literals and constant
// expressions over file-level constants, variables and parameters).
bool expr_is_static(const project_context *ctx, provider *const *providers, int provider_count,
                    const ability_decl *scope, const expr_node *node);
