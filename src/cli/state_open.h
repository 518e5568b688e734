// The first steps of every command that reads the tracked state of the
// selected environment.
#pragma once

#include <cstddef>

struct tracked_state;

// An export's address is this prefix and its name.
inline constexpr char export_address_prefix[] = "export.";
inline constexpr size_t export_address_prefix_len = sizeof export_address_prefix - 1;

// Requires ".quillbay" to be a folder, takes the working-folder lock when
// asked (commands that change the state), then reads the selected
// environment's state file. 0, or the status after reporting.
int state_open(bool lock, tracked_state *state);
