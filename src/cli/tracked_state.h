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
// Writes version 3 atomically; 0, or 2 after reporting.
int state_write(const std::string &path, const tracked_state &state);
// The text state_write puts in the file.
std::string state_to_text(const tracked_state &state);

int state_check_program(const cJSON *item);
void state_read_program(const cJSON *entry, tracked_state *state, int version1);
int json_keys_unique(const cJSON *item);
