// Loading a project's locked providers for the commands that use installed
// providers without installing them (validate, plan, apply, test, graph,
// schema): trust roots and saved indexes first, then every required provider
// from .quillbay/providers/SOURCE/VERSION, re-verified against its approval
// and the lock file each time.
#pragma once

#include <cstddef>
#include <vector>

struct lock_entry;
struct project_context;

// The one hint formatted at run time when a lock's root is no longer
// configured; the init resolver formats the same hint into it.
constexpr size_t approval_hint_size = 200;
extern char approval_hint_buffer[approval_hint_size];

// Loads the trust roots and their saved indexes, warns about stale ones and,
// in -json mode, lists them under "indexes". 0, or trust_roots_load's status.
int provider_trust_refresh();

// Loads and verifies every required provider of the root context into its
// provider list. 0; 1 after a reported error; 2 (or the status of the reader
// it called) on a resource failure. The records live until the process ends.
int project_load_providers(project_context *ctx, const std::vector<lock_entry> &entries);
