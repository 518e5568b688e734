/*
 * Runs the bind command, the crate JSON fetch and the provider writer against throwaway folders,
 * with shell scripts in the place of clang, cargo, rustup and rustc. A bind_scratch comes first in
 * each case; the scripts and the hints file are written into it, one entry point is called, and
 * then the status, the reported messages and the files on disk are compared. Three small writers
 * replace the real ones for the staging tests, and staged gives those tests common settings and
 * the target folder. The environment and stdout belong to the whole process, so these tests cannot
 * run side by side in threads.
 */
#include "bind/command.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/diag.h"
#include "base/files.h"
#include "bind/library.h"
#include "bind/provider_out.h"
#include "bind/test_support.h"

namespace fs = std::filesystem;

namespace {

// A stand-in clang: answers --version, then runs BODY with the probe as $P.
std::string fake_clang(const bind_scratch &s, const std::string &body) {
    // The loop leaves the last argument in $P, so a body that uses $P depends on the probe being
    // passed last. The early exit lets a check for clang's presence succeed, so that a row can
    // fail in the real run instead.
    return s.script("clang", "[ \"$1\" = --version ] && exit 0\nfor a; do P=$a; done\n" + body);
}

// A stand-in cargo: keeps its arguments and the manifest it was given,
// then runs BODY with the target folder as $T.
std::string fake_cargo(const bind_scratch &s, const std::string &body) {
    // The manifest is copied because bind removes its temporary folder before a test can look at
    // it. Arguments are stored one per line, and each run overwrites those of the run before. The
    // expansion ${a#*=} removes the text up to the first equals sign and leaves the path.
    return s.script("cargo", "printf '%s\\n' \"$@\" > \"" + s.dir + "/cargo.args\"\n"
                             "for a; do case $a in --manifest-path=*) cp \"${a#*=}\" \"" + s.dir + "/Cargo.toml.seen\";;\n"
                             "  --target-dir=*) T=${a#*=};; esac; done\n" + body);
}

// Puts the result where rustdoc would, in doc under the target folder. The file name has to match
// the crate, so this body serves only a crate named x.
const char writes_json[] = "mkdir -p \"$T/doc\" && printf '{\"format_version\": 61}' > \"$T/doc/x.json\"\n";

// Tool runs that fail: exact message, status 2, no temporary folder left
// and nothing under HOME.
TEST(BindCommand, ToolFailures) {
    struct Row {
        std::string hints;  // a hints file, or "-header=NAME" with an optional " PACKAGE"
        std::function<void(const bind_scratch &)> setup;
        std::string error;
    };
    // The setting is computed when the row runs, since the scratch folder does not exist while the
    // table is built. The returned function copies name and value because it outlives this call.
    auto env = [](const char *name, std::function<std::string(const bind_scratch &)> value) {
        return [=](const bind_scratch &s) { setenv(name, value(s).c_str(), 1); };
    };
    const std::string crate_x = "bind \"x\" {\n  crate = \"x\"\n  version = \"1.0.0\"\n}\n";
    const std::string std_lib = "bind \"std\" {\n  crate = \"std\"\n  version = \"1.90.0\"\n}\n";
    // Rows with no setup use the tools found on the machine. The first row has no package either,
    // yet expects the message about clang: the tool is looked for before the version.
    const Row rows[] = {
        {"-header=zlib.h", env("QUILLBAY_CLANG", [](const bind_scratch &s) { return s.dir + "/no-such-clang"; }),
         "quillbay bind needs clang to read headers; install it with xcode-select --install (macOS) or apt install "
         "clang (Linux)"},
        {"-header=zlib.h quillbay-no-such-package", nullptr,
         "pkg-config cannot find package \"quillbay-no-such-package\"; install its development files or fix "
         "PKG_CONFIG_PATH"},
        {"-header=zlib.h", nullptr,
         "bind \"zlib\": there is no package to take the version from; add version = \"1.0.0\" to the bind block"},
        {"bind \"z\" {\n  header = [\"z.h\", \"y.h\"]\n  version = \"1\"\n}\n",
         env("QUILLBAY_CLANG",
             [](const bind_scratch &s) {
                 // The script prints the probe with its full temporary path, while the expected
                 // message has the bare qb_bind.c and no trailing blank, so the text does not vary
                 // with the temporary folder's name. Of the two headers only the first is named.
                 return fake_clang(s, "echo \"In file included from $P:2:\" >&2\n"
                                      "echo \"$P:1:10: fatal error: 'z.h' file not found \" >&2\nexit 1\n");
             }),
         "clang could not read z.h:\nIn file included from qb_bind.c:2:\nqb_bind.c:1:10: fatal error: 'z.h' file not "
         "found"},
        {"-header=zlib.h zlib", env("QUILLBAY_CLANG", [](const bind_scratch &s) { return fake_clang(s, "exit 3\n"); }),
         "clang could not read zlib.h:\n(no message)"},
        {"-header=zlib.h zlib",
         env("QUILLBAY_CLANG", [](const bind_scratch &s) { return fake_clang(s, "echo '{\"inner\": ['\n"); }),
         "cannot read clang's syntax dump (not JSON)"},
        {"bind \"x\" {\n  crate = \"x\"\n}\n", nullptr, "bind \"x\": add version = \"<crate version>\" to the bind block"},
        {crate_x,
         env("QUILLBAY_CARGO",
             [](const bind_scratch &s) {
                 // What cargo wrote to stderr is passed on below the headline. The next row is
                 // silent and expects "(no message)"; it also shows that a crate with a path is
                 // named by the path rather than by its version.
                 return fake_cargo(s, "echo 'error: no matching package named `x` found' >&2\nexit 101\n");
             }),
         "quillbay bind could not fetch crate \"x\" 1.0.0:\nerror: no matching package named `x` found"},
        {"bind \"x\" {\n  crate = \"x\"\n  version = \"1.0.0\"\n  path = \"src/x\"\n}\n",
         env("QUILLBAY_CARGO", [](const bind_scratch &s) { return fake_cargo(s, "exit 1\n"); }),
         "quillbay bind could not fetch crate \"x\" src/x:\n(no message)"},
        {crate_x, env("QUILLBAY_CARGO", [](const bind_scratch &s) { return fake_cargo(s, "exit 0\n"); }),
         "cargo rustdoc wrote no JSON for crate \"x\""},
        {std_lib,
         [](const bind_scratch &s) {
             setenv("QUILLBAY_CARGO", "cargo", 1);
             setenv("RUSTC", s.script("rustc", "echo '" + s.dir + "/sysroot  '\n").c_str(), 1);
             // core.json is deliberately absent: with two of the three files in place the run must
             // still be refused.
             s.write("sysroot/share/doc/rust/json/std.json", "{}");
             s.write("sysroot/share/doc/rust/json/alloc.json", "{}");
         },
         "quillbay bind needs the standard library's JSON; add it with rustup component add rust-docs-json "
         "--toolchain nightly"},
        {std_lib,
         [](const bind_scratch &s) {
             setenv("QUILLBAY_CARGO", "cargo", 1);
             // A rustc that fails means there is no toolchain, which needs another message than a
             // toolchain without the JSON files.
             setenv("RUSTC", s.script("rustc", "exit 1\n").c_str(), 1);
         },
         "quillbay bind needs the nightly Rust toolchain to read crates; install it with rustup toolchain install "
         "nightly"},
        {"bind \"std\" {\n  crate = \"std\"\n}\n", nullptr,
         "bind \"std\": add version = \"<crate version>\" to the bind block"},
    };
    for (const Row &r : rows) {
        // Created anew for each row and before its setup, which writes scripts into it.
        bind_scratch scratch;
        if (r.setup) r.setup(scratch);
        int status;
        if (r.hints.compare(0, 8, "-header=") == 0) {
            std::string header = r.hints.substr(8), package;
            // For "zlib.h zlib" the blank is at 6: the package becomes "zlib" and the header is
            // cut to "zlib.h". The package has to be taken before the cut, which would discard it.
            if (size_t blank = header.find(' '); blank != std::string::npos) {
                package = header.substr(blank + 1);
                header.resize(blank);
            }
            // A row without a package passes null, the form bind_command takes for none, and not
            // an empty string.
            status = bind_command(nullptr, header.c_str(), package.empty() ? nullptr : package.c_str());
        } else {
            status = bind_command(scratch.write("x.bind.qb", r.hints).c_str(), nullptr, nullptr);
        }
        EXPECT_EQ(status, 2) << r.hints;
        EXPECT_EQ(scratch.first(), r.error) << r.hints;
        EXPECT_TRUE(scratch.nothing_left()) << r.hints;
    }
}

TEST(BindCommand, HomeUnsetOrEmpty) {
    // An empty HOME must be treated like an unset one; otherwise the provider path would start at
    // the root folder.
    for (const char *home : {(const char *)nullptr, ""}) {
        bind_scratch scratch;
        if (home)
            setenv("HOME", home, 1);
        else
            unsetenv("HOME");
        // Before anything: the hints file is not even read.
        EXPECT_EQ(bind_command("no-such.bind.qb", nullptr, nullptr), 2);
        EXPECT_EQ(scratch.first(), "bind writes under HOME/.quillbay/providers; set HOME");
        // Exactly one message shows that the run stopped at HOME; trying to open the missing hints
        // file would have reported another.
        EXPECT_EQ(diag_list.size(), 1u);
        EXPECT_FALSE(fs::exists(".quillbay"));
    }
}

// A rustdoc file that reached the cap may be cut short: refused whole.
TEST(BindCommand, RustdocLargerThanTheCap) {
    bind_scratch scratch;
    // truncate makes a sparse file, so it takes almost no disk space. Its size is exactly 1 GiB,
    // 1073741824 bytes, which checks that reaching the cap already counts as too large.
    setenv("QUILLBAY_CARGO", fake_cargo(scratch, "mkdir -p \"$T/doc\" && truncate -s 1G \"$T/doc/x.json\"\n").c_str(), 1);
    std::string hints = scratch.write("x.bind.qb", "bind \"x\" {\n  crate = \"x\"\n  version = \"1.0.0\"\n}\n");
    EXPECT_EQ(bind_command(hints.c_str(), nullptr, nullptr), 2);
    std::string message = scratch.first();
    // The temporary folder has a varying part in its name, so only the beginning and the end of
    // the message can be compared. rfind with position 0 tests for a prefix.
    EXPECT_EQ(message.rfind(scratch.temp_root + "/quillbay-bind-", 0), 0u) << message;
    EXPECT_NE(message.find("/target/doc/x.json is larger than 1 GiB; quillbay bind reads at most that"),
              std::string::npos)
        << message;
    EXPECT_TRUE(scratch.nothing_left());
}

// A local crate: the temporary manifest, cargo's arguments and the JSON
// handed on; JSON without a format version ends the run.
TEST(BindCommand, CrateThroughGivenCargo) {
    bind_scratch scratch;
    // rustdoc names its output after the library, where the hyphen of my-crate becomes an
    // underscore; the fetch has to look for my_crate.json.
    setenv("QUILLBAY_CARGO",
           fake_cargo(scratch, "mkdir -p \"$T/doc\" && printf '{\"crate\": 1}' > \"$T/doc/my_crate.json\"\n").c_str(),
           1);
    // The quote in the folder name checks that the path is escaped when it is written into the
    // manifest. The hints give the path relative to their own file, so it has to resolve below
    // hints and not below the working directory.
    fs::create_directories(scratch.dir + "/hints/crates/my\"crate");
    std::string hints = scratch.write("hints/x.bind.qb",
                                      "bind \"mine\" {\n  crate = \"my-crate\"\n  version = \"2.0.0\"\n"
                                      "  path = \"crates/my\\\"crate\"\n  features = [\"json\", \"rt+tls\"]\n}\n");
    bind_settings s;
    ASSERT_EQ(bind_hints_read_file(hints.c_str(), &s), 0);
    std::vector<bind_rs_json> files;
    ASSERT_EQ(bind_rs_fetch_json(&s, &files), 0) << scratch.first();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].text, "{\"crate\": 1}");
    EXPECT_EQ(files[0].id_offset, 0);
    // read_file gives an optional, so a manifest that was never copied fails this comparison
    // instead of matching an empty text.
    EXPECT_EQ(read_file(scratch.dir + "/Cargo.toml.seen"),
              "[package]\nname = \"quillbay-bind-crate\"\nversion = \"0.0.0\"\nedition = \"2021\"\n\n[lib]\npath = "
              "\"lib.rs\"\n\n[dependencies]\nmy-crate = { path = \"" +
                  scratch.dir + "/hints/crates/my\\\"crate\", features = [\"json\", \"rt+tls\"] }\n");
    std::string args = read_file(scratch.dir + "/cargo.args").value_or("");
    // The folder's name is not known beforehand, so it is taken from the recorded arguments. The
    // option "--target-dir=" is 13 characters long, and the text after it is cut at "/target".
    std::string temp = args.substr(args.find("--target-dir=") + 13);
    temp.resize(temp.find("/target\n"));
    // Manifest and target folder must share one temporary folder, so that removing it clears both.
    // What follows the bare "--" goes to rustdoc and not to cargo.
    EXPECT_EQ(args, "rustdoc\n-q\n--manifest-path=" + temp + "/Cargo.toml\n--target-dir=" + temp +
                        "/target\n-p\nmy-crate\n--\n-Z\nunstable-options\n--output-format\njson\n");
    EXPECT_FALSE(getenv("RUSTC")) << "a given cargo keeps RUSTC and RUSTDOC as they are";

    // The same hints now go through the whole command. The fetch succeeds again, and it is the
    // crate reader that refuses the JSON, taking the absent format version as 0.
    EXPECT_EQ(bind_command(hints.c_str(), nullptr, nullptr), 2);
    EXPECT_EQ(scratch.first(), "rustdoc JSON format 0 is not supported (quillbay reads format 61); set "
                               "QUILLBAY_CARGO to a nightly cargo from 2026-10");
    EXPECT_TRUE(scratch.nothing_left());
}

