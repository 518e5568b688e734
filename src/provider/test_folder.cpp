/*
 * Gives tests a scratch folder that lives as long as its object, and a scope in which diagnostics
 * are collected. Both do their setup in the constructor and undo it in the destructor.
 */
#include "provider/test_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/files.h"

namespace fs = std::filesystem;

temp_folder::temp_folder() {
    const char *tmp = getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qb-provider-XXXXXX";
    // mkdtemp replaces the X characters in place, so the path is taken from the pattern only after
    // the call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

temp_folder::~temp_folder() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    fs::remove_all(path, ec);
}

void temp_folder::write(const std::string &name, const std::string &text) const {
    std::ofstream out(path + "/" + name, std::ios::binary | std::ios::trunc);
    out << text;
}

void temp_folder::remove(const std::string &name) const { fs::remove(path + "/" + name); }

void temp_folder::copy_fixture(const std::string &which) const {
    for (const auto &entry : fs::directory_iterator(fixture_dir(which)))
        fs::copy_file(entry.path(), path + "/" + entry.path().filename().string(), fs::copy_options::overwrite_existing);
}

std::string fixture_dir(const std::string &which) {
    return std::string(QB_SOURCE_DIR) + "/tests/providers/Fixture/" + which + "/1.0.0";
}

std::string read_text(const std::string &path) {
    std::optional<std::string> text = read_file(path);
    return text ? *text : std::string();
}

diag_capture::diag_capture() {
    // Clears earlier reports so that counts start from zero.
    diag_reset();
    json_mode = true;
}

diag_capture::~diag_capture() {
    json_mode = false;
    diag_reset();
}
