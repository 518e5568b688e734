// Helpers shared by the unit tests of every layer: scratch folders and
// scratch working folders.
#pragma once

#include <string>

// A fresh folder $TMPDIR/PREFIX-XXXXXX (/tmp without TMPDIR), or "" when it
// cannot be made.
std::string test_temp_dir_make(const std::string &prefix);

// Removes the folder with everything in it, sub-folders a test made
// unreadable too; 0, or -1 when something stayed.
int test_temp_dir_remove(const std::string &dir);

// The working folder, or "" when it cannot be read.
std::string test_current_dir();

// A fresh scratch folder made the working folder; gives the folder and the
// working folder to return to. false when any step fails.
bool test_work_dir_enter(const std::string &prefix, std::string *dir, std::string *old_cwd);

// Back to old_cwd and the scratch folder removed; 0, or -1 when either fails.
int test_work_dir_leave(const std::string &dir, const std::string &old_cwd);
