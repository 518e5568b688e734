// .quillbay/providers.lock: the exact version, approved digest and answering
// trust root of every provider init installed. Written in the configuration
// language's block syntax and read back with its parser.
#pragma once

#include <optional>
#include <string>
#include <vector>

extern const char lock_file_path[];  // ".quillbay/providers.lock"

struct lock_entry {
    std::string source;                 // NAMESPACE/NAME
    std::string version;                // N.N.N
    std::optional<std::string> digest;  // 64 lowercase hex digits
    std::optional<std::string> root;    // trust root label
};

// Clears *entries, then reads the lock file of the working folder. 0 when it
// is absent or valid; 1 after a reported syntax or content error; 2 after
// reporting that it exists but cannot be read. Two blocks for one source
// both become entries; readers take the first.
int lock_read(std::vector<lock_entry> *entries);
// The file's text for these entries.
std::string lock_text(const std::vector<lock_entry> &entries);
// Writes the lock file atomically, creating .quillbay when needed. 0, or 2
// after reporting.
int lock_write(const std::vector<lock_entry> &entries);
