// The subcommands and their handlers.
//
// A handler takes its parsed options as plain arguments (flags as int, texts
// borrowed from the command line, null when absent) and returns the process's
// exit status. The dispatch table (commands.cpp) holds one row per command
// whose handler adapts the parsed record to those arguments; a row whose
// handler is null reports that the command is not available and exits 1.
//
// To add a command: define its handler below in a file of its own in
// src/cli, add the file to SOURCES in src/cli/CMakeLists.txt, and replace
// the command's row in commands.cpp, e.g.
//     {"fmt", [](const command_options &o) { return fmt_command(o.fmt_check); }},
#pragma once

#include "bind/command.h"
#include "cli/options.h"

typedef int (*command_handler)(const command_options &opts);

struct command_row {
    const char *name;
    command_handler handler;  // null while the command is not available
};

// The 18 subcommand names in their fixed order; the candidates of the
// "Did you mean" suggestion for an unknown command.
extern const char *const command_names[18];

// The row of a subcommand word, or null for an unknown command.
const command_row *command_find(const char *word);

// Runs the usage checks that come before a handler, then the handler; an
// unknown word is reported with a suggestion. The result is the status.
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
