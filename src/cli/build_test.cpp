/*
 * Tests how a plan becomes .quillbay/build/app and how the finished program is run. Most build
 * tests install a shell script as the compiler, call build and then compare the stored arguments,
 * the stderr text, the files and the recorded hash. One test uses a real compiler. Failure tests
 * start from a previous program and check that its bytes survive, which depends on the compiler
 * writing to app.tmp and not to app itself. The last two tests need no build: they check the
 * status app_run gives and when colour is used.
 */
#include "cli/build.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/digest.h"
#include "base/files.h"
#include "base/test_support.h"
#include "cli/env.h"
#include "cli/plan.h"
#include "cli/test_stderr.h"
#include "cli/workdir_lock.h"
#include "project/context.h"
#include "provider/provider.h"

namespace {

// Status 3 differs from a plain 0 and from the 127 that app_run gives for a missing program, so
// the real-compiler test can tell that main itself ran.
const char PROGRAM[] = "int main(void) { return 3; }\n";

// A scratch project folder with .quillbay, the default environment, a
// C11 context and a plan holding a small program. Stand-in compilers are
// shell scripts named by QUILLBAY_CC.
class BuildTest : public ::testing::Test {
protected:
    std::string dir, old_cwd;
    env_guard cc{"QUILLBAY_CC"}, pkg_path{"PKG_CONFIG_PATH"}, pkg_libdir{"PKG_CONFIG_LIBDIR"};
    project_context ctx;
    // These raw pointers are what build_program takes; the objects belong to owned, whose separate
    // allocations keep them in place as it grows.
    std::vector<provider *> providers;
    std::vector<std::unique_ptr<provider>> owned;
    plan p;

    void SetUp() override {
        ASSERT_TRUE(test_work_dir_enter("qb-build", &dir, &old_cwd));
        ASSERT_EQ(mkdir(".quillbay", 0755), 0);
        env_reset();
        diag_reset();
        ctx.lang = "C";
        ctx.standard = "c11";
        strbuf_append_str(&p.source, PROGRAM);
    }
    void TearDown() override {
        project_context_free(&ctx);
        EXPECT_EQ(test_temp_dir_remove(dir + "/.quillbay"), 0);
        EXPECT_EQ(test_work_dir_leave(dir, old_cwd), 0);
    }
    provider *add_provider(const char *source, std::vector<std::string> cflags, std::vector<std::string> packages) {
        owned.push_back(std::make_unique<provider>());
        provider *pr = owned.back().get();
        pr->source = source;
        pr->version = "1.0.0";
        pr->lang = "C";
        pr->cflags = std::move(cflags);
        pr->packages = std::move(packages);
        providers.push_back(pr);
        return pr;
    }
    // A compiler that writes its name and arguments to "args", one per line, runs
    // `body`, then writes "built" to its output file unless body exited.
    void stand_in(const std::string &body) {
        // The arguments are stored before body runs, so a missing args file means the script was
        // never started. A body that exits or kills the shell skips the final output step, which
        // is how a failed compile is imitated.
        std::string script = "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > " + dir +
                             "/args\n" + body +
                             "\nout=\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n"
                             "if [ -n \"$out\" ]; then printf built > \"$out\"; fi\n";
        ASSERT_EQ(write_file_atomic("cc.sh", script), 0);
        ASSERT_EQ(chmod("cc.sh", 0755), 0);
        setenv("QUILLBAY_CC", (dir + "/cc.sh").c_str(), 1);
    }
    // err may be null when a test does not care about the messages; stderr is captured either way.
    int build(std::string *err) {
        int rc = -1;
        std::string e = stderr_captured(dir + "/err", [&] { rc = build_program(&ctx, providers.data(), (int)providers.size(), &p); });
        if (err) *err = e;
        return rc;
    }
    // Gives the empty string for a path without a record, which lets a test state that nothing was
    // recorded.
    std::string recorded_hash(const std::string &path) {
        for (const state_file &f : p.new_state.files)
            if (f.path == path) return f.hash;
        return "";
    }
    // The previous build's program.
    void previous_program() {
        ASSERT_EQ(mkdir_parents(".quillbay/build"), 0);
        ASSERT_EQ(write_file_atomic(".quillbay/build/app", "previous"), 0);
    }
};

// Two .pc files: qba with a library folder, qbb without.
void write_pkg_config_fixture(const std::string &folder) {
    ASSERT_EQ(mkdir_parents(folder), 0);
    ASSERT_EQ(write_file_atomic(folder + "/qba.pc",
                                "Name: qba\nDescription: a\nVersion: 1\nCflags: -I/opt/qba/include\n"
                                "Libs: -L/opt/qba/lib -lqba\n"),
              0);
    ASSERT_EQ(write_file_atomic(folder + "/qbb.pc",
                                "Name: qbb\nDescription: b\nVersion: 1\nCflags: -DQBB=1\nLibs: -lqbb -lm\n"),
              0);
    setenv("PKG_CONFIG_PATH", folder.c_str(), 1);
    setenv("PKG_CONFIG_LIBDIR", folder.c_str(), 1);
}

// A final newline adds no empty item, but a blank line in the middle is kept: "a\n\nb\n" gives
// "a", "" and "b". An empty argument passed to the compiler would therefore show up in the
// comparison.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

}  // namespace

