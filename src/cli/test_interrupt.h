// Ctrl-C (or SIGTERM) during quillbay test: the run's child and everything
// it started are stopped, and the run's temporary folder goes as after a
// normal run before the command ends with 128 plus the signal.
#pragma once

#include <sys/types.h>

// Catches SIGINT and SIGTERM for the rest of the command; an interrupted
// wait returns EINTR instead of going on.
void test_interrupt_catch();
// In the forked child: the default dispositions again, and a process group
// of its own, so the run can be stopped as a whole.
void test_interrupt_child_setup();
// The parent's side of the same: the child leads its own process group.
void test_interrupt_track(pid_t child);
// The signal caught so far, or 0.
int test_interrupted();
// Kills the child's process group (the child, its compiler, its program).
void test_interrupt_stop(pid_t child);
// 128 plus the signal caught.
int test_interrupt_status();
