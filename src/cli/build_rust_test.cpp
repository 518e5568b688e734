/*
 * Checks the text of build.rs, the text of Cargo.toml and a complete adapter build in a scratch
 * folder. The text tests compare whole strings, so a change of wording, quoting or order shows up.
 * The adapter tests put a shell script in the place of the C compiler and steer it through
 * environment variables. They then read back the arguments it stored, the files left under b/rust
 * and the captured stderr. Inside one test the later steps build on libraries and variables left
 * by the earlier ones, so their order matters.
 */
#include "cli/build_rust.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/files.h"
#include "base/test_support.h"
#include "cli/test_stderr.h"
#include "provider/provider.h"

namespace {

TEST(BuildRs, LinesForTheAdapterAndEveryLinkWord) {
    // The words cover each form a link word can take: -L and -l with the value joined or as the
    // next word ("-l", "bar" gives rustc-link-lib=bar), and others such as -pthread that pass
    // through as link-arg. The quote in the folder and the backslash in /x\y must come out
    // escaped, because each value sits inside a Rust string literal.
    std::optional<std::string> text =
        build_rs_text("/abs/na\"tive", {"-L/opt/lib", "-Wl,-rpath,/opt/lib", "-lfoo", "-l", "bar", "-L", "/x\\y", "-pthread"});
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "fn main() {\n"
                     "    println!(\"{}\", \"cargo:rustc-link-search=native=/abs/na\\\"tive\");\n"
                     "    println!(\"{}\", \"cargo:rustc-link-lib=static=qb_adapter\");\n"
                     "    println!(\"{}\", \"cargo:rustc-link-search=native=/opt/lib\");\n"
                     "    println!(\"{}\", \"cargo:rustc-link-arg=-Wl,-rpath,/opt/lib\");\n"
                     "    println!(\"{}\", \"cargo:rustc-link-lib=foo\");\n"
                     "    println!(\"{}\", \"cargo:rustc-link-lib=bar\");\n"
                     "    println!(\"{}\", \"cargo:rustc-link-search=native=/x\\\\y\");\n"
                     "    println!(\"{}\", \"cargo:rustc-link-arg=-pthread\");\n"
                     "    println!(\"{}\", \"cargo:rerun-if-changed=/abs/na\\\"tive/libqb_adapter.a\");\n"
                     "}\n");

    diag_reset();
    std::string err = stderr_captured(std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/qb-build-rs-err", [&] {
        // The break is a carriage return and sits in the second word: one bad word drops the whole
        // text, even after a good one.
        EXPECT_FALSE(build_rs_text("/abs", {"-lok", "-Wl,a\rb"}));
    });
    EXPECT_EQ(err, "Error: a link path or flag contains a line break: -Wl,a\rb\n");
}

class CargoTomlTest : public ::testing::Test {
protected:
    // The objects live in owned, and providers holds the raw pointers that cargo_toml_text takes.
    // Because each object is allocated on its own, growing the vector leaves those pointers valid.
    // Clear both together, or providers is left dangling.
    std::vector<std::unique_ptr<provider>> owned;
    std::vector<provider *> providers;
    std::string err_path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/qb-cargo-toml-err";

    // The order of the calls is the provider order that the expected text relies on. nullopt means
    // the provider has no dependency text, which is a different case from an empty text.
    void add(const char *source, std::optional<std::string> deps) {
        owned.push_back(std::make_unique<provider>());
        owned.back()->source = source;
        owned.back()->dependencies_text = std::move(deps);
        providers.push_back(owned.back().get());
    }
    // stderr_captured hands back the error text, so the result leaves the lambda through a
    // captured variable. A missing result becomes "(none)", and one string comparison then covers
    // success and refusal.
    std::string toml(bool build_script, std::string *err) {
        std::optional<std::string> text;
        *err = stderr_captured(err_path, [&] {
            text = cargo_toml_text("2024", build_script, providers.data(), (int)providers.size());
        });
        // The capture file lies directly in the temporary folder, not in a scratch folder that a
        // fixture removes.
        unlink(err_path.c_str());
        return text.value_or("(none)");
    }
};

