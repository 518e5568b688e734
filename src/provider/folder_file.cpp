#include "provider/folder_file.h"

#include <cerrno>
#include <sys/stat.h>

#include "base/files.h"

folder_file_result folder_file_read(const std::string &folder, const std::string &name, std::string *text,
                                    std::string *error) {
    std::optional<std::string> content = read_file(folder + "/" + name, READ_REFUSE_LINK);
    if (!content) {
        if (errno == ENOENT) return FOLDER_FILE_MISSING;
        // A provider file is a regular file of the folder; a sub-folder in
        // its place is not one either.
        *error = file_error_text(errno == EISDIR ? FILE_NOT_REGULAR : errno);
        return FOLDER_FILE_FAILED;
    }
    *text = std::move(*content);
    return FOLDER_FILE_READ;
}

int folder_file_exists(const std::string &folder, const std::string &name) {
    struct stat st;
    std::string path = folder + "/" + name;
    return lstat(path.c_str(), &st) == 0 ? 1 : 0;
}
