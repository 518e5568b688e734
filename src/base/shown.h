// Names from the configuration or the state file printed in text output:
// a for_each key may hold any byte, and a line feed or a terminal escape
// in it must not reach the screen as it is.
#pragma once

#include <string>

// The text with every control byte shown as an escape (\n, \t, \r, else
// \xHH). Other bytes stay as they are.
std::string text_shown(const std::string &text);