TEST_F(CargoTomlTest, DependencyLinesJoinInProviderOrder) {
    add("Quillbay/rust", std::nullopt);
    // The line endings differ on purpose: a line with a newline stays as it is, itoa without one
    // gets one added, and crlf keeps its \r\n. Null and empty texts add no line.
    add("Crate/serde/1.0.0", "serde = { path = \"/src/serde\" }\n");
    add("Crate/itoa/1.0.0", "itoa = \"1.0\"");
    add("C/empty/1.0.0", "");
    add("Crate/crlf/1.0.0", "crlf = \"2\"\r\n");
    std::string err;
    EXPECT_EQ(toml(true, &err), "[package]\nname = \"app\"\nversion = \"0.1.0\"\nedition = \"2024\"\n"
                                "build = \"build.rs\"\n\n[dependencies]\nserde = { path = \"/src/serde\" }\n"
                                "itoa = \"1.0\"\ncrlf = \"2\"\r\n");
    EXPECT_EQ(err, "");
}

TEST_F(CargoTomlTest, OnlyOneDependencyLineIsTaken) {
    // Each text breaks the rule in its own way: two entries, a table header, a blank second line,
    // a lone carriage return between entries, no name, no equals sign, a blank value and a dotted
    // name. A single final newline is fine, a second one is not.
    const char *refused[] = {
        "a = \"1\"\nb = \"2\"\n",
        "[patch.crates-io]\n",
        "a = \"1\"\n\n",
        "a = \"1\"\rb = \"2\"",
        "= \"1\"",
        "a \"1\"",
        "a =  ",
        "a.b = \"1\"",
    };
    for (const char *text : refused) {
        owned.clear();
        providers.clear();
        add("Crate/x/1.0.0", text);
        std::string err;
        EXPECT_EQ(toml(false, &err), "(none)") << text;
        EXPECT_EQ(err, "Error: provider Crate/x/1.0.0: dependencies.toml must hold one line in Cargo's dependency "
                       "syntax, e.g. name = \"1.0\"\n");
    }
}

// adapter_library_build with a stand-in C compiler that records its
// arguments, answers --version with $CC_VERSION and -dumpmachine with
// $CC_MACHINE, and writes its -o output.
class AdapterLibraryTest : public ::testing::Test {
protected:
    std::string dir, old_cwd;
    env_guard cc{"QUILLBAY_CC"}, version{"CC_VERSION"}, machine{"CC_MACHINE"}, pkg_path{"PKG_CONFIG_PATH"},
        pkg_libdir{"PKG_CONFIG_LIBDIR"};
    provider c_provider, builtin;
    // The built-in provider is here to be left out: its -DBUILTIN must not appear among the
    // compiler arguments, while -DZ=1 of the other one must.
    std::vector<provider *> providers{&builtin, &c_provider};

