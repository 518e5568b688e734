// quillbay refresh: re-reads every file the state records and saves what
// is found. Files are only read and hashed. A new hash is recorded only for
// the program's files in the build folder and for exports the configuration
// declares at the recorded path: a state file the tool did not write must
// not turn any other file into "the copy quillbay made".
#include <cstdio>
#include <optional>
#include <string>

#include "base/digest.h"
#include "base/files.h"
#include "base/mem.h"
#include "cli/commands.h"
#include "cli/destroy.h"
#include "cli/env.h"
#include "cli/export.h"
#include "cli/state_open.h"
#include "cli/tracked_state.h"
#include "project/context.h"

// Compares one recorded file with its hash in the recorded form (16
// characters: FNV-1a 64, else SHA-256; none counts as changed) and records
// the SHA-256 of a changed file. true when the file is gone and its record
// is to be dropped.
static bool refresh_record(const std::string &address, const std::string &path, bool ours, std::string *hash,
                           strbuf *report, bool *changed) {
    std::optional<std::string> content = read_file(path);
    if (!content) {
        strbuf_appendf(report, "%s: %s is missing; dropped from state\n", address.c_str(), path.c_str());
        *changed = true;
        return true;
    }
    if (!hash->empty() && buffer_fingerprint(hash->c_str(), content->data(), content->size()) == *hash) return false;
    if (!ours) {
        strbuf_appendf(report, "%s: %s changed; hash kept: quillbay does not write it there\n", address.c_str(),
                       path.c_str());
        *changed = true;
        return false;
    }
    *hash = sha256_hex(*content);
    strbuf_appendf(report, "%s: %s changed; new hash recorded\n", address.c_str(), path.c_str());
    *changed = true;
    return false;
}

int refresh_command() {
    tracked_state state;
    if (int status = state_open(true, &state)) return status;
    // Told only once the new state is written.
    strbuf report;
    bool changed = false;
    for (size_t i = 0; i < state.files.size();) {
        state_file &f = state.files[i];
        if (refresh_record("program.app", f.path, program_file_named(f.path, selected_env_paths.build_dir), &f.hash,
                           &report, &changed))
            state.files.erase(state.files.begin() + (long)i);
        else
            i++;
    }
    std::vector<export_decl> configured = export_configured();
    for (size_t i = 0; i < state.exports.size();) {
        state_export &e = state.exports[i];
        if (refresh_record("export." + e.name, e.path, export_configured_at(configured, e.name, e.path), &e.hash,
                           &report, &changed))
            state.exports.erase(state.exports.begin() + (long)i);
        else
            i++;
    }
    if (int status = state_write(selected_env_paths.state_path, state)) return status;
    fputs(report.c_str(), stdout);
    fputs(changed ? "\nRefresh complete.\n" : "Refresh complete. Every recorded file matches.\n", stdout);
    return 0;
}
