/*
 * Turns the arguments after the subcommand word into a command_options record. options_parse looks
 * up the command's row and offers each argument first to the option groups the row belongs to,
 * then to the row's own reader; the first to take it wins, and an argument that nobody takes ends
 * the parse with an error. The row's combination check runs once, after the last argument, so the
 * order in which options were typed does not affect it.
 */
#include "cli/options.h"

#include <cstdlib>
#include <cstring>

#include "base/diag.h"
#include "cli/commands.h"

// The value after PREFIX when arg starts with it and the value is not empty.
static const char *value_of(const char *arg, const char *prefix) {
    size_t n = strlen(prefix);
    // A bare prefix counts as no match: "-out=" gives null, so the caller can refuse it like any
    // unknown option.
    if (strncmp(arg, prefix, n) != 0 || arg[n] == '\0') return nullptr;
    return arg + n;
}

// An empty argument is plain too, since its first character is the terminator; a lone "-" is not.
static bool is_plain(const char *arg) { return arg[0] != '-'; }

// Sets a flag when arg is exactly the option's text.
static option_take take_flag(const char *arg, const char *option, int *flag) {
    // The whole text must match, so "-upgrade=1" is not "-upgrade". Repeating a flag just sets it
    // to 1 again.
    if (strcmp(arg, option) != 0) return OPTION_UNKNOWN;
    *flag = 1;
    return OPTION_TAKEN;
}

// Sets a text from "PREFIX=VALUE" with a non-empty value.
static option_take take_value(const char *arg, const char *prefix, const char **value) {
    const char *v = value_of(arg, prefix);
    if (!v) return OPTION_UNKNOWN;
    *value = v;
    return OPTION_TAKEN;
}

// The first plain word, while the slot is empty.
static option_take take_first_word(const char *arg, const char **slot) {
    // Once the slot is filled, a second word is refused instead of replacing the first: in "apply
    // a.plan b.plan" the error names b.plan.
    if (!is_plain(arg) || *slot) return OPTION_UNKNOWN;
    *slot = arg;
    return OPTION_TAKEN;
}

option_take take_init_option(command_options *o, char **args) { return take_flag(args[0], "-upgrade", &o->upgrade); }

option_take take_plan_option(command_options *o, char **args) {
    // The result works as a condition because OPTION_UNKNOWN is the first enumerator, hence 0, and
    // the others are nonzero.
    if (take_flag(args[0], "-detailed-exitcode", &o->detailed_exitcode)) return OPTION_TAKEN;
    return take_value(args[0], "-out=", &o->plan_out);
}

option_take take_apply_option(command_options *o, char **args) {
    const char *arg = args[0];
    apply_options *a = &o->apply;
    // The rest of argv belongs to the program, so reading must stop here. With "--" as the last
    // argument, args + 1 is argv's null entry: an empty list, which differs from the null pointer
    // left when "--" is absent.
    if (strcmp(arg, "--") == 0) {
        a->program_args = args + 1;
        return OPTION_LAST;
    }
    if (take_first_word(arg, &a->plan_file) || take_flag(arg, "-source", &a->source) ||
        take_flag(arg, "-binary", &a->binary) || take_flag(arg, "-no-run", &a->no_run) ||
        take_value(arg, "-out=", &a->out_dir))
        return OPTION_TAKEN;
    const char *v = value_of(arg, "-replace=");
    // The count is tested before the store because replace has 16 slots; a seventeenth -replace is
    // reported as unknown.
    if (!v || a->replace_count >= 16) return OPTION_UNKNOWN;
    a->replace[a->replace_count++] = v;
    return OPTION_TAKEN;
}

option_take take_destroy_option(command_options *o, char **args) {
    return take_flag(args[0], "-auto-approve", &o->auto_approve);
}

option_take take_fmt_option(command_options *o, char **args) { return take_flag(args[0], "-check", &o->fmt_check); }

// Accepts one to six digits and no sign, so the largest value is 999999 and the later atoi cannot
// overflow an int.
static bool is_depth_value(const char *v) {
    size_t n = strlen(v);
    if (n < 1 || n > 6) return false;
    for (size_t i = 0; i < n; i++)
        if (v[i] < '0' || v[i] > '9') return false;
    return true;
}

// The position in formats is stored as the graph_format_kind value, so both must keep the same
// order: "-format=laneflow" matches at index 2, which is GRAPH_FORMAT_LANEFLOW.
option_take take_graph_option(command_options *o, char **args) {
    static const char *const formats[] = {"-format=text", "-format=mermaid", "-format=laneflow",
                                          "-format=flowchart"};
    const char *arg = args[0];
    if (take_value(arg, "-environment=", &o->environment) || take_flag(arg, "-ascii", &o->graph_ascii))
        return OPTION_TAKEN;
    if (strcmp(arg, "-changed") == 0) {
        // -impact outranks -changed whichever comes first, so -changed must not overwrite it.
        if (o->graph_view != GRAPH_VIEW_IMPACT) o->graph_view = GRAPH_VIEW_CHANGED;
        return OPTION_TAKEN;
    }
    if (strcmp(arg, "-impact") == 0) {
        o->graph_view = GRAPH_VIEW_IMPACT;
        return OPTION_TAKEN;
    }
    for (int f = 0; f < 4; f++) {
        if (strcmp(arg, formats[f]) == 0) {
            o->graph_format = f;
            // Recorded separately because "-format=text" stores the same 0 as the default, and
            // check_graph_options must tell the two apart.
            o->graph_format_given = 1;
            return OPTION_TAKEN;
        }
    }
    const char *v = value_of(arg, "-depth=");
    if (!v || !is_depth_value(v)) return OPTION_UNKNOWN;
    o->graph_depth = atoi(v);
    return OPTION_TAKEN;
}

