// Configuration text inside a generated comment.
#pragma once

#include "base/mem.h"

// Appends text so that it can neither end the comment nor start a nested
// one: "*/" becomes "*\/", "/*" becomes "/\*", and bytes below 0x20 and
// 0x7F become '?'.
void gen_comment_text(strbuf *out, const char *text);

// Rewrites every text-direction character (U+202A-U+202E, U+2066-U+2069)
// in generated source as an escape: compilers refuse or warn about them raw,
// in literals and comments alike, since they can make code read other than
// it compiles. Rust gets \u{202e}, C the universal character name \u202E;
// inside a literal either stands for the same character.
void gen_escape_direction_marks(strbuf *out, bool rust);
