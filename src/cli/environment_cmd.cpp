// quillbay environment list | show | new NAME | select NAME | delete NAME
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/diag.h"
#include "base/files.h"
#include "base/nofollow.h"
#include "base/remove_tree.h"
#include "base/session.h"
#include "cli/commands.h"
#include "cli/env.h"
#include "cli/tracked_state.h"
#include "cli/workdir_lock.h"

// A new entry also needs the count 5 passed to did_you_mean raised, the usage text extended and,
// if it takes a name, takes_name changed.
static const char *const environment_subcommands[] = {"list", "show", "new", "select", "delete"};

// Relies on environment_command having run env_select and taken the lock: the first makes the
// comparison with selected_environment meaningful. Returns 1 for a refused request and 2 when the
// removal fails.
static int environment_delete(const std::string &name) {
    if (!env_exists(name)) {
        env_report_missing(name);
        return 1;
    }
    // env_exists accepts "default" without looking for a folder, so it needs a refusal of its own.
    if (name == "default") {
        diag_error(nullptr, 0, nullptr, "the default environment cannot be deleted");
        return 1;
    }
    // Deleting it would leave the selection file naming a missing folder, and the next
    // env_select(nullptr) would fail.
    if (name == selected_environment) {
        diag_error(nullptr, 0, nullptr, "environment \"%s\" is selected; select another one first", name.c_str());
        return 1;
    }
    env_paths paths;
    env_paths_fill(&paths, name);
    tracked_state state;
    int status = state_read(paths.state_path, &state);
    if (status != 0) return status;
    // The state file goes with the folder, so deleting it now would lose the only record here of
    // exports that lie elsewhere.
    if (state.has_program || !state.exports.empty()) {
        diag_error(nullptr, 0, nullptr, "environment \"%s\" still has resources; run quillbay destroy first",
                   name.c_str());
        return 1;
    }
    // Removed relative to .quillbay/env, never through a link.
    std::string folder = ".quillbay/env/" + name;
    std::string failed;
    if (remove_tree_nofollow(folder, &failed) != 0) {
        if (errno == ELOOP) return report_symlink_refused(failed);
        diag_error_noloc("cannot delete %s: %s", failed.c_str(), strerror(errno));
        return 2;
    }
    printf("Deleted environment \"%s\"!\n", name.c_str());
    return 0;
}

int environment_command(const char *word, const char *name) {
    const char *needs = "environment needs a subcommand: list, show, new NAME, select NAME or delete NAME";
    if (!word) {
        diag_error(nullptr, 0, nullptr, "%s", needs);
        return 1;
    }
    const std::string sub = word;
    bool known = false;
    for (const char *s : environment_subcommands) known = known || sub == s;
    if (!known) {
        diag_error(nullptr, 0, did_you_mean(word, environment_subcommands, 5), "%s", needs);
        return 1;
    }
    bool takes_name = sub == "new" || sub == "select" || sub == "delete";
    // Catches both mistakes at once: "new" without a name and "show prod" with one too many.
    if (takes_name != (name != nullptr)) {
        diag_error(nullptr, 0, nullptr, "usage: quillbay environment %s%s", word, takes_name ? " NAME" : "");
        return 1;
    }
    // Nothing is listed, made or deleted through a link at .quillbay or
    // .quillbay/env.
    std::string failed;
    // Stays open until the end, because the selection file is later written relative to this
    // descriptor and so lands in the very folder checked here.
    fd_guard quillbay(dir_open_nofollow(".quillbay", 0, &failed));
    if (quillbay.fd < 0) {
        if (errno == ELOOP) return report_symlink_refused(failed);
        diag_error(nullptr, 0, nullptr, "this directory is not initialized; run \"quillbay init\" first");
        return 1;
    }
    if (int rc = env_folders_check()) return rc;
    // Fills selected_environment, which show, list and delete read below.
    if (int rc = env_select(nullptr)) return rc;

    if (sub == "show") {
        printf("%s\n", selected_environment.c_str());
        return 0;
    }
    if (sub == "list") {
        for (const std::string &env : env_list())
            printf("%s %s\n", env == selected_environment ? "*" : " ", env.c_str());
        return 0;
    }

    // show and list have returned by now; what follows changes folders or the selection file and
    // needs the lock.
    int status = workdir_lock();
    if (status != 0) return status;

    const std::string target = name;
    if (sub == "delete") return environment_delete(target);
    if (sub == "new") {
        if (env_name_check(target) != 0) return 1;
        // Also stops "new default", since env_exists is true for that name and env_name_check lets
        // it pass.
        if (env_exists(target)) {
            diag_error(nullptr, 0, nullptr, "environment \"%s\" already exists", name);
            return 1;
        }
        std::string folder = ".quillbay/env/" + target;
        // With a mode given, this creates the folder; the calls that pass 0 only open one.
        fd_guard made(dir_open_nofollow(folder, 0755, &failed));
        if (made.fd < 0) {
            if (errno == ELOOP) return report_symlink_refused(failed);
            diag_error_noloc("cannot create %s: %s", folder.c_str(), strerror(errno));
            return 2;
        }
    } else if (!env_exists(target)) {
        env_report_missing(target);
        return 1;
    }
    // Written last, once the folder is known to exist, so that the selection never names an
    // environment ahead of its folder. The name is stored without a line end, which
    // env_read_selection accepts.
    if (write_file_atomic_at(quillbay.fd, "environment", target.data(), target.size()) != 0) {
        diag_error_noloc("cannot write %s: %s", ".quillbay/environment", strerror(errno));
        return 2;
    }
    if (sub == "new")
        printf("Created and switched to environment \"%s\"!\n", name);
    else
        printf("Switched to environment \"%s\".\n", name);
    return 0;
}
