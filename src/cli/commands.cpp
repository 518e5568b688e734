#include "cli/commands.h"

#include <cstring>

#include "base/diag.h"

const char *const command_names[18] = {"init", "validate", "plan", "apply", "destroy", "fmt",
                                       "graph", "show", "version", "state", "taint", "untaint",
                                       "refresh", "import", "test", "environment", "bind", "schema"};

// One row per command, in dispatch order. A null handler: not available yet.
static const command_row command_table[] = {
    {"bind", [](const command_options &o) { return bind_command(o.bind_file, o.bind_header, o.bind_package); }},
    {"schema", [](const command_options &o) { return schema_command(o.schema_kind, o.schema_provider); }},
    {"init", [](const command_options &o) { return init_command(o.upgrade); }},
    {"validate", [](const command_options &) { return validate_command(); }},
    {"plan", [](const command_options &o) { return plan_command(o.detailed_exitcode, o.plan_out); }},
    {"apply", [](const command_options &o) { return apply_command(&o.apply); }},
    {"destroy", [](const command_options &o) { return destroy_command(o.auto_approve); }},
    {"fmt", [](const command_options &o) { return fmt_command(o.fmt_check); }},
    {"graph", [](const command_options &o) {
         return graph_command(o.graph_format, o.graph_view, o.graph_depth, o.graph_ascii);
     }},
    {"show", [](const command_options &o) { return show_command(o.show_file); }},
    {"state", [](const command_options &o) { return state_command(o.words[0], o.words[1], o.words[2]); }},
    {"taint", [](const command_options &o) { return taint_command(o.words[0], 1); }},
    {"untaint", [](const command_options &o) { return taint_command(o.words[0], 0); }},
    {"refresh", [](const command_options &) { return refresh_command(); }},
    {"import", [](const command_options &o) { return import_command(o.words[0], o.words[1]); }},
    {"version", [](const command_options &) { version_command(); return 0; }},
    {"test", [](const command_options &o) { return test_command(o.test_filter); }},
    {"environment", [](const command_options &o) { return environment_command(o.words[0], o.words[1]); }},
};

const command_row *command_find(const char *word) {
    for (const command_row &row : command_table)
        if (strcmp(row.name, word) == 0) return &row;
    return nullptr;
}

// The usage rules checked before a handler runs. 0, or 1 after reporting.
static int usage_check(const command_options &o) {
    const char *cmd = o.command;
    if (strcmp(cmd, "bind") == 0 && (o.bind_file != nullptr) == (o.bind_header != nullptr)) {
        diag_error(nullptr, 0, nullptr,
                   "usage: quillbay bind FILE.bind.qb, or quillbay bind -header=NAME.h [-package=PKG]");
        return 1;
    }
    if ((strcmp(cmd, "taint") == 0 || strcmp(cmd, "untaint") == 0) && o.word_count >= 2) {
        diag_error(nullptr, 0, nullptr, "usage: quillbay %s ADDR", cmd);
        return 1;
    }
    if (strcmp(cmd, "import") == 0 && o.word_count >= 3) {
        diag_error(nullptr, 0, nullptr, "usage: quillbay import export.NAME PATH");
        return 1;
    }
    if (strcmp(cmd, "environment") == 0 && o.word_count >= 3) {
        diag_error(nullptr, 0, nullptr, "usage: quillbay environment SUBCOMMAND [NAME]");
        return 1;
    }
    return 0;
}

int command_dispatch(const command_options &opts) {
    const command_row *row = command_find(opts.command);
    if (!row) {
        diag_error(nullptr, 0, did_you_mean(opts.command, command_names, 18), "unknown command \"%s\"",
                   opts.command);
        return 1;
    }
    if (usage_check(opts) != 0) return 1;
    if (!row->handler) {
        diag_error_noloc("the \"%s\" command is not available in this build yet", row->name);
        return 1;
    }
    return row->handler(opts);
}
