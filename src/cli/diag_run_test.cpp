#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/files.h"
#include "base/test_support.h"
#include "cli/diag_map.h"
#include "cli/diag_run.h"
#include "cli/test_stderr.h"

namespace {

const char O_AROUND[] = "  from no ability: code Quillbay writes around the abilities";
const char O_HELLO[] = "  from ability.print.hello (main.qb:3:1)";
const char O_BYE[] = "  from ability.print.bye (main.qb:7:1)";

// Generated lines: 1 around the abilities, 2 hello, 3 bye.
void use_hand_map(diag_context *ctx) {
    ctx->map = std::make_unique<source_map>();
    gen_span hello, bye;
    hello.kind = bye.kind = 'a';
    hello.name = "ability.print.hello";
    bye.name = "ability.print.bye";
    hello.file = bye.file = "main.qb";
    hello.loc = loc_make(3, 1);
    bye.loc = loc_make(7, 1);
    ctx->map->origins = {hello, bye};
    ctx->map->line_origins = {-1, 0, 1};
    // Tells diag_map_line that the map is settled; otherwise it would try to build one from this
    // context, which has no text, and lose the map above.
    ctx->map_tried = 1;
}

class DiagRunTest : public ::testing::Test {
protected:
    std::string dir, old_cwd;
    diag_context ctx;

    void SetUp() override {
        ASSERT_TRUE(test_work_dir_enter("qb-diag-run", &dir, &old_cwd));
        use_hand_map(&ctx);
    }
    void TearDown() override { test_work_dir_leave(dir, old_cwd); }

    struct result {
        // Neither starting value is one the runner gives, so a call that leaves rc or status unset
        // fails the comparison.
        int rc = -2;
        int status = -1;
        std::string err;
    };
    // Runs argv through the runner with our standard error going to a file.
    result run(const std::vector<std::string> &argv) {
        result r;
        r.err = stderr_captured("err", [&] { r.rc = run_with_diagnostics(argv, &r.status, &ctx, "build/main.c", "main.c"); });
        return r;
    }
    // A stand-in compiler that writes `messages` to its standard error, then
    // runs `then`.
    result run_compiler(const std::string &messages, const char *then = "exit 1") {
        // The messages go through a file, so quotes and very long lines need no shell quoting.
        EXPECT_EQ(write_file_atomic("messages", messages), 0);
        return run({"sh", "-c", std::string("cat messages >&2; ") + then});
    }
};

}  // namespace

// The note at 2:9 has the same origin as the error before it and gets no second origin line. The
// header's warning maps to nothing, and the empty line is copied as it is.
TEST_F(DiagRunTest, LinesAreCopiedInOrderEachOriginRightAfterItsLine) {
    result r = run_compiler(
        "build/main.c: In function 'main':\n"
        "build/main.c:2:9: error: 'y' undeclared\n"
        "    2 |     x = y + 1;\n"
        "build/main.c:2:9: note: each undeclared identifier is reported only once\n"
        "build/hdr.h:1:1: warning: elsewhere\n"
        "main.c:3:1: error: bye\n"
        "\n"
        "build/main.c:1:1: error: around\n");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("build/main.c: In function 'main':\n"
                                 "build/main.c:2:9: error: 'y' undeclared\n") +
                         O_HELLO + "\n" +
                         "    2 |     x = y + 1;\n"
                         "build/main.c:2:9: note: each undeclared identifier is reported only once\n"
                         "build/hdr.h:1:1: warning: elsewhere\n"
                         "main.c:3:1: error: bye\n" +
                         O_BYE + "\n\nbuild/main.c:1:1: error: around\n" + O_AROUND + "\n");
}

TEST_F(DiagRunTest, LongAndUnfinishedLinesAreWrittenWholeWithOneOriginAfterTheirEnd) {
    const std::string head = "main.c:2:1: error: ";
    // The lengths lie around the 65536-byte buffer: 65535 with its line feed fills it exactly,
    // while 65536 fills it before the line feed is seen. 70 * 1024 is one full buffer and 6144
    // bytes more, and 200 * 1024 is three and 8192 more. The expected text is the same with or
    // without a line feed, because the runner adds a missing one before the origin.
    struct row {
        size_t length;  // of the line without its line feed
        bool line_feed;
    } rows[] = {{100, false}, {65535, true}, {65536, true}, {65536, false}, {70 * 1024, true}, {70 * 1024, false},
                {200 * 1024, true}};
    for (const row &r : rows) {
        std::string line = head + std::string(r.length - head.size(), 'x');
        result got = run_compiler(line + (r.line_feed ? "\n" : ""));
        EXPECT_EQ(got.rc, 0);
        EXPECT_TRUE(got.err == line + "\n" + O_HELLO + "\n") << r.length << (r.line_feed ? " with" : " without")
                                                             << " line feed: " << got.err.size() << " bytes";
    }
    // The line after a long one is mapped by itself.
    std::string line = head + std::string(70 * 1024, 'x');
    result got = run_compiler(line + "\nmain.c:3:1: error: tail");
    EXPECT_TRUE(got.err == line + "\n" + O_HELLO + "\nmain.c:3:1: error: tail\n" + O_BYE + "\n")
        << got.err.size() << " bytes";
}