// Without QUILLBAY_CARGO the nightly tools come from rustup, and cargo
// runs with RUSTC and RUSTDOC pointing at them.
TEST(BindCommand, CrateThroughNightlyTools) {
    bind_scratch scratch;
    // Has to come before PATH is changed, because the new value below is built from the saved one.
    env_guard path("PATH");
    // The returned path is not needed: the rustup script answers with this same file in the
    // scratch folder. The environment lines are sorted because env prints them in no fixed order.
    fake_cargo(scratch, "env | grep -E '^RUST(C|DOC)=' | sort > \"" + scratch.dir + "/cargo.env\"\n" + writes_json);
    // Any call other than "which --toolchain nightly TOOL" fails, so the test also fixes how
    // rustup is asked. The fourth argument is the tool, and the answer is a path in the scratch
    // folder.
    scratch.script("bin/rustup", "[ \"$1 $2 $3\" = 'which --toolchain nightly' ] || exit 1\n"
                                 "echo \"" + scratch.dir + "/$4\"\n");
    // The scratch folder goes first so that its rustup is found before an installed one; the rest
    // stays because the scripts need mkdir, grep and sort.
    setenv("PATH", (scratch.dir + "/bin:" + path.saved.value_or("")).c_str(), 1);
    env_guard rustc("RUSTC"), rustdoc("RUSTDOC");
    std::string hints = scratch.write("x.bind.qb", "bind \"x\" {\n  crate = \"x\"\n  version = \"1.0.0\"\n}\n");
    bind_settings s;
    ASSERT_EQ(bind_hints_read_file(hints.c_str(), &s), 0);
    std::vector<bind_rs_json> files;
    ASSERT_EQ(bind_rs_fetch_json(&s, &files), 0) << scratch.first();
    EXPECT_EQ(files.at(0).text, "{\"format_version\": 61}");
    // The first 113 characters are the fixed head of the manifest, up to and including the
    // "[dependencies]" line, so a change to that head must change this number too. The "=" in the
    // version pins exactly 1.0.0, where a plain "1.0.0" would let cargo choose a later compatible
    // release.
    EXPECT_EQ(read_file(scratch.dir + "/Cargo.toml.seen").value_or("").substr(113),
              "x = { version = \"=1.0.0\" }\n");
    EXPECT_EQ(read_file(scratch.dir + "/cargo.env"),
              "RUSTC=" + scratch.dir + "/rustc\nRUSTDOC=" + scratch.dir + "/rustdoc\n");
    EXPECT_TRUE(scratch.nothing_left());

    // A tool rustup does not know.
    scratch.script("bin/rustup", "[ \"$4\" = rustdoc ] && exit 1\necho \"" + scratch.dir + "/$4\"\n");
    files.clear();
    // cargo and rustc are still found and only rustdoc is not; one missing tool is enough to end
    // the fetch.
    EXPECT_EQ(bind_rs_fetch_json(&s, &files), 2);
    EXPECT_EQ(scratch.first(),
              "quillbay bind needs the nightly Rust toolchain to read crates; install it with rustup toolchain install "
              "nightly");
    EXPECT_TRUE(scratch.nothing_left());
}

