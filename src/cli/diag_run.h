// Running a compiler with its error output copied to ours line by line,
// each line that points into the generated file followed by its origin.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct diag_context;

// Runs argv (found on the search path) with its standard error read through
// a pipe. The runner fills ctx's names from given_name (the generated file's
// name as given to the compiler) and short_name; ctx may be null for no
// mapping. 0 with the exit status (128 + signal for a killed compiler) in
// *status, or -1 when the compiler could not be started or waited for.
int run_with_diagnostics(const std::vector<std::string> &argv, int *status, diag_context *ctx,
                         const char *given_name, const char *short_name);

// Writes all bytes to standard error. After the first failure it writes
// nothing more for the rest of the process.
void stderr_write_all(const void *bytes, size_t length);
