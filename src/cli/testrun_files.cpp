/*
 * Turns the .qbtest files of the tests folder into test_run records and stops at the first broken
 * rule. Control goes from the folder to each file's parsed tree, then to one run block, its
 * attributes and last its expect block. A step that fails reports at the offending element and
 * returns a nonzero status, which its callers hand up unchanged. Runs keep pointers into the
 * syntax tree, so the tree has to live as long as they do. Variable names are compared with the
 * project in a separate step, because reading needs no project context.
 */
#include "cli/testrun_files.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "base/diag.h"
#include "base/files.h"
#include "lang/parser.h"
#include "project/context.h"
#include "project/loader.h"

// Candidates for the spelling hints. Their counts, 3 and 4, are written out at the did_you_mean
// calls, so a new name needs a larger count there as well as a branch in its reader.
static const char *const run_attributes[] = {"variables", "input", "args"};
static const char *const expectations[] = {"output_equals", "output_contains", "exit_code", "error_contains"};

// A template string with no interpolation; *text gets its text.
static bool plain_string(const expr_node *e, const char **text) {
    if (!e || e->kind != EXPR_TEMPLATE) return false;
    // The empty string has no parts at all, yet it is a legal value: output_equals = "" demands
    // that the program print nothing.
    if (e->part_count == 0) {
        *text = "";
        return true;
    }
    // "${var.x}" is one part that is an expression, and text mixed with an interpolation has
    // several parts; both are refused.
    if (e->part_count != 1 || e->parts[0].is_expr) return false;
    *text = e->parts[0].text;
    return true;
}

// Returns 1 so that a caller can report and fail in one statement. The place is the value's, not
// the attribute's: for "  input = 5" it is column 11.
static int not_plain(const expr_node *e, const char *what) {
    diag_error(e->file, e->loc, nullptr, "%s must be a plain string in quotes", what);
    return 1;
}

// A lone string counts as a list of one, so error_contains = "bad" gives {"bad"}. An empty list
// passes and adds nothing. Elements are appended as they are checked, so after a failure out can
// already hold the earlier ones.
int test_read_string_list(const expr_node *e, const char *name, std::vector<std::string> *out) {
    const char *text = nullptr;
    if (plain_string(e, &text)) {
        out->push_back(text);
        return 0;
    }
    if (e->kind != EXPR_LIST) return not_plain(e, name);
    for (int i = 0; i < e->element_count; i++) {
        if (!plain_string(e->elements[i], &text)) return not_plain(e->elements[i], name);
        out->push_back(text);
    }
    return 0;
}

static int read_run_attribute(const syntax_attr &a, test_run *run) {
    const char *text = nullptr;
    if (strcmp(a.name, "variables") == 0) {
        if (a.value->kind != EXPR_OBJECT) {
            diag_error(a.value->file, a.value->loc, nullptr, "variables must be an object: variables = { Name = value }");
            return 1;
        }
        // Each item becomes an assignment with the item's own place, so a later error about one
        // variable points at that variable. The value stays an unevaluated expression.
        for (int i = 0; i < a.value->item_count; i++) {
            const object_item &item = a.value->items[i];
            run->variables.push_back(syntax_attr{item.key, item.value, item.file, item.loc});
        }
    } else if (strcmp(a.name, "input") == 0) {
        if (!plain_string(a.value, &text)) return not_plain(a.value, "input");
        // The optional is set even for "", which keeps an empty input distinct from no input
        // attribute.
        run->input = text;
    } else if (strcmp(a.name, "args") == 0) {
        if (a.value->kind != EXPR_LIST) {
            diag_error(a.value->file, a.value->loc, nullptr, "args must be a list: args = [\"--verbose\"]");
            return 1;
        }
        for (int i = 0; i < a.value->element_count; i++) {
            if (!plain_string(a.value->elements[i], &text)) return not_plain(a.value->elements[i], "each argument");
            run->args.push_back(text);
        }
    } else {
        diag_error(a.file, a.loc, did_you_mean(a.name, run_attributes, 3), "unknown attribute \"%s\" in run \"%s\"",
                   a.name, run->name.c_str());
        return 1;
    }
    return 0;
}