TEST(BindCommand, StandardLibraryFiles) {
    bind_scratch scratch;
    setenv("QUILLBAY_CARGO", "cargo", 1);
    // The script answers only the exact arguments "--print sysroot" and fails on others. The fetch
    // must find the JSON below the folder it prints.
    setenv("RUSTC", scratch.script("rustc", "[ \"$*\" = '--print sysroot' ] && echo '" + scratch.dir + "/root'\n").c_str(),
           1);
    for (const char *name : {"std", "core", "alloc"})
        scratch.write(std::string("root/share/doc/rust/json/") + name + ".json", name);
    bind_settings s;
    s.name = "std";
    s.crate = "std";
    s.version = "1.90.0";
    std::vector<bind_rs_json> files;
    ASSERT_EQ(bind_rs_fetch_json(&s, &files), 0) << scratch.first();
    // Each file holds its own name as text, so the checks below fix the order as well as the
    // contents.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].text, "std");
    EXPECT_EQ(files[1].text, "core");
    // crate_bind reads the three files into one crate record, where equal ids from different files
    // would clash. Offsets 100000000 apart keep their ranges separate.
    EXPECT_EQ(files[1].id_offset, 100000000);
    EXPECT_EQ(files[2].text, "alloc");
    EXPECT_EQ(files[2].id_offset, 200000000);
    EXPECT_TRUE(scratch.nothing_left());
}

