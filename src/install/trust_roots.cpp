/*
 * Builds the list of roots whose keys may sign provider indexes, and decides which namespaces a
 * root may speak for. trust_roots_load starts with the built-in root, checks the user's folders,
 * reads the trust files in sorted order through trust_file_read, and finally loads a saved index
 * into each root. The result stays in the global trust_roots and is reused while HOME keeps its
 * value. The first refusal stops the load, and the next call then starts from nothing.
 * trust_root_serves_namespace looks only at the root it is given, so it does not depend on a load.
 */
#include "install/trust_roots.h"

#include <algorithm>
#include <cerrno>
#include <cjson/cJSON.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/files.h"
#include "base/mem.h"
#include "base/session.h"
#include "install/https_url.h"
#include "install/saved_index.h"
#include "install/user_folders.h"

// Rebuilt in place by trust_roots_load, so references and pointers to its elements end when a call
// loads again. After a failed load it can hold only part of the roots.
std::vector<trust_root> trust_roots;

namespace {

// Public halves of the key pairs that sign the default provider index.
const p256_public_key builtin_primary_key = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a,
    0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04, 0xd5, 0x39, 0x82, 0xcd, 0xe2,
    0x9a, 0xea, 0x5d, 0x00, 0x0b, 0x2d, 0xfa, 0x8b, 0x11, 0xa9, 0x8d, 0xb6, 0x0f, 0x36, 0xc1, 0x5b,
    0x32, 0x1a, 0xd7, 0x2f, 0x56, 0xef, 0x5d, 0x2c, 0xca, 0x45, 0x57, 0xe9, 0x97, 0x0b, 0x81, 0x4b,
    0x3c, 0x14, 0x26, 0xe9, 0x53, 0x91, 0x73, 0xa6, 0xb1, 0x45, 0xa8, 0x80, 0x6f, 0x1f, 0x68, 0x6d,
    0x94, 0x6d, 0xf5, 0x7b, 0x34, 0x90, 0xc8, 0x64, 0xe7, 0x0e, 0x99,
};
const p256_public_key builtin_standby_key = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a,
    0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04, 0xc8, 0x34, 0x91, 0x81, 0x6f,
    0xca, 0x1a, 0xb1, 0x77, 0xdc, 0xfe, 0x9e, 0x14, 0x95, 0x6d, 0xc1, 0x44, 0x66, 0x56, 0x1f, 0xbb,
    0xb8, 0x4f, 0xb1, 0x1f, 0x6f, 0x05, 0xfd, 0xea, 0x44, 0xe0, 0x9d, 0x81, 0xe4, 0x04, 0x81, 0x2e,
    0x60, 0x7c, 0x3b, 0xcb, 0xda, 0xdc, 0x77, 0x14, 0x9c, 0x39, 0xee, 0x4c, 0xca, 0x4e, 0x05, 0x2b,
    0x9e, 0x4e, 0xb9, 0x85, 0x69, 0x5f, 0xe3, 0xad, 0xb7, 0x72, 0x0c,
};
// No index is published yet: a reserved name that can never resolve, so no
// outside host learns who runs the tool. init goes on as for an unreachable
// root.
const char builtin_index_location[] = "https://index.quillbay.invalid/v1/index.json";

// The HOME the roots were loaded for; unset before a load and after a failed one.
bool home_loaded = false;
// An unset HOME is stored as empty text, so unset and empty count as the same home.
std::string loaded_home;

// Frees the whole tree, so strings taken from the document must be copied before it goes out of
// scope.
struct json_deleter {
    void operator()(cJSON *item) const { cJSON_Delete(item); }
};

// Closes on every return path; a negative fd means there is nothing to close.
struct fd_closer {
    int fd;
    ~fd_closer() {
        if (fd >= 0) close(fd);
    }
};

// Plain ASCII ranges, so the locale has no say in what a name may hold.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool ends_with_icase(const std::string &s, const char *suffix) {
    size_t n = strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// Returns 1 so that a check can report and refuse in a single return statement.
