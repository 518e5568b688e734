// The subcommands: one table row each, read by the option parsing, the
// usage text and the dispatch.
//
// A handler takes its parsed options as plain arguments (flags as int, texts
// borrowed from the command line, null when absent) and returns the process's
// exit status. Each row's handler runs the command's usage checks, then
// adapts the parsed record to the handler's arguments.
//
// To add a command: define its handler below in a file of its own in
// src/cli, add the file to SOURCES in src/cli/CMakeLists.txt, and add its
// row to the table in commands.cpp.
#pragma once

#include "bind/command.h"
#include "cli/options.h"

// The option groups a command belongs to, as flags of its row.
enum command_group : unsigned {
    COMMAND_ENVIRONMENT = 1,  // -environment=NAME selects the environment it acts on
    COMMAND_WORDS = 2,        // up to three plain words
    COMMAND_JSON = 4,         // -json
};

typedef int (*command_handler)(const command_options &opts);

// A command's lines in the usage text.
struct command_usage {
    int place;              // 1 to COMMAND_USAGE_MAIN among the main commands, the others after
    const char *args;       // after the name on its line, or null
    const char *summary;
    const char *more;       // further lines, newline-separated, indented under it; or null
};

enum { COMMAND_COUNT = 18, COMMAND_USAGE_MAIN = 5 };

struct command_row {
    const char *name;
    unsigned groups;             // command_group flags
    option_reader read_option;   // the command's own options; null when it has none
    option_check check_options;  // its option combinations; null when none
    command_handler handler;
    command_usage usage;
};

// One row per command, in the fixed order of the names, which is also the
// order of the "Did you mean" candidates for an unknown command.
extern const command_row command_table[COMMAND_COUNT];

// The row of a subcommand word, or null for an unknown command.
const command_row *command_find(const char *word);

// Runs the word's handler; an unknown word is reported with a suggestion.
// The result is the status.
int command_dispatch(const command_options &opts);

// Handlers, with the arguments the entry point passes to each.
int schema_command(const char *kind, const char *provider);
int init_command(int upgrade);
int validate_command();
int plan_command(int detailed_exitcode, const char *out_file);
int apply_command(const apply_options *options);
int destroy_command(int auto_approve);
int fmt_command(int check);
int graph_command(int format, int view, int depth, int ascii);
int show_command(const char *file);
int state_command(const char *word1, const char *word2, const char *word3);
int taint_command(const char *address, int taint);
int refresh_command();
int import_command(const char *word1, const char *word2);
int version_command();
int test_command(const char *filter);
int environment_command(const char *word1, const char *word2);
