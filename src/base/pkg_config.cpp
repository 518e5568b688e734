/*
 * Runs pkg-config, splits its output at blanks and appends the words to the caller's argument list
 * in order. No shell is involved, so quotes and backslashes in the output stay part of the words.
 */
#include "base/pkg_config.h"

#include <cstring>
#include <optional>

#include "base/diag.h"
#include "base/process.h"

int pkg_config_flags(const char *provider_source, const char *package, const char *flag,
                     std::vector<std::string> *argv) {
    std::optional<std::string> out = run_capture_stdout({"pkg-config", flag, package});
    // Covers a pkg-config that cannot be started as well as one that exits with an error; argv is
    // still untouched.
    if (!out) {
        diag_error_noloc("provider %s needs package %s, but pkg-config cannot find it", provider_source, package);
        return 2;
    }
    bool libs = strcmp(flag, "--libs") == 0;
    const char *blanks = " \t\n";
    size_t pos = out->find_first_not_of(blanks);
    while (pos != std::string::npos) {
        size_t end = out->find_first_of(blanks, pos);
        std::string word = out->substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        argv->push_back(word);
        // "-L/opt/lib" is followed at once by "-Wl,-rpath,/opt/lib".
        if (libs && word.compare(0, 2, "-L") == 0) argv->push_back("-Wl,-rpath," + word.substr(2));
        pos = end == std::string::npos ? end : out->find_first_not_of(blanks, end);
    }
    return 0;
}
