/*
 * Runs the provider writer on the JSON of a small crate and compares its status, its skip report
 * and the files it leaves with expected text. Tests built on crate_run follow one order: the
 * constructor reads crate and hints, the test may then alter the crate, the settings or the output
 * folder, and run() writes. Where the result should be usable, read_back() feeds the folder to the
 * provider reader, so writer and reader are held to the same format. The final test goes through
 * the whole bind command with the toolchain installed on the machine.
 */
#include "bind/rs_provider.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "base/diag.h"
#include "base/files.h"
#include "bind/command.h"
#include "bind/rs_test_types.h"
#include "bind/test_support.h"
#include "provider/provider.h"

namespace fs = std::filesystem;

namespace {

const std::string mini_folder = std::string(QB_SOURCE_DIR) + "/tests/bind/mini";

// The mini crate's JSON read, its hints file read, and the writer run into
// DIR/out.
struct crate_run {
    // Declared first, so it is constructed before the other members and destroyed after them; the
    // output folder lies inside its directory.
    bind_scratch scratch;
    bind_rs_crate crate;
    bind_settings s;
    strbuf skipped;
    // Both results start at -1, a value the writer does not return as a status, so a test that
    // forgets run() cannot pass by finding 0.
    int count = -1;
    int status = -1;
    std::string out;

