/*
 * Makes and removes the temporary folder in which outside tools run, starts those tools with their
 * output sent to files, and reads files back under a size limit. A folder has to be made before a
 * tool is run in it, because the output paths are built from its path.
 */
#include "bind/tools.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/files.h"
#include "base/process.h"
#include "base/remove_tree.h"

std::string bind_temp_root = "/tmp";

bind_temp_folder::~bind_temp_folder() { bind_temp_remove(this); }

int bind_temp_make(bind_temp_folder *t) {
    std::string tmpl = bind_temp_root + "/quillbay-bind-XXXXXX";
    // mkdtemp replaces the six X characters in place, so tmpl holds the real path afterwards.
    if (!mkdtemp(tmpl.data())) {
        diag_error_noloc("cannot create a temporary folder: %s", strerror(errno));
        return 2;
    }
    t->path = tmpl;
    return 0;
}

void bind_temp_remove(bind_temp_folder *t) {
    // An empty path marks a folder that was never made or is already removed, so the destructor
    // may follow an explicit removal.
    if (t->path.empty()) return;
    remove_tree(t->path, nullptr);
    t->path.clear();
}

bool bind_run_tool(const std::vector<std::string> &argv, const bind_temp_folder &t) {
    int status = -1;
    return run_program_to_files(argv, t.out(), t.err(), &status, bind_file_limit) == 0 && status == 0;
}

int bind_read_limited(const std::string &path, std::string *text) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // close may change errno, and the caller is to see the error of fstat.
        int e = errno;
        close(fd);
        errno = e;
        return 1;
    }
    close(fd);
    if (S_ISREG(st.st_mode) && (uint64_t)st.st_size >= bind_file_limit) {
        diag_error_noloc("%s is larger than 1 GiB; quillbay bind reads at most that", path.c_str());
        return 2;
    }
    std::optional<std::string> bytes = read_file(path);
    if (!bytes) return 1;
    *text = std::move(*bytes);
    return 0;
}

std::optional<std::string> read_file_trimmed(const std::string &path) {
    std::optional<std::string> text = read_file(path);
    if (!text) return std::nullopt;
    size_t end = text->find_last_not_of(" \t\r\n");
    // Text made only of blanks finds no last character and becomes empty.
    text->resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

std::optional<std::string> bind_rs_nightly_tool(const char *tool, const std::string &out_path,
                                                 const std::string &err_path) {
    int status = -1;
    if (run_program_to_files({"rustup", "which", "--toolchain", "nightly", tool}, out_path, err_path, &status,
                             bind_file_limit) != 0 ||
        status != 0)
        return std::nullopt;
    std::optional<std::string> path = read_file_trimmed(out_path);
    if (!path || path->empty()) return std::nullopt;
    return path;
}
