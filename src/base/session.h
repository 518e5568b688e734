// Process-wide settings of the running command that every layer may read.
// The entry point sets them before a command runs.
#pragma once

#include <string>

struct cJSON;

// The selected environment's name ("default" unless chosen otherwise).
extern std::string selected_environment;
// -json was given: notes and warnings stay off standard error, and standard
// output goes to /dev/null until the result document is printed.
extern bool json_output;
// The -json result object; null outside -json mode.
extern cJSON *json_document;

// Back to the start-of-process values (the document is not freed here).
void session_reset();
