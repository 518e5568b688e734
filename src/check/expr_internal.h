// Pieces shared by the expression typing files.
#pragma once

#include <string>

#include "lang/syntax.h"

struct ability_decl;
struct project_context;

// The type as messages describe it.
std::string expr_describe(const project_context *ctx, const expr_type &t);
// String, Char, ..., Block; "Void" for no type.
const char *type_plain_name(type_code code);
// The expression as configuration text.
std::string expr_printed(const expr_node *node);
// A place (a reference with field and index steps) as written: fields over
// a reference read as one dotted name. Other nodes as printed.
std::string place_text(const expr_node *node);
// add, subtract, multiply, divide, take the remainder of; compare otherwise.
const char *op_verb(expr_op op);
// Calls of built-ins and user functions.
int expr_check_call(project_context *ctx, const ability_decl *scope, expr_node *node);