// Test writers for the staging rule: one succeeds, one fails half-way, one
// writes a provider the reader refuses.
const char loadable_provider[] = "provider \"zlib\" {\n    lang = \"C\"\n}\n";

// Here ctx is a call counter, so it must not be null. The count of 2 is a fixed number that the
// summary line has to repeat; it is not derived from the files written.
int write_new(void *ctx, const bind_settings *, const std::string &folder, strbuf *skipped, int *count) {
    *(int *)ctx += 1;
    write_file_atomic(folder + "/provider.qb", loadable_provider);
    write_file_atomic(folder + "/deflate.c.tmpl", "deflate();\n");
    strbuf_append_str(skipped, "Skipped gzprintf: is variadic; add variant hints\n");
    *count = 2;
    return 0;
}

// Fails after provider.qb is already written, so a half-filled folder exists at the moment the
// status comes back.
int write_half(void *, const bind_settings *, const std::string &folder, strbuf *, int *) {
    write_file_atomic(folder + "/provider.qb", "provider \"half\" {\n}\n");
    diag_error_noloc("cannot write %s/x.c.tmpl: No space left on device", folder.c_str());
    return 2;
}

// Here ctx is the text of provider.qb itself, which lets one writer serve several broken
// providers. The a$b template is really written, so that the row with this ability is refused for
// its name and not for a missing file.
int write_unloadable(void *ctx, const bind_settings *, const std::string &folder, strbuf *, int *count) {
    write_file_atomic(folder + "/provider.qb", (const char *)ctx);
    write_file_atomic(folder + "/a$b.c.tmpl", "a$b();\n");
    *count = 1;
    return 0;
}

