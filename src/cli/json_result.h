// The -json result document: started before the command runs (standard
// output then goes to /dev/null and errors are collected), completed and
// printed on the saved standard output after it.
#pragma once

#include <cstdint>
#include <string>

#include "base/session.h"

struct cJSON;

// The flag that says the document is being built.
inline bool json_active() { return json_output; }

// Starts the document for a command word. 0, or 2 after reporting.
int json_mode_begin(const char *command);
// Adds "environment" (the selected environment) and returns a new empty
// "resources" array in the document; null outside -json mode.
cJSON *json_state_begin();
// A new {file, line, column} object for a place, or a JSON null without a file.
cJSON *json_source_range(const char *file, uint64_t loc);
// For graph with -changed or -impact: the view's name and the environment
// recorded for the default keys.
void json_remember_graph_view(const char *view, const char *environment);
// Restores standard output, completes and prints the document, frees it.
// Gives the command's status, or 2 when the document cannot be printed;
// the caller flushes standard output and checks that flush.
int json_mode_finish(int status);
// Off again, with standard output restored if it was redirected.
void json_mode_reset();
