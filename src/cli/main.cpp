#include <cstdio>

#include "base/mem.h"

int main(int argc, char **argv) {
    (void)argv;
    oom_handler_install();
    if (argc < 2) {
        fputs("Usage: quillbay [global options] <subcommand> [args]\n", stderr);
        return 1;
    }
    fputs("Error: no commands are available yet\n", stderr);
    return 1;
}
