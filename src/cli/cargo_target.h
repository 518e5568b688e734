// The Cargo build target of a Rust build: from CARGO_BUILD_TARGET or from
// Cargo's configuration files (read for this one setting only), the host
// triple of rustc, and the processor a triple names.
#pragma once

#include <optional>
#include <string>

// Looks in CARGO_BUILD_TARGET, then in .cargo of the working folder and of
// each parent, then in CARGO_HOME (or HOME/.cargo). A target found in a
// file is exported as CARGO_BUILD_TARGET so cargo builds the same one.
// *set tells whether any target was found. 0, or 2 after reporting.
int cargo_target_find(std::optional<std::string> *target, bool *set);

// The target that the configuration folder's "config" (else "config.toml")
// names, or nothing. 0, or 2 after reporting a form this reader refuses.
int cargo_config_target(const std::string &folder, std::optional<std::string> *target);

// Nothing when the name is usable as a target, else why not.
std::optional<std::string> cargo_target_name_check(const std::string &name);

// The target itself, else the host triple rustc reports, else nothing.
std::optional<std::string> rust_target_triple(const std::optional<std::string> &target);

// The processor of a triple, with the usual aliases folded together.
std::string target_processor(const std::string &triple);
