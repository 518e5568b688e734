#include "base/test_support.h"

#include <cstdlib>
#include <unistd.h>

#include "base/process.h"

std::string test_temp_dir_make(const std::string &prefix) {
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    return mkdtemp(templ.data()) ? templ : std::string();
}

int test_temp_dir_remove(const std::string &dir) {
    if (dir.empty()) return -1;
    int status = -1;
    run_program({"chmod", "-R", "u+rwx", dir}, true, &status);
    if (run_program({"rm", "-rf", dir}, true, &status) != 0 || status != 0) return -1;
    return 0;
}

std::string test_current_dir() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}