// The settings and matching folder for one provider, C/zlib 1.2.13. The folder is built from
// scratch.home, so it is valid only as long as this object's scratch.
struct staged {
    bind_scratch scratch;
    bind_settings s;
    std::string folder;
    staged() {
        s.name = "zlib";
        s.version = "1.2.13";
        folder = scratch.home + "/.quillbay/providers/C/zlib/1.2.13";
    }
    // Leaves files that write_new does not write, one of them in a subfolder, so that a merge of
    // old and new can be told from a replacement.
    void earlier_provider() const {
        scratch.write("home/.quillbay/providers/C/zlib/1.2.13/provider.qb", "provider \"old\" {\n}\n");
        scratch.write("home/.quillbay/providers/C/zlib/1.2.13/old_only.c.tmpl", "old();\n");
        scratch.write("home/.quillbay/providers/C/zlib/1.2.13/sub/kept.txt", "x");
    }
    // Takes in the whole of HOME, so a staging folder left anywhere below it shows up as a
    // difference too.
    std::map<std::string, std::string> home_tree() const { return folder_snapshot(scratch.home); }
};

TEST(BindProviderWrite, FailingWriterLeavesTheEarlierProvider) {
    staged t;
    t.earlier_provider();
    std::map<std::string, std::string> before = t.home_tree();
    // The writer's own status 2 must come back unchanged.
    EXPECT_EQ(bind_provider_write(&t.s, "C", write_half, nullptr), 2);
    EXPECT_EQ(t.home_tree(), before);
}

