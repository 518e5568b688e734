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

struct command_options {
    const char *command = nullptr;      // the subcommand word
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

// Option groups, fixed by the subcommand word.
bool command_in_environment_group(const char *command);
bool command_in_word_group(const char *command);
bool command_in_json_group(const char *command);

// Reads the options after the subcommand word (argv[first] is the word) in
// one pass, then runs the cross-checks. 0, or 1 after reporting.
int options_parse(int argc, char **argv, int first, command_options *out);
