// Credential files for private downloads. curl is never pointed at the
// user's file: the file is checked, and curl reads a private copy of
// exactly the bytes that passed.
#pragma once

#include <optional>
#include <string>

// HOME/.quillbay/credentials/[LABEL/]HOST.netrc; nothing when HOME is unset
// or empty.
std::optional<std::string> credential_netrc_path(const char *label, const char *host);

// 0 when curl may use the file for host; -1 with the reason otherwise. The
// file must be a regular file owned by the user that nobody else may read
// or write, opened without following links or blocking; the folders under
// HOME/.quillbay/credentials that hold it must be private too. With
// checked_bytes, the bytes that passed are stored there.
int netrc_check(const char *path, const char *host, std::string *reason, std::string *checked_bytes = nullptr);

// Writes bytes to FOLDER/credential.netrc with mode 0600 (never replacing
// an existing entry) and gives its path. 0, or -1 with errno set.
int netrc_private_copy(const std::string &bytes, const std::string &folder, std::string *copy_path);

// netrc_check, then netrc_private_copy of the checked bytes into folder:
// 0 with copy_path set; -1 with the reason when the file is refused or the
// copy cannot be made.
int netrc_prepare_copy(const char *path, const char *host, const std::string &folder, std::string *copy_path,
                       std::string *reason);
