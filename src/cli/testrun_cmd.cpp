/*
 * Runs each chosen test case in a forked child on a temporary copy of the project. test_command
 * checks the project and its cases once; then, for each run, prepare_run makes the copy,
 * run_in_child forks, and test_run_child builds the program and runs it. Results come back only
 * through the exit status and files in the temporary folder: build.txt, output.txt and the empty
 * marker "built". The parent must read these before it removes the folder, and then hands them to
 * test_judge. Interrupts are checked between these steps.
 */
#include <cerrno>
#include <cjson/cJSON.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/files.h"
#include "base/process.h"
#include "base/remove_tree.h"
#include "base/session.h"
#include "check/check.h"
#include "cli/build.h"
#include "cli/commands.h"
#include "cli/env.h"
#include "cli/json_result.h"
#include "cli/load_checked.h"
#include "cli/plan.h"
#include "cli/plan_compute.h"
#include "cli/testrun_cmd.h"
#include "cli/testrun_files.h"
#include "cli/testrun_interrupt.h"
#include "cli/testrun_judge.h"
#include "cli/tracked_state.h"
#include "project/context.h"

// The largest file a test's program may write: one that writes without end
// is stopped with SIGXFSZ instead of filling the disk.
static const rlim_t program_file_limit = (rlim_t)256 << 20;

// Descriptor 0 is opened for reading, any other is created or emptied for writing. The duplicate
// made by dup2 does not inherit O_CLOEXEC, so the redirected descriptor stays open in a program
// started later.
int redirect_fd_to_file(int fd, const char *path) {
    int file = fd == 0 ? open(path, O_RDONLY | O_CLOEXEC) : open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return -1;
    int rc = dup2(file, fd) < 0 ? -1 : 0;
    close(file);
    return rc;
}

// Up to the built program, in the copy; the build text file takes every
// message. 0, or the first failing step's status.
static int child_build(test_run *run, const std::string &tmp) {
    // Descriptor 2 duplicates 1 instead of opening the file again: they share one offset, so
    // neither overwrites the other's text.
    if (redirect_fd_to_file(1, (tmp + "/build.txt").c_str()) != 0 || dup2(1, 2) < 0) return 2;
    if (chdir((tmp + "/project").c_str()) != 0) {
        fprintf(stderr, "cannot enter %s/project: %s\n", tmp.c_str(), strerror(errno));
        return 2;
    }
    // Static because active_test_case still points here after this function returns. The
    // assignments belong to run->variables, which must not change meanwhile.
    static test_case_vars vars;
    vars.assignments = run->variables.data();
    vars.count = (int)run->variables.size();
    active_test_case = &vars;
    // The flags came along from the parent through fork. Clearing them here affects the child
    // alone.
    json_mode = false;
    json_output = false;

    project_context ctx;
    // Each later step runs only while rc is 0, so the first failure is what gets returned, and the
    // context is freed on either path.
    int rc = project_load_checked(&ctx, 0);
    tracked_state old_state;
    if (rc == 0) rc = state_read(selected_env_paths.state_path, &old_state);
    plan p;
    if (rc == 0) rc = plan_compute(&ctx, old_state, nullptr, 0, &p);
    if (rc == 0) rc = build_program(&ctx, ctx.providers.data(), (int)ctx.providers.size(), &p);
    project_context_free(&ctx);
    return rc;
}

int test_run_child(test_run *run, const std::string &tmp) {
    if (int rc = child_build(run, tmp)) return rc;
    // The marker lets the parent tell a build that failed with status 1 from a program that itself
    // exited with 1.
    if (write_file_atomic(tmp + "/built", "") != 0) return 2;
    // Build text still in the buffers would otherwise land in output.txt after the switch.
    fflush(stdout);
    fflush(stderr);
    if (redirect_fd_to_file(1, (tmp + "/output.txt").c_str()) != 0 || dup2(1, 2) < 0 ||
        redirect_fd_to_file(0, (tmp + "/input.txt").c_str()) != 0)
        return 2;
    // Set after the build, so the limit binds the program and not the compiler's output.
    struct rlimit limit = {program_file_limit, program_file_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    // An ignored signal stays ignored across exec; the program would then get a write error
    // instead of being stopped.
    signal(SIGXFSZ, SIG_DFL);
    std::vector<char *> args;
    // The pointers refer to the strings in run->args, which must stay unchanged until app_run is
    // done. The null added below ends the list.
    for (std::string &a : run->args) args.push_back(a.data());
    args.push_back(nullptr);
    int status = 0;
    if (int rc = app_run(selected_env_paths.app_path, args.data(), &status)) return rc;
    return status;
}

// The run's status through a forked child: its exit code, 128 plus the
// signal that killed it, or -1 when there is no child.
static int run_in_child(test_run *run, const std::string &tmp) {
    // A signal caught while the project was being copied stops the run before a child exists.
    if (test_interrupted()) return -1;
    // Text left in a buffer would be copied by fork and written twice, once by each process.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        test_interrupt_child_setup();
        int rc = test_run_child(run, tmp);
        // _exit skips the parent's inherited exit handlers and does not flush, so the streams are
        // flushed by hand.
        fflush(nullptr);
        _exit(rc);
    }
    test_interrupt_track(pid);
    int wstatus = 0;
    // A caught signal ends the wait with EINTR; waiting again makes sure the child is gone before
    // its folder is removed.
    while (waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    test_interrupt_track(0);
    // A child killed by signal 9 gives 137.
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return WEXITSTATUS(wstatus);
}

static std::string temp_base() {
    const char *t = getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return t && *t ? t : "/tmp";
}

// Makes TMP with the project copy and the input file. 0, or 2 after
// reporting (TMP is gone again then).
static int prepare_run(const test_run &run, std::string *tmp) {
    std::string base = temp_base();
    std::string pattern = base + "/quillbay-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (!mkdtemp(pattern.data())) {
        diag_error_noloc("cannot create a temporary folder in %s: %s", base.c_str(), strerror(errno));
        return 2;
    }
    // The child leaves the working folder: TMP must not depend on it.
    if (pattern[0] != '/') {
        // getcwd allocates the buffer itself here, hence the free below. With TMPDIR "tmp" in
        // /work, the path becomes /work/tmp/ and the folder's name.
        char *cwd = getcwd(nullptr, 0);
        if (cwd) pattern = std::string(cwd) + "/" + pattern;
        free(cwd);
    }
    *tmp = pattern;
    std::string copy = pattern + "/project";
    int status = 0;
    // The target does not exist yet, so cp makes it the copy itself, hidden folders included. A
    // run without input gets an empty file, so its program reads end of file at once.
    if (run_program({"cp", "-R", ".", copy}, true, &status) != 0 || status != 0 ||
        write_file_atomic(pattern + "/input.txt", run.input ? *run.input : std::string()) != 0) {
        remove_tree(pattern, nullptr);
        diag_error_noloc("cannot copy the project to %s", copy.c_str());
        return 2;
    }
    // Every run starts from an empty state and no lock.
    unlink((copy + "/" + selected_env_paths.state_path).c_str());
    unlink((copy + "/.quillbay/lock").c_str());
    return 0;
}

