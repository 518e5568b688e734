#include "cli/options.h"

#include <cstdlib>
#include <cstring>

#include "base/diag.h"

static bool word_is(const char *word, const char *const *list) {
    for (; *list; list++)
        if (strcmp(word, *list) == 0) return true;
    return false;
}

bool command_in_environment_group(const char *command) {
    static const char *const names[] = {"apply", "destroy", "show", "state", "test", "import",
                                        "plan", "validate", "taint", "untaint", "refresh", nullptr};
    return word_is(command, names);
}

bool command_in_word_group(const char *command) {
    static const char *const names[] = {"state", "taint", "untaint", "environment", "import", nullptr};
    return word_is(command, names);
}

bool command_in_json_group(const char *command) {
    static const char *const names[] = {"validate", "plan", "show", "test", "graph",
                                        "version", "state", "init", "schema", nullptr};
    return word_is(command, names);
}

// The value after PREFIX when arg starts with it and the value is not empty.
static const char *value_of(const char *arg, const char *prefix) {
    size_t n = strlen(prefix);
    if (strncmp(arg, prefix, n) != 0 || arg[n] == '\0') return nullptr;
    return arg + n;
}

static bool is_depth_value(const char *v) {
    size_t n = strlen(v);
    if (n < 1 || n > 6) return false;
    for (size_t i = 0; i < n; i++)
        if (v[i] < '0' || v[i] > '9') return false;
    return true;
}

// One argument of the command's options; true when a rule took it, false
// for an unknown option. *error is set when a rule reported an error.
static bool take_option(command_options *o, char **argv, int argc, int *i, bool *error) {
    const char *cmd = o->command;
    const char *arg = argv[*i];
    bool plain = arg[0] != '-';
    const char *v;

    if (strcmp(cmd, "apply") == 0 && strcmp(arg, "--") == 0) {
        o->apply.program_args = argv + *i + 1;
        *i = argc;
        return true;
    }
    if (command_in_environment_group(cmd) && (v = value_of(arg, "-environment="))) {
        o->environment = v;
        return true;
    }
    if (command_in_json_group(cmd) && strcmp(arg, "-json") == 0) {
        o->json = 1;
        return true;
    }
    if (strcmp(cmd, "init") == 0 && strcmp(arg, "-upgrade") == 0) {
        o->upgrade = 1;
        return true;
    }
    if (strcmp(cmd, "plan") == 0) {
        if (strcmp(arg, "-detailed-exitcode") == 0) {
            o->detailed_exitcode = 1;
            return true;
        }
        if ((v = value_of(arg, "-out="))) {
            o->plan_out = v;
            return true;
        }
    }
    if (strcmp(cmd, "apply") == 0 && plain && !o->apply.plan_file) {
        o->apply.plan_file = arg;
        return true;
    }
    if (strcmp(cmd, "show") == 0 && plain && !o->show_file) {
        o->show_file = arg;
        return true;
    }
    if (strcmp(cmd, "schema") == 0) {
        if (plain && !o->schema_kind) {
            o->schema_kind = arg;
            return true;
        }
        if ((v = value_of(arg, "-provider="))) {
            o->schema_provider = v;
            return true;
        }
        if (plain) {
            diag_error(nullptr, 0, nullptr, "schema takes at most one KIND, got \"%s\" after \"%s\"", arg,
                       o->schema_kind);
            *error = true;
            return true;
        }
        if (strcmp(arg, "-provider=") == 0) {
            diag_error(nullptr, 0, nullptr, "-provider needs a source, e.g. -provider=Quillbay/c");
            *error = true;
            return true;
        }
    }
    if (strcmp(cmd, "bind") == 0) {
        if (plain && !o->bind_file) {
            o->bind_file = arg;
            return true;
        }
        if ((v = value_of(arg, "-header="))) {
            o->bind_header = v;
            return true;
        }
        if ((v = value_of(arg, "-package="))) {
            o->bind_package = v;
            return true;
        }
    }
    if (command_in_word_group(cmd) && plain && o->word_count < 3) {
        o->words[o->word_count++] = arg;
        return true;
    }
    if (strcmp(cmd, "apply") == 0) {
        if (strcmp(arg, "-source") == 0) {
            o->apply.source = 1;
            return true;
        }
        if (strcmp(arg, "-binary") == 0) {
            o->apply.binary = 1;
            return true;
        }
        if (strcmp(arg, "-no-run") == 0) {
            o->apply.no_run = 1;
            return true;
        }
        if ((v = value_of(arg, "-out="))) {
            o->apply.out_dir = v;
            return true;
        }
        if ((v = value_of(arg, "-replace=")) && o->apply.replace_count < 16) {
            o->apply.replace[o->apply.replace_count++] = v;
            return true;
        }
    }
    if (strcmp(cmd, "test") == 0 && (v = value_of(arg, "-filter="))) {
        o->test_filter = v;
        return true;
    }
    if (strcmp(cmd, "destroy") == 0 && strcmp(arg, "-auto-approve") == 0) {
        o->auto_approve = 1;
        return true;
    }
    if (strcmp(cmd, "fmt") == 0 && strcmp(arg, "-check") == 0) {
        o->fmt_check = 1;
        return true;
    }
    if (strcmp(cmd, "graph") == 0) {
        static const char *const formats[] = {"-format=text", "-format=mermaid", "-format=laneflow",
                                              "-format=flowchart"};
        if ((v = value_of(arg, "-environment="))) {
            o->environment = v;
            return true;
        }
        if (strcmp(arg, "-changed") == 0) {
            if (o->graph_view != GRAPH_VIEW_IMPACT) o->graph_view = GRAPH_VIEW_CHANGED;
            return true;
        }
        if (strcmp(arg, "-impact") == 0) {
            o->graph_view = GRAPH_VIEW_IMPACT;
            return true;
        }
        for (int f = 0; f < 4; f++) {
            if (strcmp(arg, formats[f]) == 0) {
                o->graph_format = f;
                o->graph_format_given = 1;
                return true;
            }
        }
        if (strcmp(arg, "-ascii") == 0) {
            o->graph_ascii = 1;
            return true;
        }
        if ((v = value_of(arg, "-depth=")) && is_depth_value(v)) {
            o->graph_depth = atoi(v);
            return true;
        }
    }
    return false;
}

