#include "cli/load_checked.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <vector>

#include "base/diag.h"
#include "base/mem.h"
#include "check/check.h"
#include "cli/workdir_lock.h"
#include "gen/program.h"
#include "install/lock_file.h"
#include "install/provider_load.h"
#include "project/context.h"
#include "project/loader.h"
#include "project/quillbay_block.h"
#include "provider/provider.h"
#include "base/session.h"

int project_check_generation(project_context *ctx) {
    static const std::vector<int> no_order;
    const std::vector<int> &order = ctx->root_run_order ? *ctx->root_run_order : no_order;
    return gen_program_check(ctx, ctx->providers.data(), order);
}

// One extra pass on its own context: load (done by the caller), resolve
// (other_language: switch to the other language), check and generate.
// *lang gets the pass's language once the provider list is resolved.
static int extra_pass_after_load(project_context *pass, int loaded, const std::vector<lock_entry> &locked,
                                 int other_language, std::string *lang) {
    int rc = loaded;
    if (rc == 0 && providers_resolve(pass, other_language)) rc = 1;
    if (rc == 0) {
        *lang = pass->lang;
        rc = project_check(pass, locked);
        if (rc == 0) rc = project_check_generation(pass);
    }
    project_context_free(pass);
    return rc;
}

static int extra_pass(const std::vector<lock_entry> &locked, int other_language, std::string *lang) {
    project_context pass;
    int loaded = project_load(&pass);
    return extra_pass_after_load(&pass, loaded, locked, other_language, lang);
}

// The extra pass of the serial order, and its message when it fails.
static int pass_reported(int rc, bool portable, const std::string &lang) {
    if (portable && rc != 0 && !json_mode && !lang.empty()) {
        fflush(stdout);
        fprintf(stderr, "While checking portable declarations for %s.\n", lang.c_str());
    }
    return rc;
}

static void write_fd_all(int fd, const char *at, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, at, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += n;
        length -= (size_t)n;
    }
}

// Copies [from, to) of the file open as src to standard error (to < 0:
// to its end).
static void copy_to_stderr(int src, off_t from, off_t to) {
    char buffer[65536];
    while (to < 0 || from < to) {
        size_t want = sizeof buffer;
        if (to >= 0 && (off_t)want > to - from) want = (size_t)(to - from);
        ssize_t n = pread(src, buffer, want, from);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        write_fd_all(2, buffer, (size_t)n);
        from += n;
    }
}

[[noreturn]] static void extra_pass_child_main(int go, int out) {
    dup2(out, 2);
    int rc = provider_trust_refresh();
    // The refresh's notes were the command's own to print. The project is
    // read while the command checks: its files are not under the lock.
    if (ftruncate(2, 0) != 0 || lseek(2, 0, SEEK_SET) != 0) _exit(1);
    project_context pass;
    int loaded = rc == 0 ? project_load(&pass) : rc;
    char kind = 0;
    ssize_t n;
    while ((n = read(go, &kind, 1)) < 0 && errno == EINTR) {
    }
    if (n != 1) _exit(0);
    if (rc == 0) {
        std::vector<lock_entry> locked;
        rc = lock_read(&locked);
        if (rc == 0) {
            std::string lang;
            bool portable = kind == 'P';
            rc = pass_reported(extra_pass_after_load(&pass, loaded, locked, portable ? 1 : 0, &lang), portable, lang);
        }
    }
    fflush(stderr);
    _exit(rc);
}

void extra_pass_fork(extra_pass_child *c) {
    if (json_mode || json_output) return;
    int fds[2];
    int out = memfd_create("quillbay-extra-pass", MFD_CLOEXEC);
    if (out < 0) return;
    if (pipe2(fds, O_CLOEXEC) != 0) {
        close(out);
        return;
    }
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[1]);
        extra_pass_child_main(fds[0], out);
    }
    close(fds[0]);
    if (pid < 0) {
        close(fds[1]);
        close(out);
        return;
    }
    c->pid = pid;
    c->go = fds[1];
    c->out = out;
}

