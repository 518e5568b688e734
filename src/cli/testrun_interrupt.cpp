#include "cli/testrun_interrupt.h"

#include <csignal>
#include <unistd.h>

static volatile sig_atomic_t caught = 0;
// The running child, stopped by the handler itself: a signal that lands
// just before the wait begins must not leave the wait hanging.
static volatile sig_atomic_t running = 0;

static void stop(pid_t child) {
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
}

static void on_signal(int sig) {
    caught = sig;
    if (running > 0) stop((pid_t)running);
}

void test_interrupt_catch() {
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void test_interrupt_child_setup() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    setpgid(0, 0);
}

// Both sides set the group, so a signal right after fork finds it.
void test_interrupt_track(pid_t child) {
    if (child > 0) setpgid(child, child);
    running = child;
    if (child > 0 && caught) stop(child);
}

int test_interrupted() { return caught; }

int test_interrupt_status() { return 128 + caught; }
