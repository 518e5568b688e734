/*
 * Runs pkg_config_flags against a small shell script that takes the place of pkg-config, so the
 * results do not depend on installed packages. One test checks word order and the added run paths,
 * the other the report when the script fails.
 */
#include "base/pkg_config.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/diag.h"
#include "base/files.h"
#include "base/test_support.h"

namespace {

// A stand-in pkg-config first on PATH for the test's lifetime.
struct fake_pkg_config {
    env_guard path{"PATH"};
    std::string dir = test_temp_dir_make("qb-pkgconfig");
    explicit fake_pkg_config(const std::string &script) {
        write_file_atomic(dir + "/pkg-config", "#!/bin/sh\n" + script);
        // The search through PATH passes over files that cannot be executed.
        chmod((dir + "/pkg-config").c_str(), 0755);
        // Putting the folder in front makes the script win over an installed pkg-config; the child
        // process inherits this PATH.
        setenv("PATH", (dir + ":" + path.saved.value_or("")).c_str(), 1);
    }
    ~fake_pkg_config() { test_temp_dir_remove(dir); }
};

}  // namespace

TEST(PkgConfigFlags, WordsAndRunPaths) {
    // Arguments echoed back prove the order; tabs and line feeds split too.
    fake_pkg_config fake("case \"$1\" in\n"
                         "  --cflags) printf '%s\\t-I/opt/%s/include\\n' \"$1\" \"$2\" ;;\n"
                         "  --libs) printf ' -L/opt/lib  -lfoo\\n-L/x -lbar\\n' ;;\n"
                         "esac\n");
    // The first word must survive, which shows that the flags are appended.
    std::vector<std::string> argv = {"cc"};
    ASSERT_EQ(pkg_config_flags("C/foo", "foo", "--cflags", &argv), 0);
    EXPECT_EQ(argv, (std::vector<std::string>{"cc", "--cflags", "-I/opt/foo/include"}));
    argv.clear();
    ASSERT_EQ(pkg_config_flags("C/foo", "foo", "--libs", &argv), 0);
    EXPECT_EQ(argv, (std::vector<std::string>{"-L/opt/lib", "-Wl,-rpath,/opt/lib", "-lfoo", "-L/x",
                                              "-Wl,-rpath,/x", "-lbar"}));
}

TEST(PkgConfigFlags, MissingPackageIsReported) {
    // The non-zero exit is what counts as a missing package; text on standard error is discarded.
    fake_pkg_config fake("echo 'Package foo was not found' >&2; exit 1\n");
    bool saved = json_mode;
    // In this mode the report can be read back from diag_list. Both are globals, so they are put
    // back at the end for other tests.
    json_mode = true;
    diag_list.clear();
    std::vector<std::string> argv;
    EXPECT_EQ(pkg_config_flags("C/foo", "foo", "--libs", &argv), 2);
    ASSERT_EQ(diag_list.size(), 1u);
    EXPECT_EQ(diag_list[0].message, "provider C/foo needs package foo, but pkg-config cannot find it");
    EXPECT_TRUE(argv.empty());
    json_mode = saved;
    diag_list.clear();
}
