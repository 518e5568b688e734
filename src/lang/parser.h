// Parses one configuration text into a syntax tree, reporting the first
// lexical or syntax error at its place through the diagnostics reporter.
#pragma once

#include <cstddef>

#include "lang/lexer.h"
#include "lang/syntax.h"

// Nesting limit of bodies, parentheses, unary chains and expression trees.
constexpr int PARSE_NESTING_LIMIT = 512;

// The process-wide nesting counter; 0 between parses (one parse at a time).
extern int parse_depth;

// The whole text (text[len] must be NUL) as a new body, or null after a
// reported error. file names the places of nodes and errors (copied).
syntax_body *parse_source(const char *file, const char *text, size_t len);
// The same, with the lexer's comments moved into *comments (formatter).
syntax_body *parse_source_with_comments(const char *file, const char *text, size_t len,
                                        std::vector<comment> *comments);

// The building blocks, over a lexer whose current token is the next to
// look at. parse_body stops before the end kind (TOK_EOF or TOK_RBRACE).
int parse_body(lexer *lx, syntax_body *body, token_kind end);
expr_node *parse_expr(lexer *lx, int min_precedence);
expr_node *parse_unary(lexer *lx);
expr_node *parse_operand(lexer *lx);
// 1 when every node is less than PARSE_NESTING_LIMIT levels deep, else 0
// after reporting.
int expr_check_depth(const expr_node *e, int depth);
// "name \"x\"" for a name, else the kind's description. Valid until the
// next call.
const char *token_describe(const token *tok);
