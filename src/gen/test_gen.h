// Generation test helpers: providers written by the test, generation of the
// checked project, and building and running generated C.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "check/test_check.h"

struct c_expect {
    int status = 0;
    std::string out;
    std::string err;
};

// Builds the C text in every standard (c99, c11, c17, c23) and once more
// under AddressSanitizer and UndefinedBehaviorSanitizer, with the tool's
// line and warnings as errors, and runs each build. "" when every run gives
// what is expected, else what went wrong.
std::string c_build_and_run(const std::string &text, const c_expect &expect = c_expect());

// One run of a built program: its arguments and what it must give.
struct c_run {
    std::vector<std::string> args;
    c_expect expect;
};
// The same with several runs of each build.
std::string c_build_and_run_each(const std::string &text, const std::vector<c_run> &runs);

class GenTest : public CheckTest {
protected:
    std::vector<std::unique_ptr<provider>> owned_providers;
    std::string provider_root;

    void TearDown() override;
    // A provider folder made of the files (provider.qb, templates, prelude)
    // under a scratch folder, read for C.
    provider *provider_from(const std::string &source, const std::map<std::string, std::string> &files);
    // A provider record with nothing but the given includes and flags.
    provider *bare_provider(const std::string &source, const std::vector<std::string> &includes);
    // gen_program on the checked ctx; the status goes to *status when given,
    // else it must be 0.
    std::string generate(int *status = nullptr);
    // Test/x: one kind "e" whose attribute "x" takes any expression, so a
    // function's body can hold expressions under test, and a Float
    // constant "Ratio".
    provider *expression_kind();
};

// The lines of text that start with "#include".
std::string include_lines(const std::string &text);