static int child_status(pid_t pid, bool stop) {
    if (stop) kill(pid, SIGKILL);
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    if (stop) return 0;
    if (WIFSIGNALED(raw)) {
        // A crash in the pass is the command's crash, as when it ran here.
        signal(WTERMSIG(raw), SIG_DFL);
        raise(WTERMSIG(raw));
        return 128 + WTERMSIG(raw);
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 1;
}

static void close_fd(int *fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

int extra_pass_join(extra_pass_child *c, int rc) {
    if (c->pid < 0) return rc;
    pid_t pid = c->pid;
    c->pid = -1;
    if (!c->pending) {
        close_fd(&c->go);
        close_fd(&c->out);
        child_status(pid, false);
        return rc;
    }
    c->pending = false;
    fflush(stdout);
    fflush(stderr);
    dup2(c->saved_err, 2);
    close_fd(&c->saved_err);
    copy_to_stderr(c->held, 0, c->check_end);
    if (c->check_failed) {
        child_status(pid, true);
    } else {
        int pass_rc = child_status(pid, false);
        copy_to_stderr(c->out, 0, -1);
        if (pass_rc != 0) {
            rc = pass_rc;
        } else {
            copy_to_stderr(c->held, c->check_end, -1);
        }
    }
    close_fd(&c->held);
    close_fd(&c->out);
    return rc;
}

// Hands the extra pass to the child: from here standard error is held.
// False when that cannot be done (the pass then runs here).
static bool extra_pass_hand_over(extra_pass_child *c, char kind) {
    int held = memfd_create("quillbay-held", MFD_CLOEXEC);
    if (held < 0) return false;
    int saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved < 0) {
        close(held);
        return false;
    }
    if (write(c->go, &kind, 1) != 1) {
        close(held);
        close(saved);
        return false;
    }
    close_fd(&c->go);
    fflush(stderr);
    dup2(held, 2);
    c->held = held;
    c->saved_err = saved;
    c->pending = true;
    return true;
}

int project_load_checked(project_context *ctx, int lock, extra_pass_child *child) {
    project_context_free(ctx);
    *ctx = project_context();
    if (int rc = provider_trust_refresh()) return rc;
    if (int rc = project_load(ctx)) return rc;
    if (providers_resolve(ctx, 0)) return 1;
    struct stat st;
    if (stat(".quillbay", &st) != 0 || !S_ISDIR(st.st_mode)) {
        diag_error_noloc("this directory is not initialized; run \"quillbay init\" first");
        return 1;
    }
    if (lock) {
        if (int rc = workdir_lock()) return rc;
    }
    std::vector<lock_entry> locked;
    if (int rc = lock_read(&locked)) return rc;

    bool needs_pass = ctx->portable || ctx->lang == "Rust";
    if (child && child->pid >= 0 && needs_pass &&
        extra_pass_hand_over(child, ctx->portable ? 'P' : 'R')) {
        // What the pass leaves set when it runs here.
        template_ext = ctx->portable && ctx->lang != "Rust" ? "rs" : (ctx->portable ? "c" : "rs");
        int rc = project_check(ctx, locked);
        fflush(stderr);
        child->check_end = lseek(2, 0, SEEK_CUR);
        if (child->check_end < 0) child->check_end = 0;
        if (rc != 0) {
            child->check_failed = true;
            return extra_pass_join(child, rc);
        }
        checked_providers = ctx->providers.data();
        checked_provider_count = (int)ctx->providers.size();
        return 0;
    }
    if (child) extra_pass_join(child, 0);
    if (int rc = project_check(ctx, locked)) return rc;

    int rc = 0;
    if (needs_pass) {
        std::string lang;
        rc = pass_reported(extra_pass(locked, ctx->portable ? 1 : 0, &lang), ctx->portable, lang);
    }
    // The passes checked other contexts: the checker's providers are the
    // command's own again.
    checked_providers = ctx->providers.data();
    checked_provider_count = (int)ctx->providers.size();
    return rc;
}
