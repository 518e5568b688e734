#include "cli/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "base/diag.h"
#include "base/session.h"
#include "cli/commands.h"
#include "cli/env.h"
#include "cli/json_result.h"
#include "cli/options.h"

// A command's lines: its name and arguments padded to a column, its
// summary, then its further lines indented under it.
static void usage_add_command(std::string *out, const command_row &row) {
    std::string head = "  " + std::string(row.name);
    if (row.usage.args) head += std::string(" ") + row.usage.args;
    head.append(head.size() < 16 ? 16 - head.size() : 2, ' ');
    *out += head + row.usage.summary + "\n";
    for (const char *line = row.usage.more; line && *line;) {
        const char *end = strchr(line, '\n');
        size_t n = end ? (size_t)(end - line) : strlen(line);
        out->append(18, ' ').append(line, n) += '\n';
        line += end ? n + 1 : n;
    }
}

// The commands whose usage places run from first to last.
static void usage_add_commands(std::string *out, int first, int last) {
    for (int place = first; place <= last; place++)
        for (const command_row &row : command_table)
            if (row.usage.place == place) usage_add_command(out, row);
}

const char *usage_text() {
    static std::string text;
    if (!text.empty()) return text.c_str();
    text = "Usage: quillbay [global options] <subcommand> [args]\n\nMain commands:\n";
    usage_add_commands(&text, 1, COMMAND_USAGE_MAIN);
    text += "\nAll other commands:\n";
    usage_add_commands(&text, COMMAND_USAGE_MAIN + 1, COMMAND_COUNT);
    text +=
        "\n"
        "Commands that read or write state act on the selected environment;\n"
        "-environment=NAME after the subcommand picks another one for that run.\n"
        "\n"
        "Global options (use these before the subcommand, if any):\n"
        "  -chdir=DIR    Switch to a different working directory before executing the\n"
        "                given subcommand.\n"
        "  -help         Show this help output.\n"
        "  -version      An alias for the \"version\" subcommand.\n";
    return text.c_str();
}

static void write_usage(FILE *stream) { fputs(usage_text(), stream); }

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
    // Only graph takes a view.
    bool graph_view = opts.graph_view != GRAPH_VIEW_NONE;
    if ((opts.row && (opts.row->groups & COMMAND_ENVIRONMENT)) || graph_view) {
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
