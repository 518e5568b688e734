// Configuration text inside a generated comment.
#pragma once

#include "base/mem.h"

// Appends text so that it can neither end the comment nor start a nested
// one: "*/" becomes "*\/", "/*" becomes "/\*", and bytes below 0x20 and
// 0x7F become '?'.
void gen_comment_text(strbuf *out, const char *text);
