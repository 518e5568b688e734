// Helpers shared by the unit tests of every layer: scratch folders and
// scratch working folders.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// A fresh folder $TMPDIR/PREFIX-XXXXXX (/tmp without TMPDIR), or "" when it
// cannot be made.
std::string test_temp_dir_make(const std::string &prefix);

// Removes the folder with everything in it, sub-folders a test made
// unreadable too; 0, or -1 when something stayed.
int test_temp_dir_remove(const std::string &dir);

// The whole content of a file, or "" when it cannot be read.
std::string test_file_read(const std::string &path);

// The working folder, or "" when it cannot be read.
std::string test_current_dir();

// A fresh scratch folder made the working folder; gives the folder and the
// working folder to return to. false when any step fails.
bool test_work_dir_enter(const std::string &prefix, std::string *dir, std::string *old_cwd);

// Back to old_cwd and the scratch folder removed; 0, or -1 when either fails.
int test_work_dir_leave(const std::string &dir, const std::string &old_cwd);

// Puts an environment variable back as it was when the guard was made.
struct env_guard {
    std::string name;
    std::optional<std::string> saved;
    explicit env_guard(const char *n) : name(n) {
        if (const char *v = getenv(n)) saved = v;
    }
    ~env_guard() {
        if (saved)
            setenv(name.c_str(), saved->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    env_guard(const env_guard &) = delete;
    env_guard &operator=(const env_guard &) = delete;
};
