#include "base/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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

}  // namespace

// A child that fails leaves with _exit so no exit handler of ours runs there.

int run_program(const std::vector<std::string> &argv, bool quiet, int *status) {
    if (argv.empty()) return -1;
    argv_holder args(argv);
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (quiet) {
            int fd = open("/dev/null", O_WRONLY);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
                if (fd > 2) close(fd);
            }
        }
        execvp(args.ptrs[0], args.ptrs.data());
        _exit(127);
    }
    return wait_child(pid, status);
}

std::optional<std::string> run_capture_stdout(const std::vector<std::string> &argv) {
    if (argv.empty()) return std::nullopt;
    argv_holder args(argv);
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        if (fds[1] != 1) close(fds[1]);
        int fd = open("/dev/null", O_WRONLY);
        if (fd >= 0) {
            dup2(fd, 2);
            if (fd > 2) close(fd);
        }
        execvp(args.ptrs[0], args.ptrs.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char chunk[4096];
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
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) _exit(126);
        if (limit_bytes > 0) {
            struct rlimit rl;
            rl.rlim_cur = rl.rlim_max = (rlim_t)limit_bytes;
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(126);
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit core = {0, 0};
            setrlimit(RLIMIT_CORE, &core);
        }
        dup2(out, 1);
        dup2(err, 2);
        if (out > 2) close(out);
        if (err > 2) close(err);
        execvp(args.ptrs[0], args.ptrs.data());
        _exit(127);
    }
    return wait_child(pid, status);
}
