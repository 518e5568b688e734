/*
 * Brings the provider index of one trust root up to date, at most once per root. index_refresh
 * decides whether a fetch is wanted and makes a temporary folder; refresh_in downloads the index
 * and its signature into it, verifies them, saves them to disk and then replaces the index in
 * memory. A failed download is an error only with upgrade, while a download that fails its checks
 * is always one. The result is 0 to go on, 1 for a refused refresh and 2 when the local folders
 * cannot be made.
 */
#include "install/index_refresh.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/mem.h"
#include "base/process.h"
#include "base/session.h"
#include "install/credentials.h"
#include "install/fetch.h"
#include "install/saved_index.h"
#include "install/trust_roots.h"

namespace {

// Hint for a failure of a fetched index's checks.
const char *check_failure_hint(const std::string &error) {
    // Matches the wording of the verification error, so a change to that message must be made here
    // too, or the user is told that the index was altered.
    if (error.find("check this machine's clock") != std::string::npos)
        return "Nothing was installed. The index looks fine but is dated ahead of this machine's clock: check the "
               "machine clock, date and time zone, then run \"quillbay init\" again.";
    return "Nothing was installed. The index was altered, rolled back or signed by an unknown key.";
}

void report_check_failure(const trust_root *root, const std::string &error, const char *file, source_loc loc) {
    // These two errors read on from the label, as in "provider index X is malformed"; others need
    // a colon, as in "provider index X: cannot write ...".
    const char *sep = error.compare(0, 12, "is malformed") == 0 || error.compare(0, 6, "lists ") == 0 ? " " : ": ";
    diag_error_hint(file, loc, check_failure_hint(error), "provider index %s%s%s", root->label.c_str(), sep,
                    error.c_str());
}

// The fetch of location failed: remember why for later refusals of this
// root's providers; only -upgrade insists on a fresh index.
int fetch_failed(trust_root *root, bool upgrade, const std::string &location, const char *code, int status,
                 const char *file, source_loc loc) {
    // A negative status is no exit status of curl, so it is put into words instead of printed as a
    // number.
    if (status < 0)
        root->hint = strprintf("provider index %s: cannot fetch %s (HTTP %s, curl did not run)", root->label.c_str(),
                               location.c_str(), code);
    else
        root->hint = strprintf("provider index %s: cannot fetch %s (HTTP %s, curl %d)", root->label.c_str(),
                               location.c_str(), code, status);
    if (upgrade) {
        const char *hint =
            root->has_index
                ? "Check connectivity; without -upgrade, init uses the last verified index."
                : "No provider index is saved on this machine and -upgrade needs a fresh one. Check connectivity, "
                  "or run \"quillbay init\" without -upgrade to use only the versions built into this program.";
        diag_error_hint(file, loc, hint, "%s", root->hint->c_str());
        return 1;
    }
    // With no saved index this still returns 0; the hint kept in root is then the only trace of
    // the failure.
    if (root->has_index) {
        root->state = "cached";
        printf("- Provider index %s unreachable; using cached serial %lld\n", root->label.c_str(),
               (long long)root->index.serial);
    }
    return 0;
}

// Steps between making the fetch folder and removing it.
int refresh_in(trust_root *root, bool upgrade, const std::string &folder, const char *file, source_loc loc) {
    const std::string &location = root->index_location;
    std::string host = location.compare(0, 8, "https://") == 0 ? location.substr(8) : std::string();
    host = host.substr(0, host.find_first_of("/:"));

    // Only a trust-file root may use a credential; curl reads a private
    // copy of exactly the bytes that were checked.
    std::string credential;
    if (!root->namespaces.empty()) {
        if (std::optional<std::string> path = credential_netrc_path(root->label.c_str(), host.c_str())) {
            struct stat st;
            // Only a file that does not exist means "no credential". With any other lstat error
            // the copy is still attempted, so an unreadable credential is reported and not
            // silently left out.
            if (lstat(path->c_str(), &st) == 0 || errno != ENOENT) {
                std::string reason;
                if (netrc_prepare_copy(path->c_str(), host.c_str(), folder, &credential, &reason) != 0) {
                    diag_error(file, loc, nullptr, "credential file %s %s", path->c_str(), reason.c_str());
                    return 1;
                }
            }
        }
    }
    // Points into credential, which must not change until the copy has been unlinked.
    const char *netrc = credential.empty() ? nullptr : credential.c_str();

    std::string index_path = strprintf("%s/index.json", folder.c_str());
    std::string sig_path = strprintf("%s/index.json.sig", folder.c_str());
    std::string sig_location = strprintf("%s.sig", location.c_str());
    char code[4];
    int status = 0;
    // Also records which fetch code and status belong to: the signature is requested only after
    // the index has arrived.
    const std::string *failed_at = nullptr;
    if (fetch_url(location, index_path, index_fetch_limit, netrc, code, &status) != 0)
        failed_at = &location;
    else if (fetch_url(sig_location, sig_path, index_signature_limit, netrc, code, &status) != 0)
        failed_at = &sig_location;
    // The private copy goes as soon as both downloads are over, ahead of the return for a failed
    // fetch.
    if (netrc) unlink(netrc);
    if (failed_at) return fetch_failed(root, upgrade, *failed_at, code, status, file, loc);

    size_t text_len = 0, sig_len = 0;
    // The size limit is applied again while reading. Either pointer may be null, which free
    // accepts at the end.
    char *text = read_regular_file_limited(index_path.c_str(), (size_t)index_fetch_limit, &text_len);
    char *sig = read_regular_file_limited(sig_path.c_str(), (size_t)index_signature_limit, &sig_len);
    std::string error;
    provider_index fresh;
    int key = -1;
    int result = 0;
    if (!text || !sig) {
        error = "unreadable download";
    } else if (index_verify_signed(root, root->has_index ? &root->index : nullptr, root->raw_index.data(),
                                   root->raw_index.size(), text, text_len, (const unsigned char *)sig, sig_len,
                                   &fresh, &error, &key) != 0) {
        if (error.empty()) error = "signature does not verify with any trusted key";
    } else {
        // Must be worked out before root->index is replaced below, or the serials would always be
        // equal.
        bool unchanged = root->has_index && root->index.serial == fresh.serial;
        const std::string &key_label = root->key_labels[(size_t)key];
        // The write is skipped only for the same serial with a known signing key label. Saving
        // comes before the change in memory, so a failed write leaves root with its old index.
        if (!(unchanged && root->signing_key_label) &&
            saved_index_write(root->label.c_str(), (const unsigned char *)sig, sig_len, key_label.c_str(), text,
                              text_len) != 0) {
            error = strprintf("cannot write %s", saved_index_path(root->label.c_str()).value_or("").c_str());
            index_free(&fresh);
        } else {
            index_free(&root->index);
            root->index = std::move(fresh);
            root->raw_index.assign(text, text_len);
            // root->signature must have room for index_signature_limit bytes, the most that the
            // read above lets through.
            memcpy(root->signature, sig, sig_len);
            root->signature_len = sig_len;
            root->has_index = 1;
            if (!(unchanged && root->signing_key_label)) root->signing_key_label = key_label;
            root->state = unchanged ? "unchanged" : "fetched";
            printf("- Provider index %s: serial %lld (%s)\n", root->label.c_str(), (long long)root->index.serial,
                   unchanged ? "unchanged" : "verified");
        }
    }
    if (!error.empty()) {
        report_check_failure(root, error, file, loc);
        result = 1;
    }
    free(text);
    free(sig);
    return result;
}

}  // namespace

