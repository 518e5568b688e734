// Computing the plan: generate the program of a checked configuration and
// compare it, ability by ability and file by file, with the selected
// environment's state. plan, apply, the test runner and graph's change views
// call plan_compute; plan_output and saved_plan show what it fills.
#pragma once

#include <string>
#include <vector>

#include "cli/plan.h"

struct project_context;

// Fills out (reset first) for the checked root ctx against the old state of
// the selected environment, with the -replace addresses of the command
// line. 0; 1 after reporting a configuration error (an export path another
// environment records, an unknown -replace address); 2 when the state of
// another environment cannot be read; else generation's status.
int plan_compute(project_context *root, const tracked_state &old, const char *const *replace, int replace_count,
                 plan *out);

// Appends the abilities of ctx (and of its module instances, in place of
// their module's run-order entry) to out->new_state in run order, and the
// change of each one that differs from the old state to change.
// program_unchanged: the generated text is byte for byte what the state
// records, so a moved run order alone is no change.
void plan_ability_records(plan_change *change, plan *out, const tracked_state &old, project_context *ctx,
                          const std::vector<int> &run_order, int program_unchanged);

// Byte-wise order of setting names (unsigned bytes; a prefix first).
bool setting_key_compare(const state_setting &a, const state_setting &b);

// The compile line the state records: "CC -std=STD[ -pthread]" for C,
// "cargo build --release (edition E)" for Rust.
std::string plan_compile_line(const project_context *root);