int trust_file_error(const std::string &path, const std::string &reason) {
    diag_error(nullptr, 0, nullptr, "trust file %s: %s", path.c_str(), reason.c_str());
    return 1;
}

const char name_reason[] = "name must be LABEL.json with up to 64 letters, digits, '_' or '-'";
const char keys_reason[] = "must hold exactly format, index, namespaces, public_key";

// Reads one trust file of the open trust folder and appends its root.
int trust_file_read(int dir_fd, const std::string &folder, const std::string &name) {
    std::string path = folder + "/" + name;
    // 6 to 69 bytes is a label of 1 to 64 plus the 5 of ".json". The comparison minds case, so
    // "acme.JSON", which the caller lets through, is refused here.
    size_t n = name.size();
    if (n < 6 || n > 69 || name.compare(n - 5, 5, ".json") != 0) return trust_file_error(path, name_reason);

    // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO without a writer
    // from hanging the load. Opening relative to dir_fd stays in the folder that was checked, even
    // if its path is replaced meanwhile.
    int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    fd_closer closer{fd};
    struct stat st;
    // fstat on the open descriptor examines the very file that is read below, not whatever the
    // name points to later.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid())
        return trust_file_error(path, "must be a regular file owned by you");
    // Only write permission matters: mode 0644 passes, 0620 does not.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return trust_file_error(path, strprintf("is writable by other users (run: chmod 600 %s)", path.c_str()));
    if (st.st_size > 65536) return trust_file_error(path, "is larger than 64 KiB");
    size_t len = 0;
    std::unique_ptr<char, decltype(&free)> content(read_fd_limited(fd, 65536, &len), free);
    if (!content) return trust_file_error(path, "is unreadable");

    std::string label = name.substr(0, n - 5);
    for (char c : label)
        if (!is_name_char(c)) return trust_file_error(path, name_reason);
    // The comparison with earlier roots below skips element 0, so this line is what keeps the
    // built-in label unique.
    if (strcasecmp(label.c_str(), "quillbay") == 0) return trust_file_error(path, "the label Quillbay is reserved");

    const char *text = content.get();
    // cJSON returns NUL-terminated strings, so a zero byte inside one would hide the text after
    // it.
    if (memchr(text, '\0', len)) return trust_file_error(path, keys_reason);
    const char *end = nullptr;
    // end receives the place where the document stops. Without it, trailing text would go
    // unnoticed, because the parser is not asked to insist on the end of the input.
    std::unique_ptr<cJSON, json_deleter> doc(cJSON_ParseWithLengthOpts(text, len, &end, false));
    if (!doc || !cJSON_IsObject(doc.get())) return trust_file_error(path, keys_reason);
    for (const char *p = end; p < text + len; p++)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            return trust_file_error(path, "holds data after the JSON document");
    static const char *const keys[] = {"format", "index", "namespaces", "public_key"};
    // Unknown and repeated keys are refused here, so the lookups below cannot pick one of two
    // values.
    if (!json_has_exact_keys(doc.get(), keys, 4)) return trust_file_error(path, keys_reason);

    const cJSON *format = cJSON_GetObjectItemCaseSensitive(doc.get(), "format");
    // Compared as a number, so 1 and 1.0 both pass while the string "1" does not.
    if (!cJSON_IsNumber(format) || format->valuedouble != 1.0) return trust_file_error(path, "format must be 1");
    const cJSON *index = cJSON_GetObjectItemCaseSensitive(doc.get(), "index");
    if (!cJSON_IsString(index) || !is_plain_https_url(index->valuestring))
        return trust_file_error(path, "index must be a plain https URL");
    const cJSON *namespaces = cJSON_GetObjectItemCaseSensitive(doc.get(), "namespaces");
    // Anything but an array counts as 0 names and falls under the same range error.
    int ns_count = cJSON_IsArray(namespaces) ? cJSON_GetArraySize(namespaces) : 0;
    if (ns_count < 1 || ns_count > 16) return trust_file_error(path, "namespaces must list 1 to 16 names");
    const cJSON *public_key = cJSON_GetObjectItemCaseSensitive(doc.get(), "public_key");
    p256_public_key key{};
    // 182 digits are the 91 bytes of key, two digits each.
    if (!cJSON_IsString(public_key) || strlen(public_key->valuestring) != 182 ||
        hex_decode_exact(public_key->valuestring, key.data(), key.size()) != 0)
        return trust_file_error(path, "public_key must be 182 lowercase hex digits of a P-256 public key");
    if (!p256_spki_form_ok(key.data()))
        return trust_file_error(
            path, "public_key is not an uncompressed P-256 SubjectPublicKeyInfo (04 point after the standard header)");

    // Filled locally and appended only at the end, so a refused file adds nothing to trust_roots.
    trust_root root;
    for (const cJSON *item = namespaces->child; item; item = item->next) {
        // An item that is not a string becomes "", which the length test below refuses.
        const char *ns = cJSON_IsString(item) && item->valuestring ? item->valuestring : "";
        size_t ns_len = strlen(ns);
        bool chars_ok = ns_len >= 1 && ns_len <= 64;
        for (size_t k = 0; chars_ok && k < ns_len; k++) chars_ok = is_name_char(ns[k]);
        if (!chars_ok) return trust_file_error(path, "namespaces must be names of letters, digits, '_' or '-'");
        if (!namespace_name_is_claimable(ns, ns_len))
            return trust_file_error(path, strprintf("may not claim the namespace %s", ns));
        root.namespaces.push_back(ns);
    }

    // Starts at 1 because the built-in root lists no namespaces. Case is ignored here as in
    // trust_root_serves_namespace; otherwise "Acme" and "acme" in two files would give one
    // namespace two approving roots.
    for (size_t r = 1; r < trust_roots.size(); r++) {
        const trust_root &earlier = trust_roots[r];
        if (strcasecmp(earlier.label.c_str(), label.c_str()) == 0)
            return trust_file_error(path, strprintf("trust files %s and %s have the same label ignoring case",
                                                    earlier.label.c_str(), label.c_str()));
        for (const std::string &old_ns : earlier.namespaces)
            for (const std::string &ns : root.namespaces)
                if (strcasecmp(old_ns.c_str(), ns.c_str()) == 0)
                    return trust_file_error(path, strprintf("namespace %s is claimed by two trust files (%s, %s)",
                                                            ns.c_str(), earlier.label.c_str(), label.c_str()));
    }

    const char *hex = public_key->valuestring;
    root.label = label;
    root.keys.push_back(key);
    // The last 16 of the 182 digits, from offset 166, tell keys apart: label acme gives "acme#"
    // and those digits.
    root.key_labels.push_back(strprintf("%s#%s", label.c_str(), hex + 182 - 16));
    root.min_serial = 0;
    root.index_location = index->valuestring;
    trust_roots.push_back(std::move(root));
    return 0;
}

}  // namespace

