// Helpers of the bind tests: a scratch HOME and temporary-folder root,
// stand-in tools, collected reports and folder snapshots.
#pragma once

#include <map>
#include <string>

#include "base/test_support.h"

// While alive: HOME is DIR/home, bind's temporary folders go to DIR/tmp,
// the tool variables are unset, and reports are collected.
struct bind_scratch {
    env_guard home_var{"HOME"}, clang_var{"QUILLBAY_CLANG"}, cargo_var{"QUILLBAY_CARGO"}, rustc_var{"RUSTC"},
        rustdoc_var{"RUSTDOC"};
    std::string dir;
    std::string home;
    std::string temp_root;
    std::string saved_root;
    bool saved_json;

    bind_scratch();
    ~bind_scratch();
    bind_scratch(const bind_scratch &) = delete;
    bind_scratch &operator=(const bind_scratch &) = delete;

    // Writes DIR/name (folders made as needed) and gives its path.
    std::string write(const std::string &name, const std::string &text) const;
    // An executable /bin/sh script DIR/name with this body.
    std::string script(const std::string &name, const std::string &body) const;
    // No temporary folder is left and HOME/.quillbay was never made.
    bool nothing_left() const;
    // "LINE:COLUMN message [suggestion]" of the first report (without
    // place or suggestion when it has none), or "" when none.
    std::string first() const;
};

// Every file below the folder with its bytes, keyed by relative path
// (folders end in "/").
std::map<std::string, std::string> folder_snapshot(const std::string &folder);
