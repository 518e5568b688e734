// destroy's rule for recorded program files.
#pragma once

#include <string>

// Deletes a recorded program file, but only one of the files the tool
// writes into the build folder (BUILD_DIR/main.c, main.rs, adapter.c,
// app); any other recorded path is reported and stays. A missing file is
// fine. 0, or 2 after reporting.
int program_file_delete(const std::string &path, const std::string &build_dir);

// Whether PATH is one of those files of BUILD_DIR.
bool program_file_named(const std::string &path, const std::string &build_dir);
