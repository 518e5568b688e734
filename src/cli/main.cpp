/*
 * Runs oom_handler_install before anything else, then returns cli_main's result as the exit
 * status.
 */
#include "base/mem.h"
#include "cli/startup.h"

int main(int argc, char **argv) {
    oom_handler_install();
    return cli_main(argc, argv);
}
