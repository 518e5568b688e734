// The project's declarative tests: the .qbtest files of the tests folder,
// read into runs, each with its variables, input, arguments and what it
// expects.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lang/syntax.h"

struct project_context;

struct test_run {
    std::string file;  // "tests/NAME"
    std::string name;
    const char *place_file = nullptr;  // the run block's place
    source_loc place_loc = 0;
    // The same records as .qbvars assignments, so the checker can merge them.
    std::vector<syntax_attr> variables;
    std::optional<std::string> input;
    std::vector<std::string> args;
    std::optional<std::string> output_equals;
    std::vector<std::string> output_contains;
    std::vector<std::string> error_contains;
    int exit_code = 0;
};

// A plain string or a list of plain strings appended to out; name is the
// attribute's for the message. 0, or 1 after reporting.
int test_read_string_list(const expr_node *e, const char *name, std::vector<std::string> *out);

// The runs of one parsed test file (path "tests/NAME") appended to runs.
// 0, or 1 after reporting the first broken rule at its place.
int test_file_runs(const char *path, const syntax_body *body, std::vector<test_run> *runs);

// Every test file of the tests folder (none when it is no folder), in name
// order, into runs. 0, or the status of the first error after reporting.
int test_files_read(std::vector<test_run> *runs);

// Every run's variable names against the root's values that are not
// command-line parameters. 0, or 1 after reporting the first unknown one.
int test_variables_check(const project_context *root, const std::vector<test_run> &runs);
