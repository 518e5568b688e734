/*
 * Maps each subcommand word to its row in one constant table and runs it. command_dispatch takes
 * the row already stored in the parsed options, or looks the word up, and calls the row's handler.
 * That handler is a small adapter: it picks the fields its command needs out of the shared options
 * record, in some rows after checking the words, and its result becomes the exit status. Usage
 * mistakes and unknown words are reported here with status 1.
 */
#include "cli/commands.h"

#include <cstring>

#include "base/diag.h"

// The usage checks that come before a handler: 1 after reporting.
static int usage_error(const char *text) {
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    diag_error(nullptr, 0, nullptr, "%s", text);
    return 1;
}

static int bind_row(const command_options &o) {
    // Equal means both given or neither, so exactly one of file and header gets through. The
    // package is not checked here and is passed on in both forms.
    if ((o.bind_file != nullptr) == (o.bind_header != nullptr))
        return usage_error("usage: quillbay bind FILE.bind.qb, or quillbay bind -header=NAME.h [-package=PKG]");
    return bind_command(o.bind_file, o.bind_header, o.bind_package);
}

// taint and untaint; with no word the handler reports the usage itself.
static int taint_row(const command_options &o, int taint) {
    if (o.word_count >= 2) {
        // Both commands share this check, so the usage names the one that was typed.
        diag_error(nullptr, 0, nullptr, "usage: quillbay %s ADDR", o.command);
        return 1;
    }
    return taint_command(o.words[0], taint);
}

static int import_row(const command_options &o) {
    // The option parsing lets up to three words through, so a third is refused here. With fewer
    // than two, the missing ones are null and import_command has to deal with them.
    if (o.word_count >= 3) return usage_error("usage: quillbay import export.NAME PATH");
    return import_command(o.words[0], o.words[1]);
}

static int environment_row(const command_options &o) {
    if (o.word_count >= 3) return usage_error("usage: quillbay environment SUBCOMMAND [NAME]");
    return environment_command(o.words[0], o.words[1]);
}