    // bind_extra goes inside the bind block and hints_body after it. Without bind_extra the block
    // takes five lines, so the body starts on the sixth, which is where the expected "6:1"
    // position in the Selection test comes from.
    explicit crate_run(const std::string &hints_body, const std::string &bind_extra = "") {
        std::string json = read_file(std::string(QB_SOURCE_DIR) + "/tests/bind/rustdoc/mini.json").value_or("");
        // Throwing ends the test at once with the first diagnostic as its message, so no test goes
        // on with a half-read crate.
        if (bind_rs_read_crate(json, &crate, 0)) throw std::runtime_error(scratch.first());
        std::string hints = "bind \"mini\" {\n  crate = \"mini\"\n  version = \"0.1.0\"\n  path = \"" + mini_folder +
                            "\"\n" + bind_extra + "}\n" + hints_body;
        if (bind_hints_read_file(scratch.write("mini.bind.qb", hints).c_str(), &s)) throw std::runtime_error(scratch.first());
        out = scratch.dir + "/out";
        // The writer gets a folder that already exists; the write failure test depends on a
        // subfolder of it that does not.
        fs::create_directories(out);
    }
    // Call this after all changes to crate, s and out, because the writer reads them here.
    void run() { status = bind_rs_write_provider(&crate, &s, out, &skipped, &count); }
    // The placeholder keeps a file that was not written apart from one that was written empty.
    std::string file(const std::string &name) const { return read_file(out + "/" + name).value_or("<missing>"); }
    // Reads the folder back as an installed provider.
    int read_back() const {
        // template_ext is a global that the tests in this process share. It is "rs" during the
        // read, to match the .rs.tmpl names, and is set to "c" afterwards whether or not the read
        // succeeded.
        template_ext = "rs";
        provider p;
        int rc = provider_read(out, "Crate/mini", "0.1.0", &p);
        template_ext = "c";
        return rc;
    }
};

TEST(RsWriteProvider, MiniCrate) {
    crate_run r("");
    r.run();
    ASSERT_EQ(r.status, 0) << r.scratch.first();
    // The five are the abilities listed further down; the refused mini::wide is reported in
    // skipped and not counted.
    EXPECT_EQ(r.count, 5);
    EXPECT_EQ(r.skipped.str(), "Skipped mini::wide: parameter x: i128 values are not supported\n");
    std::string qb = r.file("provider.qb");
    // Everything before the first ability is compared exactly, which fixes the order handle, enum,
    // constants as well as the spacing.
    EXPECT_EQ(qb.substr(0, qb.find("    ability")),
              "provider \"mini\" {\n    lang = \"Rust\"\n\n"
              "    handle \"Counter\" {\n        rs = \"Option<mini::Counter>\"\n    }\n\n"
              "    enum \"Mode\" {\n        rs     = \"mini::Mode\"\n        values = [Fast, Slow]\n    }\n\n"
              "    constant \"LIMIT\" {\n        type  = UInt32\n        value = 100\n    }\n\n"
              "    constant \"GREETING\" {\n        type  = String\n        value = \"hi\"\n    }\n\n");
    for (const char *a : {"counter_new", "counter_add", "counter_get", "mini_add", "mini_describe"})
        EXPECT_NE(qb.find("    ability \"" + std::string(a) + "\" {\n"), std::string::npos) << a;
    // The last eight characters are the closing brace of the last ability, indented by four
    // spaces, and that of the provider, each with its newline.
    EXPECT_EQ(qb.substr(qb.size() - 8), "    }\n}\n");
    EXPECT_EQ(r.file("mini_add.rs.tmpl"),
              "{\n    let qb_v: i32 = mini::add({{a}}, {{b}});\n"
              "    {{#set target}}{{target}} = qb_v;{{/set}}{{^set target}}let _ = qb_v;{{/set}}\n}\n");
    // The hint gives the folder as the test spells it, while the file must hold its canonical
    // form, so the expected text is resolved the same way.
    EXPECT_EQ(r.file("dependencies.toml"), "mini = { path = \"" + fs::canonical(mini_folder).string() + "\" }\n");
    EXPECT_EQ(r.read_back(), 0) << r.scratch.first();
}

// What the hints and items choose.
TEST(RsWriteProvider, Selection) {
    struct Row {
        const char *what;
        std::string hints, bind_extra;
        int status;
        std::string error, skipped;
        std::vector<std::string> abilities;
        bool declares_mode;
    };
    // A function hint adds to what items selects, so Counter::default appears next to add. The
    // positions in the errors show their source: 6:1 is the function hint after the block, 1:1 the
    // bind block that holds the items entry.
    const Row rows[] = {
        {"items: only what they list; an unused enum is not declared", "", "  items = [\"add\", \"Counter::get\"]\n", 0,
         "", "", {"counter_get", "mini_add"}, false},
        {"items: a used enum is declared", "", "  items = [\"describe\"]\n", 0, "", "", {"mini_describe"}, true},
        {"a trait method only when named", "function \"Counter::default\" {\n}\n", "  items = [\"add\"]\n", 0, "", "",
         {"counter_default", "mini_add"}, false},
        {"a hint naming a missing method", "function \"Counter::reset\" {\n}\n", "", 1,
         "6:1 hint names item \"Counter::reset\", which mini 0.1.0 does not have", "", {}, false},
        {"an items entry naming nothing", "", "  items = [\"gone\"]\n", 1,
         "1:1 hint names item \"gone\", which mini 0.1.0 does not have", "", {}, false},
        {"every function refused", "", "  items = [\"wide\"]\n", 0, "",
         "Skipped mini::wide: parameter x: i128 values are not supported\n", {}, false},
    };
    for (const Row &r : rows) {
        crate_run run(r.hints, r.bind_extra);
        run.run();
        EXPECT_EQ(run.status, r.status) << r.what;
        EXPECT_EQ(run.scratch.first(), r.error) << r.what;
        EXPECT_EQ(run.skipped.str(), r.skipped) << r.what;
        if (r.status) {
            // An unknown name must be found before the first file is written, so the folder is
            // still empty after status 1.
            EXPECT_TRUE(fs::is_empty(run.out)) << r.what;
            continue;
        }
        std::vector<std::string> abilities;
        std::string qb = run.file("provider.qb");
        // The search text is nine characters long, so p + 9 is the first letter of the name and
        // the next quote ends it: ability "mini_add" yields mini_add.
        for (size_t p = qb.find("ability \""); p != std::string::npos; p = qb.find("ability \"", p + 1))
            abilities.push_back(qb.substr(p + 9, qb.find('"', p + 9) - p - 9));
        // Order counts here: counter_get comes before mini_add although items lists add first.
        EXPECT_EQ(abilities, r.abilities) << r.what;
        EXPECT_EQ(qb.find("enum \"Mode\"") != std::string::npos, r.declares_mode) << r.what;
        EXPECT_EQ(run.count, (int)r.abilities.size());
        EXPECT_EQ(run.read_back(), 0) << r.what << ": " << run.scratch.first();
    }
    // With its only function refused, the provider keeps just its lang entry: no handle, enum or
    // constant is declared.
    crate_run none("", "  items = [\"wide\"]\n");
    none.run();
    EXPECT_EQ(none.file("provider.qb"), "provider \"mini\" {\n    lang = \"Rust\"\n}\n");
}

// Variants are tried in order until one is refused.
TEST(RsWriteProvider, VariantsStopAtTheFirstRefusal) {
    // The second variant takes the name that mini::add already uses, so it is refused and
    // conv_text after it is not tried.
    crate_run r("function \"conv\" {\n  variant \"conv_int\" {\n    T = Int64\n  }\n"
                "  variant \"mini_add\" {\n    T = String\n  }\n  variant \"conv_text\" {\n    T = String\n  }\n}\n");
    bind_rs_fn conv;
    conv.name = "conv";
    conv.module_path = "mini";
    conv.param_names = {"x"};
    conv.param_types = {bind_rs_make_type(BIND_RS_GENERIC, "T")};
    conv.output = bind_rs_make_type(BIND_RS_GENERIC, "T");
    // T has no bounds, so only the pins of a variant can give it a type.
    conv.generics.push_back({"T", {}, 0});
    // Adding conv after the hints were read works because the names in hints are checked against
    // the crate during run().
    r.crate.functions.push_back(conv);
    r.run();
    ASSERT_EQ(r.status, 0) << r.scratch.first();
    EXPECT_EQ(r.skipped.str(), "Skipped mini::wide: parameter x: i128 values are not supported\n"
                               "Skipped mini::conv: already bound as ability \"mini_add\"\n");
    // The Int64 pin shows up as i64 in the type of the result.
    EXPECT_EQ(r.file("conv_int.rs.tmpl"),
              "{\n    let qb_v: i64 = mini::conv({{x}});\n"
              "    {{#set target}}{{target}} = qb_v;{{/set}}{{^set target}}let _ = qb_v;{{/set}}\n}\n");
    EXPECT_EQ(r.file("conv_text.rs.tmpl"), "<missing>");
}

// Closures, iterators and fallible chains give data kinds, handler and
// data templates that the provider reader takes.
TEST(RsWriteProvider, ClosuresAndIteratorsReadBack) {
    crate_run r("function \"Counter::new\" {\n  then = [\"Counter::add\"]\n}\n");
    auto str_ref = ref(prim("str"));
    // Together with the bound below this stands for impl FnMut(&str, u8) -> Result<bool>, a
    // callback that can itself fail.
    auto closure = bind_rs_make_type(BIND_RS_IMPL, "");
    bind_rs_bound f;
    f.trait_name = "FnMut";
    f.is_fn = 1;
    f.fn_inputs = {str_ref, prim("u8")};
    f.fn_output = path("Result", {prim("bool")});
    closure->bounds.push_back(f);
    bind_rs_fn on;
    on.name = "on";
    on.module_path = "mini";
    on.param_names = {"check"};
    on.param_types = {closure};
    // An iterator whose items are Results, so each step can fail too; it accounts for the
    // mini_on_each data kind.
    on.output = path("IntoIter", {path("Result", {path("String")})});
    r.crate.functions.push_back(on);
    r.run();
    ASSERT_EQ(r.status, 0) << r.scratch.first();
    std::string qb = r.file("provider.qb");
    for (const char *kind : {"mini_on_check", "mini_on_each"})
        EXPECT_NE(qb.find("    data \"" + std::string(kind) + "\" {"), std::string::npos) << kind;
    EXPECT_NE(qb.find("    ability \"counter_new_add\" {"), std::string::npos);
    EXPECT_EQ(r.read_back(), 0) << r.scratch.first();
}

// Constants that the provider reader could not take, or would read
// differently, are left out.
TEST(RsWriteProvider, Constants) {
    crate_run r("");
    // Constants are appended behind LIMIT and GREETING from the JSON, so an added name can clash
    // with one of those.
    auto add = [&](const char *name, bind_rs_type_ptr type, const char *expr) {
        r.crate.constants.push_back({name, std::string("mini::") + name, type, expr});
    };
    auto str = bind_rs_make_type(BIND_RS_REF, "");
    str->inner = bind_rs_make_type(BIND_RS_PRIMITIVE, "str");
    add("LIMIT", bind_rs_make_type(BIND_RS_PRIMITIVE, "i64"), "7");  // a second LIMIT
    add("EMPTY", str, "\"\"");
    // The expression is Rust source text: here a quoted string with an escaped backslash between a
    // and b.
    add("SLASH", str, "\"a\\\\b\"");
    add("DOLLAR", str, "\"${x}\"");
    add("NEG", bind_rs_make_type(BIND_RS_PRIMITIVE, "i8"), "-5");
    add("RATIO", bind_rs_make_type(BIND_RS_PRIMITIVE, "f64"), "0.5");
    add("DOTS", bind_rs_make_type(BIND_RS_PRIMITIVE, "f64"), "1.2.3");
    add("MINUS", bind_rs_make_type(BIND_RS_PRIMITIVE, "i32"), "--1");
    add("CH", bind_rs_make_type(BIND_RS_PRIMITIVE, "char"), "7");
    r.run();
    ASSERT_EQ(r.status, 0);
    std::string qb = r.file("provider.qb");
    std::vector<std::string> names;
    for (size_t p = qb.find("constant \""); p != std::string::npos; p = qb.find("constant \"", p + 1))
        names.push_back(qb.substr(p + 10, qb.find('"', p + 10) - p - 10));
    // One LIMIT remains of two. The texts with a backslash or a dollar brace, the malformed
    // numbers and the char are dropped, while a negative integer and a plain decimal stay.
    EXPECT_EQ(names, (std::vector<std::string>{"LIMIT", "GREETING", "NEG", "RATIO"}));
    EXPECT_EQ(r.read_back(), 0) << r.scratch.first();
}

TEST(RsWriteProvider, StandardLibraryAndWriteFailures) {
    crate_run r("");
    // Only the crate name changes, which is enough for the writer to leave out dependencies.toml.
    r.s.crate = "std";
    r.run();
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.file("dependencies.toml"), "<missing>");

