/*
 * Checks how a Cargo build target is chosen and which messages refuse one. The configuration and
 * environment tests share a fixture that gives each test a working folder, with CARGO_BUILD_TARGET
 * unset and CARGO_HOME pointing at an empty folder inside it, so a test starts with no target and
 * writes the configuration it needs. Tables hold the input beside the expected status, target or
 * message, and refusals are compared with the whole text on stderr.
 */
#include "cli/cargo_target.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/test_support.h"
#include "cli/test_stderr.h"

namespace {

const char UNREADABLE[] = " names a Cargo build target in a form Quillbay does not read.\n  Set CARGO_BUILD_TARGET to "
                          "the target instead (Quillbay passes it to Cargo and builds the adapter for it).\n";

// The whole message for a refused name. WHERE is a file path or a description of the variable, and
// REASON continues the sentence, so it begins with a verb and has no full stop.
std::string bad_name(const std::string &name, const std::string &where, const std::string &reason) {
    return "Error: the Cargo target \"" + name + "\" from " + where + " " + reason +
           ".\n  Set CARGO_BUILD_TARGET to a target name such as x86_64-unknown-linux-gnu.\n";
}

class CargoTargetTest : public ::testing::Test {
protected:
    std::string dir, old_cwd;
    env_guard build_target{"CARGO_BUILD_TARGET"}, cargo_home{"CARGO_HOME"};

    void SetUp() override {
        ASSERT_TRUE(test_work_dir_enter("qb-cargo-target", &dir, &old_cwd));
        unsetenv("CARGO_BUILD_TARGET");
        // An empty CARGO_HOME keeps the user's own configuration out.
        ASSERT_EQ(mkdir("home", 0755), 0);
        // Built on dir because the search test changes into a subfolder, where a relative "home"
        // would name another place.
        setenv("CARGO_HOME", (dir + "/home").c_str(), 1);
    }
    void TearDown() override { test_work_dir_leave(dir, old_cwd); }

    // PATH needs a slash: without one rfind gives npos and the whole path would be made as a
    // folder. A failed ASSERT here ends this helper, not the test that called it.
    void write(const std::string &path, const std::string &text) {
        size_t slash = path.rfind('/');
        ASSERT_EQ(mkdir_parents(path.substr(0, slash)), 0);
        ASSERT_EQ(write_file_atomic(path, text), 0);
    }

