// Threads and workers: a built-in `threads` body lists `start` and `join`
// abilities; each started worker function runs on a thread of its own, so it
// takes copied scalars, keeps to its own locals and touches shared state only
// through atomic operations and locked bodies.
#pragma once

#include <cstddef>

struct check_run;

// The threads rules of the atomics-and-threads pass for ability i. 0, 1
// after reporting, or the failing result of a called check.
int threads_ability_rules(const check_run *run, size_t i);

// The atomics-and-threads pass: the atomic rules on every data block (when
// the context has atomics), then for each ability in order the atomic rules
// and the threads rules. 0, 1 after reporting, or the failing result of a
// called check.
int atomics_and_threads_check(const check_run *run);