static int read_expectation(const syntax_attr &a, test_run *run) {
    const char *text = nullptr;
    if (strcmp(a.name, "output_equals") == 0) {
        if (!plain_string(a.value, &text)) return not_plain(a.value, "output_equals");
        run->output_equals = text;
    } else if (strcmp(a.name, "output_contains") == 0) {
        return test_read_string_list(a.value, a.name, &run->output_contains);
    } else if (strcmp(a.name, "error_contains") == 0) {
        return test_read_string_list(a.value, a.name, &run->error_contains);
    } else if (strcmp(a.name, "exit_code") == 0) {
        const expr_node *e = a.value;
        // The kind and the fraction flag are tested before int_value is used, and the range makes
        // the cast below lossless. A process exit status has eight bits on POSIX, so 256 could not
        // be matched by a program.
        if (e->kind != EXPR_NUMBER || e->is_fraction || e->int_value < 0 || e->int_value > 255) {
            diag_error(e->file, e->loc, nullptr, "exit_code must be a whole number from 0 to 255");
            return 1;
        }
        run->exit_code = (int)e->int_value;
    } else {
        diag_error(a.file, a.loc, did_you_mean(a.name, expectations, 4), "unknown expectation \"%s\"", a.name);
        return 1;
    }
    return 0;
}

static int read_expect(const syntax_block &b, test_run *run) {
    if (b.label_count != 0) {
        diag_error(b.file, b.loc, nullptr, "expect takes no name: expect { ... }");
        return 1;
    }
    if (b.body->block_count > 0) {
        const syntax_block &inner = b.body->blocks[0];
        diag_error(inner.file, inner.loc, nullptr, "blocks are not allowed in expect");
        return 1;
    }
    // Kept as a pointer so that the conflict is reported at error_contains, whichever attribute
    // comes first.
    const syntax_attr *error_contains = nullptr;
    bool other = false;
    for (int i = 0; i < b.body->attr_count; i++) {
        const syntax_attr &a = b.body->attrs[i];
        if (int rc = read_expectation(a, run)) return rc;
        if (strcmp(a.name, "error_contains") == 0)
            error_contains = &a;
        else
            other = true;
    }
    // test_judge returns from its error_contains branches before it compares exit code or output,
    // so a combined expectation would be silently ignored. Writing exit_code = 0 counts as
    // combining, although 0 is the default.
    if (error_contains && other) {
        diag_error(error_contains->file, error_contains->loc, nullptr,
                   "error_contains cannot be combined with output_equals, output_contains or exit_code");
        return 1;
    }
    return 0;
}

static int read_run(const char *path, const syntax_block &b, test_run *run) {
    if (b.label_count != 1) {
        diag_error(b.file, b.loc, nullptr, "run needs one name: run \"NAME\" { ... }");
        return 1;
    }
    run->file = path;
    // Set before the attributes are read, because their messages quote the run's name.
    run->name = b.label1;
    run->place_file = b.file;
    run->place_loc = b.loc;
    // Has to come before the loop below: args and variables append, so a repeated attribute would
    // merge with the first instead of replacing it.
    if (block_check_duplicate_attributes(b.body)) return 1;
    for (int i = 0; i < b.body->attr_count; i++)
        if (int rc = read_run_attribute(b.body->attrs[i], run)) return rc;
    const syntax_block *expect = nullptr;
    for (int i = 0; i < b.body->block_count; i++) {
        const syntax_block &inner = b.body->blocks[i];
        if (strcmp(inner.kind, "expect") != 0) {
            diag_error(inner.file, inner.loc, nullptr, "unknown block type \"%s\" in run \"%s\"; use expect { ... }",
                       inner.kind, run->name.c_str());
            return 1;
        }
        if (expect) {
            diag_error(inner.file, inner.loc, nullptr, "run \"%s\" has more than one expect block", run->name.c_str());
            return 1;
        }
        // Only remembered here and read after the loop, so an unknown or second block is reported
        // before mistakes inside the first expect.
        expect = &inner;
    }
    if (!expect) {
        diag_error(b.file, b.loc, nullptr, "run \"%s\" needs an expect block", run->name.c_str());
        return 1;
    }
    return read_expect(*expect, run);
}