option_take take_show_option(command_options *o, char **args) { return take_first_word(args[0], &o->show_file); }

option_take take_test_option(command_options *o, char **args) {
    return take_value(args[0], "-filter=", &o->test_filter);
}

option_take take_schema_option(command_options *o, char **args) {
    const char *arg = args[0];
    if (take_first_word(arg, &o->schema_kind) || take_value(arg, "-provider=", &o->schema_provider))
        return OPTION_TAKEN;
    // A plain word gets here only when schema_kind is already set, so the message can print it.
    if (is_plain(arg)) {
        diag_error(nullptr, 0, nullptr, "schema takes at most one KIND, got \"%s\" after \"%s\"", arg,
                   o->schema_kind);
        return OPTION_FAILED;
    }
    // take_value has refused the empty value above. Returning OPTION_FAILED keeps options_parse
    // from adding a second message.
    if (strcmp(arg, "-provider=") == 0) {
        diag_error(nullptr, 0, nullptr, "-provider needs a source, e.g. -provider=Quillbay/c");
        return OPTION_FAILED;
    }
    return OPTION_UNKNOWN;
}

option_take take_bind_option(command_options *o, char **args) {
    const char *arg = args[0];
    if (take_first_word(arg, &o->bind_file) || take_value(arg, "-header=", &o->bind_header) ||
        take_value(arg, "-package=", &o->bind_package))
        return OPTION_TAKEN;
    return OPTION_UNKNOWN;
}

// The options of the groups the row's command belongs to.
static option_take take_group_option(unsigned groups, command_options *o, const char *arg) {
    if ((groups & COMMAND_ENVIRONMENT) && take_value(arg, "-environment=", &o->environment)) return OPTION_TAKEN;
    if ((groups & COMMAND_JSON) && take_flag(arg, "-json", &o->json)) return OPTION_TAKEN;
    // words has three slots; a fourth word falls through and ends up reported as unknown.
    if ((groups & COMMAND_WORDS) && is_plain(arg) && o->word_count < 3) {
        o->words[o->word_count++] = arg;
        return OPTION_TAKEN;
    }
    return OPTION_UNKNOWN;
}

// No command takes both words and options of its own, and no option of a
// command's own is one of its groups', so the group rules may go first.
static option_take take_option(const command_row *row, command_options *o, char **args) {
    // An unknown command has no row, so its first argument is the one reported; with no arguments
    // it parses successfully and leaves row null.
    if (!row) return OPTION_UNKNOWN;
    option_take took = take_group_option(row->groups, o, args[0]);
    if (took == OPTION_UNKNOWN && row->read_option) took = row->read_option(o, args);
    return took;
}

int check_graph_options(command_options *o) {
    // The graph reader takes -environment before it can know whether a view will follow, so the
    // pairing is settled here.
    if (o->environment && o->graph_view == GRAPH_VIEW_NONE) {
        diag_error(nullptr, 0, nullptr,
                   "unknown option \"-environment=%s\" for \"graph\"; it applies to -changed and -impact",
                   o->environment);
        return 1;
    }
    if (o->json && o->graph_format_given) {
        diag_error(nullptr, 0, nullptr, "-json cannot be combined with -format");
        return 1;
    }
    // Depth is -1 when not given, so "-depth=0" counts as given. json is tested on its own because
    // -json leaves graph_format at text.
    bool depth_bad = o->graph_depth >= 0 && (o->json || o->graph_format == GRAPH_FORMAT_MERMAID ||
                                             o->graph_format == GRAPH_FORMAT_LANEFLOW);
    bool ascii_bad = o->graph_ascii && (o->json || o->graph_format != GRAPH_FORMAT_TEXT);
    if (depth_bad || ascii_bad) {
        diag_error(nullptr, 0, nullptr,
                   "-depth applies to the drawing and its flowchart (-format=text, the default, and "
                   "-format=flowchart), -ascii to the drawing");
        return 1;
    }
    return 0;
}

int check_state_options(command_options *o) {
    // words[0] is null for a bare "state -json", so it is tested before the comparisons.
    if (o->json && (!o->words[0] || (strcmp(o->words[0], "list") != 0 && strcmp(o->words[0], "show") != 0))) {
        diag_error(nullptr, 0, nullptr, "-json works with state list and state show only");
        return 1;
    }
    return 0;
}

int check_apply_options(command_options *o) {
    if (o->apply.out_dir && !o->apply.source && !o->apply.binary) {
        diag_error(nullptr, 0, nullptr, "-out needs -source or -binary");
        return 1;
    }
    // The default goes in only after the check above; set earlier, it would make a plain "apply"
    // fail for lacking -source or -binary.
    if (!o->apply.out_dir) o->apply.out_dir = "out";
    return 0;
}

int options_parse(int argc, char **argv, int first, command_options *out) {
    *out = command_options();
    out->command = argv[first];
    out->row = command_find(out->command);
    for (int i = first + 1; i < argc; i++) {
        option_take took = take_option(out->row, out, argv + i);
        if (took == OPTION_UNKNOWN) {
            diag_error(nullptr, 0, nullptr, "unknown option \"%s\" for \"%s\"", argv[i], out->command);
            return 1;
        }
        if (took == OPTION_FAILED) return 1;
        // Leaves only the loop: the row's check still runs on the options read before "--".
        if (took == OPTION_LAST) break;
    }
    if (out->row && out->row->check_options) return out->row->check_options(out);
    return 0;
}
