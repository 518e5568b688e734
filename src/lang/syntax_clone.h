// Copies of parsed trees, for a text parsed once and used many times.
#pragma once

#include "lang/syntax.h"

// A copy of the body and everything below it (blocks, attributes, nodes,
// the arrays that hold them) in the syntax arena. Texts (names, labels,
// literal parts, file names) are shared with the original: later stages
// replace a node's texts but never write into them. Rewriting the copy's
// nodes leaves the original as parsed.
syntax_body *syntax_body_clone(const syntax_body *body);
expr_node *expr_clone(const expr_node *e);