    crate_run gone("");
    gone.out += "/missing";
    gone.run();
    EXPECT_EQ(gone.status, 2);
    // rfind with position 0 tests for a prefix, so the message may go on after the file name.
    EXPECT_EQ(gone.scratch.first().rfind("cannot write " + gone.out + "/provider.qb", 0), 0u) << gone.scratch.first();
}

}  // namespace

namespace {

// The machine's own nightly toolchain, without stand-ins: rustup is found
// through the real HOME, which the scratch HOME hides.
struct machine_toolchain {
    env_guard rustup_home{"RUSTUP_HOME"}, cargo_home{"CARGO_HOME"};
    bool usable = false;
    explicit machine_toolchain(const std::string &real_home) {
        // Values already in the environment win; only unset variables get the default folders
        // below the real home.
        if (!getenv("RUSTUP_HOME")) setenv("RUSTUP_HOME", (real_home + "/.rustup").c_str(), 1);
        if (!getenv("CARGO_HOME")) setenv("CARGO_HOME", (real_home + "/.cargo").c_str(), 1);
        // The exit status is 0 only if rustup runs and finds a cargo in the nightly toolchain.
        usable = system("rustup which --toolchain nightly cargo >/dev/null 2>&1") == 0;
    }
};

// A nightly that writes another rustdoc format ends the run with the
// message, and leaves no provider and no temporary folder behind; std
// without the standard library's JSON gives its own message.
TEST(RsBindOnThisMachine, LocalCrateAndStd) {
    // HOME has to be read before the scratch object exists, since that object hides the real one.
    std::string real_home = getenv("HOME") ? getenv("HOME") : "";
    bind_scratch scratch;
    machine_toolchain tools(real_home);
    if (!tools.usable) GTEST_SKIP() << "no nightly Rust toolchain here";
    std::string hints = scratch.write("mini.bind.qb", "bind \"mini\" {\n  crate = \"mini\"\n  version = \"0.1.0\"\n"
                                                      "  path = \"" + mini_folder + "\"\n}\n");
    EXPECT_EQ(bind_command(hints.c_str(), nullptr, nullptr), 2);
    std::string m = scratch.first();
    EXPECT_EQ(m.rfind("rustdoc JSON format ", 0), 0u) << m;
    EXPECT_NE(m.find(" is not supported (quillbay reads format 61); set QUILLBAY_CARGO to a nightly cargo from 2026-10"),
              std::string::npos)
        << m;
    EXPECT_TRUE(scratch.nothing_left());

    // The second command's message is also read with first(), so the diagnostics are reset between
    // the two runs.
    diag_reset();
    std::string std_hints = scratch.write("std.bind.qb", "bind \"std\" {\n  crate = \"std\"\n  version = \"1.97.0\"\n}\n");
    EXPECT_EQ(bind_command(std_hints.c_str(), nullptr, nullptr), 2);
    EXPECT_EQ(scratch.first(), "quillbay bind needs the standard library's JSON; add it with rustup component add "
                               "rust-docs-json --toolchain nightly");
    EXPECT_TRUE(scratch.nothing_left());
}

}  // namespace
