/*
 * Runs clang over a small C source that includes the library's headers and hands the results to
 * bind_c_read_clang, which fills the declarations. A temporary folder holds the probe source and
 * the output of the tools. The steps depend on each other: clang must start, the package gives
 * version and flags, then the probe is written and read twice. A nonzero code from any step is
 * returned at once.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/diag.h"
#include "base/files.h"
#include "base/pkg_config.h"
#include "bind/library.h"
#include "bind/tools.h"

namespace {

// clang's error output with the probe's path shown as "qb_bind.c".
std::string clang_message(const bind_temp_folder &tmp, const std::string &probe) {
    std::optional<std::string> text = read_file_trimmed(tmp.err());
    if (!text || text->empty()) return "(no message)";
    std::string out;
    size_t pos = 0;
    // pos moves past each match, so the inserted name is not searched again; text after the last
    // match is added at the end. With probe P, "P:1: x" becomes "qb_bind.c:1: x".
    for (size_t hit; (hit = text->find(probe, pos)) != std::string::npos; pos = hit + probe.size())
        out += text->substr(pos, hit - pos) + "qb_bind.c";
    return out + text->substr(pos);
}

// Runs clang; its output in *text (empty when unreadable). 0, or 2 after
// reporting.
int run_clang(const std::vector<std::string> &argv, const bind_temp_folder &tmp, const std::string &probe,
              const bind_settings *s, std::string *text, bool *read) {
    if (!bind_run_tool(argv, tmp)) {
        diag_error_noloc("clang could not read %s:\n%s", s->headers[0].c_str(), clang_message(tmp, probe).c_str());
        return 2;
    }
    int rc = bind_read_limited(tmp.out(), text);
    if (rc == 2) return 2;
    *read = rc == 0;
    return 0;
}

}  // namespace

int bind_c_read_library(bind_settings *s, bind_c_decls *decls) {
    bind_temp_folder tmp;
    if (int rc = bind_temp_make(&tmp)) return rc;
    const char *env = getenv("QUILLBAY_CLANG");
    // A variable that is set but empty counts as unset. Its value becomes a single argv element,
    // so it names a program and cannot carry extra options.
    std::string clang = env && *env ? env : "clang";
    if (!bind_run_tool({clang, "--version"}, tmp)) {
        diag_error_noloc("quillbay bind needs clang to read headers; install it with xcode-select --install (macOS) "
                         "or apt install clang (Linux)");
        return 2;
    }
    std::vector<std::string> package_words;
    if (s->package) {
        if (!bind_run_tool({"pkg-config", "--modversion", *s->package}, tmp)) {
            diag_error_noloc("pkg-config cannot find package \"%s\"; install its development files or fix "
                             "PKG_CONFIG_PATH",
                             s->package->c_str());
            return 2;
        }
        // A version given in the settings wins over the package's. The output is read here, before
        // clang runs again with the same tmp.
        if (!s->version) s->version = read_file_trimmed(tmp.out());
        if (int rc = pkg_config_flags(s->name.c_str(), s->package->c_str(), "--cflags", &package_words)) return rc;
    }
    if (!s->version || s->version->empty()) {
        diag_error_noloc("bind \"%s\": there is no package to take the version from; add version = \"1.0.0\" to the "
                         "bind block",
                         s->name.c_str());
        return 2;
    }
    std::string probe = tmp.path + "/qb_bind.c";
    std::string source;
    // Headers keep their given order, since a later one may rely on an earlier one. The angle
    // brackets still find headers beside the hints file because both clang runs get -I with that
    // folder.
    for (const std::string &h : s->headers) source += "#include <" + h + ">\n";
    if (write_file_atomic(probe, source) != 0) {
        diag_error_noloc("cannot write %s: %s", probe.c_str(), strerror(errno));
        return 2;
    }
    // Two runs are needed: the syntax tree holds no macros, while -E -dD keeps the #define lines
    // in the preprocessed output.
    std::vector<std::string> dump_argv = {clang, "-Xclang", "-ast-dump=json", "-fsyntax-only", "-I" + s->folder};
    std::vector<std::string> macro_argv = {clang, "-E", "-dD", "-I" + s->folder};
    for (const std::string &w : package_words) {
        dump_argv.push_back(w);
        macro_argv.push_back(w);
    }
    dump_argv.push_back(probe);
    macro_argv.push_back(probe);
    std::string dump, macros;
    bool have_dump = false, have_macros = false;
    if (int rc = run_clang(dump_argv, tmp, probe, s, &dump, &have_dump)) return rc;
    if (int rc = run_clang(macro_argv, tmp, probe, s, &macros, &have_macros)) return rc;
    return bind_c_read_clang(have_dump ? &dump : nullptr, macros, probe, decls);
}
