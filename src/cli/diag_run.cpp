/*
 * Runs a compiler as a child process, copies its standard error to ours and adds an origin line
 * after each line that maps to one. run_with_diagnostics reads a pipe into line_buffer, cuts it at
 * line feeds, asks diag_map_line about each line and writes both with stderr_write_all. The loop
 * ends at the end of the pipe, or soon after the compiler itself has ended. line_buffer is shared
 * by all calls, so two runs must not overlap, and stderr_failed stays set once a write fails.
 */
#include "cli/diag_run.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/process.h"
#include "cli/diag_map.h"

namespace {

constexpr size_t LINE_SIZE = 64 * 1024;
// What is read once the compiler has ended: a grandchild that keeps the
// pipe open must not hold us.
constexpr size_t DRAIN_LIMIT = 1024 * 1024;

char line_buffer[LINE_SIZE];
int stderr_failed = 0;

std::optional<std::string> map_line(diag_context *ctx, const char *line, size_t length) {
    if (!ctx) return std::nullopt;
    return diag_map_line(ctx, line, length);
}

void write_origin(const std::optional<std::string> &origin) {
    if (!origin) return;
    stderr_write_all(origin->data(), origin->size());
    stderr_write_all("\n", 1);
}

// A signal becomes 128 plus its number, as shells report it: SIGTERM, 15, gives 143.
int exit_status(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return 1;
}

void fill_names(diag_context *ctx, const char *given_name, const char *short_name) {
    ctx->given_name = given_name ? given_name : "";
    ctx->short_name = short_name ? short_name : "";
    ctx->absolute_name.reset();
    ctx->last_origin.reset();
    // Only a relative name needs an absolute form. If the working directory cannot be read, that
    // form stays unset and the other two names still work.
    if (ctx->given_name.empty() || ctx->given_name[0] == '/') return;
    std::vector<char> cwd(PATH_MAX);
    while (!getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE) return;
        cwd.resize(cwd.size() * 2);
    }
    ctx->absolute_name = std::string(cwd.data()) + "/" + ctx->given_name;
}

}  // namespace

void stderr_write_all(const void *bytes, size_t length) {
    const char *at = (const char *)bytes;
    while (length > 0 && !stderr_failed) {
        ssize_t n = write(2, at, length);
        if (n > 0) {
            at += n;
            length -= (size_t)n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Standard error may be non-blocking and full; waiting until it takes more avoids both
            // lost text and a busy loop.
            struct pollfd p = {2, POLLOUT, 0};
            poll(&p, 1, -1);
        } else {
            stderr_failed = 1;
        }
    }
}

int run_with_diagnostics(const std::vector<std::string> &argv, int *status, diag_context *ctx,
                         const char *given_name, const char *short_name) {
    if (argv.empty()) return -1;
    int fds[2];
    if (pipe(fds) != 0) return run_program(argv, false, status);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // Our own buffered text goes out first, so that it stands before anything the compiler writes.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        execvp(args[0], args.data());
        // A program that cannot be executed thus shows up as exit status 127 with a return of 0,
        // not as -1.
        _exit(127);
    }
    // While we hold a write end, the pipe could never report its end.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    if (ctx) fill_names(ctx, given_name, short_name);
    // With SIGPIPE ignored, a write to a closed standard error fails with EPIPE instead of killing
    // us. This comes after the fork because an ignored signal stays ignored across exec and would
    // reach the compiler.
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved);

    int fd = fds[0];
    size_t used = 0, drained = 0;
    // A line longer than the buffer is written as it comes; its origin,
    // found from its first part, follows its end.
    bool continued = false;
    std::optional<std::string> carried;
    bool ended = false, wait_failed = false;
    int raw = 0;
    for (;;) {
        if (!ended) {
            // Checked before every read, not only when the pipe is quiet: a
            // grandchild that keeps writing would otherwise hold us.
            pid_t done = waitpid(pid, &raw, WNOHANG);
            if (done == pid || (done < 0 && errno != EINTR)) {
                ended = true;
                wait_failed = done < 0;
                // From here on read must not block: once the pipe is empty it fails with EAGAIN,
                // and that ends the loop.
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            }
        }
        if (!ended) {
            struct pollfd p = {fd, POLLIN, 0};
            // The timeout brings the loop back to waitpid, so the compiler's end is noticed even
            // when a grandchild holds the pipe and writes nothing.
            int ready = poll(&p, 1, 100);
            if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
            if (ready < 0) break;
        }
        size_t room = LINE_SIZE - used;
        // room stays above 0, since a full buffer is emptied and a reached limit leaves the loop
        // below. With a room of 0, read would return 0 and look like the end of the pipe.
        if (ended) room = std::min(room, DRAIN_LIMIT - drained);
        ssize_t n = read(fd, line_buffer + used, room);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ended) drained += (size_t)n;
        used += (size_t)n;

        size_t start = 0;
        while (const char *nl = (const char *)memchr(line_buffer + start, '\n', used - start)) {
            size_t end = (size_t)(nl - line_buffer);
            if (continued) {
                stderr_write_all(line_buffer + start, end + 1 - start);
                write_origin(carried);
                carried.reset();
                continued = false;
            } else {
                std::optional<std::string> origin = map_line(ctx, line_buffer + start, end - start);
                stderr_write_all(line_buffer + start, end + 1 - start);
                write_origin(origin);
            }
            start = end + 1;
        }
        used -= start;
        memmove(line_buffer, line_buffer + start, used);
        // No line feed in 64 KiB. Only the first piece is mapped, as later ones do not start with
        // the place.
        if (used == LINE_SIZE) {
            if (!continued) carried = map_line(ctx, line_buffer, used);
            continued = true;
            stderr_write_all(line_buffer, used);
            used = 0;
        }
        if (ended && drained >= DRAIN_LIMIT) break;
    }
    if (used > 0 || continued) {
        std::optional<std::string> origin = continued ? carried : map_line(ctx, line_buffer, used);
        stderr_write_all(line_buffer, used);
        // The last line had no line feed, so one is added to give the origin its own line; without
        // an origin the output stays as it was.
        if (origin) {
            stderr_write_all("\n", 1);
            write_origin(origin);
        }
    }
    // Closed before the wait below, so that a compiler still writing cannot block on a full pipe.
    close(fd);

    if (!ended) {
        while (waitpid(pid, &raw, 0) < 0) {
            if (errno != EINTR) {
                wait_failed = true;
                break;
            }
        }
    }
    sigaction(SIGPIPE, &saved, nullptr);
    if (wait_failed) return -1;
    *status = exit_status(raw);
    return 0;
}
