// The Cargo project of a Rust build: Cargo.toml, the C adapter library
// and the build script that links it.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct provider;

// Cargo.toml for the edition, with the build-script line when the project
// has a C adapter and each provider's dependency line in provider order.
// Nothing after reporting a dependencies.toml that is not one
// "NAME = VALUE" line.
std::optional<std::string> cargo_toml_text(const std::string &edition, bool build_script,
                                           provider *const *providers, int provider_count);

// Compiles BUILD_DIR/adapter.c into CARGO_DIR/native/libqb_adapter.a for
// the triple (checking the processor when there is one) and writes
// build.rs; without adapter.c, removes both. 0, or 2 (or a failed
// pkg-config query's status) after reporting.
int adapter_library_build(provider *const *providers, int provider_count, const std::string &build_dir,
                          const std::string &cargo_dir, const std::optional<std::string> &triple,
                          bool target_set);

// The text of build.rs: the adapter folder and library, then one cargo
// line per link word. Nothing after reporting a word with a line break.
std::optional<std::string> build_rs_text(const std::string &adapter_dir, const std::vector<std::string> &link_words);

// Appends one println! of "cargo:KEY VALUE" to text. 0, or 2 after
// reporting a value holding a line break.
int build_rs_line(std::string *text, const char *key, const std::string &value);
