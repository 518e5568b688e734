/*
 * Runs small commands as real children and checks how their end is reported. In the cases here the
 * runner itself returns 0 even when the program is missing or its output file cannot be opened;
 * what went wrong shows only in the status.
 */
#include "base/process.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/files.h"
#include "base/test_support.h"

// A child killed by a signal is expected to report 128 plus the signal number: kill -9 gives 137
// and kill -15 gives 143.
TEST(RunProgram, StatusesOfChildren) {
    struct Row { std::vector<std::string> argv; int status; };
    const Row rows[] = {
        {{"true"}, 0},
        {{"sh", "-c", "exit 3"}, 3},
        {{"sh", "-c", "kill -9 $$"}, 137},
        {{"sh", "-c", "kill -15 $$"}, 143},
        {{"quillbay-no-such-program-xyz"}, 127},
    };
    for (const Row &r : rows) {
        int status = -1;
        ASSERT_EQ(run_program(r.argv, true, &status), 0) << r.argv[0];
        EXPECT_EQ(status, r.status) << r.argv.back();
    }
}

TEST(RunCaptureStdout, OnlyOnSuccess) {
    EXPECT_EQ(run_capture_stdout({"sh", "-c", "printf 'hi\\n'; echo err >&2"}), std::optional<std::string>("hi\n"));
    EXPECT_EQ(run_capture_stdout({"true"}), std::optional<std::string>(""));
    EXPECT_FALSE(run_capture_stdout({"sh", "-c", "echo text; exit 1"}).has_value());
    EXPECT_FALSE(run_capture_stdout({"quillbay-no-such-program-xyz"}).has_value());
    EXPECT_FALSE(run_capture_stdout({"sh", "-c", "kill -9 $$"}).has_value());
    // 200000 bytes exceed the usual 64 KiB Linux pipe buffer, so the output must be read while the
    // child still runs.
    std::string big = *run_capture_stdout({"sh", "-c", "head -c 200000 /dev/zero"});
    EXPECT_EQ(big.size(), 200000u);
}

TEST(RunProgramToFiles, OutputsLimitsAndSetupFailures) {
    std::string dir = test_temp_dir_make("qb-proc");
    ASSERT_FALSE(dir.empty());
    int status = -1;
    ASSERT_EQ(run_program_to_files({"sh", "-c", "echo out; echo err >&2; exit 4"}, dir + "/o", dir + "/e", &status, 0), 0);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(*read_file(dir + "/o"), "out\n");
    EXPECT_EQ(*read_file(dir + "/e"), "err\n");

    ASSERT_EQ(run_program_to_files({"true"}, dir + "/missing/o", dir + "/e", &status, 0), 0);
    EXPECT_EQ(status, 126);

    // Writes past the limit fail inside the child instead of killing it.
    ASSERT_EQ(run_program_to_files({"head", "-c", "100000", "/dev/zero"}, dir + "/o", dir + "/e",
                                   &status, 4096),
              0);
    EXPECT_NE(status, 0);
    // Below 128 means no signal ended head; death by SIGXFSZ would show as more than 128.
    EXPECT_LT(status, 128);
    EXPECT_LE(read_file(dir + "/o")->size(), 4096u);

    ASSERT_EQ(run_program_to_files({"quillbay-no-such-program-xyz"}, dir + "/o", dir + "/e", &status, 0), 0);
    EXPECT_EQ(status, 127);
    ASSERT_EQ(test_temp_dir_remove(dir), 0);
}
