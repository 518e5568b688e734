// Building the generated program into the selected environment's build
// folder, and starting the built program.
#pragma once

#include <string>
#include <vector>

struct diag_context;
struct plan;
struct project_context;
struct provider;

// The generated source's name in the build folder for a language text
// ("main.rs" for "Rust", else "main.c"), and its path.
const char *build_source_name(const std::string &language);
std::string build_source_path(const std::string &language);
// BUILD_DIR/adapter.c.
std::string build_adapter_path();

// 1 when compiler messages may be coloured: standard error is a terminal,
// NO_COLOR is unset or empty and TERM is set, not empty and not "dumb".
int colour_enabled();

// The C compiler's argument vector for the generated source: compiler,
// standard, fixed options, provider flags and --cflags words, the output
// and the source, then the --libs words. 0, or a failed pkg-config
// query's status after reporting.
int build_c_argv(const project_context *ctx, provider *const *providers, int provider_count,
                 const std::string &output, const std::string &source, std::vector<std::string> *argv);

// The folders a build writes into (the build folder, its Cargo project,
// the project's src, native and target folders) must not be symbolic
// links, nor any folder on the way to them: a cloned project could point
// one at a folder outside. A missing folder is fine. 0, or 2 after
// reporting "cannot use PATH: it is a symbolic link" (or a file standing
// where a folder belongs).
int build_folders_check(const std::string &build_dir);

// Opens PATH (made with its parents when missing) without following a
// link on the way. 0 with the descriptor in *fd, or 2 after reporting.
int build_folder_open(const std::string &path, int *fd);

// Writes the plan's program into the build folder, compiles it to
// APP.tmp, renames that over the program and records the program's hash
// in the plan's new state. A failure leaves the previous program in place.
// 0, or 2 (or a failed pkg-config query's status) after reporting.
int build_program(project_context *ctx, provider *const *providers, int provider_count, plan *p);

// The Rust branch of build_program: turns the written main.rs into the
// built program at tmp_path. 0, or the status after reporting.
int build_rust_program(project_context *ctx, provider *const *providers, int provider_count,
                       const std::string &tmp_path, diag_context *dctx);

// Runs the program with the arguments after "--" (null-terminated; null
// for none), output not redirected. 0 with its exit status (128 + signal
// for a killed program, 127 when it cannot be executed), or 2 after
// reporting that it cannot be started.
int app_run(const std::string &program, char **args, int *status);
