/*
 * Finds the target a Cargo build is for and makes sure cargo sees the same one. The search takes
 * CARGO_BUILD_TARGET first, then the .cargo folder of the working folder and of each parent, then
 * the Cargo home, and ends at the first target. A target from a file is put into the environment
 * for child processes. The integer results are 0 when the search went well, with or without a
 * target, and 2 once an error was reported. The last two functions give the triple to build for
 * and a processor name that can be compared.
 */
#include "cli/cargo_target.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "base/diag.h"
#include "base/files.h"
#include "base/process.h"

// where and reason complete one sentence, so a reason has to begin with a verb, as in "is empty".
static void report_bad_name(const std::string &name, const std::string &where, const std::string &reason) {
    diag_error_noloc("the Cargo target \"%s\" from %s %s.\n  Set CARGO_BUILD_TARGET to a target name such as "
                     "x86_64-unknown-linux-gnu.",
                     name.c_str(), where.c_str(), reason.c_str());
}

// Returns why the name is refused, or nothing when it is fine. The character check comes first and
// rules out slashes, so the path check after it needs to look only for dots.
std::optional<std::string> cargo_target_name_check(const std::string &name) {
    if (name.empty()) return "is empty";
    for (char c : name)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-'))
            return "is not a target name (only letters, digits, '_', '.' and '-' are allowed)";
    if (name.find("..") != std::string::npos || name == ".")
        return "is not a target name (it would leave the build folder)";
    // The size test keeps the pointer inside the string, and the comparison ignores case, so
    // "x.JSON" is refused too.
    if (name.size() >= 5 && strcasecmp(name.c_str() + name.size() - 5, ".json") == 0)
        return "is a target specification file, which is not supported; use a named target";
    return std::nullopt;
}

// Dropping \r as well makes files with CRLF endings read the same.
static std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

enum value_result { VALUE_TARGET, VALUE_UNREADABLE, VALUE_SEVERAL };

// A target value: one quoted string (only white space or a comment after
// it), or an array of exactly one quoted string.
static value_result read_target_value(const std::string &value, std::string *out) {
    if (value.empty()) return VALUE_UNREADABLE;
    char q = value[0];
    if (q == '"' || q == '\'') {
        size_t end = value.find(q, 1);
        if (end == std::string::npos) return VALUE_UNREADABLE;
        size_t i = end + 1;
        while (i < value.size() && is_blank(value[i])) i++;
        // "a" # note is accepted, while "a" b is not.
        if (i < value.size() && value[i] != '#') return VALUE_UNREADABLE;
        *out = value.substr(1, end - 1);
        return VALUE_TARGET;
    }
    if (q == '[') {
        // The bracket must close on the same line, as the value is a single line; an empty [] is
        // refused as well.
        size_t close = value.find(']', 1);
        if (close == std::string::npos || close == 1) return VALUE_UNREADABLE;
        std::vector<std::string> items;
        size_t i = 1;
        // Commas are skipped like blanks, so ["a", "b"] gives two items and VALUE_SEVERAL.
        while (i < close) {
            char c = value[i];
            if (is_blank(c) || c == ',') {
                i++;
                continue;
            }
            if (c != '"' && c != '\'') return VALUE_UNREADABLE;
            size_t end = value.find(c, i + 1);
            // A closing quote beyond the bracket means that the bracket was part of the string.
            if (end == std::string::npos || end > close) return VALUE_UNREADABLE;
            items.push_back(value.substr(i + 1, end - i - 1));
            i = end + 1;
        }
        if (items.empty()) return VALUE_UNREADABLE;
        if (items.size() > 1) return VALUE_SEVERAL;
        *out = items[0];
        return VALUE_TARGET;
    }
    return VALUE_UNREADABLE;
}

// Returns 2 so that callers can report and leave in one statement.
static int report_unreadable(const std::string &path) {
    diag_error_noloc("%s names a Cargo build target in a form Quillbay does not read.\n  Set CARGO_BUILD_TARGET to the "
                     "target instead (Quillbay passes it to Cargo and builds the adapter for it).",
                     path.c_str());
    return 2;
}

