// The provider of a C library: every hinted or wanted function bound, and
// provider.qb with the handles, enums and constants the abilities need.
#pragma once

#include <string>

#include "base/mem.h"
#include "bind/clang_reader.h"
#include "bind/hints.h"

// Writes the provider's files into folder and appends one "Skipped NAME:
// REASON" line per function it did not bind. 0 (with *ability_count set),
// 1 after reporting a hint error, 2 after reporting a file that cannot be
// written.
int bind_c_write_provider(const bind_c_decls *decls, const bind_settings *s, const std::string &folder,
                          strbuf *skipped, int *ability_count);