trust_root trust_root_builtin() {
    trust_root root;
    root.label = "Quillbay";
    // keys and key_labels run in parallel, so a change of order has to be made in both.
    root.keys = {builtin_primary_key, builtin_standby_key};
    root.key_labels = {"quillbay-index-2026-primary", "quillbay-index-2026-standby"};
    root.min_serial = 7;
    root.index_location = builtin_index_location;
    return root;
}

// Arguments have the shape qsort passes. strcmp compares unsigned bytes, so "A.json" comes before
// "a.json" whatever the locale.
int trust_file_name_compare(const void *a, const void *b) {
    return strcmp(*(const char *const *)a, *(const char *const *)b);
}

// Compares the part of source before the first slash, or all of it when there is none. Lengths
// must match first, so a root for "Acme" serves "acme/a" but neither "Acmex/a" nor "Acm/a".
int trust_root_serves_namespace(const trust_root *root, const char *source) {
    const char *slash = strchr(source, '/');
    size_t n = slash ? (size_t)(slash - source) : strlen(source);
    if (!root->namespaces.empty()) {
        for (const std::string &ns : root->namespaces)
            if (ns.size() == n && strncasecmp(ns.c_str(), source, n) == 0) return 1;
        return 0;
    }
    // An empty list selects the built-in rule: "c" and "crate" are refused in any case, "quillbay"
    // passes only when spelled "Quillbay", and every other namespace is served, whatever the trust
    // files claim.
    auto is = [&](const char *word) { return strlen(word) == n && strncasecmp(source, word, n) == 0; };
    if (is("c") || is("crate")) return 0;
    if (is("quillbay") && strncmp(source, "Quillbay", n) != 0) return 0;
    return 1;
}

