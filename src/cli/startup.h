// The entry point's work: global options, the subcommand's options, the
// -json document, the environment selection and the dispatch.
#pragma once

// The usage text, composed from the command table on first use.
const char *usage_text();

// Everything main does; gives the process's exit status.
int cli_main(int argc, char **argv);

// Clears the process-wide state of a command run: the selected environment,
// the -json flags and document, the collected diagnostics.
void command_state_reset();