TEST_F(BuildTest, CompilerGetsItsArgumentsInOrderAndTheProgramIsRecorded) {
    write_pkg_config_fixture(dir + "/pc");
    add_provider("Quillbay/c", {"-DONE=1", "-Wno-unused"}, {"qba", "qbb"});
    // A second provider without packages shows that flags are grouped by provider: -DTWO=2 must
    // follow the pkg-config flags of the first one.
    add_provider("Test/two", {"-DTWO=2"}, {});
    // A root threads ability of the built-in provider asks for -pthread.
    ctx.abilities.emplace_back();
    ctx.abilities.back().kind = "threads";
    ctx.abilities.back().enabled = 1;
    // Index 0 is Quillbay/c, the first provider added above.
    ctx.abilities.back().provider_index = 0;
    ASSERT_EQ(mkdir_parents(".quillbay/build"), 0);
    // A C build has to clear this file away, as it has no adapter.
    ASSERT_EQ(write_file_atomic(".quillbay/build/adapter.c", "left by a Rust build"), 0);
    stand_in("");
    std::string err;
    ASSERT_EQ(build(&err), 0) << err;
    EXPECT_EQ(err, "");
    // The order is part of the contract. General options come first, then each provider's cflags
    // followed by its package flags, then output and source, and the link words last, because a
    // linker may resolve libraries from left to right. The folder in -L/opt/qba/lib appears again
    // as an rpath, so that the program can find a shared library there when it runs.
    std::vector<std::string> want = {
        dir + "/cc.sh", "-std=c11", "-O2", "-pthread", "-fwrapv", "-ffp-contract=off",
        "-DONE=1", "-Wno-unused", "-I/opt/qba/include", "-DQBB=1", "-DTWO=2",
        "-o", ".quillbay/build/app.tmp", ".quillbay/build/main.c",
        "-L/opt/qba/lib", "-Wl,-rpath,/opt/qba/lib", "-lqba", "-lqbb", "-lm"};
    EXPECT_EQ(lines_of(read_file("args").value_or("")), want);
    EXPECT_EQ(read_file(".quillbay/build/main.c").value_or(""), PROGRAM);
    EXPECT_EQ(access(".quillbay/build/adapter.c", F_OK), -1);
    // The script was told to write app.tmp. That file being gone while app holds its bytes shows
    // that it was moved into place, and the hash below is of those same bytes.
    EXPECT_EQ(access(".quillbay/build/app.tmp", F_OK), -1);
    EXPECT_EQ(read_file(".quillbay/build/app").value_or(""), "built");
    EXPECT_EQ(recorded_hash(".quillbay/build/app"), sha256_hex(std::string("built")));
}

