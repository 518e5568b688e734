/*
 * Composes the path of a host's netrc file, checks that file, and copies the bytes that passed.
 * netrc_prepare_copy joins the steps: netrc_check tests the folders, reads the file through one
 * descriptor and judges its words, then netrc_private_copy writes those same bytes to a new file.
 * Because the copy is made from memory, a change to the source after the read does not reach it.
 * Reasons are worded to follow the file's name in a sentence.
 */
#include "install/credentials.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/mem.h"

namespace {

constexpr off_t netrc_limit = 8192;

const char *const unreadable = "cannot be read (it must be a regular file of at most 8 KiB)";

bool equal_ignoring_case(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

// The folders from HOME/.quillbay/credentials down to the one holding path,
// when path lies below it; each must be a real folder of the user's that
// nobody else may write.
bool folders_private(const std::string &path, std::string *reason) {
    const char *home = getenv("HOME");
    if (!home || !*home) return true;
    std::string root = strprintf("%s/.quillbay/credentials", home);
    // The slash in the comparison keeps a sibling such as "credentials-old" from matching. For a
    // path elsewhere only the checks on the file itself apply.
    if (path.compare(0, root.size() + 1, root + "/") != 0) return true;
    std::string folder = root;
    size_t at = root.size();
    for (;;) {
        struct stat st;
        // lstat reports a symbolic link as itself, so a link to a folder fails S_ISDIR. The mask
        // 022 is the write bits of group and others: 0755 passes, 0775 does not.
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
            (st.st_mode & 022) != 0) {
            *reason = strprintf("lies in %s, which must be a real folder owned by you that nobody else can write "
                                "(run: chmod 700 %s)",
                                folder.c_str(), folder.c_str());
            return false;
        }
        // For ROOT/Acme/x.netrc the first round tests ROOT, the second ROOT/Acme, and then no
        // slash is left. The file name is never tested as a folder.
        size_t next = path.find('/', at + 1);
        if (next == std::string::npos) return true;
        folder = path.substr(0, next);
        at = next;
    }
}

bool read_private_file(const char *path, std::string *bytes, std::string *reason) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and
    // O_NONBLOCK keeps a FIFO from blocking it until a writer appears.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *reason = unreadable;
        return false;
    }
    struct stat st;
    // fstat looks at the open descriptor, so these tests hold for the file that is read even if
    // the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > netrc_limit) {
        close(fd);
        *reason = unreadable;
        return false;
    }
    if (st.st_uid != geteuid()) {
        close(fd);
        *reason = "must be a regular file owned by you";
        return false;
    }
    // Any permission bit for group or others is refused: 0600 and 0400 pass, 0640 does not.
    if ((st.st_mode & 077) != 0) {
        close(fd);
        *reason = strprintf("may be read or written by other users (run: chmod 600 %s)", path);
        return false;
    }
    bytes->assign((size_t)st.st_size, '\0');
    size_t got = 0;
    while (got < bytes->size()) {
        ssize_t n = read(fd, &(*bytes)[got], bytes->size() - got);
        if (n < 0 && errno == EINTR) continue;
        // End of file before the expected size means the file shrank; the length comparison below
        // turns that into a failure.
        if (n <= 0) break;
        got += (size_t)n;
    }
    // One more byte would mean the file grew after fstat.
    char extra;
    bool grew = got == bytes->size() && read(fd, &extra, 1) > 0;
    close(fd);
    if (got != bytes->size() || grew) {
        *reason = unreadable;
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> credential_netrc_path(const char *label, const char *host) {
    const char *home = getenv("HOME");
    if (!home || !*home) return std::nullopt;
    // A label adds one folder level above the host's file. The path is only composed, not tested
    // for existence.
    if (label) return strprintf("%s/.quillbay/credentials/%s/%s.netrc", home, label, host);
    return strprintf("%s/.quillbay/credentials/%s.netrc", home, host);
}

int netrc_check(const char *path, const char *host, std::string *reason, std::string *checked_bytes) {
    reason->clear();
    std::string text;
    if (!folders_private(path, reason) || !read_private_file(path, &text, reason)) return -1;
    // The keyword comparison works on C strings and would see only the part of a word before a
    // NUL.
    if (memchr(text.data(), '\0', text.size())) {
        *reason = "contains a NUL byte";
        return -1;
    }

    // Splitting on blanks and line ends alike means that the layout of the lines has no influence
    // on the verdict.
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        size_t start = text.find_first_not_of(" \t\r\n", i);
        if (start == std::string::npos) break;
        size_t end = text.find_first_of(" \t\r\n", start);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(start, end - start));
        i = end;
    }

    bool named = false;
    for (size_t w = 0; w < words.size(); w++) {
        const std::string &word = words[w];
        // The splitting above never stores an empty word, so the first character exists.
        if (word[0] == '"') {
            *reason = "contains a quoted word, which this check cannot judge";
        } else if (equal_ignoring_case(word, "default")) {
            *reason = "contains a default entry, which curl would send to any host";
        } else if (equal_ignoring_case(word, "macdef")) {
            *reason = "contains a macro definition";
        } else if (equal_ignoring_case(word, "machine")) {
            // The keyword matches in any case, the host only exactly. Skipping the host word keeps
            // it from being judged as a keyword itself, and repeated entries for the same host
            // pass.
            if (w + 1 < words.size() && words[w + 1][0] != '"' && words[w + 1] == host) {
                named = true;
                w++;
            } else {
                *reason = strprintf("must name only the machine %s", host);
            }
        }
        if (!reason->empty()) return -1;
    }
    if (!named) {
        *reason = strprintf("does not name the machine %s", host);
        return -1;
    }
    // Handed over only after every word has passed; a caller that wants just the verdict may pass
    // null.
    if (checked_bytes) *checked_bytes = std::move(text);
    return 0;
}

int netrc_private_copy(const std::string &bytes, const std::string &folder, std::string *copy_path) {
    std::string path = folder + "/credential.netrc";
    // O_EXCL makes the call fail if the name already exists, so nothing already there is written
    // to, and the mode gives access to the owner alone.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 need not set errno, so EIO fills in. The value is kept across
            // close and unlink because netrc_prepare_copy prints it.
            int saved = errno ? errno : EIO;
            close(fd);
            unlink(path.c_str());
            errno = saved;
            return -1;
        }
        done += (size_t)n;
    }
    // close can still report a failed write, so the copy counts as complete only after it
    // succeeds.
    if (close(fd) != 0) {
        int saved = errno;
        unlink(path.c_str());
        errno = saved;
        return -1;
    }
    *copy_path = path;
    return 0;
}

int netrc_prepare_copy(const char *path, const char *host, const std::string &folder, std::string *copy_path,
                       std::string *reason) {
    std::string bytes;
    if (netrc_check(path, host, reason, &bytes) != 0) return -1;
    if (netrc_private_copy(bytes, folder, copy_path) != 0) {
        *reason = strprintf("cannot be copied into %s (%s)", folder.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}
