// Running bind's outside tools (clang, pkg-config, cargo, rustc, rustup) in
// a private temporary folder, and reading what they wrote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Every file a tool writes, and every file bind reads back, is at most this
// large.
constexpr uint64_t bind_file_limit = 1ull << 30;

// The folder the temporary folders go in ("/tmp"; tests point it elsewhere).
extern std::string bind_temp_root;

// A private temporary folder ROOT/quillbay-bind-XXXXXX, removed with what
// it holds when the record goes (or earlier with bind_temp_remove).
struct bind_temp_folder {
    std::string path;  // empty until made, and after removal
    bind_temp_folder() = default;
    bind_temp_folder(const bind_temp_folder &) = delete;
    bind_temp_folder &operator=(const bind_temp_folder &) = delete;
    ~bind_temp_folder();

    std::string out() const { return path + "/out.txt"; }
    std::string err() const { return path + "/err.txt"; }
};

// 0, or 2 after reporting "cannot create a temporary folder: ...".
int bind_temp_make(bind_temp_folder *t);
void bind_temp_remove(bind_temp_folder *t);

// Runs argv (no shell) with its output and error in the folder's out.txt
// and err.txt, each truncated first and capped at bind_file_limit. True
// when it ran and exited with status 0.
bool bind_run_tool(const std::vector<std::string> &argv, const bind_temp_folder &t);

// Reads a whole file of less than bind_file_limit bytes: 0; 1 when it
// cannot be read (errno set); 2 after reporting "... is larger than 1 GiB"
// (a file that reached the cap may have been cut short, so it is never
// read in part).
int bind_read_limited(const std::string &path, std::string *text);

// The whole file with trailing blanks, carriage returns and line feeds
// cut, or none when it cannot be read.
std::optional<std::string> read_file_trimmed(const std::string &path);

// The path of a tool of the nightly Rust toolchain ("rustup which
// --toolchain nightly TOOL"), or none (also when rustup prints nothing).
std::optional<std::string> bind_rs_nightly_tool(const char *tool, const std::string &out_path,
                                                 const std::string &err_path);
