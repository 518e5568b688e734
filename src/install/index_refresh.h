// The refresh of a trust root's provider index during init: fetch, verify,
// check against the index verified before, save.
#pragma once

#include "base/diag.h"

struct trust_root;

constexpr long index_fetch_limit = 4194304;
constexpr long index_signature_limit = 256;

// Refreshes root at most once per process (later calls return the first
// result). 0 when the resolver may go on (also when the root cannot be
// reached and upgrade is off); 1 after a reported error, reported at file
// and loc; 2 when the index cache folder cannot be made.
int index_refresh(trust_root *root, bool upgrade, const char *file, source_loc loc);
