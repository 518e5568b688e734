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
