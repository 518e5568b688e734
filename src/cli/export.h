// The copies of the built program outside the build folder: configured
// exports and apply's -source and -binary output.
#pragma once

#include <string>
#include <vector>

struct export_decl;

struct apply_options;
struct plan;
struct tracked_state;

// The exports the configuration in the working folder declares, read
// quietly; none when it does not load (then no path outside the working
// folder counts as exported).
std::vector<export_decl> export_configured();
// Whether CONFIGURED exports NAME at exactly PATH.
bool export_configured_at(const std::vector<export_decl> &configured, const std::string &name,
                          const std::string &path);

// Deletes an export's file, but only the copy quillbay made: nothing is
// there any more, or a regular file whose content still has the recorded
// hash (compared in the recorded form). Anything else stays and is
// reported. Unless CONFIGURED_HERE (the configuration exports NAME at
// PATH), only a path inside the working folder (relative, not climbing
// out, no link on the way) is considered at all: any other is left alone
// with a warning that it is no longer tracked. 0, or 2 after reporting.
int export_file_delete(const std::string &name, const std::string &path, const std::string &hash,
                       bool configured_here);

// Before anything is built: every export the plan copies to holds nothing
// yet, a symbolic link (the copy replaces the link itself), or the copy
// quillbay made there (recorded at that path with that hash). 0, or 1
// after reporting a file quillbay did not write.
int export_destinations_check(const plan &p, const tracked_state &old_state);

// apply's export steps: removes the files of removed exports and the old
// files of moved ones, then copies the program to every created or
// replaced export and records the copy's hash in the plan's new state.
// 0, or the status after reporting.
int apply_exports(plan *p, const tracked_state &old_state);

// -source and -binary: the generated source, and with -binary the program
// named after the working folder, copied into the -out folder. 0, or the
// status after reporting.
int export_outputs(const apply_options *options, const std::string &language);
