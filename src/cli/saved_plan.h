// Saved plans: the file that plan -out=FILE writes and that apply and show
// read back. It carries the printed plan, its JSON form and the digests of
// what the plan was computed against, sealed by one fingerprint. A saved
// plan is untrusted input: nothing is taken from it before every check
// passed.
#pragma once

#include <optional>
#include <string>

#include "cli/plan.h"

struct cJSON;

// SHA-256 hex of the unformatted JSON array [text, source, state, adapter
// or null, json]; the object is copied, not consumed. Nothing when the
// array cannot be printed faithfully.
std::optional<std::string> plan_fingerprint(const std::string &text, const char *source, const char *state,
                                            const char *adapter, const cJSON *json);
// The fingerprint of a freshly computed plan and its text: the state file
// as it is now, the plan's program text and its own adapter text.
std::optional<std::string> plan_fingerprint_current(const plan &p, const std::string &text);

// Writes the saved plan of p to path and prints the closing lines; 0, or 2
// after reporting.
int saved_plan_write(const char *path, const plan &p);

// Reads and checks a saved plan. 0 with the parsed tree (the caller frees
// it with cJSON_Delete) and its fingerprint and text, which point into the
// tree; else 1 after reporting, with *tree null.
int saved_plan_read(const char *path, cJSON **tree, const char **fingerprint, const char **text);

// apply's test that a saved plan still describes what it is about to do:
// 0 when the file is sound and its fingerprint equals the current plan's,
// else 1 after reporting.
int saved_plan_check_current(const char *path, const plan &p);

// 1 when some object anywhere in the tree has two members whose names are
// equal without regard to ASCII case (members without a name are skipped).
int json_has_duplicate_keys_nocase(const cJSON *item);