// The row order and the place number in the usage text are independent: bind is the 17th row but
// has place 6. COMMAND_COUNT must match the number of rows, since a missing row would be left
// zeroed and its null name would reach strcmp in command_find. The lambdas capture nothing, which
// is what lets them convert to the plain function pointer type of handler.
const command_row command_table[COMMAND_COUNT] = {
    {"init", COMMAND_JSON, take_init_option, nullptr,
     [](const command_options &o) { return init_command(o.upgrade); },
     {1, nullptr, "Prepare your working directory for other commands", nullptr}},
    {"validate", COMMAND_ENVIRONMENT | COMMAND_JSON, nullptr, nullptr,
     [](const command_options &) { return validate_command(); },
     {2, nullptr, "Check whether the configuration is valid", nullptr}},
    {"plan", COMMAND_ENVIRONMENT | COMMAND_JSON, take_plan_option, nullptr,
     [](const command_options &o) { return plan_command(o.detailed_exitcode, o.plan_out); },
     {3, nullptr, "Show changes required by the current configuration",
      "-detailed-exitcode  -out=FILE (save the plan)"}},
    {"apply", COMMAND_ENVIRONMENT, take_apply_option, check_apply_options,
     [](const command_options &o) { return apply_command(&o.apply); },
     {4, "[FILE] [-- args]", "Build the application and run it with args",
      "-source  -binary  -out=DIR (default out)  -no-run\n"
      "-replace=ADDR (rebuild a resource even when unchanged)"}},
    {"destroy", COMMAND_ENVIRONMENT, take_destroy_option, nullptr,
     [](const command_options &o) { return destroy_command(o.auto_approve); },
     {5, nullptr, "Delete the program, its exports and the build folder", "-auto-approve"}},
    {"fmt", 0, take_fmt_option, nullptr, [](const command_options &o) { return fmt_command(o.fmt_check); },
     {7, nullptr, "Rewrite .qb and .qbvars files in the standard style", "-check"}},
    // -environment= of graph goes with a view only, so graph reads it itself.
    {"graph", COMMAND_JSON, take_graph_option, check_graph_options,
     [](const command_options &o) { return graph_command(o.graph_format, o.graph_view, o.graph_depth, o.graph_ascii); },
     {8, nullptr, "Draw the run order as a flowchart: a box per ability, lines for what follows what",
      "-depth=N opens N levels of frames (default: none); -ascii draws with\n"
      "plain characters\n"
      "-format=text (default), -format=mermaid or -format=laneflow;\n"
      "-format=flowchart prints the drawing's flowchart as Mermaid text"}},
    {"show", COMMAND_ENVIRONMENT | COMMAND_JSON, take_show_option, nullptr,
     [](const command_options &o) { return show_command(o.show_file); },
     {13, "[FILE]", "Show the state, or a saved plan", nullptr}},
    {"version", COMMAND_JSON, nullptr, nullptr,
     [](const command_options &) {
         version_command();
         return 0;
     },
     {18, nullptr, "Show the current Quillbay version", nullptr}},
    {"state", COMMAND_ENVIRONMENT | COMMAND_WORDS | COMMAND_JSON, nullptr, check_state_options,
     [](const command_options &o) { return state_command(o.words[0], o.words[1], o.words[2]); },
     {14, nullptr, "list | show ADDR | rm ADDR | mv FROM TO", nullptr}},
    {"taint", COMMAND_ENVIRONMENT | COMMAND_WORDS, nullptr, nullptr,
     [](const command_options &o) { return taint_row(o, 1); },
     {15, "ADDR", "Mark a resource to be replaced by the next apply", nullptr}},
    {"untaint", COMMAND_ENVIRONMENT | COMMAND_WORDS, nullptr, nullptr,
     [](const command_options &o) { return taint_row(o, 0); }, {16, "ADDR", "Remove that mark", nullptr}},
    {"refresh", COMMAND_ENVIRONMENT, nullptr, nullptr, [](const command_options &) { return refresh_command(); },
     {10, nullptr, "Re-read recorded files and save what is found", nullptr}},
    {"import", COMMAND_ENVIRONMENT | COMMAND_WORDS, nullptr, nullptr, import_row,
     {9, "ADDR PATH", "Track an existing file as a configured export", nullptr}},
    {"test", COMMAND_ENVIRONMENT | COMMAND_JSON, take_test_option, nullptr,
     [](const command_options &o) { return test_command(o.test_filter); },
     {11, nullptr, "Run the tests in tests/*.qbtest (-filter=NAME)", nullptr}},
    {"environment", COMMAND_WORDS, nullptr, nullptr, environment_row,
     {12, nullptr, "Manage environments: list, show, new, select, delete", nullptr}},
    {"bind", 0, take_bind_option, nullptr, bind_row,
     {6, "FILE.bind.qb", "Turn a C library into a provider, guided by a hints file",
      "or -header=NAME.h [-package=PKG] with every default"}},
    {"schema", COMMAND_JSON, take_schema_option, nullptr,
     [](const command_options &o) { return schema_command(o.schema_kind, o.schema_provider); },
     {17, "[KIND]", "Show what the project's providers accept (abilities, data, attributes)",
      "-json  -provider=SOURCE"}},
};

// Compares whole words with case, so "Plan" or "pla" gives null; there are no abbreviations.
const command_row *command_find(const char *word) {
    for (const command_row &row : command_table)
        if (strcmp(row.name, word) == 0) return &row;
    return nullptr;
}

int command_dispatch(const command_options &opts) {
    // A row found during parsing saves a second lookup. Reading and checking the options is not
    // repeated here: neither read_option nor check_options is called, so both must have run
    // before.
    const command_row *row = opts.row ? opts.row : command_find(opts.command);
    if (row) return row->handler(opts);
    // Holds the names in table order, so the row order is also the order of the candidates for the
    // suggestion.
    const char *names[COMMAND_COUNT];
    for (int i = 0; i < COMMAND_COUNT; i++) names[i] = command_table[i].name;
    diag_error(nullptr, 0, did_you_mean(opts.command, names, COMMAND_COUNT), "unknown command \"%s\"", opts.command);
    return 1;
}