static int cross_check(command_options *o) {
    bool graph = strcmp(o->command, "graph") == 0;
    if (graph && o->environment && o->graph_view == GRAPH_VIEW_NONE) {
        diag_error(nullptr, 0, nullptr,
                   "unknown option \"-environment=%s\" for \"graph\"; it applies to -changed and -impact",
                   o->environment);
        return 1;
    }
    if (o->json && o->graph_format_given) {
        diag_error(nullptr, 0, nullptr, "-json cannot be combined with -format");
        return 1;
    }
    if (graph) {
        bool depth_bad = o->graph_depth >= 0 && (o->json || o->graph_format == GRAPH_FORMAT_MERMAID ||
                                                 o->graph_format == GRAPH_FORMAT_LANEFLOW);
        bool ascii_bad = o->graph_ascii && (o->json || o->graph_format != GRAPH_FORMAT_TEXT);
        if (depth_bad || ascii_bad) {
            diag_error(nullptr, 0, nullptr,
                       "-depth applies to the drawing and its flowchart (-format=text, the default, and "
                       "-format=flowchart), -ascii to the drawing");
            return 1;
        }
    }
    if (o->json && strcmp(o->command, "state") == 0 &&
        (!o->words[0] || (strcmp(o->words[0], "list") != 0 && strcmp(o->words[0], "show") != 0))) {
        diag_error(nullptr, 0, nullptr, "-json works with state list and state show only");
        return 1;
    }
    if (strcmp(o->command, "apply") == 0) {
        if (o->apply.out_dir && !o->apply.source && !o->apply.binary) {
            diag_error(nullptr, 0, nullptr, "-out needs -source or -binary");
            return 1;
        }
        if (!o->apply.out_dir) o->apply.out_dir = "out";
    }
    return 0;
}

int options_parse(int argc, char **argv, int first, command_options *out) {
    *out = command_options();
    out->command = argv[first];
    for (int i = first + 1; i < argc; i++) {
        bool error = false;
        if (!take_option(out, argv, argc, &i, &error)) {
            diag_error(nullptr, 0, nullptr, "unknown option \"%s\" for \"%s\"", argv[i], out->command);
            return 1;
        }
        if (error) return 1;
    }
    return cross_check(out);
}
