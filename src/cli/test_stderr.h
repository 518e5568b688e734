// Test helper: standard error sent to a file while a call runs.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "base/files.h"

// Runs fn with file descriptor 2 writing to path; what was written, or "?"
// when the file could not be set up or read.
template <typename Fn>
std::string stderr_captured(const std::string &path, Fn fn) {
    fflush(stderr);
    int saved = dup(2);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || saved < 0) {
        if (fd >= 0) close(fd);
        if (saved >= 0) close(saved);
        return "?";
    }
    dup2(fd, 2);
    close(fd);
    fn();
    dup2(saved, 2);
    close(saved);
    return read_file(path).value_or("?");
}
