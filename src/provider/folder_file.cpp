#include "provider/folder_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

folder_file_result folder_file_read(const std::string &folder, const std::string &name, std::string *text,
                                    std::string *error) {
    std::string path = folder + "/" + name;
    // O_NONBLOCK keeps a FIFO planted in the folder from blocking the open.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        int e = errno;
        if (e == ENOENT) return FOLDER_FILE_MISSING;
        *error = e == ELOOP ? "not a regular file" : strerror(e);
        return FOLDER_FILE_FAILED;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *error = strerror(errno);
        close(fd);
        return FOLDER_FILE_FAILED;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        *error = "not a regular file";
        return FOLDER_FILE_FAILED;
    }
    text->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = strerror(errno);
            close(fd);
            return FOLDER_FILE_FAILED;
        }
        if (n == 0) break;
        text->append(buf, (size_t)n);
    }
    close(fd);
    return FOLDER_FILE_READ;
}

int folder_file_exists(const std::string &folder, const std::string &name) {
    struct stat st;
    std::string path = folder + "/" + name;
    return lstat(path.c_str(), &st) == 0 ? 1 : 0;
}
