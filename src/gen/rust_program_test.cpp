// The Rust program writer and the Rust branch of gen_program: whole
// main.rs texts, built and run with rustc.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/process.h"
#include "base/test_support.h"
#include "gen/args_test.h"
#include "gen/gen_context.h"
#include "gen/test_rust.h"
#include "provider/provider.h"

namespace {

const std::string fault_text =
    "// every stop of the program: where it happened, the reason, status 1 (language 8.8.2)\n"
    "#[allow(dead_code)]\n"
    "fn qb_fault(qb_where: &str, qb_reason: std::fmt::Arguments) -> ! {\n"
    "    use std::io::Write;\n"
    "    let _ = writeln!(std::io::stderr(), \"{}: {}\", qb_where, qb_reason);\n"
    "    std::process::exit(1)\n"
    "}\n\n";

class RustProgramTest : public RustGenTest {
protected:
    provider *core_with(const std::map<std::string, std::string> &files) { return rust_core_with(files); }
    // Checks the files for Rust against the given providers (the first
    // one standing for Quillbay/rust).
    int check_with(const std::map<std::string, std::string> &files, const std::vector<provider *> &providers,
                   const char *edition = "2021") {
        std::map<std::string, std::string> all = files;
        all.emplace("intent.qb", std::string("quillbay {\n  type_app { exec = { lang = \"Rust\", standard = \"") +
                                     edition + "\" } }\n}\n");
        if (!ctx.files.empty()) next_case();
        gen_context = gen_context_record();
        return check(all, providers);
    }
    // The empty templates of the declaration kinds.
    provider *declarations() {
        return core_with({{"value.rs.tmpl", ""}, {"define.rs.tmpl", ""}, {"component.rs.tmpl", ""}});
    }
};

// Builds main.rs under every edition and runs each row; an empty
// argument vector goes through a small launcher. "" when all rows give
// their status and stderr.
std::string rust_rows(const std::string &text, const std::vector<arg_run> &rows) {
    std::string dir = test_temp_dir_make("qb-rsrows");
    std::string src = dir + "/main.rs", prog = dir + "/app", launch = dir + "/launch", out = dir + "/out",
                err = dir + "/err";
    std::string failure;
    write_file_atomic(src, text);
    write_file_atomic(launch + ".c",
                      "#include <unistd.h>\nint main(int argc, char **argv) {\n    char *none[] = { 0 };\n"
                      "    (void)argc;\n    execve(argv[1], none, none);\n    return 127;\n}\n");
    int status = -1;
    run_program_to_files({"cc", "-o", launch, launch + ".c"}, out, err, &status, 0);
    if (status != 0) failure = "cannot build the launcher";
    for (const char *edition : {"2018", "2021", "2024"}) {
        if (!failure.empty()) break;
        run_program_to_files({"rustc", std::string("--edition=") + edition, "-C", "overflow-checks=on", "-D",
                              "warnings", "-o", prog, src},
                             out, err, &status, 0);
        if (status != 0) {
            failure = std::string(edition) + ": the build failed:\n" + read_file(err).value_or("?");
            break;
        }
        for (const arg_run &r : rows) {
            std::vector<std::string> argv = {prog};
            if (r.args)
                argv.insert(argv.end(), r.args->begin(), r.args->end());
            else
                argv = {launch, prog};
            run_program_to_files(argv, out, err, &status, 0);
            std::string got = read_file(err).value_or("?"), want = r.err;
            for (size_t at; (at = want.find("PROG")) != std::string::npos;) want.replace(at, 4, prog);
            if (status != r.status || got != want) {
                std::string shown;
                for (size_t i = 1; i < argv.size(); i++) shown += " " + argv[i];
                failure = std::string(edition) + shown + ": status " + std::to_string(status) + ", stderr \"" + got +
                          "\"";
                break;
            }
        }
    }
    test_temp_dir_remove(dir);
    return failure;
}

size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

TEST_F(RustProgramTest, empty_program_is_header_fault_and_main) {
    ASSERT_EQ(check_rust({{"main.qb", ""}}), 0) << errors();
    std::string text = generate();
    EXPECT_EQ(text, std::string(rust_header) + fault_text + "\n" + rust_core()->prelude.value_or("") + "\nfn main() {\n}\n");
    EXPECT_EQ(rust_build_and_run(text, ""), "");
}

// Constants (defines too) come first, the parameters bring the usage
// function and the argument loop, and without State mode the values are
// locals of main.
TEST_F(RustProgramTest, constants_usage_and_locals) {
    ASSERT_EQ(check_with({{"main.qb", R"(constant "greeting" {
  type    = String
  default = "say \"hi\"\\\n"
}
constant "limit" {
  type    = Int
  default = 7
}
ability "define" "Letter" { value = "q" }
parameter "count" {
  type    = Int
  default = 2
}
parameter "who" {
  type     = String
  position = 1
}
ability "value" "total" {
  type    = Int
  initial = 5
}
)"}},
                         {declarations()}),
              0)
        << errors();
    std::string text = generate();
    EXPECT_NE(text.find("\n#[allow(non_upper_case_globals)]\nconst Letter: char = 'q';\n"
                        "#[allow(non_upper_case_globals)]\nconst qv_greeting: &str = \"say \\\"hi\\\"\\\\\\n\";\n"
                        "#[allow(non_upper_case_globals)]\nconst qv_limit: i64 = 7;\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nfn qb_usage(qb_prog: &str) -> ! {\n    eprintln!(\"usage: {} <who> [--count Int]\", qb_prog);\n"
                        "    std::process::exit(2);\n}\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nfn main() {\n    let mut qv_count: i64 = 2;\n    let mut qv_who: String = String::new();\n"
                        "    let mut total: i64 = 5;\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("struct State"), std::string::npos);
    // The blank line before the (empty) main body is cut.
    EXPECT_EQ(text.substr(text.size() - 9), "\n    }\n}\n");
    c_run ok{{"--count", "3", "you"}, c_expect{0, "", ""}};
    c_run missing{{}, c_expect{2, "", "usage: $PROG <who> [--count Int]\n"}};
    EXPECT_EQ(rust_build_and_run_each(text, {ok, missing}), "");
}

// Components make the program keep its values in State, with the entity
// storage and the spawn helpers.
TEST_F(RustProgramTest, components_give_state_and_entities) {
    ASSERT_EQ(check_with({{"main.qb", R"(ability "component" "tag" {}
ability "value" "hits" {
  type    = Int
  initial = 1
}
)"}},
                         {declarations()}),
              0)
        << errors();
    std::string text = generate();
    EXPECT_NE(text.find("\nstruct State {\n    hits: i64,\n    qb_alive: Vec<bool>,\n    qb_entities: i64,\n"
                        "    qb_has_tag: Vec<bool>,\n}\n\nconst QB_ENTITIES: i64 = 1000;\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nfn main() {\n    let mut state = State {\n        hits: 1,\n"
                        "        qb_alive: vec![false; QB_ENTITIES as usize],\n        qb_entities: 0,\n"
                        "        qb_has_tag: vec![false; QB_ENTITIES as usize],\n    };\n}\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(count_of(text, "struct State"), 1u);
    EXPECT_EQ(rust_build_and_run(text, ""), "");
}

// A value ability that stores an address: only a state pointer to a
// scalar passes (it turns State mode on); anything else stops the writer.
TEST_F(RustProgramTest, pointer_values) {
    ASSERT_EQ(check_with({{"main.qb", R"(ability "value" "n" {
  type    = Int
  initial = 1
}
ability "value" "p" {
  type = Pointer
  to   = Int
}
)"}},
                         {declarations()}),
              0)
        << errors();
    std::string text = generate();
    EXPECT_NE(text.find("\nstruct State {\n    n: i64,\n    p: Option<fn(&mut State) -> &mut i64>,\n}\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(gen_context.state_pointers, 1);
    EXPECT_EQ(rust_build_and_run(text, ""), "");

    // A Pointer to a struct, and a Pointer variable (to Void): one
    // report each, at the value.
    const char *const refused[] = {
        "ability \"struct\" \"S\" { fields = [{ name = \"a\", type = Int }] }\n"
        "ability \"value\" \"p\" {\n  type = Pointer\n  to   = S\n}\n",
        "\nvariable \"p\" {\n  type = Pointer\n  to   = Void\n}\n",
    };
    for (const char *source : refused) {
        ASSERT_EQ(check_with({{"main.qb", source}}, {core_with({{"value.rs.tmpl", ""}, {"struct.rs.tmpl", ""}})}), 0)
            << errors();
        int status = 0;
        generate(&status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(errors(), "main.qb 2:1 Pointer variables cannot be built as Rust (a stored address); keep this "
                            "program in C, or pass the variable to a function's Pointer parameter\n")
            << source;
    }
}

// Only functions go into impl State, so a macro that reads the program's
// values is refused at the macro; one that does not is written.
TEST_F(RustProgramTest, macro_using_values_is_refused) {
    const std::string value = "ability \"value\" \"count\" {\n  type    = Int\n  initial = 1\n}\n"
                              "data \"value\" \"count\" { of = ability.value.count }\n";
    provider *core = core_with({{"value.rs.tmpl", ""}, {"macro.rs.tmpl", "// macro\n"}});
    ASSERT_EQ(check_with({{"main.qb", value + "ability \"macro\" \"seven\" {\n  returns = Int\n  value   = 7\n}\n"}},
                         {core}),
              0)
        << errors();
    EXPECT_NE(generate().find("\n// macro\n"), std::string::npos);
    ASSERT_EQ(check_with({{"main.qb", value + "ability \"macro\" \"twice\" {\n  returns = Int\n"
                                              "  value   = data.value.count.current * 2\n}\n"}},
                         {core}),
              0)
        << errors();
    int status = 0;
    generate(&status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(errors(), "main.qb 6:1 a macro that uses the program's values; write it as a function is not "
                        "supported in Rust output yet\n");
}

// Methods of one struct: those named like a method of an interface the
// struct implements go into that interface's block, the others into the
// inherent block; each block is written once.
TEST_F(RustProgramTest, methods_grouped_per_struct_and_interface) {
    provider *core = core_with({{"enum.rs.tmpl", ""},
                                {"interface.rs.tmpl", ""},
                                {"class.rs.tmpl", ""},
                                {"function.rs.tmpl", "// method\n"}});
    ASSERT_EQ(check_with({{"main.qb", rust_square_fixture}}, {core}), 0) << errors();
    std::string text = generate();
    EXPECT_NE(text.find("\nimpl Square {\n    // ability.function.square_grow\n    // method\n}\n\n"
                        "impl Shape for Square {\n    // ability.function.square_area\n    // method\n}\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(count_of(text, "// method"), 2u);
}

// Preludes of Rust providers and of the built-in C provider go into
// main.rs; a C provider from outside the built-in namespace belongs to the
// adapter library.
TEST_F(RustProgramTest, preludes_of_c_providers_outside_builtins_are_left_out) {
    provider *acme = provider_from("Acme/c", {{"provider.qb", "provider \"Acme/c\" {\n  lang = \"C\"\n}\n"},
                                              {"prelude.c", "// acme prelude\n"}});
    provider *builtin_c = bare_provider("Quillbay/c", {});
    builtin_c->prelude = "// built-in C prelude\n";
    provider *tool = bare_provider("Acme/rs", {});
    tool->lang = "Rust";
    tool->prelude = "// rust prelude\n";
    ASSERT_EQ(check_with({{"main.qb", ""}}, {rust_core(), acme, builtin_c, tool}), 0) << errors();
    std::string text = generate();
    EXPECT_EQ(text.find("acme prelude"), std::string::npos) << text;
    EXPECT_NE(text.find("\n// built-in C prelude\n\n// rust prelude\n"), std::string::npos) << text;
}

// The command lines of the C program's tables give the same status and
// standard error in Rust.
TEST_F(RustProgramTest, command_lines_as_in_c) {
    ASSERT_EQ(check_rust({{"main.qb", file_and_n}}), 0) << errors();
    EXPECT_EQ(rust_rows(generate(), file_and_n_rows()), "");
    ASSERT_EQ(check_with({{"main.qb", float_and_char}}, {rust_core()}), 0) << errors();
    EXPECT_EQ(rust_rows(generate(), float_and_char_rows()), "");
}

// A name Rust reserves stops generation before the writer, with one
// report.
TEST_F(RustProgramTest, reserved_name_stops_before_the_writer) {
    ASSERT_EQ(check_with({{"main.qb", "ability \"value\" \"Some\" {\n  type    = Int\n  initial = 1\n}\n"}},
                         {declarations()}),
              0)
        << errors();
    int status = 0;
    std::string text = generate(&status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(count_of(errors(), "\n"), 1u) << errors();
}

}  // namespace
