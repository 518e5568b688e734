// Running outside programs: fork, exec through PATH, wait. A child that
// cannot execute exits 127; one killed by a signal gives 128 + signal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

int run_program(const std::vector<std::string> &argv, bool quiet, int *status);
// The child's standard output, only when it exits with status 0.
std::optional<std::string> run_capture_stdout(const std::vector<std::string> &argv);
// Output and error into files (mode 0644); limit_bytes > 0 caps every file
// the child writes. Setup failures in the child give status 126.
int run_program_to_files(const std::vector<std::string> &argv, const std::string &out_path,
                         const std::string &err_path, int *status, uint64_t limit_bytes);