int trust_roots_load() {
    const char *home_env = getenv("HOME");
    std::string home = home_env ? home_env : "";
    // Files changed under the same HOME after a successful load are not noticed.
    if (home_loaded && loaded_home == home) return 0;

    trust_roots.clear();
    trust_roots.push_back(trust_root_builtin());
    // Cleared before the checks, so each early return below leaves the next call to load again.
    home_loaded = false;
    // Without a HOME there are no user folders to check, and the built-in root alone counts as a
    // complete load.
    if (home.empty()) {
        home_loaded = true;
        loaded_home = home;
        return 0;
    }

    std::string base = home + "/.quillbay";
    std::string index_folder = base + "/index";
    std::string provider_folder = base + "/providers";
    std::string trust_folder = base + "/trust";
    int fd = -1;
    // The outer folder comes first, because whoever can write to it could replace the folders
    // inside. A missing folder passes and leaves no descriptor to close.
    if (folder_check_private(base.c_str(), "Quillbay folder", &fd) != 0) return 1;
    if (fd >= 0) close(fd);
    if (folder_check_private(index_folder.c_str(), "index folder", &fd) != 0) return 1;
    if (fd >= 0) close(fd);
    if (folder_check_all_owned(index_folder.c_str(), "index folder") != 0) return 1;
    if (folder_check_private(provider_folder.c_str(), "provider folder", &fd) != 0) return 1;
    if (fd >= 0) close(fd);
    // Development providers in it are compiled and run: nobody else may
    // have written any part of it.
    if (folder_check_all_owned(provider_folder.c_str(), "provider folder", true) != 0) return 1;
    int trust_fd = -1;
    if (folder_check_private(trust_folder.c_str(), "trust folder", &trust_fd) != 0) return 1;
    fd_closer trust_closer{trust_fd};
    if (trust_fd >= 0) {
        if (folder_check_all_owned(trust_folder.c_str(), "trust folder") != 0) return 1;
        std::vector<std::string> names;
        // fdopendir takes over its descriptor and closedir closes it, so it gets a duplicate;
        // trust_fd is still needed to open the files.
        int list_fd = fcntl(trust_fd, F_DUPFD_CLOEXEC, 0);
        DIR *dir = list_fd >= 0 ? fdopendir(list_fd) : nullptr;
        if (!dir && list_fd >= 0) close(list_fd);
        if (dir) {
            // A duplicate shares its read position with trust_fd, so the listing is set back to
            // the start.
            rewinddir(dir);
            while (struct dirent *ent = readdir(dir)) {
                if (strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0) continue;
                names.push_back(ent->d_name);
            }
            closedir(dir);
        }
        // readdir has no fixed order. Sorting fixes the order of the roots, and which of two
        // conflicting files gets the error.
        std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
            const char *pa = a.c_str(), *pb = b.c_str();
            return trust_file_name_compare(&pa, &pb) < 0;
        });
        for (const std::string &name : names) {
            // Case is ignored so that "acme.JSON" is refused with a reason by trust_file_read
            // instead of being skipped like a README.
            if (name.size() >= 5 && ends_with_icase(name, ".json")) {
                if (trust_file_read(trust_fd, trust_folder, name) != 0) return 1;
            } else if (!json_output) {
                fprintf(stderr, "Note: skipping %s/%s (trust files are named LABEL.json)\n", trust_folder.c_str(),
                        name.c_str());
            }
        }
    }
    // Runs after the last push_back, so the references stay valid while saved_index_load fills
    // each root.
    for (trust_root &root : trust_roots)
        if (saved_index_load(&root) != 0) return 1;
    home_loaded = true;
    loaded_home = home;
    return 0;
}
