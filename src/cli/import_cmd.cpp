// quillbay import export.NAME PATH: starts tracking an existing file as a
// configured export. The file is only hashed.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "base/diag.h"
#include "cli/commands.h"
#include "cli/env.h"
#include "cli/state_open.h"
#include "cli/tracked_state.h"
#include "project/context.h"
#include "project/loader.h"

// 0 when the configuration declares export NAME, else the status after
// reporting. Only the configuration is read: no provider is resolved.
static int import_check_configuration(const char *address) {
    project_context ctx;
    int status = project_load(&ctx);
    // The prefix is tested only after a successful load, so a project that fails to load reports
    // that failure and keeps its own status.
    if (status == 0 && strncmp(address, export_address_prefix, export_address_prefix_len) != 0) {
        diag_error(nullptr, 0, nullptr, "only exports can be imported, e.g. quillbay import export.dist dist/app");
        status = 1;
    }
    if (status == 0) {
        // The prefix test above makes this offset valid: for export.dist, name points at dist
        // inside the caller's string.
        const char *name = address + export_address_prefix_len;
        bool found = false;
        for (const export_decl &e : ctx.exports) found = found || e.name == name;
        if (!found) {
            diag_error(nullptr, 0, nullptr,
                       "export \"%s\" is not in the configuration; add export \"%s\" { path = \"...\" } to the "
                       "quillbay block first",
                       name, name);
            status = 1;
        }
    }
    // Each path reaches this call, a failed load included, so add no early return above it.
    project_context_free(&ctx);
    return status;
}

int import_command(const char *address, const char *path) {
    if (!address || !path) {
        diag_error(nullptr, 0, nullptr, "usage: quillbay import export.NAME PATH");
        return 1;
    }
    // Runs before the state is opened, and also guarantees the prefix that the name below is cut
    // from.
    if (int status = import_check_configuration(address)) return status;
    tracked_state state;
    if (int status = state_open(true, &state)) return status;
    const char *name = address + export_address_prefix_len;
    // An export already tracked is refused, so its recorded path and hash are not replaced.
    if (state_find_export(state.exports, name)) {
        diag_error(nullptr, 0, nullptr, "resource \"%s\" already exists in state", address);
        return 1;
    }
    // An empty result ends the command before anything is recorded.
    std::optional<std::string> hash = file_sha256(path);
    if (!hash) {
        diag_error(nullptr, 0, nullptr, "file %s not found", path);
        return 1;
    }
    state_export record;
    record.name = name;
    record.path = path;
    record.hash = *hash;
    state.exports.push_back(std::move(record));
    // Until this write the new record exists only in memory, so the earlier failures leave the
    // state file without it. Success is printed only once the write has returned 0.
    if (int status = state_write(selected_env_paths.state_path, state)) return status;
    printf("Import successful! %s now tracks %s.\n", address, path);
    return 0;
}