static bool file_exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

int test_command(const char *filter) {
    std::vector<test_run> runs;
    {
        // This context serves the checks only, since each child loads its own from the copy.
        // Errors in the project are thus reported once, before any run starts.
        project_context ctx;
        int rc = project_load_checked(&ctx, 0);
        if (rc == 0) rc = test_files_read(&runs);
        if (rc == 0) rc = test_variables_check(&ctx, runs);
        project_context_free(&ctx);
        if (rc) return rc;
    }
    if (int rc = build_folders_check(selected_env_paths.build_dir)) return rc;
    test_interrupt_catch();
    // Stays null without a JSON document, and the steps below that build JSON test for that.
    cJSON *cases = json_active() && json_document ? cJSON_AddArrayToObject(json_document, "cases") : nullptr;

    int taken = 0, passed = 0, failed = 0;
    const std::string *last_file = nullptr;
    for (test_run &run : runs) {
        // The filter must equal the run's name or its file in full; a part of either does not
        // match.
        if (filter && run.name != filter && run.file != filter) continue;
        // A heading appears whenever the file differs from that of the last run taken, so runs of
        // one file must be adjacent to share it.
        if (!last_file || *last_file != run.file) {
            printf("%s%s\n", last_file ? "\n" : "", run.file.c_str());
            last_file = &run.file;
        }
        taken++;
        std::string tmp;
        // An interrupt can also make the copy fail; the signal's status then wins, for example 130
        // for SIGINT.
        if (int rc = prepare_run(run, &tmp)) return test_interrupted() ? test_interrupt_status() : rc;
        int status = run_in_child(&run, tmp);
        bool built = file_exists(tmp + "/built");
        std::string stopped = built && status == 128 + SIGXFSZ ? test_stopped_file(tmp, program_file_limit) : "";
        test_text build = test_text_read(tmp + "/build.txt");
        test_text output = test_text_read(tmp + "/output.txt");
        remove_tree(tmp, nullptr);
        // Tested after the removal, so an interrupted run leaves no folder behind.
        if (test_interrupted()) return test_interrupt_status();

        cJSON *checks = cases ? cJSON_CreateArray() : nullptr;
        std::string failure;
        test_judge(run, built, status, build, output, &failure, checks, stopped);
        bool pass = failure.empty();
        (pass ? passed : failed)++;
        printf("  %s %s\n%s", pass ? "PASS" : "FAIL", run.name.c_str(), failure.c_str());
        if (cases) {
            cJSON *c = cJSON_CreateObject();
            cJSON_AddStringToObject(c, "file", run.file.c_str());
            cJSON_AddStringToObject(c, "name", run.name.c_str());
            cJSON_AddStringToObject(c, "result", pass ? "pass" : "fail");
            cJSON_AddItemToObject(c, "range", json_source_range(run.place_file, run.place_loc));
            // The case object takes over checks here, and the array takes over the case object
            // below.
            cJSON_AddItemToObject(c, "checks", checks);
            // Without the marker, status belongs to a failed build step and is no exit code of the
            // program.
            if (built)
                cJSON_AddNumberToObject(c, "exit_code", status);
            else
                cJSON_AddNullToObject(c, "exit_code");
            cJSON_AddItemToArray(cases, c);
        }
    }
    // Only a filter that matches nothing is an error; with no filter and no runs the command
    // succeeds with zero counts.
    if (filter && taken == 0) {
        diag_error_noloc("no test file or run is named \"%s\"", filter);
        return 1;
    }
    if (cases) {
        cJSON *summary = cJSON_AddObjectToObject(json_document, "summary");
        cJSON_AddNumberToObject(summary, "passed", passed);
        cJSON_AddNumberToObject(summary, "failed", failed);
    }
    printf("%s%s! %d passed, %d failed.\n", taken ? "\n" : "", failed ? "Failure" : "Success", passed, failed);
    return failed ? 1 : 0;
}
