// The provider folder of a crate: provider.qb with its handles, enums,
// constants, abilities and data kinds, dependencies.toml, and the
// templates of the bound functions.
#pragma once

#include <string>

#include "base/mem.h"
#include "bind/hints.h"
#include "bind/rs_crate.h"

// Writes into `folder`, appends a "Skipped" line per refused function and
// sets *ability_count. 0; 1 after a hint error (nothing written); 2 after
// a file that cannot be written.
int bind_rs_write_provider(const bind_rs_crate *crate, const bind_settings *s, const std::string &folder,
                           strbuf *skipped, int *ability_count);
