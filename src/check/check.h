// The checker: decides whether a loaded configuration may be generated and
// completes its records on the way (types, C names, provider links,
// dependencies, the run order).
#pragma once

#include <string>
#include <vector>

struct lock_entry;
struct project_context;
struct provider;
struct syntax_attr;

// The variables of the test run being built: the same records as .qbvars
// assignments. The test runner points active_test_case at its run's list
// before it loads and checks the copied project; null otherwise.
struct test_case_vars {
    syntax_attr *assignments = nullptr;
    int count = 0;
};
extern const test_case_vars *active_test_case;

// The providers of the running check: the root's loaded providers, also
// while a module instance is checked.
extern provider *const *checked_providers;
extern int checked_provider_count;

// The handler-scope id of the handler list whose abilities are being
// checked, 0 for none.
extern int handler_scope_current;

// One whole check of a loaded root context: merges the active test case's
// variables, loads and verifies the locked providers, checks the root (and
// through it every module instance) and publishes the run order. 0, or the
// status of the first failing step: 1 after a reported error, 2 for a
// resource failure of provider loading. Callers discard the project on a
// nonzero result.
int project_check(project_context *root, const std::vector<lock_entry> &locks);

// project_check after its providers are in root->providers: the checks and
// the run order. Tests and fuzzing start here with providers they read
// themselves.
int project_check_loaded(project_context *root);

// The semantic check of one context, root or module instance, against the
// root's providers. Stops at the first failing phase, so one call reports
// at most one error of its own. 0, 1 or 2.
int project_context_check(project_context *ctx, provider *const *providers, int provider_count);

// 1 for the built-in providers "Quillbay/c" and "Quillbay/rust"; 0 for any
// other source and for null.
int provider_is_builtin(const char *source);

// What rules a context's language-dependent checks: the output language
// ("C" or "Rust") and the C standard or Rust edition. Always the root's;
// module instances carry neither.
struct project_target {
    const std::string &lang;
    const std::string &standard;
};
project_target project_target_of(const project_context *ctx);
