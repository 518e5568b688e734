// The compiler and linker words pkg-config gives for a package, shared by
// the C build and bind.
#pragma once

#include <string>
#include <vector>

// Runs "pkg-config FLAG PACKAGE" (FLAG is "--cflags" or "--libs") and
// appends each word of its output to argv. For "--libs" every "-LDIR" is
// followed by "-Wl,-rpath,DIR" so the program finds the library when it
// runs. 0, or 2 after reporting that the package cannot be found (the
// message names the provider source).
int pkg_config_flags(const char *provider_source, const char *package, const char *flag,
                     std::vector<std::string> *argv);
