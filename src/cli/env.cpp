/*
 * Turns an environment name into file paths and settles which environment a run uses. The name
 * comes from the caller or from the selection file and must match a real folder unless it is
 * "default". Only then does it go into selected_env_paths and selected_environment, which
 * env_select and env_reset set together. Listing and existence checks share one folder test on a
 * directory opened without following links, so they agree on what an environment is.
 */
#include "cli/env.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "base/diag.h"
#include "base/files.h"
#include "base/nofollow.h"
#include "base/session.h"

// Must match what env_paths_fill gives for "default", so that paths read before any env_select are
// the default ones.
env_paths selected_env_paths = {"default", ".quillbay/state.json", ".quillbay/build", ".quillbay/build/app"};

// Builds strings only: a name such as "../x" would go into the paths as it is, so env_select
// checks the name before it calls this.
void env_paths_fill(env_paths *out, const std::string &name) {
    out->name = name;
    if (name == "default") {
        out->state_path = ".quillbay/state.json";
        out->build_dir = ".quillbay/build";
    } else {
        out->state_path = ".quillbay/env/" + name + "/state.json";
        out->build_dir = ".quillbay/env/" + name + "/build";
    }
    out->app_path = out->build_dir + "/app";
}

// .quillbay/env, opened without following a link at it or at .quillbay.
static int env_root_open(std::string *failed) { return dir_open_nofollow(".quillbay/env", 0, failed); }

// An environment's folder is a real folder directly inside .quillbay/env: a
// link standing there is no environment, and names that could step
// outside never name one.
static bool env_folder_in(int root, const std::string &name) {
    // Refusing a leading dot rules out "." and "..", and refusing a slash rules out "prod/..", so
    // the name can only be a direct entry of root.
    if (root < 0 || name.empty() || name[0] == '.' || name.find('/') != std::string::npos) return false;
    struct stat st;
    return fstatat(root, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

static bool env_folder_exists(const std::string &name) {
    fd_guard root(env_root_open(nullptr));
    return env_folder_in(root.fd, name);
}

bool env_exists(const std::string &name) { return name == "default" || env_folder_exists(name); }

int env_folders_check() {
    std::string failed;
    fd_guard root(env_root_open(&failed));
    // Other failures pass: with the folder missing there are simply no named environments.
    if (root.fd < 0 && errno == ELOOP) return report_symlink_refused(failed);
    return 0;
}

std::vector<std::string> env_list() {
    std::vector<std::string> names = {"default"};
    fd_guard root(env_root_open(nullptr));
    if (root.fd < 0) return names;
    auto entries = list_dir_sorted_at(root.fd);
    if (!entries) return names;
    for (const std::string &e : *entries) {
        // The environment command never makes a folder named default; one
        // found there is not listed twice.
        if (e == "default") continue;
        if (env_folder_in(root.fd, e)) names.push_back(e);
    }
    return names;
}

int env_read_selection(std::string *name) {
    const char *path = ".quillbay/environment";
    std::optional<std::string> text = read_file(path);
    // A missing or otherwise unreadable file is no error here: the name becomes empty and then
    // "default".
    if (!text && errno == FILE_NOT_REGULAR) {
        diag_error_noloc("cannot read %s: %s", path, file_error_text(errno));
        return 2;
    }
    *name = text ? text->substr(0, text->find_first_of(std::string("\r\n\0", 3))) : std::string();
    // The text was cut at the first CR, LF or NUL, so "prod\r\n" gives "prod"; the length 3 keeps
    // the NUL in the searched set.
    if (name->empty()) *name = "default";
    return 0;
}

int env_select(const char *name) {
    std::string chosen;
    if (name)
        chosen = name;
    else if (int rc = env_read_selection(&chosen))
        return rc;
    if (chosen != "default") {
        // Comes before the existence check, which would report a linked .quillbay/env as a missing
        // environment, with status 1 instead of 2.
        if (int rc = env_folders_check()) return rc;
        if (!env_folder_exists(chosen)) {
            diag_error(nullptr, 0, nullptr,
                       "environment \"%s\" does not exist; create it with \"quillbay environment new %s\"",
                       chosen.c_str(), chosen.c_str());
            return 1;
        }
    }
    // Reached only after every check has passed, so a failed selection leaves the previous one in
    // place.
    env_paths_fill(&selected_env_paths, chosen);
    selected_environment = chosen;
    return 0;
}

int env_name_check(const std::string &name) {
    if (name.empty()) {
        diag_error(nullptr, 0, nullptr, "environment name must not be empty");
        return 1;
    }
    if (name == "variables") {
        diag_error(nullptr, 0, nullptr,
                   "\"variables\" cannot name an environment: variables.qbvars holds the values every environment shares");
        return 1;
    }
    // Dots and slashes fail here, so a name that passes is also one env_folder_in accepts.
    // "default" passes too; environment_command refuses it through env_exists.
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) {
            diag_error(nullptr, 0, nullptr, "environment name \"%s\" may only contain letters, digits, '_' and '-'",
                       name.c_str());
            return 1;
        }
    }
    return 0;
}

void env_report_missing(const std::string &name) {
    std::vector<std::string> names = env_list();
    diag_error(nullptr, 0, did_you_mean(name, names),
               "environment \"%s\" does not exist; create it with \"quillbay environment new %s\"", name.c_str(),
               name.c_str());
}

void env_reset() {
    env_paths_fill(&selected_env_paths, "default");
    selected_environment = "default";
}
