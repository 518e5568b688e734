// Environments: the path scheme, the selection for one run and the rules
// for names. "default" keeps its files directly under .quillbay; every other
// environment NAME lives in .quillbay/env/NAME.
#pragma once

#include <string>
#include <vector>

struct env_paths {
    std::string name;
    std::string state_path;  // .quillbay/state.json or .quillbay/env/NAME/state.json
    std::string build_dir;   // .quillbay/build or .quillbay/env/NAME/build
    std::string app_path;    // the built program, BUILD_DIR/app
};

// The selected environment's paths; its name equals selected_environment
// (base/session.h). The state, plan, build, test and graph code find their
// files only through it.
extern env_paths selected_env_paths;

// Selects the environment for this run: the given name, else the one named
// in .quillbay/environment, else "default". 0; 1 after reporting that it
// does not exist; 2 after reporting a selection file that is not a regular
// file, or a symbolic link at .quillbay or .quillbay/env.
int env_select(const char *name);
// The paths of a named environment, without checking that it exists.
void env_paths_fill(env_paths *out, const std::string &name);
// "default" first, then the environment folders under .quillbay/env in
// sorted order. Links are never followed: not at .quillbay or
// .quillbay/env, and a link inside .quillbay/env is no environment.
std::vector<std::string> env_list();
bool env_exists(const std::string &name);
// 0, or 2 after reporting "cannot use PATH: it is a symbolic link" when
// .quillbay or .quillbay/env is a link (a missing .quillbay/env is fine).
int env_folders_check();
// 0, or 1 after reporting why the name cannot name a new environment.
int env_name_check(const std::string &name);
// Reports that the environment does not exist, with a suggestion.
void env_report_missing(const std::string &name);
// The name in .quillbay/environment, "default" when the file is missing,
// unreadable or empty. 0, or 2 after reporting something other than a
// regular file standing there (a FIFO, a device).
int env_read_selection(std::string *name);
// Back to the default environment's paths.
void env_reset();
