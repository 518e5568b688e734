/*
 * Runs the configured C compiler to learn whether it works and whether it accepts given options,
 * judging by its exit status alone.
 */
#include "cli/cc_probe.h"

#include <cstdlib>

#include "base/diag.h"
#include "base/process.h"

std::string cc_command() {
    const char *cc = getenv("QUILLBAY_CC");
    return cc && *cc ? cc : "cc";
}

int cc_probe() {
    std::string cc = cc_command();
    int status = -1;
    if (run_program({cc, "--version"}, true, &status) != 0 || status != 0) {
        diag_error_noloc("C compiler \"%s\" not found or not working; install clang or gcc, or set QUILLBAY_CC",
                         cc.c_str());
        return 2;
    }
    return 0;
}

bool cc_refuses_options(const std::vector<std::string> &words) {
    std::vector<std::string> argv = words;
    // /dev/null has no file extension, so -x c has to name the language.
    for (const char *w : {"-fsyntax-only", "-x", "c", "/dev/null"}) argv.push_back(w);
    int status = -1;
    // A compiler that cannot be run gives false: only a run that took place and ended with a
    // nonzero status counts as a refusal.
    return run_program(argv, true, &status) == 0 && status != 0;
}

int cc_standard_check(const std::string &standard) {
    std::string cc = cc_command();
    if (!cc_refuses_options({cc, "-std=" + standard})) return 0;
    diag_error_noloc("C compiler \"%s\" does not accept standard = \"%s\" (-std=%s); choose a standard it knows, "
                     "or set QUILLBAY_CC to a compiler that supports %s",
                     cc.c_str(), standard.c_str(), standard.c_str(), standard.c_str());
    return 2;
}