int cargo_config_target(const std::string &folder, std::optional<std::string> *target) {
    target->reset();
    std::string path = folder + "/config";
    // A readable config wins over config.toml, as in Cargo, and the second file is then not looked
    // at.
    if (access(path.c_str(), R_OK) != 0) {
        path = folder + "/config.toml";
        if (access(path.c_str(), R_OK) != 0) return 0;
    }
    std::optional<std::string> text = read_file(path);
    if (!text) return 0;

    // Lines before the first header belong to TOP, where the target has the dotted key
    // build.target.
    enum { TOP, BUILD, OTHER } table = TOP;
    size_t pos = 0;
    while (pos < text->size()) {
        size_t nl = text->find('\n', pos);
        if (nl == std::string::npos) nl = text->size();
        std::string line = trim(text->substr(pos, nl - pos));
        pos = nl + 1;
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            std::string name;
            // Blanks and brackets are left out, so "[ build ]" gives "build". A name cut at 63
            // characters still cannot equal it.
            for (size_t i = 0; i < line.size() && line[i] != ']'; i++)
                if (!is_blank(line[i]) && line[i] != '[' && name.size() < 63) name += line[i];
            table = name == "build" ? BUILD : OTHER;
            if (table == BUILD && line.compare(0, 2, "[[") == 0) return report_unreadable(path);
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        // TOML treats "target" in quotes as the same key as target.
        if (key.size() >= 2 && (key[0] == '"' || key[0] == '\'') && key.back() == key[0])
            key = key.substr(1, key.size() - 2);
        bool is_target = false;
        if (table == TOP) {
            // An include could bring in a target from another file, and an inline build table
            // could hold one, so both are reported instead of being passed over.
            if (key == "include") return report_unreadable(path);
            if (key == "build" && value.find("target") != std::string::npos) return report_unreadable(path);
            is_target = key == "build.target";
        } else if (table == BUILD) {
            is_target = key == "target";
        }
        if (!is_target) continue;
        std::string found;
        switch (read_target_value(value, &found)) {
        case VALUE_UNREADABLE:
            return report_unreadable(path);
        case VALUE_SEVERAL:
            diag_error_noloc("%s names more than one Cargo build target; Quillbay builds for one", path.c_str());
            return 2;
        case VALUE_TARGET:
            break;
        }
        // The check comes before the assignment, so a refused name leaves target empty.
        if (std::optional<std::string> reason = cargo_target_name_check(found)) {
            report_bad_name(found, path, *reason);
            return 2;
        }
        *target = found;
        return 0;
    }
    return 0;
}

int cargo_target_find(std::optional<std::string> *target, bool *set) {
    target->reset();
    *set = false;
    // A variable that is set but empty is refused here; it does not fall through to the files.
    if (const char *env = getenv("CARGO_BUILD_TARGET")) {
        if (std::optional<std::string> reason = cargo_target_name_check(env)) {
            report_bad_name(env, "the environment variable CARGO_BUILD_TARGET", *reason);
            return 2;
        }
        *target = env;
        *set = true;
        return 0;
    }
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
        diag_error_noloc("cannot read the working folder to look for Cargo configuration: %s", strerror(errno));
        return 2;
    }
    std::string dir = cwd;
    for (;;) {
        // The root becomes an empty prefix, which gives "/.cargo" and not "//.cargo".
        std::string folder = (dir == "/" ? "" : dir) + "/.cargo";
        if (int rc = cargo_config_target(folder, target)) return rc;
        if (*target || dir == "/") break;
        size_t slash = dir.rfind('/');
        // From /home/me the steps are /home and then /, where the loop ends after one last look.
        dir = slash == 0 || slash == std::string::npos ? "/" : dir.substr(0, slash);
    }
    if (!*target) {
        const char *home = getenv("CARGO_HOME");
        std::string folder;
        // An empty CARGO_HOME counts as unset.
        if (home && *home) {
            folder = home;
        } else {
            const char *h = getenv("HOME");
            folder = std::string(h ? h : "") + "/.cargo";
        }
        if (int rc = cargo_config_target(folder, target)) return rc;
    }
    if (!*target) return 0;
    if (setenv("CARGO_BUILD_TARGET", (*target)->c_str(), 1) != 0) {
        diag_error_noloc("cannot pass the Cargo target to cargo: %s", strerror(errno));
        return 2;
    }
    *set = true;
    return 0;
}

// A known target is returned as it is. Otherwise the triple comes from the "host: " line of rustc,
// whose label is 6 characters long; if rustc fails or the line is absent, the result is nothing.
std::optional<std::string> rust_target_triple(const std::optional<std::string> &target) {
    if (target) return target;
    std::optional<std::string> out = run_capture_stdout({"rustc", "-vV"});
    if (!out) return std::nullopt;
    size_t at = out->find("host: ");
    if (at == std::string::npos) return std::nullopt;
    at += 6;
    size_t end = out->find('\n', at);
    return out->substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Maps different spellings to one name so that triples can be compared by equality: arm64 gives
// aarch64, riscv64gc gives riscv64, armv7 gives arm and i686 gives x86. Other names come back
// unchanged, and a triple without a dash is used whole.
std::string target_processor(const std::string &triple) {
    std::string p = triple.substr(0, triple.find('-'));
    if (p == "arm64" || p == "arm64e") return "aarch64";
    if (p == "amd64") return "x86_64";
    if (p.compare(0, 7, "riscv64") == 0) return "riscv64";
    if (p.size() >= 5 && p.compare(0, 4, "armv") == 0 && p[4] >= '4' && p[4] <= '7') return "arm";
    if (p.size() == 4 && p[0] == 'i' && p[1] >= '3' && p[1] <= '6' && p.compare(2, 2, "86") == 0) return "x86";
    return p;
}