int index_refresh(trust_root *root, bool upgrade, const char *file, source_loc loc) {
    // Later calls get the stored result without a new fetch or a second message, even if they pass
    // a different upgrade value.
    if (root->refresh_attempted) return root->refresh_result;
    root->refresh_attempted = 1;
    int result = 0;

    const char *fetch = getenv("QUILLBAY_INDEX_FETCH");
    const char *home = getenv("HOME");
    // Without keys no signature could be verified, so nothing is fetched, and this is no error
    // even with upgrade.
    if (root->keys.empty()) {
        result = 0;
    } else if (fetch && strcmp(fetch, "0") == 0) {
        root->state = "disabled";
        if (upgrade) {
            diag_error_hint(file, loc,
                            "Unset QUILLBAY_INDEX_FETCH (or set it to 1) and run \"quillbay init -upgrade\" again.",
                            "init -upgrade needs a fresh provider index, but QUILLBAY_INDEX_FETCH=0 turns the "
                            "refresh off");
            result = 1;
        } else if (!json_output && isatty(2)) {
            // Printed only when stderr is a terminal and JSON output is off, so scripts do not see
            // the note.
            fprintf(stderr, "Note: provider index %s was not refreshed (QUILLBAY_INDEX_FETCH=0)%s.\n",
                    root->label.c_str(), root->has_index ? "; using the saved index" : "");
        }
    } else if (!home || !*home) {
        result = 0;
    } else {
        std::string cache = strprintf("%s/.quillbay/index", home);
        // mkdtemp replaces the X characters in this string, so folder holds the real name
        // afterwards.
        std::string folder = strprintf("%s/.fetch-XXXXXX", cache.c_str());
        if (mkdir_private_path(cache) != 0) {
            diag_error_noloc("cannot create provider index cache");
            result = 2;
        } else if (!mkdtemp(folder.data())) {
            diag_error_noloc("cannot stage provider index");
            result = 2;
        } else {
            // refresh_in returns from several places; removing the folder here covers them all.
            // The exit status of rm goes to a variable of its own and does not change the result.
            result = refresh_in(root, upgrade, folder, file, loc);
            int status = 0;
            run_program({"/bin/rm", "-rf", folder}, true, &status);
        }
    }
    root->refresh_result = result;
    return result;
}
