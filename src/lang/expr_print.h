// Prints expressions back as configuration source text: for messages, the
// formatter and descriptions in generated programs.
#pragma once

#include "base/mem.h"
#include "lang/syntax.h"

// Appends text escaped for the inside of a configuration string.
void strbuf_append_qb_text(strbuf *sb, const char *text);
// Appends the expression with the fewest parentheses its precedence needs.
void expr_print(strbuf *sb, const expr_node *e);
