#include "cli/workdir_lock.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "base/diag.h"
#include "base/nofollow.h"

const char *const workdir_lock_path = ".quillbay/lock";

// The lock is created in, and removed from, the .quillbay folder opened
// when it was taken: the descriptor stays valid whatever happens to the
// folder's path (a rename of the project, a folder the user cannot search),
// and unlinkat on it is safe in a signal handler.
static const char lock_name[] = "lock";
static volatile sig_atomic_t lock_dir_fd = -1;
static volatile sig_atomic_t lock_held = 0;
static volatile pid_t lock_holder = 0;
static int lock_handlers_set = 0;

static void install_handlers() {
    if (lock_handlers_set) return;
    atexit(workdir_unlock);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = workdir_lock_on_signal;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    lock_handlers_set = 1;
}

int workdir_lock() {
    if (lock_held && lock_holder == getpid()) return 0;
    install_handlers();
    std::string failed;
    int dir = dir_open_nofollow(".quillbay", 0, &failed);
    if (dir < 0) {
        if (errno == ELOOP) return report_symlink_refused(failed);
        diag_error_noloc("cannot create %s: %s", workdir_lock_path, strerror(errno));
        return 2;
    }

    // No signal may land between creating the file and recording that we
    // hold it, or the file would be left behind.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &old);
    int fd = openat(dir, lock_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    int err = errno;
    if (fd >= 0) {
        lock_dir_fd = dir;
        lock_holder = getpid();
        lock_held = 1;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);

    if (fd < 0) {
        close(dir);
        if (err == EEXIST)
            diag_error_noloc("%s exists: another quillbay command is using this directory.\n"
                             "  If no other quillbay command is running, delete %s and try again.",
                             workdir_lock_path, workdir_lock_path);
        else
            diag_error_noloc("cannot create %s: %s", workdir_lock_path, strerror(err));
        return 2;
    }
    char buf[32];
    int n = snprintf(buf, sizeof buf, "%ld\n", (long)getpid());
    ssize_t w = write(fd, buf, (size_t)n);
    (void)w;
    close(fd);
    return 0;
}

void workdir_unlock() {
    if (!lock_held || lock_holder != getpid()) return;
    // Blocked so the handler cannot unlink a second time, after another
    // process may already have taken the lock.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &old);
    unlinkat(lock_dir_fd, lock_name, 0);
    lock_held = 0;
    close(lock_dir_fd);
    lock_dir_fd = -1;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void workdir_lock_on_signal(int signo) {
    if (lock_held && lock_holder == getpid()) {
        unlinkat(lock_dir_fd, lock_name, 0);
        lock_held = 0;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(signo, &sa, nullptr);
    // Unblock it so the re-raised signal ends the process right here.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signo);
}

int workdir_lock_held() { return lock_held && lock_holder == getpid() ? 1 : 0; }