    // cargo_config_target on FOLDER: status, target ("-" for none), stderr.
    std::string read_config(const std::string &folder, int *status) {
        std::optional<std::string> target;
        std::string err = stderr_captured(dir + "/err", [&] { *status = cargo_config_target(folder, &target); });
        // One string carries both results, so a single comparison covers them: "-|" means no
        // target and nothing printed.
        return target.value_or("-") + "|" + err;
    }
};

TEST_F(CargoTargetTest, ConfigurationForms) {
    struct form {
        const char *text;
        int status;
        const char *target;  // "-" for none
        // Null stands for the bad_name message about "a..b", whose text does not simply follow the
        // path.
        const char *error;   // after the file path; "" for none
    };
    // Kept in a variable because the table stores only its c_str() pointer, which must stay valid
    // through the loop.
    const std::string several = " names more than one Cargo build target; Quillbay builds for one\n";
    const form forms[] = {
        {"[build]\ntarget = [\"aarch64-apple-darwin\"]\n", 0, "aarch64-apple-darwin", ""},
        {"[build]\ntarget = [ 'a-b-c', \"d-e-f\" ]\n", 2, "-", several.c_str()},
        {"[build]\ntarget = []\n", 2, "-", UNREADABLE},
        {"[build]\ntarget = [x86_64-unknown-linux-gnu]\n", 2, "-", UNREADABLE},
        {"build.target = \"x86_64-unknown-linux-gnu\"  # the host\n", 0, "x86_64-unknown-linux-gnu", ""},
        {"build.target = \"x86_64-unknown-linux-gnu\" extra\n", 2, "-", UNREADABLE},
        {"\"build.target\" = 'i686-unknown-linux-gnu'\r\n", 0, "i686-unknown-linux-gnu", ""},
        {"build.target = x86_64-unknown-linux-gnu\n", 2, "-", UNREADABLE},
        {"[[build]]\ntarget = \"a-b-c\"\n", 2, "-", UNREADABLE},
        {"include = \"other.toml\"\n", 2, "-", UNREADABLE},
        {"build = { target = \"a-b-c\" }\n", 2, "-", UNREADABLE},
        {"build = { jobs = 2 }\n[target.x]\ntarget = \"nope\"\n", 0, "-", ""},
        // Only the build table's target counts, and reading stops at it.
        {"# comment\n[alias]\ntarget = \"no\"\n[ build ]\njobs = 1\ntarget = \"riscv64gc-unknown-linux-gnu\"\n"
         "[[build]]\n",
         0, "riscv64gc-unknown-linux-gnu", ""},
        {"[build]\ntarget = \"a..b\"\n", 2, "-", nullptr},
    };
    for (const form &f : forms) {
        SCOPED_TRACE(f.text);
        // Each round replaces the same file. No c/config is written in this test, as that one
        // would be read first.
        write("c/config.toml", f.text);
        int status = -1;
        std::string got = read_config("c", &status);
        EXPECT_EQ(status, f.status);
        std::string want_err = !f.error ? bad_name("a..b", "c/config.toml",
                                                   "is not a target name (it would leave the build folder)")
                               : *f.error ? "Error: c/config.toml" + std::string(f.error)
                                          : "";
        EXPECT_EQ(got, std::string(f.target) + "|" + want_err);
    }
}

TEST_F(CargoTargetTest, ConfigIsReadBeforeConfigToml) {
    write("c/config", "[build]\njobs = 2\n");
    write("c/config.toml", "[build]\ntarget = \"a-b-c\"\n");
    int status = -1;
    // config exists, so config.toml is not consulted even though config names no target: "a-b-c"
    // must not appear.
    EXPECT_EQ(read_config("c", &status), "-|");
    EXPECT_EQ(read_config("missing", &status), "-|");
}

TEST_F(CargoTargetTest, EnvironmentNamesAreChecked) {
    struct named {
        const char *name;
        const char *reason;
    };
    // "." and ".." use only allowed characters, so they need a reason of their own; the last name
    // shows that the suffix is refused in capitals too.
    const named names[] = {
        {"", "is empty"},
        {"x86_64/linux", "is not a target name (only letters, digits, '_', '.' and '-' are allowed)"},
        {"..", "is not a target name (it would leave the build folder)"},
        {".", "is not a target name (it would leave the build folder)"},
        {"my-target.JSON", "is a target specification file, which is not supported; use a named target"},
    };
    for (const named &n : names) {
        setenv("CARGO_BUILD_TARGET", n.name, 1);
        std::optional<std::string> target;
        bool set = true;
        int status = -1;
        std::string err = stderr_captured(dir + "/err", [&] { status = cargo_target_find(&target, &set); });
        EXPECT_EQ(status, 2) << n.name;
        EXPECT_EQ(err, bad_name(n.name, "the environment variable CARGO_BUILD_TARGET", n.reason));
    }
    setenv("CARGO_BUILD_TARGET", "thumbv7em-none-eabihf", 1);
    std::optional<std::string> target;
    bool set = false;
    ASSERT_EQ(cargo_target_find(&target, &set), 0);
    EXPECT_EQ(target.value_or("-"), "thumbv7em-none-eabihf");
    EXPECT_TRUE(set);
}

TEST_F(CargoTargetTest, SearchGoesUpThenToCargoHomeAndExports) {
    // The inner folder's config names no target and hides nothing.
    write("a/b/.cargo/config", "[net]\noffline = true\n");
    write("a/.cargo/config.toml", "[build]\ntarget = \"x86_64-unknown-linux-gnu\"\n");
    write("home/config.toml", "[build]\ntarget = \"aarch64-unknown-linux-gnu\"\n");
    // From a/b the search meets a/b/.cargo, which names no target, then a/.cargo, which does; home
    // names another target and must lose.
    ASSERT_EQ(chdir("a/b"), 0);
    std::optional<std::string> target;
    bool set = false;
    ASSERT_EQ(cargo_target_find(&target, &set), 0);
    EXPECT_EQ(target.value_or("-"), "x86_64-unknown-linux-gnu");
    EXPECT_TRUE(set);
    EXPECT_STREQ(getenv("CARGO_BUILD_TARGET"), "x86_64-unknown-linux-gnu");

    // The search before exported its result, and the variable is looked at first, so it must be
    // cleared or the next call would return the same target.
    unsetenv("CARGO_BUILD_TARGET");
    ASSERT_EQ(unlink((dir + "/a/.cargo/config.toml").c_str()), 0);
    ASSERT_EQ(cargo_target_find(&target, &set), 0);
    EXPECT_EQ(target.value_or("-"), "aarch64-unknown-linux-gnu");

    unsetenv("CARGO_BUILD_TARGET");
    ASSERT_EQ(unlink((dir + "/home/config.toml").c_str()), 0);
    // target and set still hold the results of the search before, so this also checks that a
    // search finding nothing clears both.
    ASSERT_EQ(cargo_target_find(&target, &set), 0);
    EXPECT_FALSE(target);
    EXPECT_FALSE(set);
    EXPECT_EQ(getenv("CARGO_BUILD_TARGET"), nullptr);
}

TEST(TargetProcessor, NamesFoldTogether) {
    // The near misses matter as much as the matches: armv7 folds to arm but armv8 stays, and i686
    // becomes x86 while i786 and i6866 are left alone. "wasm32" has no dash, so the whole name is
    // the processor.
    const std::pair<const char *, const char *> cases[] = {
        {"arm64-apple-darwin", "aarch64"},     {"arm64e-apple-ios", "aarch64"},
        {"aarch64-unknown-linux-gnu", "aarch64"}, {"amd64-pc-windows", "x86_64"},
        {"x86_64-unknown-linux-gnu", "x86_64"}, {"riscv64gc-unknown-linux-gnu", "riscv64"},
        {"armv7-unknown-linux-gnueabihf", "arm"}, {"armv8-x", "armv8"},
        {"i686-unknown-linux-gnu", "x86"},      {"i786-x", "i786"},
        {"i6866-x", "i6866"},                   {"wasm32", "wasm32"},
    };
    for (const auto &c : cases) EXPECT_EQ(target_processor(c.first), c.second) << c.first;
}

TEST(RustTargetTriple, GivenTargetOrNoneWithoutRustc) {
    EXPECT_EQ(rust_target_triple(std::string("a-b-c")).value_or("-"), "a-b-c");
    env_guard path{"PATH"};
    // With this PATH rustc is not found, so a call without a target has nothing to fall back on.
    setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(rust_target_triple(std::nullopt));
}

}  // namespace
