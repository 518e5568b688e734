#include "cli/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "base/diag.h"
#include "base/session.h"
#include "cli/commands.h"
#include "cli/env.h"
#include "cli/json_result.h"
#include "cli/options.h"

const char usage_text[] =
    "Usage: quillbay [global options] <subcommand> [args]\n"
    "\n"
    "Main commands:\n"
    "  init          Prepare your working directory for other commands\n"
    "  validate      Check whether the configuration is valid\n"
    "  plan          Show changes required by the current configuration\n"
    "                  -detailed-exitcode  -out=FILE (save the plan)\n"
    "  apply [FILE] [-- args]  Build the application and run it with args\n"
    "                  -source  -binary  -out=DIR (default out)  -no-run\n"
    "                  -replace=ADDR (rebuild a resource even when unchanged)\n"
    "  destroy       Delete the program, its exports and the build folder\n"
    "                  -auto-approve\n"
    "\n"
    "All other commands:\n"
    "  bind FILE.bind.qb  Turn a C library into a provider, guided by a hints file\n"
    "                  or -header=NAME.h [-package=PKG] with every default\n"
    "  fmt           Rewrite .qb and .qbvars files in the standard style\n"
    "                  -check\n"
    "  graph         Draw the run order as a flowchart: a box per ability, lines for what follows what\n"
    "                  -depth=N opens N levels of frames (default: none); -ascii draws with\n"
    "                  plain characters\n"
    "                  -format=text (default), -format=mermaid or -format=laneflow;\n"
    "                  -format=flowchart prints the drawing's flowchart as Mermaid text\n"
    "  import ADDR PATH  Track an existing file as a configured export\n"
    "  refresh       Re-read recorded files and save what is found\n"
    "  test          Run the tests in tests/*.qbtest (-filter=NAME)\n"
    "  environment   Manage environments: list, show, new, select, delete\n"
    "  show [FILE]   Show the state, or a saved plan\n"
    "  state         list | show ADDR | rm ADDR | mv FROM TO\n"
    "  taint ADDR    Mark a resource to be replaced by the next apply\n"
    "  untaint ADDR  Remove that mark\n"
    "  schema [KIND] Show what the project's providers accept (abilities, data, attributes)\n"
    "                  -json  -provider=SOURCE\n"
    "  version       Show the current Quillbay version\n"
    "\n"
    "Commands that read or write state act on the selected environment;\n"
    "-environment=NAME after the subcommand picks another one for that run.\n"
    "\n"
    "Global options (use these before the subcommand, if any):\n"
    "  -chdir=DIR    Switch to a different working directory before executing the\n"
    "                given subcommand.\n"
    "  -help         Show this help output.\n"
    "  -version      An alias for the \"version\" subcommand.\n";

static void write_usage(FILE *stream) { fputs(usage_text, stream); }

// Output that could not be written must not pass for success: a full disk
// or a closed pipe is status 2, whatever the command returned.
static int stdout_finish(int status) {
    int failed = fflush(stdout) != 0 ? errno : 0;
    // A write that failed earlier leaves only the stream's error flag.
    if (!failed && ferror(stdout)) failed = EIO;
    if (!failed) return status;
    clearerr(stdout);
    // Said on standard error even in -json mode: the document itself may be
    // what could not be written.
    bool was_json = json_mode;
    json_mode = false;
    diag_error_noloc("cannot write standard output: %s", strerror(failed));
    json_mode = was_json;
    return 2;
}

void command_state_reset() {
    json_mode_reset();
    session_reset();
    env_reset();
    diag_reset();
}

int cli_main(int argc, char **argv) {
    command_state_reset();
    if (argc < 2) {
        write_usage(stderr);
        return 1;
    }
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        const char *arg = argv[i];
        if (strncmp(arg, "-chdir=", 7) == 0) {
            if (chdir(arg + 7) != 0) {
                diag_error_noloc("cannot change directory to %s: %s", arg + 7, strerror(errno));
                return 2;
            }
            if (i + 1 >= argc) {
                write_usage(stderr);
                return 1;
            }
            continue;
        }
        if (strcmp(arg, "-help") == 0 || strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            write_usage(stdout);
            return stdout_finish(0);
        }
        if (strcmp(arg, "-version") == 0 || strcmp(arg, "--version") == 0) {
            version_command();
            return stdout_finish(0);
        }
        diag_error(nullptr, 0, nullptr, "unknown global option \"%s\"", arg);
        write_usage(stderr);
        return 1;
    }

    command_options opts;
    if (options_parse(argc, argv, i, &opts) != 0) return 1;

    if (opts.json) {
        int status = json_mode_begin(opts.command);
        if (status != 0) return status;
    }
    int status = 0;
    bool graph_view = strcmp(opts.command, "graph") == 0 && opts.graph_view != GRAPH_VIEW_NONE;
    if (command_in_environment_group(opts.command) || graph_view) {
        status = env_select(opts.environment);
    }
    // The view keys of graph's document name the environment only when one
    // was selected.
    if (graph_view && opts.json)
        json_remember_graph_view(opts.graph_view == GRAPH_VIEW_CHANGED ? "changed" : "impact",
                                 status == 0 ? selected_environment.c_str() : nullptr);
    if (status == 0) status = command_dispatch(opts);
    if (json_active()) status = json_mode_finish(status);
    return stdout_finish(status);
}