    void SetUp() override {
        ASSERT_TRUE(test_work_dir_enter("qb-adapter", &dir, &old_cwd));
        diag_reset();
        // Both queries exit before the recording loop, so args holds the arguments of the latest
        // compile and not those of a query.
        std::string script = "#!/bin/sh\n"
                             "case \"$1\" in --version) printf '%s\\n' \"$CC_VERSION\"; exit 0;; "
                             "-dumpmachine) printf '%s\\n' \"$CC_MACHINE\"; exit 0;; esac\n"
                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + dir + "/args\n"
                             "out=\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n"
                             "printf object > \"$out\"\n";
        ASSERT_EQ(write_file_atomic("cc.sh", script), 0);
        ASSERT_EQ(chmod("cc.sh", 0755), 0);
        setenv("QUILLBAY_CC", (dir + "/cc.sh").c_str(), 1);
        setenv("CC_VERSION", "clang version 17", 1);
        setenv("CC_MACHINE", "x86_64-pc-linux-gnu", 1);
        ASSERT_EQ(mkdir_parents("pc"), 0);
        ASSERT_EQ(write_file_atomic("pc/qbz.pc", "Name: qbz\nDescription: z\nVersion: 1\nCflags: -DQBZ\n"
                                                 "Libs: -L" + dir + "/one -L" + dir + "/two -lqbz\n"),
                  0);
        // PKG_CONFIG_LIBDIR replaces pkg-config's default search folders, which keeps packages
        // installed on the machine out of the test.
        setenv("PKG_CONFIG_PATH", (dir + "/pc").c_str(), 1);
        setenv("PKG_CONFIG_LIBDIR", (dir + "/pc").c_str(), 1);
        c_provider.source = "C/qbz/1.0.0";
        c_provider.lang = "C";
        c_provider.cflags = {"-DZ=1"};
        c_provider.packages = {"qbz"};
        builtin.source = "Quillbay/c";
        builtin.lang = "C";
        builtin.cflags = {"-DBUILTIN"};
        ASSERT_EQ(mkdir_parents("b/rust"), 0);
        ASSERT_EQ(write_file_atomic("b/adapter.c", "int qb_adapter_0(void) { return 0; }\n"), 0);
    }
    void TearDown() override { test_work_dir_leave(dir, old_cwd); }

    // A null triple becomes nullopt. The return code starts at -1, so a call that never happened
    // cannot pass for success.
    int build(const char *triple, bool set, std::string *err) {
        int rc = -1;
        std::optional<std::string> t;
        if (triple) t = triple;
        *err = stderr_captured(dir + "/err", [&] {
            rc = adapter_library_build(providers.data(), (int)providers.size(), "b", "b/rust", t, set);
        });
        return rc;
    }
    void library(const char *folder, const char *name, const std::string &bytes) {
        ASSERT_EQ(mkdir_parents(folder), 0);
        ASSERT_EQ(write_file_atomic(std::string(folder) + "/" + name, bytes), 0);
    }
};

// Makes a 32-byte header: four fixed bytes, the processor number with its low byte first, then 24
// zero bytes. 0x0100000c is stored as 0c 00 00 01.
std::string thin_macho(uint32_t cpu) {
    std::string b = "\xcf\xfa\xed\xfe";
    for (int i = 0; i < 4; i++) b += static_cast<char>(cpu >> (8 * i));
    return b + std::string(24, '\0');
}

TEST_F(AdapterLibraryTest, BuildsTheLibraryAndBuildScript) {
    std::string err;
    ASSERT_EQ(build(nullptr, false, &err), 0) << err;
    // The provider's own flags come before those from pkg-config, and both come before the source.
    // Without a triple there is no -arch.
    EXPECT_EQ(read_file("args").value_or(""),
              "-std=c11\n-fwrapv\n-O2\n-fPIC\n-c\n-DZ=1\n-DQBZ\nb/adapter.c\n-o\nb/rust/native/adapter.o\n");
    struct stat st;
    EXPECT_EQ(stat("b/rust/native/libqb_adapter.a", &st), 0);
    std::string abs = dir + "/b/rust/native";
    std::string rs = read_file("b/rust/build.rs").value_or("");
    EXPECT_NE(rs.find("cargo:rustc-link-search=native=" + abs + "\");\n"), std::string::npos) << rs;
    EXPECT_NE(rs.find("cargo:rustc-link-lib=qbz\");\n"), std::string::npos) << rs;
    // Matching up to the closing brace also pins this as the last line of main.
    EXPECT_NE(rs.find("cargo:rerun-if-changed=" + abs + "/libqb_adapter.a\");\n}\n"), std::string::npos) << rs;

    // Without adapter text both go; a link inside the folder is removed, not followed.
    ASSERT_EQ(mkdir("keep", 0755), 0);
    ASSERT_EQ(write_file_atomic("keep/file", "x"), 0);
    ASSERT_EQ(symlink((dir + "/keep").c_str(), "b/rust/native/link"), 0);
    ASSERT_EQ(unlink("b/adapter.c"), 0);
    ASSERT_EQ(build(nullptr, false, &err), 0);
    EXPECT_NE(stat("b/rust/native", &st), 0);
    EXPECT_NE(stat("b/rust/build.rs", &st), 0);
    EXPECT_EQ(stat("keep/file", &st), 0);
}

