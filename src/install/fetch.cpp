/*
 * Downloads an https url to a file by running curl. Without a credential, fetch_url lets curl
 * follow redirects; with one, it makes a single request, has redirect_is_followable judge the
 * target, and fetches that without the credential. curl's answer comes back through a side file
 * next to the output: the status code on the first line, the redirect target on the second. The
 * first fetch also probes curl's version, which decides how that target is asked for.
 */
#include "install/fetch.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/files.h"
#include "base/mem.h"
#include "base/process.h"

// -1 until probed; then 1 when curl can write out the Location header itself, else 0.
int curl_probe = -1;

namespace {

// prefix must be given in lower case, since only text is folded; the folding covers ASCII letters
// and ignores the locale.
bool starts_with_ignoring_case(const std::string &text, const char *prefix) {
    size_t n = strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)text[i];
        if (c >= 'A' && c <= 'Z') c = (unsigned char)(c - 'A' + 'a');
        if (c != (unsigned char)prefix[i]) return false;
    }
    return true;
}

void probe_curl(const std::string &out_path) {
    // Set before the attempt, so a failed probe leaves the fallback form in use and is not
    // repeated.
    curl_probe = 0;
    std::string version_path = strprintf("%s.curl-version", out_path.c_str());
    int status = 0;
    if (run_program_to_files({"curl", "--disable", "--version"}, version_path, "/dev/null", &status, 0) == 0 &&
        status == 0) {
        if (auto text = read_file(version_path)) {
            int major = 0, minor = 0;
            // The %header{} form needs curl 7.84: 7.83 gives 0, while 7.84 and 8.0 give 1.
            if (sscanf(text->c_str(), "curl %d.%d", &major, &minor) == 2 &&
                (major > 7 || (major == 7 && minor > 83)))
                curl_probe = 1;
        }
    }
    unlink(version_path.c_str());
}

