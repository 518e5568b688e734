// The C compiler a C project is built with.
#pragma once

#include <string>
#include <vector>

// QUILLBAY_CC when set and not empty, else "cc".
std::string cc_command();

// 0 when the C compiler answers --version; 2 after reporting.
int cc_probe();

// 0 when the C compiler accepts -std=STANDARD on an empty translation unit;
// 2 after reporting, so a standard the compiler does not know (gcc 12 has
// c2x, not c23) stops init rather than the first build.
int cc_standard_check(const std::string &standard);

// True when the compiler run `words` (the compiler and its options, no
// source) refuses an empty translation unit: the options are at fault, not
// the code it was given.
bool cc_refuses_options(const std::vector<std::string> &words);