int test_file_runs(const char *path, const syntax_body *body, std::vector<test_run> *runs) {
    if (body->attr_count > 0) {
        const syntax_attr &a = body->attrs[0];
        diag_error(a.file, a.loc, nullptr, "attributes are not allowed at the top of a test file; put them in a run block");
        return 1;
    }
    // Names must be unique within one file only. With three runs already read from earlier files,
    // the duplicate search starts at index 3.
    size_t first = runs->size();
    for (int i = 0; i < body->block_count; i++) {
        const syntax_block &b = body->blocks[i];
        if (strcmp(b.kind, "run") != 0) {
            diag_error(b.file, b.loc, nullptr, "unknown block type \"%s\" in a test file; use run \"NAME\" { ... }",
                       b.kind);
            return 1;
        }
        test_run run;
        // The block is read in full before its name is compared, so a mistake inside a repeated
        // run is reported ahead of the duplicate.
        if (int rc = read_run(path, b, &run)) return rc;
        for (size_t j = first; j < runs->size(); j++) {
            if ((*runs)[j].name == run.name) {
                diag_error(b.file, b.loc, nullptr, "duplicate run \"%s\"", run.name.c_str());
                return 1;
            }
        }
        runs->push_back(std::move(run));
    }
    return 0;
}

static bool is_test_file_name(const std::string &name) {
    static const char suffix[] = ".qbtest";
    size_t n = sizeof suffix - 1;
    // The size test guards the subtraction, which would wrap for short names. The suffix is 7
    // characters without its terminator, so "a.qbtest" is compared from index 1. Names with a
    // leading dot are skipped, ".qbtest" itself included.
    return name[0] != '.' && name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
}

int test_files_read(std::vector<test_run> *runs) {
    struct stat st;
    // The path is relative, so the working directory must be the project's root. A failed stat
    // counts as having no tests and is no error.
    if (stat("tests", &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    std::optional<std::vector<std::string>> names = list_dir_sorted("tests");
    if (!names) {
        diag_error_noloc("cannot read tests: %s", file_error_text(errno));
        // Status 2 stands for a folder or file that could not be read, 1 for contents that break a
        // rule.
        return 2;
    }
    for (const std::string &name : *names) {
        if (!is_test_file_name(name)) continue;
        std::string path = "tests/" + name;
        std::optional<std::string> text = read_file(path);
        if (!text) {
            diag_error_noloc("cannot read %s: %s", path.c_str(), file_error_text(errno));
            return 2;
        }
        syntax_body *body = parse_source(path.c_str(), text->c_str(), text->size());
        if (!body) return 1;
        if (int rc = test_file_runs(path.c_str(), body, runs)) return rc;
    }
    return 0;
}

int test_variables_check(const project_context *root, const std::vector<test_run> &runs) {
    std::vector<std::string> names;
    // Hints are drawn from this same list, so a command-line parameter is neither accepted nor
    // suggested.
    for (const value_decl &v : root->values)
        if (!v.is_parameter) names.push_back(v.name);
    for (const test_run &run : runs) {
        for (const syntax_attr &a : run.variables) {
            bool known = false;
            for (const std::string &n : names) known = known || n == a.name;
            if (known) continue;
            diag_error(a.file, a.loc, did_you_mean(a.name, names), "undeclared variable \"%s\" in run \"%s\"", a.name,
                       run.name.c_str());
            return 1;
        }
    }
    return 0;
}
