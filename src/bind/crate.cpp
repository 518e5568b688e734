/*
 * Obtains rustdoc JSON for the Rust crate named in a bind block and appends it to the caller's
 * list. bind_rs_fetch_json reads std from JSON files under the toolchain's sysroot; for another
 * crate it writes a small manifest depending on it and runs cargo rustdoc. Both routes run their
 * tools with a temporary folder and read the JSON into memory. Failures found here are reported
 * and give 2, while a failing bind_temp_make passes its own code through.
 */
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/diag.h"
#include "base/files.h"
#include "bind/library.h"
#include "bind/tools.h"

namespace {

const char nightly_message[] =
    "quillbay bind needs the nightly Rust toolchain to read crates; install it with rustup toolchain install nightly";

const char cargo_toml_head[] =
    "[package]\nname = \"quillbay-bind-crate\"\nversion = \"0.0.0\"\nedition = \"2021\"\n\n[lib]\npath = "
    "\"lib.rs\"\n\n[dependencies]\n";

// Called first by both fetchers, so a missing version is reported before a temporary folder is
// made. A crate with a local path needs one too.
int require_version(const bind_settings *s) {
    if (s->version) return 0;
    diag_error_noloc("bind \"%s\": add version = \"<crate version>\" to the bind block", s->name.c_str());
    return 2;
}

// An empty variable counts as unset, so QUILLBAY_CARGO="" still selects the nightly tools.
const char *env_value(const char *name) {
    const char *v = getenv(name);
    return v && *v ? v : nullptr;
}

// A TOML basic string's content: the folder is the user's text, so quotes,
// backslashes and control characters cannot end the string early.
std::string toml_escaped(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out;
}

// The crate folder of `path`: resolved against the hints file's folder
// unless absolute; the joined text itself when it cannot be resolved.
std::string crate_folder(const bind_settings *s) {
    std::string joined = (*s->path)[0] == '/' ? *s->path : s->folder + "/" + *s->path;
    char real[PATH_MAX];
    return realpath(joined.c_str(), real) ? std::string(real) : joined;
}

int fetch_crate(const bind_settings *s, std::vector<bind_rs_json> *files) {
    if (int rc = require_version(s)) return rc;
    bind_temp_folder tmp;
    if (int rc = bind_temp_make(&tmp)) return rc;
    std::string cargo;
    std::optional<std::string> rustc, rustdoc;
    if (const char *given = env_value("QUILLBAY_CARGO")) {
        cargo = given;
    } else {
        // Each lookup runs only when the one before succeeded, so a set rustdoc implies that cargo
        // and rustc were found as well.
        std::optional<std::string> found = bind_rs_nightly_tool("cargo", tmp.out(), tmp.err());
        if (found) rustc = bind_rs_nightly_tool("rustc", tmp.out(), tmp.err());
        if (rustc) rustdoc = bind_rs_nightly_tool("rustdoc", tmp.out(), tmp.err());
        if (!rustdoc) {
            diag_error_noloc("%s", nightly_message);
            return 2;
        }
        cargo = *found;
    }
    std::string manifest = tmp.path + "/Cargo.toml";
    if (write_file_atomic(manifest, cargo_toml_head + bind_rs_dependency_line(s)) != 0 ||
        write_file_atomic(tmp.path + "/lib.rs", "") != 0) {
        diag_error_noloc("cannot write %s: %s", manifest.c_str(), strerror(errno));
        return 2;
    }
    // Makes cargo use the compiler and rustdoc found beside it, replacing values already in the
    // environment; they stay set for the rest of the process. With QUILLBAY_CARGO the caller's
    // environment is left alone.
    if (rustdoc) {
        setenv("RUSTC", rustc->c_str(), 1);
        setenv("RUSTDOC", rustdoc->c_str(), 1);
    }
    // Arguments after "--" go to rustdoc itself, whose JSON output is an unstable option and so
    // needs nightly. The target folder inside tmp fixes where the JSON is looked for below.
    if (!bind_run_tool({cargo, "rustdoc", "-q", "--manifest-path=" + manifest, "--target-dir=" + tmp.path + "/target",
                        "-p", *s->crate, "--", "-Z", "unstable-options", "--output-format", "json"},
                       tmp)) {
        std::optional<std::string> err = read_file_trimmed(tmp.err());
        diag_error_noloc("quillbay bind could not fetch crate \"%s\" %s:\n%s", s->crate->c_str(),
                         (s->path ? *s->path : *s->version).c_str(), err && !err->empty() ? err->c_str() : "(no message)");
        return 2;
    }
    // rustdoc names its output after the library, where '-' becomes '_': crate foo-bar is read
    // from foo_bar.json.
    std::string file_name = *s->crate;
    for (char &c : file_name)
        if (c == '-') c = '_';
    bind_rs_json json;
    int rc = bind_read_limited(tmp.path + "/target/doc/" + file_name + ".json", &json.text);
    bind_temp_remove(&tmp);
    if (rc == 2) return 2;
    if (rc == 1) {
        diag_error_noloc("cargo rustdoc wrote no JSON for crate \"%s\"", s->crate->c_str());
        return 2;
    }
    files->push_back(std::move(json));
    return 0;
}

int fetch_std(const bind_settings *s, std::vector<bind_rs_json> *files) {
    if (int rc = require_version(s)) return rc;
    bind_temp_folder tmp;
    if (int rc = bind_temp_make(&tmp)) return rc;
    std::optional<std::string> rustc;
    // Here QUILLBAY_CARGO only switches off the nightly lookup; the compiler is then RUSTC, or
    // plain rustc when that is unset or empty.
    if (env_value("QUILLBAY_CARGO")) {
        const char *given = env_value("RUSTC");
        rustc = given ? given : "rustc";
    } else {
        rustc = bind_rs_nightly_tool("rustc", tmp.out(), tmp.err());
    }
    if (!rustc || !bind_run_tool({*rustc, "--print", "sysroot"}, tmp)) {
        diag_error_noloc("%s", nightly_message);
        return 2;
    }
    std::string sysroot = read_file_trimmed(tmp.out()).value_or("");
    bind_temp_remove(&tmp);
    const char *const names[3] = {"std", "core", "alloc"};
    const int offsets[3] = {0, 100000000, 200000000};
    bool missing = false;
    for (int i = 0; i < 3; i++) {
        bind_rs_json json;
        json.id_offset = offsets[i];
        int rc = bind_read_limited(sysroot + "/share/doc/rust/json/" + names[i] + ".json", &json.text);
        if (rc == 2) return 2;
        // A missing file does not end the loop; the failure is reported once, after all three
        // names were tried, and the partly filled list is emptied.
        if (rc == 1) missing = true;
        files->push_back(std::move(json));
    }
    if (missing) {
        files->clear();
        diag_error_noloc("quillbay bind needs the standard library's JSON; add it with rustup component add "
                         "rust-docs-json --toolchain nightly");
        return 2;
    }
    return 0;
}

}  // namespace

// Needs crate set, and version set when there is no path. With version 1.2.0 and feature bundled,
// crate foo gives foo = { version = "=1.2.0", features = ["bundled"] }; the inner "=" makes cargo
// take exactly that version. A path replaces the version requirement.
std::string bind_rs_dependency_line(const bind_settings *s) {
    std::string line = *s->crate;
    if (s->path)
        line += " = { path = \"" + toml_escaped(crate_folder(s)) + "\"";
    else
        line += " = { version = \"=" + *s->version + "\"";
    if (!s->features.empty()) {
        line += ", features = [";
        for (size_t i = 0; i < s->features.size(); i++) line += (i ? ", \"" : "\"") + s->features[i] + "\"";
        line += "]";
    }
    return line + " }\n";
}

int bind_rs_fetch_json(const bind_settings *s, std::vector<bind_rs_json> *files) {
    return *s->crate == "std" ? fetch_std(s, files) : fetch_crate(s, files);
}