// What bind writes is read back as init would read it: a provider that
// would not load is reported with the reader's message and never put in
// place, whether or not an earlier one stands there.
TEST(BindProviderWrite, ProviderThatWouldNotLoadIsNotWritten) {
    // An empty reader_error matches any text, so the last row checks only the closing message and
    // not the reader's wording.
    struct Row {
        const char *text, *reader_error;
    } rows[] = {
        {"provider \"zlib\" {\n    lang = \"C\"\n    ability \"a$b\" {\n    }\n}\n",
         "name \"a$b\" may only contain letters, digits, '_' and '-'"},
        {"provider \"zlib\" {\n    lang = \"C\"\n    ability \"missing\" {\n    }\n}\n", "missing"},
        {"provider \"zlib\" {\n", ""},
    };
    for (const Row &r : rows)
        for (bool earlier : {true, false}) {
            staged t;
            if (earlier) t.earlier_provider();
            std::map<std::string, std::string> before = t.home_tree();
            // stdout is captured to show that neither a skipped line nor the "Wrote provider" line
            // appears for a provider that was not put in place.
            testing::internal::CaptureStdout();
            int status = bind_provider_write(&t.s, "C", write_unloadable, (void *)r.text);
            fflush(stdout);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << r.text;
            EXPECT_EQ(status, 2) << r.text;
            if (earlier) EXPECT_EQ(t.home_tree(), before) << r.text;
            else EXPECT_EQ(access(t.folder.c_str(), F_OK), -1) << r.text;
            // The folder of versions may hold the earlier one or nothing; a rejected staging
            // folder left beside it would be listed here.
            EXPECT_EQ(list_dir_sorted(t.scratch.home + "/.quillbay/providers/C/zlib"),
                      earlier ? std::vector<std::string>{"1.2.13"} : std::vector<std::string>{})
                << r.text;
            // The reader's message and the closing one are separate diagnostics, so they are
            // joined and searched without relying on their order.
            std::string all;
            for (const diagnostic &d : diag_list) all += d.message + "\n";
            EXPECT_NE(all.find(r.reader_error), std::string::npos) << all;
            EXPECT_NE(all.find("the provider bind made for C/zlib 1.2.13 would not load; nothing was written"),
                      std::string::npos)
                << all;
        }
}