TEST_F(AdapterLibraryTest, ProcessorChecks) {
    const uint32_t X86_64 = 0x01000007, ARM64 = 0x0100000c;
    std::string err;
    // The dynamic library is looked at before the static one, in both folders.
    library("one", "libqbz.dylib", thin_macho(ARM64));
    library("one", "libqbz.a", thin_macho(X86_64));
    library("two", "libqbz.a", thin_macho(X86_64));
    // Folder one passes, since its arm64 dylib hides the x86_64 archive beside it. Folder two has
    // just the x86_64 archive, so that is the file named.
    EXPECT_EQ(build("aarch64-apple-darwin", false, &err), 2);
    EXPECT_EQ(err, "Error: cannot build for the Cargo target aarch64-apple-darwin (arm64): the library " + dir +
                       "/two/libqbz.a has no arm64 slice (it contains: x86_64).\n  Install the library for that "
                       "processor or build for the processor it has.\n");
    // Not an Apple target: no library check.
    EXPECT_EQ(build("aarch64-unknown-linux-gnu", false, &err), 0) << err;

    // With both folders now fit for arm64, the compiler is the one mismatch left.
    library("two", "libqbz.a", thin_macho(ARM64));
    // A target that was set must match the compiler's processor.
    EXPECT_EQ(build("aarch64-apple-darwin", true, &err), 2);
    EXPECT_EQ(err, "Error: cannot build a C adapter for the Cargo target aarch64-apple-darwin: the C compiler " +
                       dir + "/cc.sh builds for x86_64.\n  Use a C compiler for that processor (set QUILLBAY_CC) "
                       "or unset CARGO_BUILD_TARGET.\n");
    // An empty answer to -dumpmachine counts as an unknown processor, which is refused and not
    // taken as a match.
    setenv("CC_MACHINE", "", 1);
    EXPECT_EQ(build("aarch64-unknown-linux-gnu", true, &err), 2);
    EXPECT_NE(err.find("builds for an unknown processor.\n"), std::string::npos) << err;
    // The host processor when nothing was set: no compiler check.
    EXPECT_EQ(build("aarch64-unknown-linux-gnu", false, &err), 0) << err;

    // An Apple compiler is told the processor.
    setenv("CC_VERSION", "Apple clang version 15.0.0", 1);
    setenv("CC_MACHINE", "x86_64-apple-darwin23", 1);
    // The compiler still reports x86_64, yet the build passes, because -arch arm64 selects the
    // processor.
    ASSERT_EQ(build("arm64-apple-darwin", true, &err), 0) << err;
    EXPECT_NE(read_file("args").value_or("").find("-DQBZ\n-arch\narm64\nb/adapter.c\n"), std::string::npos);
    // ... but only for an Apple target.
    EXPECT_EQ(build("aarch64-unknown-linux-gnu", true, &err), 2);
    // A compiler for the target's processor needs nothing more.
    setenv("CC_VERSION", "gcc 12", 1);
    // Only processors are compared, with amd64 equal to x86_64, so the differing systems do not
    // matter.
    setenv("CC_MACHINE", "amd64-unknown-freebsd", 1);
    ASSERT_EQ(build("x86_64-unknown-linux-gnu", true, &err), 0) << err;
    EXPECT_EQ(read_file("args").value_or("").find("-arch"), std::string::npos);
}

}  // namespace
