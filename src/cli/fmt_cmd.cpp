// quillbay fmt: rewrites the .qb and .qbvars files of the working folder in
// the canonical layout.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "base/diag.h"
#include "base/files.h"
#include "cli/commands.h"
#include "lang/fmt.h"

// The name must be longer than the suffix: "main.qb" has 7 characters, so its last 3 are compared
// from position 4.
static bool is_config_name(const std::string &name) {
    auto ends_with = [&](const char *suffix) {
        size_t n = strlen(suffix);
        return name.size() > n && name.compare(name.size() - n, n, suffix) == 0;
    };
    return name[0] != '.' && (ends_with(".qb") || ends_with(".qbvars"));
}

// Returns 0 on success, 1 when a source fails to format or check finds a file that would change,
// and 2 on a file error. The first failure ends the run, and files already rewritten keep their
// new text.
int fmt_command(int check) {
    std::optional<std::vector<std::string>> names = list_dir_sorted(".");
    if (!names) {
        diag_error_noloc("cannot read the current directory: %s", strerror(errno));
        return 2;
    }
    bool changed = false;
    for (const std::string &name : *names) {
        if (!is_config_name(name)) continue;
        // Sub-folders (module folders among them) are left alone, whatever
        // their names.
        struct stat st;
        // When stat itself fails the name is not skipped, so read_file gets to report the problem.
        if (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) continue;
        std::optional<std::string> text = read_file(name);
        if (!text) {
            diag_error_noloc("cannot read %s: %s", name.c_str(), file_error_text(errno));
            return 2;
        }
        strbuf out;
        if (fmt_source(name.c_str(), text->c_str(), text->size(), &out)) return 1;
        // The lengths are compared first, which keeps memcmp inside both buffers. An unchanged
        // file is neither listed nor written.
        if (out.len == text->size() && memcmp(out.c_str(), text->data(), out.len) == 0) continue;
        changed = true;
        printf("%s\n", name.c_str());
        if (!check && write_file_atomic(name, out.c_str(), out.len) != 0) {
            diag_error_noloc("cannot write %s: %s", name.c_str(), strerror(errno));
            return 2;
        }
    }
    return check && changed ? 1 : 0;
}