TEST(BindProviderWrite, SucceedingWriterReplacesCompletely) {
    for (bool earlier : {true, false}) {
        staged t;
        if (earlier) t.earlier_provider();
        int calls = 0;
        testing::internal::CaptureStdout();
        int status = bind_provider_write(&t.s, "C", write_new, &calls);
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0) << t.scratch.first();
        EXPECT_EQ(calls, 1);
        // The skipped lines come before the summary, and the summary names the final folder, not
        // the staging folder the writer was given.
        EXPECT_EQ(out, "Skipped gzprintf: is variadic; add variant hints\nWrote provider C/zlib 1.2.13 with 2 "
                       "abilities to " + t.folder + "\n");
        // An exact match also proves that old_only.c.tmpl and sub/kept.txt are gone when an
        // earlier provider stood there.
        EXPECT_EQ(folder_snapshot(t.folder), (std::map<std::string, std::string>{
                                                 {"deflate.c.tmpl", "deflate();\n"},
                                                 {"provider.qb", loadable_provider}}));
        // No staging folder stays beside it, and the folder is private.
        EXPECT_EQ(list_dir_sorted(t.scratch.home + "/.quillbay/providers/C/zlib"),
                  std::vector<std::string>{"1.2.13"});
        struct stat st;
        ASSERT_EQ(stat(t.folder.c_str(), &st), 0);
        // The mask removes the file type bits, so that only the permissions are compared.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST(BindProviderWrite, RefusedBeforeAnyFolder) {
    struct Row {
        const char *name, *version, *ns;
        bind_writer_fn write;
        const char *error;
    };
    // The first two rows pass no writer. In the others the name or version would break the path:
    // "a/b" would add a level, and ".." would lead from the zlib folder back up to C.
    const Row rows[] = {
        {"zlib", "1.0", "C", nullptr, "binding a C library is not available in this build yet"},
        {"serde", "1.0", "Crate", nullptr, "binding a Rust crate is not available in this build yet"},
        {"a/b", "1.0", "C", write_new, "name \"a/b\" may only contain letters, digits, '_' and '-'"},
        {"zlib", "..", "C", write_new,
         "version \"..\" must be a folder name of letters, digits, '.', '_', '+' and '-', not \".\" or \"..\""},
        {"zlib", "1.2~beta", "C", write_new,
         "version \"1.2~beta\" must be a folder name of letters, digits, '.', '_', '+' and '-', not \".\" or \"..\""},
    };
    for (const Row &r : rows) {
        bind_scratch scratch;
        bind_settings s;
        s.name = r.name;
        s.version = r.version;
        int calls = 0;
        // These refusals give 1, unlike the 2 of a failed tool, writer or load. They must come
        // before the writer is called, which the untouched counter shows.
        EXPECT_EQ(bind_provider_write(&s, r.ns, r.write, &calls), 1) << r.error;
        EXPECT_EQ(scratch.first(), r.error);
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(scratch.nothing_left()) << r.error;
    }
}

}  // namespace
