// The copies of the built program outside the build folder: configured
// exports and apply's -source and -binary output.
#pragma once

#include <string>

struct apply_options;
struct plan;
struct tracked_state;

// Deletes an export's file, but only the copy quillbay made: nothing is
// there any more, or a regular file whose content still has the recorded
// hash (compared in the recorded form). Anything else stays and is
// reported. 0, or 2 after reporting.
int export_file_delete(const std::string &name, const std::string &path, const std::string &hash);

// apply's export steps: removes the files of removed exports and the old
// files of moved ones, then copies the program to every created or
// replaced export and records the copy's hash in the plan's new state.
// 0, or the status after reporting.
int apply_exports(plan *p, const tracked_state &old_state);

// -source and -binary: the generated source, and with -binary the program
// named after the working folder, copied into the -out folder. 0, or the
// status after reporting.
int export_outputs(const apply_options *options, const std::string &language);
