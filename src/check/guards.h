// Guards and locked bodies: the built-in `guard` ability, values
// `guarded_by` one, and `locked` bodies, the only place guarded values may
// be used.
#pragma once

struct check_run;

// Checks guards and guarded values and sets each guarded value's guard_ref
// (the guard ability's index + 1); then, when the context has a guard,
// every use of a guarded value outside a locked body of its guard is
// refused. 0, or 1 after reporting.
int guards_check(const check_run *run);