TEST_F(BuildTest, EmptyCompilerVariableMeansCc) {
    setenv("QUILLBAY_CC", "", 1);
    std::vector<std::string> argv;
    ASSERT_EQ(build_c_argv(&ctx, nullptr, 0, "o", "s.c", &argv), 0);
    EXPECT_EQ(argv.front(), "cc");
}

// The real compiler builds the plan's program; app_run gives its status.
TEST_F(BuildTest, RealCompilerBuildsARunnableProgram) {
    // Without the variable the default compiler is used, so this test needs a C compiler on the
    // machine.
    unsetenv("QUILLBAY_CC");
    std::string err;
    ASSERT_EQ(build(&err), 0) << err;
    struct stat st;
    ASSERT_EQ(stat(".quillbay/build/app", &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    int status = -1;
    ASSERT_EQ(app_run(".quillbay/build/app", nullptr, &status), 0);
    EXPECT_EQ(status, 3);
}

TEST_F(BuildTest, MissingPackageStopsBeforeTheCompilerRuns) {
    write_pkg_config_fixture(dir + "/pc");
    // qba exists and nope does not, so the message must name the second package and not just the
    // provider.
    add_provider("Test/one", {}, {"qba", "nope"});
    previous_program();
    stand_in("");
    std::string err;
    EXPECT_EQ(build(&err), 2);
    EXPECT_EQ(err, "Error: provider Test/one needs package nope, but pkg-config cannot find it\n");
    EXPECT_EQ(access("args", F_OK), -1);
    EXPECT_EQ(read_file(".quillbay/build/app").value_or(""), "previous");
    // No hash may be recorded, or the state would describe a program that this build did not make.
    EXPECT_EQ(recorded_hash(".quillbay/build/app"), "");
}

// A compiler that fails on the generated source, or is killed, leaves the
// previous program and no temporary file; its messages pass through
// unchanged.
TEST_F(BuildTest, FailedCompilerLeavesThePreviousProgram) {
    for (const char *body : {"echo 'cc: fatal error: no input' >&2; exit 1", "kill -KILL $$"}) {
        SCOPED_TRACE(body);
        previous_program();
        // The pattern matches only when an argument names main.c, so a trial of the same options
        // on another source succeeds and the blame falls on the generated code. The partial output
        // is written first to prove that app.tmp is removed after a failure.
        stand_in(std::string("case \"$*\" in *main.c*) printf partial > .quillbay/build/app.tmp; ") + body + ";; esac");
        std::string err;
        EXPECT_EQ(build(&err), 2);
        std::string rejected =
            "Error: the C compiler rejected the generated code in .quillbay/build/main.c\n"
            "  Unless a message above points into a native expression (c\"...\") of yours, this is a bug in "
            "quillbay or in a provider template, not in your configuration.\n";
        // The first body, which starts with "echo", prints a message of its own; the killed shell
        // prints none, so only the report is expected.
        EXPECT_EQ(err, (body[0] == 'e' ? std::string("cc: fatal error: no input\n") : std::string()) + rejected);
        EXPECT_EQ(read_file(".quillbay/build/app").value_or(""), "previous");
        EXPECT_EQ(access(".quillbay/build/app.tmp", F_OK), -1);
        EXPECT_EQ(recorded_hash(".quillbay/build/app"), "");
    }
}

// A compiler that refuses its options (an empty source fails with them too)
// is named as the cause, not the generated code.
TEST_F(BuildTest, CompilerRefusingItsOptionsIsNamed) {
    previous_program();
    // The test looks at the options and not at the source, so the trial with an empty source fails
    // as well. That second failure is what moves the blame from the code to the options.
    stand_in("for a; do [ \"$a\" = -fwrapv ] && { echo 'cc: error: unknown -fwrapv' >&2; exit 1; }; done");
    std::string err;
    EXPECT_EQ(build(&err), 2);
    // The compiler's message is expected once, although the trial run fails with it too.
    EXPECT_EQ(err, "cc: error: unknown -fwrapv\nError: the C compiler \"" + dir +
                       "/cc.sh\" refused the options it was given, not the generated code in "
                       ".quillbay/build/main.c\n  Check standard in the quillbay block and the providers' cflags, or "
                       "set QUILLBAY_CC to a compiler that accepts them.\n");
    EXPECT_EQ(read_file(".quillbay/build/app").value_or(""), "previous");
}

// A link left at the temporary path by an earlier run is not written
// through.
TEST_F(BuildTest, StaleTemporaryLinkIsNotFollowed) {
    ASSERT_EQ(write_file_atomic("victim", "keep"), 0);
    ASSERT_EQ(mkdir_parents(".quillbay/build"), 0);
    // If the link were still there when the compiler opened its output, the script's redirection
    // would go through it and put "built" into victim.
    ASSERT_EQ(symlink((dir + "/victim").c_str(), ".quillbay/build/app.tmp"), 0);
    stand_in("");
    ASSERT_EQ(build(nullptr), 0);
    EXPECT_EQ(read_file("victim").value_or(""), "keep");
    EXPECT_EQ(read_file(".quillbay/build/app").value_or(""), "built");
}

// A link on the way to any folder the build writes into is refused before
// anything is written, whichever folder it is; the compiler never runs.
TEST_F(BuildTest, LinkedBuildFolderIsRefusedAndNothingIsWritten) {
    for (const char *linked : {".quillbay/build", ".quillbay/build/rust", ".quillbay/build/rust/src",
                               ".quillbay/build/rust/native", ".quillbay/build/rust/target"}) {
        SCOPED_TRACE(linked);
        ASSERT_EQ(mkdir_parents("outside"), 0);
        // The parent folders must exist before the link can be made. Then the folder under test is
        // removed, if present, and replaced by a link to outside.
        ASSERT_EQ(mkdir_parents(".quillbay/build/rust"), 0);
        ASSERT_EQ(test_temp_dir_remove(dir + "/" + linked), 0);
        ASSERT_EQ(symlink((dir + "/outside").c_str(), linked), 0);
        stand_in("");
        // Both languages must refuse all five links, so a C build stops even for a folder below
        // build/rust.
        for (const char *lang : {"C", "Rust"}) {
            ctx.lang = lang;
            std::string err;
            EXPECT_EQ(build(&err), 2);
            EXPECT_EQ(err, std::string("Error: cannot use ") + linked + ": it is a symbolic link\n");
        }
        ctx.lang = "C";
        // The "?" fallback makes a folder that cannot be listed fail the comparison instead of
        // passing as empty.
        EXPECT_EQ(list_dir_sorted("outside").value_or(std::vector<std::string>{"?"}), std::vector<std::string>{});
        EXPECT_EQ(access((dir + "/args").c_str(), F_OK), -1);
        // Removes the link itself, so that the next round can start without a build folder.
        ASSERT_EQ(unlink(linked), 0);
        ASSERT_EQ(test_temp_dir_remove(dir + "/.quillbay/build"), 0);
    }
}

// SIGINT while the compiler runs (as a terminal sends it to the whole
// group): the lock goes, the previous program and state stay as they were.
TEST_F(BuildTest, InterruptDuringCompileLeavesEverythingAsItWas) {
    previous_program();
    ASSERT_EQ(write_file_atomic(".quillbay/state.json", "{\"version\": 3, \"resources\": {}}\n"), 0);
    // The marker file tells the parent that the compiler is running, and the sleep outlasts the
    // parent's longest wait, so the signal arrives in the middle of the compile.
    stand_in("touch " + dir + "/started\nsleep 30");
    // Output still buffered at the fork would exist in both processes and could be written twice.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Parent and child both set the group, so it exists whichever of them runs first. The
        // group of its own also keeps the later kill away from the test runner.
        setpgid(0, 0);
        if (workdir_lock() != 0) _exit(90);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        // The codes tell a failed lock (90), a finished build (91) and a failed build (92) apart.
        // None of them is expected, since the signal should end the child first.
        _exit(build_program(&ctx, nullptr, 0, &p) == 0 ? 91 : 92);
    }
    setpgid(pid, pid);
    // Waits for at most 1000 times 10 ms, about 10 seconds.
    for (int i = 0; i < 1000 && access("started", F_OK) != 0; i++) usleep(10000);
    ASSERT_EQ(access("started", F_OK), 0);
    kill(-pid, SIGINT);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    // The child has to die of SIGINT itself, not exit with a code, so that whoever started it can
    // see it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGINT) << raw;
    EXPECT_EQ(access(".quillbay/lock", F_OK), -1);
    EXPECT_EQ(read_file(".quillbay/build/app").value_or(""), "previous");
    EXPECT_EQ(read_file(".quillbay/state.json").value_or(""), "{\"version\": 3, \"resources\": {}}\n");
}

TEST_F(BuildTest, AppRunGivesTheProgramsStatus) {
    ASSERT_EQ(write_file_atomic("prog", "#!/bin/sh\n[ \"$1\" = --times ] && [ \"$2\" = x ] && exit 2\n"
                                        "[ \"$1\" = die ] && kill -TERM $$\nexit 0\n"),
              0);
    ASSERT_EQ(chmod("prog", 0755), 0);
    struct row {
        std::vector<const char *> args;
        int status;
    } rows[] = {{{}, 0}, {{"--times", "x"}, 2}, {{"die"}, 128 + SIGTERM}};
    // The arguments start at the script's $1, so app_run supplies the program name itself, and the
    // list must end with a null pointer. A program killed by a signal gives 128 plus its number:
    // SIGTERM is 15, which makes 143.
    for (row &r : rows) {
        std::vector<char *> args;
        for (const char *a : r.args) args.push_back(const_cast<char *>(a));
        args.push_back(nullptr);
        int status = -1;
        EXPECT_EQ(app_run("./prog", args.data(), &status), 0);
        EXPECT_EQ(status, r.status);
    }
    int status = -1;
    // A program that cannot be found is not a failure of app_run: it returns 0 and puts 127 into
    // status, as a shell does.
    EXPECT_EQ(app_run("./missing", nullptr, &status), 0);
    EXPECT_EQ(status, 127);
}

// Colour only on a terminal, with NO_COLOR unset or empty and a usable TERM.
TEST(ColourEnabled, NeedsATerminalAndTheVariables) {
    env_guard no_colour("NO_COLOR"), term("TERM");
    // A pseudo-terminal gives the test a real terminal even when it runs without one. O_NOCTTY
    // stops it from becoming the controlling terminal.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // Each later row changes one value of the first, passing row, so a failure points at a single
    // condition.
    struct row {
        const char *no_colour, *term;
        int terminal, want;
    } rows[] = {
        {nullptr, "xterm", 1, 1}, {"", "xterm", 1, 1},   {"1", "xterm", 1, 0}, {nullptr, nullptr, 1, 0},
        {nullptr, "", 1, 0},      {nullptr, "dumb", 1, 0}, {nullptr, "xterm", 0, 0},
    };
    int saved = dup(2);
    int null = open("/dev/null", O_WRONLY);
    for (const row &r : rows) {
        r.no_colour ? setenv("NO_COLOR", r.no_colour, 1) : unsetenv("NO_COLOR");
        r.term ? setenv("TERM", r.term, 1) : unsetenv("TERM");
        dup2(r.terminal ? slave : null, 2);
        int got = colour_enabled();
        // stderr is put back before the check, so that it points elsewhere only for the one call.
        dup2(saved, 2);
        EXPECT_EQ(got, r.want) << (r.no_colour ? r.no_colour : "(unset)") << " " << (r.term ? r.term : "(unset)")
                               << " " << r.terminal;
    }
    close(saved);
    close(null);
    close(slave);
    close(master);
}
