// Ctrl-C (or SIGTERM) during quillbay test: the run's child and everything
// it started are stopped, and the run's temporary folder goes as after a
// normal run before the command ends with 128 plus the signal.
#pragma once

#include <sys/types.h>

// Catches SIGINT and SIGTERM for the rest of the command.
void test_interrupt_catch();
// In the forked child: the default dispositions again, and a process group
// of its own, so the run can be stopped as a whole.
void test_interrupt_child_setup();
// The parent's side of the same: the child leads its own process group,
// and a signal from now on kills that whole group at once (the child, its
// compiler, its program); one caught already does so here. 0 once the
// child is reaped.
void test_interrupt_track(pid_t child);
// The signal caught so far, or 0.
int test_interrupted();
// 128 plus the signal caught.
int test_interrupt_status();
