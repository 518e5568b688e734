/*
 * Makes and removes scratch folders, and switches the working folder into one and back, for tests.
 */
#include "base/test_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "base/process.h"

std::string test_temp_dir_make(const std::string &prefix) {
    const char *tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the XXXXXX in templ itself, so templ then
    // holds the real name.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    return mkdtemp(templ.data()) ? templ : std::string();
}

int test_temp_dir_remove(const std::string &dir) {
    if (dir.empty()) return -1;
    int status = -1;
    // Run first so that rm can enter folders a test locked; its own outcome is ignored, as rm's
    // decides.
    run_program({"chmod", "-R", "u+rwx", dir}, true, &status);
    if (run_program({"rm", "-rf", dir}, true, &status) != 0 || status != 0) return -1;
    return 0;
}

std::string test_file_read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string test_current_dir() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

bool test_work_dir_enter(const std::string &prefix, std::string *dir, std::string *old_cwd) {
    *old_cwd = test_current_dir();
    *dir = test_temp_dir_make(prefix);
    return !old_cwd->empty() && !dir->empty() && chdir(dir->c_str()) == 0;
}

int test_work_dir_leave(const std::string &dir, const std::string &old_cwd) {
    // The scratch folder is removed even when the way back fails.
    int rc = chdir(old_cwd.c_str()) == 0 ? 0 : -1;
    if (test_temp_dir_remove(dir) != 0) rc = -1;
    return rc;
}
