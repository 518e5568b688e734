/*
 * Checks environment paths, listing, selection, name rules and the missing-name report against
 * real folders in a temporary working folder. The functions under test use relative paths and
 * shared globals, so the fixture enters a new folder and resets the selection and the diagnostics
 * around each test. Errors are read back from diag_list, and the outcome of a selection from the
 * globals that env_select sets.
 */
#include "cli/env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/files.h"
#include "base/process.h"
#include "base/session.h"
#include "base/test_support.h"

namespace {

// Runs each test in a fresh empty working folder.
class EnvTest : public ::testing::Test {
  protected:
    std::string old_cwd;
    std::string dir;
    void SetUp() override {
        ASSERT_TRUE(test_work_dir_enter("qb-env-test", &dir, &old_cwd));
        diag_reset();
        env_reset();
        // A global like the selection, so TearDown has to switch it off again.
        json_mode = true;
    }
    void TearDown() override {
        json_mode = false;
        diag_reset();
        env_reset();
        EXPECT_EQ(test_work_dir_leave(dir, old_cwd), 0);
    }
    static void write(const std::string &path, const std::string &text) {
        // A failed ASSERT_EQ returns from this helper only: the test is marked as failed, but its
        // body runs on.
        ASSERT_EQ(write_file_atomic(path, text), 0);
    }
};

TEST_F(EnvTest, PathsOfDefaultAndNamedEnvironments) {
    env_paths p;
    env_paths_fill(&p, "default");
    EXPECT_EQ(p.state_path, ".quillbay/state.json");
    EXPECT_EQ(p.build_dir, ".quillbay/build");
    EXPECT_EQ(p.app_path, ".quillbay/build/app");
    // Refills the same struct, so a path left over from "default" would show.
    env_paths_fill(&p, "staging");
    EXPECT_EQ(p.name, "staging");
    EXPECT_EQ(p.state_path, ".quillbay/env/staging/state.json");
    EXPECT_EQ(p.build_dir, ".quillbay/env/staging/build");
    EXPECT_EQ(p.app_path, ".quillbay/env/staging/build/app");
}

TEST_F(EnvTest, ListStartsWithDefault) {
    // Not even .quillbay exists yet: "default" needs no folder to be listed.
    EXPECT_EQ(env_list(), std::vector<std::string>{"default"});
    ASSERT_EQ(mkdir_parents(".quillbay/env/zeta"), 0);
    // Made after zeta but expected before it, which shows that the list is sorted and not in order
    // of creation.
    ASSERT_EQ(mkdir_parents(".quillbay/env/alpha"), 0);
    ASSERT_EQ(mkdir_parents(".quillbay/env/.hidden"), 0);
    ASSERT_EQ(mkdir_parents(".quillbay/env/default"), 0);
    write(".quillbay/env/file", "x");
    // A link to a folder elsewhere is no environment.
    ASSERT_EQ(mkdir_parents("outside"), 0);
    // The target is resolved from .quillbay/env, so it reaches the real outside folder. The entry
    // is therefore refused for being a link, not for leading nowhere.
    ASSERT_EQ(symlink("../../outside", ".quillbay/env/linked"), 0);
    EXPECT_EQ(env_list(), (std::vector<std::string>{"default", "alpha", "zeta"}));
    EXPECT_TRUE(env_exists("default"));
    EXPECT_TRUE(env_exists("alpha"));
    EXPECT_FALSE(env_exists("file"));
    EXPECT_FALSE(env_exists("linked"));
    EXPECT_FALSE(env_exists(".hidden"));
    EXPECT_FALSE(env_exists("missing"));
}

TEST_F(EnvTest, SelectionFromFileOptionAndDefault) {
    ASSERT_EQ(env_select(nullptr), 0);
    EXPECT_EQ(selected_environment, "default");
    EXPECT_EQ(selected_env_paths.state_path, ".quillbay/state.json");

    ASSERT_EQ(mkdir_parents(".quillbay/env/prod"), 0);
    write(".quillbay/environment", "prod\r\n");
    ASSERT_EQ(env_select(nullptr), 0);
    EXPECT_EQ(selected_environment, "prod");
    EXPECT_EQ(selected_env_paths.build_dir, ".quillbay/env/prod/build");

    // The option wins over the file.
    ASSERT_EQ(env_select("default"), 0);
    // The file still says "prod" here, so reading it would give the wrong name.
    EXPECT_EQ(selected_environment, "default");

    write(".quillbay/environment", "");
    ASSERT_EQ(env_select(nullptr), 0);
    EXPECT_EQ(selected_environment, "default");
    // Neither the missing selection file nor the empty one may leave a report behind.
    EXPECT_TRUE(diag_list.empty());
}

TEST_F(EnvTest, SelectionOfMissingOrUnsafeNames) {
    ASSERT_EQ(mkdir_parents(".quillbay/env/prod"), 0);
    ASSERT_EQ(mkdir_parents("outside"), 0);
    // Only "staging" is really missing. The other four lead to folders that exist, "prod/.." back
    // to .quillbay/env for one, so a plain existence check would accept them.
    const char *names[] = {"staging", ".", "..", "../../outside", "prod/.."};
    for (const char *name : names) {
        diag_reset();
        EXPECT_EQ(env_select(name), 1) << name;
        ASSERT_EQ(diag_list.size(), 1u);
        EXPECT_EQ(diag_list[0].message, std::string("environment \"") + name +
                                             "\" does not exist; create it with \"quillbay environment new " +
                                             name + "\"");
        // Still the value from SetUp: a failed env_select must not touch the selection.
        EXPECT_EQ(selected_environment, "default");
    }
    // A selection file naming a removed environment fails the same way.
    diag_reset();
    write(".quillbay/environment", "gone");
    EXPECT_EQ(env_select(nullptr), 1);
    ASSERT_EQ(diag_list.size(), 1u);

    // With .quillbay/env a link, a named environment is refused outright.
    ASSERT_EQ(mkdir_parents("outside/prod"), 0);
    // The real folder moves away to free its name for the link. Behind the link stands
    // outside/prod, a real folder, so following it would succeed; the refusal must give 2, not the
    // 1 of a missing environment.
    ASSERT_EQ(rename(".quillbay/env", "old-env"), 0);
    ASSERT_EQ(symlink("../outside", ".quillbay/env"), 0);
    diag_reset();
    EXPECT_EQ(env_select("prod"), 2);
    ASSERT_EQ(diag_list.size(), 1u);
    EXPECT_EQ(diag_list[0].message, "cannot use .quillbay/env: it is a symbolic link");
    EXPECT_EQ(selected_environment, "default");
}

TEST_F(EnvTest, NewNameRules) {
    // A null error marks a name that must be accepted without any report.
    struct row {
        const char *name;
        const char *error;
    } rows[] = {
        {"", "environment name must not be empty"},
        {"variables", "\"variables\" cannot name an environment: variables.qbvars holds the values every environment shares"},
        {"a.b", "environment name \"a.b\" may only contain letters, digits, '_' and '-'"},
        {"a/b", "environment name \"a/b\" may only contain letters, digits, '_' and '-'"},
        {"Prod_2-x", nullptr},
    };
    for (const row &r : rows) {
        diag_reset();
        EXPECT_EQ(env_name_check(r.name), r.error ? 1 : 0) << r.name;
        if (r.error) {
            ASSERT_EQ(diag_list.size(), 1u);
            EXPECT_EQ(diag_list[0].message, r.error);
        } else {
            EXPECT_TRUE(diag_list.empty());
        }
    }
}

TEST_F(EnvTest, MissingEnvironmentSuggestsNearestName) {
    ASSERT_EQ(mkdir_parents(".quillbay/env/staging"), 0);
    env_report_missing("stagin");
    ASSERT_EQ(diag_list.size(), 1u);
    // The suggestion is kept in the hint field, apart from the message text.
    EXPECT_EQ(diag_list[0].hint, std::optional<std::string>("staging"));
}

}  // namespace
