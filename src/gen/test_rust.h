// Helpers for tests of the Rust generator: projects checked for Rust
// against the built-in Rust provider, and the generator's record set up
// as a Rust run leaves it.
#pragma once

#include <map>
#include <string>

#include "gen/test_gen.h"

// Quillbay/rust (its shipped release), read for Rust.
provider *rust_core();

// An enum Color, an interface Shape (area) and a class Square that
// implements it, with the methods square_area and square_grow (Int and
// Int8 parameters, line 12).
extern const char *const rust_square_fixture;

// The first lines of every generated main.rs.
extern const char *const rust_header;

// Builds the Rust text with rustc (no crates) under editions 2018, 2021
// and 2024, with overflow checks and debug assertions on and warnings as
// errors, and runs each build. "" when every run exits 0 printing
// `expect_out`, else what went wrong. A C adapter source is compiled as a
// build compiles it, archived as libqb_adapter.a and linked in.
std::string rust_build_and_run(const std::string &text, const std::string &expect_out,
                               const std::string &adapter = "");
// The same with several runs of each build, each checking status, stdout
// and stderr exactly ("$PROG" in the expected stderr stands for the
// program's path).
std::string rust_build_and_run_each(const std::string &text, const std::vector<c_run> &runs,
                                    const std::string &adapter = "");

class RustGenTest : public GenTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Checks the files as a Rust project (edition 2021) against Quillbay/rust
    // (or the given core) and the extra providers, and prepares gen_context
    // for a Rust run; the check's status.
    int check_rust(const std::map<std::string, std::string> &files, const std::vector<provider *> &extra = {},
                   provider *core = nullptr);
    // Quillbay/rust with more template files laid over it (the kinds the
    // shipped folder has no Rust template for yet).
    provider *rust_core_with(const std::map<std::string, std::string> &files);
    // Marks abilities of ctx in its needs-state record, as the analysis
    // would: the second Rust table (State functions), or the first (users
    // of a provider's context file).
    void mark_state_function(ability_decl *function, bool context = false);
    // The ability's first parameter or local of that name.
    static value_decl *local_named(ability_decl *function, const char *name);
};
