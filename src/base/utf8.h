// UTF-8 validity by the standard rules.
#pragma once

#include <cstddef>

// 1 when the bytes hold no stray continuation byte, overlong form,
// surrogate, code point above U+10FFFF or truncated sequence.
int utf8_valid(const char *text, size_t len);
