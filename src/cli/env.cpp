#include "cli/env.h"

#include <sys/stat.h>

#include "base/diag.h"
#include "base/files.h"
#include "base/session.h"

env_paths selected_env_paths = {"default", ".quillbay/state.json", ".quillbay/build", ".quillbay/build/app"};

static bool is_folder(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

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

// Names that could step outside .quillbay/env never name an environment.
static bool env_folder_exists(const std::string &name) {
    if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos) return false;
    return is_folder(".quillbay/env/" + name);
}

bool env_exists(const std::string &name) { return name == "default" || env_folder_exists(name); }

std::vector<std::string> env_list() {
    std::vector<std::string> names = {"default"};
    auto entries = list_dir_sorted(".quillbay/env");
    if (!entries) return names;
    for (const std::string &e : *entries) {
        // The environment command never makes a folder named default; one
        // found there is not listed twice.
        if (e == "default") continue;
        if (env_folder_exists(e)) names.push_back(e);
    }
    return names;
}

std::string env_read_selection() {
    auto text = read_file(".quillbay/environment");
    if (!text) return "default";
    std::string name = text->substr(0, text->find_first_of(std::string("\r\n\0", 3)));
    return name.empty() ? "default" : name;
}

int env_select(const char *name) {
    std::string chosen = name ? name : env_read_selection();
    if (chosen != "default" && !env_folder_exists(chosen)) {
        diag_error(nullptr, 0, nullptr, "environment \"%s\" does not exist; create it with \"quillbay environment new %s\"",
                   chosen.c_str(), chosen.c_str());
        return 1;
    }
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
