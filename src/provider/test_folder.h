// Helpers of the provider tests: scratch provider folders and collected
// diagnostics.
#pragma once

#include <string>

#include "base/diag.h"

// A fresh folder under TMPDIR, removed with everything in it at the end.
struct temp_folder {
    std::string path;
    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder &) = delete;
    temp_folder &operator=(const temp_folder &) = delete;

    // Writes PATH/name (name may hold sub-folders that exist).
    void write(const std::string &name, const std::string &text) const;
    void remove(const std::string &name) const;
    // Copies every file of a fixture provider folder into this one.
    void copy_fixture(const std::string &which) const;
};

// tests/providers/Fixture/WHICH/1.0.0 of the source tree.
std::string fixture_dir(const std::string &which);
std::string read_text(const std::string &path);

// Collects reports instead of printing them while alive.
struct diag_capture {
    diag_capture();
    ~diag_capture();
    size_t count() const { return diag_list.size(); }
    const diagnostic &first() const { return diag_list.front(); }
    std::string message() const { return diag_list.empty() ? std::string() : diag_list.front().message; }
};
