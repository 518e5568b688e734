// The C compiler a C project is built with.
#pragma once

#include <string>

// QUILLBAY_CC when set and not empty, else "cc".
std::string cc_command();

// 0 when the C compiler answers --version; 2 after reporting.
int cc_probe();
