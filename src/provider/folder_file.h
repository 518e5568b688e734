// Files of a provider folder are opened as regular files directly inside
// the folder, never through a symbolic link, so a provider cannot make the
// tool read something its approval digest does not cover.
#pragma once

#include <optional>
#include <string>

enum folder_file_result {
    FOLDER_FILE_READ = 0,
    FOLDER_FILE_MISSING = 1,  // no entry of that name
    FOLDER_FILE_FAILED = 2,   // present but unreadable; *error says why
};

// Reads FOLDER/NAME whole. NAME holds no slash.
folder_file_result folder_file_read(const std::string &folder, const std::string &name, std::string *text,
                                    std::string *error);
// 1 when FOLDER/NAME exists (a link counts as present, it is not followed).
int folder_file_exists(const std::string &folder, const std::string &name);