bool is_lower_alpha(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Returns 0 only when curl exits with 0, the output is a regular file within limit and the code is
// 2xx; otherwise out_path is removed. status is curl's exit status, or -1 when curl could not be
// run or the side file could not be made. location may be null.
int curl_fetch(const std::string &url, const std::string &out_path, long limit, const char *netrc_path,
               bool follow, char code[4], int *status, std::string *location) {
    if (curl_probe == -1) probe_curl(out_path);
    // Copies the closing NUL too, so code is a valid string even if no answer arrives.
    memcpy(code, "000", 4);
    *status = 0;
    if (location) location->clear();

    // --disable must come first for curl to skip its configuration file. --globoff keeps brackets
    // and braces in the url literal. Without follow, a redirect is no error to curl, so its code
    // and target can be read below.
    std::vector<std::string> argv = {"curl",
                                     "--disable",
                                     "--silent",
                                     "--show-error",
                                     "--globoff",
                                     "--proto",
                                     "=https",
                                     "--max-redirs",
                                     follow ? "3" : "0",
                                     "--connect-timeout",
                                     "10",
                                     "--max-time",
                                     "90",
                                     "--max-filesize",
                                     strprintf("%ld", limit),
                                     "--output",
                                     out_path,
                                     "--write-out",
                                     curl_probe == 1 ? "%{http_code}\n%header{location}"
                                                     : "%{http_code}\n%{redirect_url}"};
    if (follow) argv.insert(argv.end(), {"--location", "--fail", "--proto-redir", "=https"});
    if (netrc_path) argv.insert(argv.end(), {"--netrc-file", netrc_path});
    argv.insert(argv.end(), {"--url", url});

    // The write-out file is made here, private and fresh, so nothing that
    // stood there before can be read back as curl's answer.
    std::string http_path = strprintf("%s.http", out_path.c_str());
    int fd = open(http_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *status = -1;
        unlink(out_path.c_str());
        return -1;
    }
    close(fd);

    int curl_status = 0;
    bool good = false;
    if (run_program_to_files(argv, http_path, "/dev/null", &curl_status, (uint64_t)limit + 4096) != 0) {
        *status = -1;
    } else {
        *status = curl_status;
        struct stat st;
        // Measured again on disk because curl may not be able to apply --max-filesize when the
        // server announces no length.
        good = curl_status == 0 && stat(out_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= limit;
    }

    // Read even after a failure, so the caller still learns a code such as 404.
    std::optional<std::string> written = read_file(http_path);
    unlink(http_path.c_str());
    if (written && written->size() > 2 && is_digit((*written)[0]) &&
        is_digit((*written)[1])) {
        const std::string &w = *written;
        if (is_digit(w[2])) memcpy(code, w.data(), 3);
        if (w.size() > 4 && w[3] == '\n' && location) {
            size_t end = w.find_first_of("\r\n", 4);
            std::string loc = w.substr(4, end == std::string::npos ? std::string::npos : end - 4);
            // The raw header may be relative and needs resolving; %{redirect_url} is already
            // absolute.
            if (!loc.empty()) *location = curl_probe == 1 ? resolve_location(url, loc) : loc;
        }
    }

    // An unfollowed redirect counts as a failure here: its body is deleted, but code and location
    // stay set for fetch_url.
    if (good && code[0] == '2') return 0;
    unlink(out_path.c_str());
    return -1;
}

int redirect_is_followable(const char *code, const std::string &location) {
    static const char *const redirects[] = {"301", "302", "303", "307", "308"};
    bool redirect = false;
    for (const char *r : redirects)
        if (strcmp(code, r) == 0) redirect = true;
    if (!redirect) return 0;

    if (location.size() < 9 || location.size() > 8192 || location.compare(0, 8, "https://") != 0) return 0;
    for (unsigned char c : location)
        if (c < 33 || c > 126 || strchr("\"\\<>{}|^`#", c)) return 0;

    // A # was refused above, so only / or ? can end the host.
    size_t end = location.find_first_of("/?", 8);
    std::string host = location.substr(8, end == std::string::npos ? std::string::npos : end - 8);
    if (host.size() < 3 || host.size() > 253) return 0;
    // Lowers the local copy only: the suffix tests below then ignore case, and location is
    // requested as written.
    for (char &c : host) {
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (!(is_lower_alpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '.')) return 0;
    }
    if (host[0] == '-' || host[0] == '.' || host.find("..") != std::string::npos ||
        host.find('.') == std::string::npos)
        return 0;
    size_t last = host.rfind('.');
    if (last + 1 >= host.size() || !is_lower_alpha(host[last + 1])) return 0;
    if (host == "localhost" || str_ends_with(host.c_str(), ".localhost") || str_ends_with(host.c_str(), ".local") ||
        str_ends_with(host.c_str(), ".internal"))
        return 0;
    return 1;
}

int fetch_url(const std::string &url, const std::string &out_path, long limit, const char *netrc_path,
              char code[4], int *status) {
    if (!netrc_path) return curl_fetch(url, out_path, limit, nullptr, true, code, status, nullptr);
    std::string location;
    if (curl_fetch(url, out_path, limit, netrc_path, false, code, status, &location) == 0) return 0;
    // On refusal the caller keeps the code and status of the first answer. An accepted target is
    // fetched with follow off, so a second redirect fails.
    if (location.empty() || !redirect_is_followable(code, location)) return -1;
    // The credential stays with the host it was written for.
    return curl_fetch(location, out_path, limit, nullptr, false, code, status, nullptr);
}

std::string resolve_location(const std::string &base, const std::string &location) {
    // The searches below start at offset 8, just past the scheme, so its own slashes are not taken
    // for the end of the host.
    assert(base.compare(0, 8, "https://") == 0);
    if (starts_with_ignoring_case(location, "http://") || starts_with_ignoring_case(location, "https://"))
        return location;
    if (location.compare(0, 2, "//") == 0) return "https:" + location;
    size_t origin_end = base.find_first_of("/?#", 8);
    if (origin_end == std::string::npos) origin_end = base.size();
    std::string origin = base.substr(0, origin_end);
    if (!location.empty() && location[0] == '/') return origin + location;
    size_t path_end = base.find_first_of("?#", origin_end);
    if (path_end == std::string::npos) path_end = base.size();
    std::string path = base.substr(origin_end, path_end - origin_end);
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1);
    return origin + dir + location;
}

int str_ends_with(const char *text, const char *suffix) {
    size_t n = strlen(text), m = strlen(suffix);
    // The length test comes first, so the comparison cannot start before text. An empty suffix
    // matches any text.
    return n >= m && memcmp(text + n - m, suffix, m) == 0 ? 1 : 0;
}
