// The state file: what the last apply (and the commands that edit state)
// left behind for one environment. Versions 1 to 3 are read; version 3 is
// written.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct cJSON;

struct state_provider {
    std::string source;
    std::string version;
};

struct state_setting {
    std::string name;
    std::string value;
};

struct state_ability {
    std::string name;               // ability address
    std::string fingerprint;        // SHA-256 hex, or 16 hex digits from older files
    std::string short_fingerprint;  // FNV-1a 64; filled by the plan, never stored
    std::vector<state_setting> settings;
};

struct state_file {
    std::string path;
    std::string hash;
};

struct state_export {
    std::string name;  // without "export."
    std::string path;
    std::string hash;  // empty when none
    int tainted = 0;
};

// A default-constructed record is the empty state.
struct tracked_state {
    std::optional<std::string> compile;
    std::vector<state_provider> providers;
    std::vector<state_ability> abilities;
    std::vector<state_file> files;
    int has_program = 0;
    int tainted = 0;
    std::vector<state_export> exports;
};

// Fills the record from the file. Only a missing file means the empty
// state; 0, or 2 after reporting.
int state_read(const std::string &path, tracked_state *state);
// Reading the state on a thread of its own while the caller does other
// work (loading and checking the project, before the lock is even held).
// Its messages wait for state_read_finish, which reports them as state_read
// would, and reads the file again when it changed since; a reader never
// finished only waits for its thread.
struct state_reader_run;
struct state_reader {
    state_reader_run *run = nullptr;
    state_reader() = default;
    state_reader(const state_reader &) = delete;
    state_reader &operator=(const state_reader &) = delete;
    ~state_reader();
};
void state_read_start(state_reader *r, const std::string &path);
// The read's outcome as state_read gives it; reads path itself when the
// reader was never started.
int state_read_finish(state_reader *r, const std::string &path, tracked_state *state);
// cJSON's allocation hooks, set once for the process before any thread
// reads a state.
void state_json_hooks_install();
// Writes version 3 atomically; 0, or 2 after reporting.
int state_write(const std::string &path, const tracked_state &state);
// The text state_write puts in the file.
std::string state_to_text(const tracked_state &state);

int state_check_program(const cJSON *item);
void state_read_program(const cJSON *entry, tracked_state *state, int version1);
int json_keys_unique(const cJSON *item);

// "program.app" when there is a program, then "export.NAME" for each export.
std::vector<std::string> state_addresses(const tracked_state &state);
// The first export of that name, or null.
state_export *state_find_export(std::vector<state_export> &exports, const std::string &name);
const state_export *state_find_export(const std::vector<state_export> &exports, const std::string &name);
// -1 for program.app, else the index of the export the address names.
// Unknown: reports "no resource ..." with a suggestion, sets *failed to 1
// and returns 0.
int state_find_resource(const tracked_state &state, const std::string &address, int *failed);
// Updates the hash recorded for path, or appends a new entry.
void state_set_file(tracked_state *state, const std::string &path, const std::string &hash);
// SHA-256 hex of the file's content; nothing when it cannot be read.
std::optional<std::string> file_sha256(const std::string &path);

// show and state show: the resources as text on standard output, and as
// JSON objects for the -json document (program paths are the selected
// environment's).
void state_program_print(const tracked_state &state);
void state_export_print(const state_export &item);
cJSON *state_program_json(const tracked_state &state);
cJSON *state_export_json(const state_export &item);
