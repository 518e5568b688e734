#include "cli/build_rust.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/diag.h"
#include "base/files.h"
#include "base/nofollow.h"
#include "base/pkg_config.h"
#include "base/process.h"
#include "base/remove_tree.h"
#include "cli/build.h"
#include "cli/cargo_target.h"
#include "cli/cc_probe.h"
#include "cli/diag_run.h"
#include "cli/env.h"
#include "cli/macho_slices.h"
#include "project/context.h"
#include "provider/provider.h"

// A provider's dependency text must be one "NAME = VALUE" line: anything
// more could add whole sections (registries, build scripts, profiles) to
// the project's Cargo.toml.
static bool dependency_line_ok(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.find_first_of("\n\r") != std::string::npos) return false;
    size_t i = 0;
    while (i < text.size() && (isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' || text[i] == '-')) i++;
    if (i == 0) return false;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
    if (i == text.size() || text[i] != '=') return false;
    return text.find_first_not_of(" \t", i + 1) != std::string::npos;
}

std::optional<std::string> cargo_toml_text(const std::string &edition, bool build_script,
                                           provider *const *providers, int provider_count) {
    std::string text = "[package]\nname = \"app\"\nversion = \"0.1.0\"\nedition = \"" + edition + "\"\n" +
                       (build_script ? "build = \"build.rs\"\n" : "") + "\n[dependencies]\n";
    for (int i = 0; i < provider_count; i++) {
        const std::optional<std::string> &deps = providers[i]->dependencies_text;
        if (!deps || deps->empty()) continue;
        if (!dependency_line_ok(*deps)) {
            diag_error_noloc("provider %s: dependencies.toml must hold one line in Cargo's dependency syntax, e.g. "
                             "name = \"1.0\"",
                             providers[i]->source.c_str());
            return std::nullopt;
        }
        text += *deps;
        if (text.back() != '\n') text += '\n';
    }
    return text;
}

int build_rs_line(std::string *text, const char *key, const std::string &value) {
    if (value.find_first_of("\n\r") != std::string::npos) {
        diag_error_noloc("a link path or flag contains a line break: %s", value.c_str());
        return 2;
    }
    *text += "    println!(\"{}\", \"cargo:";
    *text += key;
    for (char c : value) {
        if (c == '"' || c == '\\') *text += '\\';
        *text += c;
    }
    *text += "\");\n";
    return 0;
}

// "-lNAME" or "-l" NAME (and the same for -L): the option's value, with
// *i moved past a separate value word; nothing for other words.
static std::optional<std::string> option_value(const std::vector<std::string> &words, size_t *i, const char *option) {
    const std::string &w = words[*i];
    if (w.compare(0, 2, option) != 0) return std::nullopt;
    if (w.size() > 2) return w.substr(2);
    if (*i + 1 >= words.size()) return std::nullopt;
    return words[++*i];
}

std::optional<std::string> build_rs_text(const std::string &adapter_dir, const std::vector<std::string> &link_words) {
    std::string text = "fn main() {\n";
    int rc = build_rs_line(&text, "rustc-link-search=native=", adapter_dir);
    if (!rc) rc = build_rs_line(&text, "rustc-link-lib=", "static=qb_adapter");
    for (size_t i = 0; !rc && i < link_words.size(); i++) {
        if (std::optional<std::string> lib = option_value(link_words, &i, "-l"))
            rc = build_rs_line(&text, "rustc-link-lib=", *lib);
        else if (std::optional<std::string> dir = option_value(link_words, &i, "-L"))
            rc = build_rs_line(&text, "rustc-link-search=native=", *dir);
        else
            rc = build_rs_line(&text, "rustc-link-arg=", link_words[i]);
    }
    if (!rc) rc = build_rs_line(&text, "rerun-if-changed=", adapter_dir + "/libqb_adapter.a");
    if (rc) return std::nullopt;
    return text + "}\n";
}

static bool contains(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

// The Apple name of the processor, for the two Apple builds for.
static const char *apple_name(const std::string &processor) {
    if (processor == "x86_64") return "x86_64";
    if (processor == "aarch64") return "arm64";
    return nullptr;
}

// Every library the link words name, looked for in every folder they name
// (the dynamic library first, else the static one), must hold a slice for
// the processor.
static int library_slices_check(const std::vector<std::string> &link_words, const std::string &triple,
                                const char *apple) {
    std::vector<std::string> libs, dirs;
    for (size_t i = 0; i < link_words.size(); i++) {
        if (std::optional<std::string> lib = option_value(link_words, &i, "-l"))
            libs.push_back(*lib);
        else if (std::optional<std::string> dir = option_value(link_words, &i, "-L"))
            dirs.push_back(*dir);
    }
    for (const std::string &lib : libs)
        for (const std::string &dir : dirs) {
            std::string path = dir + "/lib" + lib + ".dylib";
            if (access(path.c_str(), R_OK) != 0) path = dir + "/lib" + lib + ".a";
            std::optional<std::string> bytes = read_file(path);
            if (!bytes) continue;
            std::string slices = macho_slice_names(*bytes);
            if (!contains(slices, apple)) {
                diag_error_noloc("cannot build for the Cargo target %s (%s): the library %s has no %s slice (it "
                                 "contains: %s).\n  Install the library for that processor or build for the "
                                 "processor it has.",
                                 triple.c_str(), apple, path.c_str(), apple, slices.c_str());
                return 2;
            }
        }
    return 0;
}

// The C compiler must build for the target's processor; an Apple compiler
// is told which one with -arch.
static int compiler_processor_check(std::vector<std::string> *argv, const std::string &triple,
                                    const std::string &processor, const char *apple) {
    std::string cc = cc_command();
    std::string version = run_capture_stdout({cc, "--version"}).value_or("");
    std::string machine = run_capture_stdout({cc, "-dumpmachine"}).value_or("");
    machine = machine.substr(0, machine.find_first_of("\r\n"));
    std::string builds = machine.empty() ? "" : target_processor(machine);
    if (!builds.empty() && builds == processor) return 0;
    if (contains(version, "Apple") && contains(triple, "apple-darwin") && apple) {
        argv->push_back("-arch");
        argv->push_back(apple);
        return 0;
    }
    diag_error_noloc("cannot build a C adapter for the Cargo target %s: the C compiler %s builds for %s.\n  Use a C "
                     "compiler for that processor (set QUILLBAY_CC) or unset CARGO_BUILD_TARGET.",
                     triple.c_str(), cc.c_str(), builds.empty() ? "an unknown processor" : builds.c_str());
    return 2;
}

int adapter_library_build(provider *const *providers, int provider_count, const std::string &build_dir,
                          const std::string &cargo_dir, const std::optional<std::string> &triple,
                          bool target_set) {
    std::string adapter_source = build_dir + "/adapter.c", native = cargo_dir + "/native";
    std::string build_rs = cargo_dir + "/build.rs";
    if (access(adapter_source.c_str(), F_OK) != 0) {
        remove_tree_nofollow(native, nullptr);
        fd_guard cargo(dir_open_nofollow(cargo_dir, 0, nullptr));
        if (cargo.fd >= 0) unlinkat(cargo.fd, "build.rs", 0);
        return 0;
    }
    int fd = -1;
    if (int rc = build_folder_open(native, &fd)) return rc;
    close(fd);
    char resolved[PATH_MAX];
    if (!realpath(native.c_str(), resolved)) {
        diag_error_noloc("cannot resolve %s: %s", native.c_str(), strerror(errno));
        return 2;
    }
    std::string adapter_dir = resolved;

    std::vector<std::string> argv{cc_command(), "-std=c11", "-fwrapv", "-O2", "-fPIC", "-c"}, link_words;
    for (int i = 0; i < provider_count; i++) {
        const provider *p = providers[i];
        if (p->lang != "C" || p->source.compare(0, 9, "Quillbay/") == 0) continue;
        argv.insert(argv.end(), p->cflags.begin(), p->cflags.end());
        for (const std::string &package : p->packages) {
            if (int rc = pkg_config_flags(p->source.c_str(), package.c_str(), "--cflags", &argv)) return rc;
            if (int rc = pkg_config_flags(p->source.c_str(), package.c_str(), "--libs", &link_words)) return rc;
        }
    }
    if (triple) {
        std::string processor = target_processor(*triple);
        const char *apple = apple_name(processor);
        if (contains(*triple, "apple-darwin") && apple)
            if (int rc = library_slices_check(link_words, *triple, apple)) return rc;
        if (target_set)
            if (int rc = compiler_processor_check(&argv, *triple, processor, apple)) return rc;
    }

    std::string object = native + "/adapter.o", library = native + "/libqb_adapter.a";
    argv.insert(argv.end(), {adapter_source, "-o", object});
    int status = 0;
    if (run_program(argv, false, &status) != 0) {
        diag_error_noloc("cannot start the C compiler %s: %s", argv[0].c_str(), strerror(errno));
        return 2;
    }
    if (status != 0) {
        diag_error_noloc("the C compiler rejected the generated adapter in %s\n  This is a bug in quillbay or in a "
                         "provider template, not in your configuration.",
                         adapter_source.c_str());
        return 2;
    }
    // ar adds to an existing archive: start from none.
    unlink(library.c_str());
    if (run_program({"ar", "rcs", library, object}, false, &status) != 0 || status != 0) {
        diag_error_noloc("ar could not archive %s into %s", object.c_str(), library.c_str());
        return 2;
    }
    std::optional<std::string> text = build_rs_text(adapter_dir, link_words);
    if (!text) return 2;
    if (int rc = build_folder_open(cargo_dir, &fd)) return rc;
    fd_guard cargo(fd);
    if (write_file_atomic_at(cargo.fd, "build.rs", text->data(), text->size()) != 0) {
        diag_error_noloc("cannot write %s: %s", build_rs.c_str(), strerror(errno));
        return 2;
    }
    return 0;
}

// Cargo.toml and src/main.rs, written inside their folders opened without
// following a link on the way.
static int cargo_project_write(const std::string &cargo_dir, const std::string &toml, const std::string &main_rs) {
    std::optional<std::string> source = read_file(main_rs);
    int failed = !source;
    int fd = -1;
    if (!failed) {
        if (int rc = build_folder_open(cargo_dir, &fd)) return rc;
    }
    fd_guard cargo(fd);
    if (!failed) failed = write_file_atomic_at(cargo.fd, "Cargo.toml", toml.data(), toml.size()) != 0;
    if (!failed) {
        if (int rc = build_folder_open(cargo_dir + "/src", &fd)) return rc;
        fd_guard src(fd);
        failed = write_file_atomic_at(src.fd, "main.rs", source->data(), source->size()) != 0;
    }
    if (failed) {
        diag_error_noloc("cannot write the Cargo project in %s: %s", cargo_dir.c_str(), file_error_text(errno));
        return 2;
    }
    return 0;
}

int build_rust_program(project_context *ctx, provider *const *providers, int provider_count,
                       const std::string &tmp_path, diag_context *dctx) {
    const std::string &build_dir = selected_env_paths.build_dir;
    std::string cargo_dir = build_dir + "/rust", manifest = cargo_dir + "/Cargo.toml";
    bool has_adapter = access(build_adapter_path().c_str(), F_OK) == 0;
    std::optional<std::string> toml = cargo_toml_text(ctx->standard, has_adapter, providers, provider_count);
    if (!toml) return 2;
    if (int rc = cargo_project_write(cargo_dir, *toml, build_source_path(ctx->lang))) return rc;

    std::optional<std::string> target;
    bool target_set = false;
    if (int rc = cargo_target_find(&target, &target_set)) return rc;
    std::optional<std::string> triple = rust_target_triple(target);
    if (int rc = adapter_library_build(providers, provider_count, build_dir, cargo_dir, triple, target_set))
        return rc;

    const char *target_dir = getenv("CARGO_TARGET_DIR");
    std::string built = target_dir && *target_dir ? target_dir : cargo_dir + "/target";
    if (target) built += "/" + *target;
    built += "/release/app";
    if (unlink(built.c_str()) != 0 && errno != ENOENT) {
        diag_error_noloc("cannot remove the earlier build %s: %s", built.c_str(), strerror(errno));
        return 2;
    }

    // Offline: the build never reaches a crate registry.
    std::vector<std::string> argv{"cargo", "build", "--release", "--quiet", "--offline", "--manifest-path=" + manifest};
    int status = 0;
    if (run_program(argv, true, &status) != 0 || status == 127) {
        diag_error_noloc("cargo not found; install Rust (https://rustup.rs) to build Rust output");
        return 2;
    }
    if (status != 0) {
        const char *term_colour = getenv("CARGO_TERM_COLOR");
        if (colour_enabled() && !term_colour) setenv("CARGO_TERM_COLOR", "always", 1);
        std::string main_rs = cargo_dir + "/src/main.rs";
        if (run_with_diagnostics(argv, &status, dctx, main_rs.c_str(), "src/main.rs") == 0 && status != 0) {
            bool names_crates = false;
            for (int i = 0; i < provider_count; i++)
                if (providers[i]->dependencies_text && !providers[i]->dependencies_text->empty()) names_crates = true;
            std::string offline = names_crates ? "\n  quillbay builds offline; fetch the crates the providers name "
                                                 "with cargo fetch --manifest-path " + manifest
                                               : "";
            diag_error_noloc("cargo rejected the generated code in %s\n  Unless a message above points into a native "
                             "expression (c\"...\") of yours, this is a bug in quillbay or in a provider template, "
                             "not in your configuration.%s",
                             main_rs.c_str(), offline.c_str());
            return 2;
        }
    }
    if (access(built.c_str(), R_OK) != 0) {
        diag_error_noloc("cargo did not produce %s%s", built.c_str(),
                         target_set ? ""
                                    : " (is a Cargo target set in a form Quillbay does not read? Set "
                                      "CARGO_BUILD_TARGET)");
        return 2;
    }
    diag_muted++;
    int copied = file_copy_mode(built, tmp_path, 0755, nullptr);
    diag_muted--;
    if (copied != 0) {
        diag_error_noloc("cannot copy %s to %s", built.c_str(), tmp_path.c_str());
        return 2;
    }
    return 0;
}
