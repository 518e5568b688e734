// The parsed command line: the subcommand word and every option it takes.
// Texts are borrowed from argv and stay valid for the whole process.
#pragma once

// apply's options, handed to apply_command by address.
struct apply_options {
    int source = 0;                     // -source
    int binary = 0;                     // -binary
    int no_run = 0;                     // -no-run
    const char *out_dir = nullptr;      // -out=DIR; "out" after the cross-checks when absent
    char **program_args = nullptr;      // after "--", null-terminated; null without "--"
    const char *replace[16] = {};       // -replace=ADDR, in the order given
    int replace_count = 0;
    const char *plan_file = nullptr;    // the saved plan named after "apply"
};

enum graph_format_kind { GRAPH_FORMAT_TEXT = 0, GRAPH_FORMAT_MERMAID = 1, GRAPH_FORMAT_LANEFLOW = 2, GRAPH_FORMAT_FLOWCHART = 3 };
enum graph_view_kind { GRAPH_VIEW_NONE = 0, GRAPH_VIEW_CHANGED = 1, GRAPH_VIEW_IMPACT = 2 };

struct command_row;

struct command_options {
    const char *command = nullptr;      // the subcommand word
    const command_row *row = nullptr;   // its row of the command table; null for an unknown word
    const char *environment = nullptr;  // -environment=NAME (environment group and graph)
    int json = 0;                       // -json

    int upgrade = 0;                    // init -upgrade

    int detailed_exitcode = 0;          // plan -detailed-exitcode
    const char *plan_out = nullptr;     // plan -out=FILE

    apply_options apply;

    const char *show_file = nullptr;    // show FILE

    const char *schema_kind = nullptr;      // schema KIND
    const char *schema_provider = nullptr;  // schema -provider=SOURCE

    const char *bind_file = nullptr;    // bind FILE
    const char *bind_header = nullptr;  // bind -header=NAME.h
    const char *bind_package = nullptr; // bind -package=PKG

    // Plain words of state, taint, untaint, environment and import.
    const char *words[3] = {};
    int word_count = 0;

    const char *test_filter = nullptr;  // test -filter=NAME
    int auto_approve = 0;               // destroy -auto-approve
    int fmt_check = 0;                  // fmt -check

    int graph_format = GRAPH_FORMAT_TEXT;
    int graph_format_given = 0;
    int graph_view = GRAPH_VIEW_NONE;
    int graph_depth = -1;               // -depth=N; -1 when not given
    int graph_ascii = 0;
};

// What a command's reader did with one argument.
enum option_take {
    OPTION_UNKNOWN,  // not one of the command's options
    OPTION_TAKEN,
    OPTION_LAST,     // taken, and it ends the option reading
    OPTION_FAILED,   // an error was reported
};

// A command's own options, one argument at a time: args[0] is the argument,
// the ones after it follow up to a null entry.
typedef option_take (*option_reader)(command_options *o, char **args);
// The checks of a command's option combinations after the last argument.
// 0, or 1 after reporting.
typedef int (*option_check)(command_options *o);

option_take take_init_option(command_options *o, char **args);
option_take take_plan_option(command_options *o, char **args);
option_take take_apply_option(command_options *o, char **args);
option_take take_destroy_option(command_options *o, char **args);
option_take take_fmt_option(command_options *o, char **args);
option_take take_graph_option(command_options *o, char **args);
option_take take_show_option(command_options *o, char **args);
option_take take_test_option(command_options *o, char **args);
option_take take_schema_option(command_options *o, char **args);
option_take take_bind_option(command_options *o, char **args);

int check_graph_options(command_options *o);
int check_state_options(command_options *o);
int check_apply_options(command_options *o);

// Reads the options after the subcommand word (argv[first] is the word) in
// one pass, as the word's row of the command table says, then runs the
// row's checks. argv ends with a null entry. 0, or 1 after reporting.
int options_parse(int argc, char **argv, int first, command_options *out);
