// Helpers shared by the unit tests of every layer: scratch folders.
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
