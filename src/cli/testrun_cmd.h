// The test runner's child side and its descriptor helper.
#pragma once

#include <string>

struct test_run;

// Descriptor 0 from the file for reading; any other created or truncated
// for writing with mode 0644. 0, or -1.
int redirect_fd_to_file(int fd, const char *path);

// In the forked child: loads, plans and builds the copy in TMP/project with
// the run's variables, then runs the program with its input and arguments.
// The program's exit status, or the first failing step's status.
int test_run_child(test_run *run, const std::string &tmp);
