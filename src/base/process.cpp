/*
 * Starts programs in a child process and turns their end into a single status number. Each public
 * function packs its redirections into a setup callback; fork_exec runs that in the child between
 * fork and exec, and wait_child collects the result in the parent. When argv is empty, or fork or
 * the wait fails, no status is given and the return value tells.
 */
#include "base/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Borrows the strings' memory, so the vector must outlive it; execvp needs the closing null
// pointer.
struct argv_holder {
    std::vector<char *> ptrs;
    explicit argv_holder(const std::vector<std::string> &argv) {
        for (const auto &a : argv) ptrs.push_back(const_cast<char *>(a.c_str()));
        ptrs.push_back(nullptr);
    }
};

int wait_child(pid_t pid, int *status) {
    int raw = 0;
    for (;;) {
        if (waitpid(pid, &raw, 0) >= 0) break;
        // A signal arriving in the parent can interrupt the wait, which is then simply repeated.
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(raw))
        *status = WEXITSTATUS(raw);
    else if (WIFSIGNALED(raw))
        *status = 128 + WTERMSIG(raw);
    else
        *status = 1;
    return 0;
}

// In the child: fd becomes standard output and/or error and the spare
// descriptor goes.
void child_redirect(int fd, bool out, bool err) {
    if (out) dup2(fd, 1);
    if (err) dup2(fd, 2);
    // Only a spare descriptor is closed; 0 to 2 are the standard streams themselves.
    if (fd > 2) close(fd);
}

void child_to_null(bool out, bool err) {
    int fd = open("/dev/null", O_WRONLY);
    if (fd >= 0) child_redirect(fd, out, err);
}

// Starts argv in a child after setup(ctx) has run there; the pid, or -1
// when fork fails. A child that fails leaves with _exit so no exit handler
// of ours runs there.
pid_t fork_exec(const argv_holder &args, void (*setup)(void *), void *ctx) {
    // Flushing first puts our earlier output ahead of anything the child writes.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        setup(ctx);
        execvp(args.ptrs[0], args.ptrs.data());
        // Reached only when execvp fails, since on success it does not return.
        _exit(127);
    }
    return pid;
}

}  // namespace

int run_program(const std::vector<std::string> &argv, bool quiet, int *status) {
    if (argv.empty()) return -1;
    argv_holder args(argv);
    // The callback has to be a plain function pointer, so the lambda captures nothing and gets its
    // data through ctx.
    pid_t pid = fork_exec(args, [](void *q) {
        if (*(bool *)q) child_to_null(true, true);
    }, &quiet);
    if (pid < 0) return -1;
    return wait_child(pid, status);
}

std::optional<std::string> run_capture_stdout(const std::vector<std::string> &argv) {
    if (argv.empty()) return std::nullopt;
    argv_holder args(argv);
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    pid_t pid = fork_exec(args, [](void *c) {
        int *fds = (int *)c;
        close(fds[0]);
        child_redirect(fds[1], true, false);
        child_to_null(false, true);
    }, fds);
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return std::nullopt;
    }
    // While the parent still held the writing end, read would never see the end of the output.
    close(fds[1]);
    std::string out;
    char chunk[4096];
    // The pipe is emptied before waiting; a child with more output than the pipe holds would
    // otherwise block for ever.
    for (;;) {
        ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(chunk, (size_t)n);
    }
    close(fds[0]);
    int status = 0;
    if (wait_child(pid, &status) != 0 || status != 0) return std::nullopt;
    return out;
}

int run_program_to_files(const std::vector<std::string> &argv, const std::string &out_path,
                         const std::string &err_path, int *status, uint64_t limit_bytes) {
    if (argv.empty()) return -1;
    argv_holder args(argv);
    struct files {
        const std::string &out_path, &err_path;
        uint64_t limit_bytes;
    } f{out_path, err_path, limit_bytes};
    pid_t pid = fork_exec(args, [](void *c) {
        const files *f = (const files *)c;
        int out = open(f->out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(f->err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) _exit(126);
        if (f->limit_bytes > 0) {
            struct rlimit rl;
            rl.rlim_cur = rl.rlim_max = (rlim_t)f->limit_bytes;
            // The limit carries over exec. With SIGXFSZ ignored, a write past it fails with an
            // error instead of killing the program, and an ignored signal stays ignored after
            // exec.
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(126);
            signal(SIGXFSZ, SIG_IGN);
            // Turns core dumps off for the limited child.
            struct rlimit core = {0, 0};
            setrlimit(RLIMIT_CORE, &core);
        }
        child_redirect(out, true, false);
        child_redirect(err, false, true);
    }, &f);
    if (pid < 0) return -1;
    return wait_child(pid, status);
}
