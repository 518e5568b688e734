/*
 * Deletes the program files and exports that the state records, after listing them and asking for
 * a yes. destroy_command opens the old state, tries each recorded file, and builds a new state
 * holding only what could not be deleted, which it then writes back, so a later run can try those
 * again. Program files go through program_file_delete, which accepts only four fixed names in the
 * build folder.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "base/diag.h"
#include "base/nofollow.h"
#include "cli/commands.h"
#include "cli/destroy.h"
#include "cli/env.h"
#include "cli/export.h"
#include "cli/state_open.h"
#include "cli/tracked_state.h"
#include "project/context.h"

// The files the tool writes into a build folder; nothing else recorded as a
// program file is ever deleted.
static const char *const build_file_names[] = {"main.c", "main.rs", "adapter.c", "app"};

// The paths are compared as text, so with "out" as the folder "out/app" matches and "out/./app"
// does not. The result is the bare name from the table, which is what unlinkat needs.
static const char *build_file_name(const std::string &path, const std::string &build_dir) {
    for (const char *n : build_file_names)
        if (path == build_dir + "/" + n) return n;
    return nullptr;
}

bool program_file_named(const std::string &path, const std::string &build_dir) {
    return build_file_name(path, build_dir) != nullptr;
}

int program_file_delete(const std::string &path, const std::string &build_dir) {
    const char *name = build_file_name(path, build_dir);
    if (!name) {
        diag_error_noloc("will not delete %s: quillbay deletes only the files it wrote in %s", path.c_str(),
                         build_dir.c_str());
        return 2;
    }
    // Unlinked by name inside the folder itself, reached without following
    // a link on the way.
    fd_guard dir(dir_open_nofollow(build_dir, 0, nullptr));
    if (dir.fd < 0) {
        // Without the folder the file cannot exist, which counts as deleted.
        if (errno == ENOENT) return 0;
        diag_error_noloc("cannot delete %s: %s", path.c_str(), strerror(errno));
        return 2;
    }
    if (unlinkat(dir.fd, name, 0) != 0 && errno != ENOENT) {
        diag_error_noloc("cannot delete %s: %s", path.c_str(), strerror(errno));
        return 2;
    }
    return 0;
}

// The answer to the question: one line of at most 15 characters, without
// its line feed; empty at the end of the input.
static std::string read_answer() {
    char line[16];
    if (!fgets(line, sizeof line, stdin)) return "";
    // strcspn gives the full length when no line feed fit, so the write then lands on the existing
    // terminator.
    line[strcspn(line, "\n")] = '\0';
    return line;
}

int destroy_command(int auto_approve) {
    tracked_state old_state;
    if (int rc = state_open(true, &old_state)) return rc;
    const env_paths &env = selected_env_paths;
    if (!old_state.has_program && old_state.exports.empty()) {
        printf("No changes. No objects need to be destroyed.\n");
        return 0;
    }
    // The program counts once however many files it has: with two exports the total is 3.
    int count = (old_state.has_program ? 1 : 0) + (int)old_state.exports.size();
    if (old_state.has_program) printf("  # program.app will be destroyed\n  - program.app (%s)\n\n", env.app_path.c_str());
    for (const state_export &e : old_state.exports)
        printf("  # export.%s will be destroyed\n  - export.%s (%s)\n\n", e.name.c_str(), e.name.c_str(), e.path.c_str());
    printf("Plan: 0 to add, 0 to change, %d to destroy.\n", count);
    if (!auto_approve) {
        printf("\nDo you really want to destroy all generated files?\n"
               "  Quillbay will delete the files listed above. Your .qb files are not touched.\n"
               "  Only 'yes' will be accepted to confirm.\n\n  Enter a value: ");
        fflush(stdout);
        if (read_answer() != "yes") {
            printf("\nDestroy cancelled.\n");
            return 1;
        }
    }

    tracked_state new_state;
    new_state.compile = old_state.compile;
    new_state.providers = old_state.providers;
    int failed = 0;
    std::vector<export_decl> configured = export_configured();
    for (const state_export &e : old_state.exports) {
        if (export_file_delete(e.name, e.path, e.hash, export_configured_at(configured, e.name, e.path))) {
            failed = 1;
            new_state.exports.push_back(e);
        }
    }
    for (const state_file &f : old_state.files) {
        if (program_file_delete(f.path, env.build_dir)) {
            failed = 1;
            new_state.files.push_back(f);
        }
    }
    // One leftover file is enough to keep the program recorded, with its abilities.
    if (!new_state.files.empty()) {
        new_state.has_program = 1;
        new_state.abilities = old_state.abilities;
    }
    // rmdir removes only an empty folder, so one with leftovers or other files stays; that is no
    // failure, and the result is ignored.
    rmdir(env.build_dir.c_str());
    // Written even after a failure, so that what was deleted is no longer recorded. A failed
    // deletion then decides the status before a failed write.
    int written = state_write(env.state_path, new_state);
    if (failed) return 2;
    if (written) return written;
    printf("\nDestroy complete! Resources: %d destroyed.\n", count);
    return 0;
}
