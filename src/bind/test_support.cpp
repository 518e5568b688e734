/*
 * Gives each bind test its own folder tree and points HOME, bind's temporary root and the report
 * settings at it for as long as the scratch object lives. The constructor saves the global values
 * it replaces and the destructor puts them back, so scratches that overlap must end in reverse
 * order. The other functions write inputs into the tree and read back what a test left there.
 */
#include "bind/test_support.h"

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

#include "base/diag.h"
#include "base/files.h"
#include "base/remove_tree.h"
#include "bind/tools.h"

namespace fs = std::filesystem;

bind_scratch::bind_scratch() {
    dir = test_temp_dir_make("qb-bind");
    if (dir.empty()) throw std::runtime_error("mkdtemp failed");
    home = dir + "/home";
    temp_root = dir + "/tmp";
    fs::create_directories(home);
    fs::create_directories(temp_root);
    setenv("HOME", home.c_str(), 1);
    for (const char *v : {"QUILLBAY_CLANG", "QUILLBAY_CARGO", "RUSTC", "RUSTDOC"}) unsetenv(v);
    // Saved before being replaced, since the destructor restores from these copies.
    saved_root = bind_temp_root;
    bind_temp_root = temp_root;
    saved_json = json_mode;
    json_mode = true;
    diag_reset();
}

bind_scratch::~bind_scratch() {
    bind_temp_root = saved_root;
    json_mode = saved_json;
    diag_reset();
    remove_tree(dir, nullptr);  // in-process: spawning rm for every case is slow
}

std::string bind_scratch::write(const std::string &name, const std::string &text) const {
    std::string path = dir + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    if (write_file_atomic(path, text) != 0) throw std::runtime_error("cannot write " + path);
    return path;
}

std::string bind_scratch::script(const std::string &name, const std::string &body) const {
    std::string path = write(name, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
}

bool bind_scratch::nothing_left() const {
    // The root itself is made by the constructor and stays, so the test is that it is empty, not
    // that it is gone.
    return fs::is_empty(temp_root) && !fs::exists(home + "/.quillbay");
}

std::string bind_scratch::first() const {
    if (diag_list.empty()) return "";
    const diagnostic &d = diag_list[0];
    std::string text = d.message;
    if (d.file) text = std::to_string(loc_line(d.loc)) + ":" + std::to_string(loc_column(d.loc)) + " " + text;
    if (d.hint) text += " [" + *d.hint + "]";
    return text;
}

std::map<std::string, std::string> folder_snapshot(const std::string &folder) {
    std::map<std::string, std::string> out;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        std::string rel = fs::relative(entry.path(), folder).string();
        // Folders get an entry of their own so that an empty one still shows up when two snapshots
        // are compared.
        if (entry.is_directory())
            out[rel + "/"] = "";
        else
            out[rel] = read_file(entry.path().string()).value_or("<unreadable>");
    }
    return out;
}
