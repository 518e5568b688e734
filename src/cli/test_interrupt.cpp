#include "cli/test_interrupt.h"

#include <csignal>
#include <unistd.h>

static volatile sig_atomic_t caught = 0;

static void on_signal(int sig) { caught = sig; }

void test_interrupt_catch() {
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the wait for the child must notice
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

void test_interrupt_child_setup() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    setpgid(0, 0);
}

// Both sides set the group, so a signal right after fork finds it.
void test_interrupt_track(pid_t child) { setpgid(child, child); }

int test_interrupted() { return caught; }

void test_interrupt_stop(pid_t child) {
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
}

int test_interrupt_status() { return 128 + caught; }
