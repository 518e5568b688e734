// The source formatter: one configuration text in the canonical layout
// (four-space indentation, aligned '=' runs and trailing comments, at most
// one blank line between items, every comment kept in file order).
#pragma once

#include <cstddef>

#include "base/mem.h"

// Appends the formatted text of text[0..len) (text[len] must be NUL) to
// out: 0, or 1 after reporting the encoding or syntax error. The parsed
// tree is handed back to the syntax arena before returning.
int fmt_source(const char *file, const char *text, size_t len, strbuf *out);