// The signal rows expect 143 for SIGTERM and 137 for SIGKILL. A missing program still gives rc 0,
// because the fork succeeds and the child exits with 127 when it cannot execute it.
TEST_F(DiagRunTest, ExitStatusesAndSignals) {
    struct row {
        std::vector<std::string> argv;
        int status;
    } rows[] = {
        {{"sh", "-c", "exit 0"}, 0},
        {{"sh", "-c", "exit 7"}, 7},
        {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
        {{"sh", "-c", "echo 'main.c:2:1: error: x' >&2; kill -KILL $$"}, 128 + SIGKILL},
        {{dir + "/no-such-compiler"}, 127},
    };
    for (const row &r : rows) {
        result got = run(r.argv);
        EXPECT_EQ(got.rc, 0) << r.argv.back();
        EXPECT_EQ(got.status, r.status) << r.argv.back();
    }
}

TEST_F(DiagRunTest, GrandchildHoldingThePipeDoesNotHoldTheRunner) {
    // One grandchild sleeps with the pipe open, the other keeps writing.
    struct row {
        const char *what, *script;
    } rows[] = {
        {"silent", "sleep 60 & echo $! > pid; echo 'main.c:2:1: error: x' >&2; exit 4"},
        // The first line comes from the child itself: after the child ends the
        // runner takes only what is already there, and a slow machine may not
        // have started the loop yet.
        {"writing", "echo 'main.c:2:1: error: spam' >&2; (while :; do echo 'main.c:2:1: error: spam'; done) >&2 & "
                    "echo $! > pid; exit 4"},
    };
    for (const row &r : rows) {
        alarm(30);  // a runner that waits for the grandchild ends the test here
        result got = run({"sh", "-c", r.script});
        alarm(0);
        std::string pid = read_file("pid").value_or("");
        // The grandchild outlives the runner by design, so it is ended here through the number its
        // script left in the pid file.
        if (!pid.empty()) kill((pid_t)std::stol(pid), SIGKILL);
        EXPECT_EQ(got.rc, 0) << r.what;
        EXPECT_EQ(got.status, 4) << r.what;
        // The runner takes at most 1 MiB once the compiler has ended. Each 24-byte spam line also
        // gets a 41-byte origin line, so that part can grow to nearly 3 MiB. The rest of the 8 MiB
        // leaves room for what was read before the end.
        EXPECT_LT(got.err.size(), (size_t)8 << 20) << r.what;
        std::string first = std::string("main.c:2:1: error: ") + (r.what[0] == 's' ? "x" : "spam") + "\n" + O_HELLO;
        // Only the start is compared, since the number of spam lines that follow depends on
        // timing.
        EXPECT_EQ(got.err.substr(0, first.size()), first) << r.what;
    }
}

TEST_F(DiagRunTest, ClosedStandardErrorStopsOurWritesWithoutACrash) {
    // In a child process: the write-failure flag lasts for the process.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct sigaction mine = {}, now = {};
        // A handler of our own, not the default, so that the check further down can tell whether
        // the runner put back exactly what it found.
        mine.sa_handler = [](int) {};
        sigemptyset(&mine.sa_mask);
        sigaction(SIGPIPE, &mine, nullptr);
        int fds[2];
        if (pipe(fds) != 0) _exit(10);
        // With no reader left, every write to the pipe fails with EPIPE.
        close(fds[0]);
        dup2(fds[1], 2);
        close(fds[1]);
        int status = -1;
        int rc = run_with_diagnostics({"sh", "-c", "for i in 1 2 3; do echo 'main.c:2:1: error: x' >&2; done; exit 5"},
                                      &status, &ctx, "build/main.c", "main.c");
        // Status 5 shows that the compiler was still read and waited for after our own writes had
        // failed. Each step has its own exit code from 10 to 14, so the parent's failure message
        // names the step.
        if (rc != 0 || status != 5) _exit(11);
        sigaction(SIGPIPE, nullptr, &now);
        if (now.sa_handler != mine.sa_handler) _exit(12);
        int fd = open("late", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) _exit(13);
        // Standard error works again from here, yet stderr_write_all must stay silent because its
        // failure flag is still set. The file's size of 0 proves it.
        dup2(fd, 2);
        stderr_write_all("late", 4);
        if (lseek(fd, 0, SEEK_END) != 0) _exit(14);
        // _exit leaves at once, so the child does not go on to run the remaining tests or the
        // fixture's clean-up.
        _exit(0);
    }
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw)) << raw;
    EXPECT_EQ(WEXITSTATUS(raw), 0);
}
