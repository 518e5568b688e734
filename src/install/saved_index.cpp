/*
 * Verifies signed index texts against a root's keys and keeps one signed index per label on disk,
 * to be verified again at a later load. A new index goes through index_verify_signed, which
 * searches for a key and then validates the text against the previous index. saved_index_write
 * stores signature, key label and text, and saved_index_load takes the same layout apart, so the
 * two must change together. Loading checks owner and mode first, then the first line, then the
 * signature, then the contents, and sets has_index only after all of them pass.
 */
#include "install/saved_index.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/files.h"
#include "base/mem.h"
#include "base/session.h"
#include "install/ecdsa.h"
#include "install/trust_roots.h"

namespace {

// Shared by both verifying paths. saved_index_load also compares its reason with this text to tell
// a signature that no key verifies from other failures.
const char no_key_reason[] = "signature does not verify with any trusted key";

// Uppercase digits give -1 as well, so a byte has just one accepted spelling.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Returns a position in root->keys, or -1. key_labels runs parallel to keys, and revocation goes
// by label, so a key without a label at its position cannot be skipped. A null prev means that no
// key is skipped.
int first_verifying_key(const trust_root *root, const provider_index *prev, const char *text, size_t len,
                        const unsigned char *sig, size_t sig_len) {
    for (size_t k = 0; k < root->keys.size(); k++) {
        if (prev) {
            bool revoked = false;
            for (const std::string &name : prev->revoked_keys)
                if (k < root->key_labels.size() && name == root->key_labels[k]) revoked = true;
            if (revoked) continue;
        }
        if (ecdsa_p256_verify(root->keys[k].data(), text, len, sig, sig_len) == 1) return (int)k;
    }
    return -1;
}

}  // namespace

// Stops at the first character that is not a digit, the terminator included, so a short text is
// not read past its end. With n = 2, "0af" fails at i = 1, where lo is the terminator. Bytes
// decoded before a failure stay in out.
int hex_decode_exact(const char *text, unsigned char *out, size_t n) {
    if (!text) return 1;
    for (size_t i = 0; i < n; i++) {
        int hi = hex_value(text[2 * i]);
        if (hi < 0) return 1;
        int lo = hex_value(text[2 * i + 1]);
        if (lo < 0) return 1;
        out[i] = (unsigned char)(hi << 4 | lo);
    }
    return text[2 * n] == '\0' ? 0 : 1;
}

int index_verify_signed(const trust_root *root, const provider_index *prev, const char *prev_text, size_t prev_len,
                        const char *text, size_t len, const unsigned char *sig, size_t sig_len, provider_index *out,
                        std::string *error, int *key_index_out) {
    // Freed before the key search, so a refused signature leaves no old entries in out. The caller
    // must therefore pass an initialized index. key_index_out is written only once a key has
    // verified.
    index_free(out);
    int k = first_verifying_key(root, prev, text, len, sig, sig_len);
    if (k < 0) {
        *error = no_key_reason;
        return -1;
    }
    *key_index_out = k;
    return index_parse_validate(root, prev, prev_text, prev_len, text, len, k, out, error);
}

std::optional<std::string> saved_index_path(const char *label) {
    const char *home = getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return strprintf("%s/.quillbay/index/%s.idx", home, label);
}

int saved_index_load(trust_root *root) {
    std::optional<std::string> path_opt = saved_index_path(root->label.c_str());
    if (!path_opt) return 0;
    const std::string &path = *path_opt;
    struct stat st;
    // Any lstat failure counts as having no saved index, which is not an error.
    if (lstat(path.c_str(), &st) != 0) return 0;
    uid_t uid = getuid();
    auto not_owned = [&]() {
        std::string hint = strprintf(
            "The saved index is this machine's rollback protection; only you may own it. Check how it got there: %s",
            path.c_str());
        diag_error_hint(nullptr, 0, hint.c_str(), "the saved provider index %s is not owned by you", path.c_str());
        return 1;
    };
    // lstat does not follow links, so for a symbolic link this tests the owner of the link itself.
    if (st.st_uid != uid) return not_owned();

    std::string reason;
    std::optional<std::string> file_key_label;
    // Never block on a FIFO or device standing in its place.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    size_t len = 0;
    char *raw = nullptr;
    if (fd >= 0) {
        struct stat fst;
        if (fstat(fd, &fst) == 0 && S_ISREG(fst.st_mode)) {
            // The path may name another file by the time it is opened, so the owner is tested
            // again on the descriptor that is actually read.
            if (fst.st_uid != uid) {
                close(fd);
                return not_owned();
            }
            // Anyone who can write it could roll this machine back.
            if (fst.st_mode & (S_IWGRP | S_IWOTH)) {
                close(fd);
                std::string hint = strprintf(
                    "The saved index is this machine's rollback protection; only you may write it. Check how it "
                    "became writable, then run: chmod 600 %s",
                    path.c_str());
                diag_error_hint(nullptr, 0, hint.c_str(), "the saved provider index %s is writable by other users",
                                path.c_str());
                return 1;
            }
            raw = read_fd_limited(fd, SAVED_INDEX_LIMIT, &len);
        }
        close(fd);
    }
    std::unique_ptr<char, decltype(&free)> content(raw, free);
    const char *newline = raw ? (const char *)memchr(raw, '\n', len) : nullptr;
    // A failed open, something other than a regular file and a missing line feed all end up here,
    // the first two because raw is still null.
    if (!newline) {
        reason = "unreadable cache file";
    } else {
        const char *line_end = newline;
        const char *blank = (const char *)memchr(raw, ' ', (size_t)(line_end - raw));
        const char *digits_end = blank ? blank : line_end;
        size_t digits = (size_t)(digits_end - raw);
        if (blank) file_key_label = std::string(blank + 1, line_end);
        // Two digits make a byte, so at most 256 bytes are written to signature: 511 digits fail
        // as odd, 514 as too many.
        if (digits % 2 != 0 || digits > 512) {
            reason = "unreadable cache file";
        } else {
            // The length stays 0 until every digit has decoded, so a bad digit halfway leaves no
            // length that covers half a signature.
            root->signature_len = 0;
            for (size_t i = 0; i < digits / 2 && reason.empty(); i++) {
                int hi = hex_value(raw[2 * i]), lo = hex_value(raw[2 * i + 1]);
                if (hi < 0 || lo < 0) reason = "unreadable signature";
                root->signature[i] = (unsigned char)(hi << 4 | lo);
            }
            if (reason.empty()) root->signature_len = digits / 2;
        }
    }
    if (reason.empty()) {
        const char *text = newline + 1;
        size_t text_len = len - (size_t)(text - raw);
        // Set for the key search and validation only. Both outcomes reach the reset below, so a
        // return added in between would leave it set for later calls.
        index_reverifying = 1;
        int k = first_verifying_key(root, nullptr, text, text_len, root->signature, (size_t)root->signature_len);
        if (k >= 0) {
            std::string error;
            // There is no previous index to compare with here, since this saved one is what later
            // indexes are measured against.
            if (index_parse_validate(root, nullptr, nullptr, 0, text, text_len, k, &root->index, &error) == 0) {
                root->raw_index.assign(text, text_len);
                root->signing_key_label = file_key_label;
                root->has_index = 1;
                root->state = "cached";
                int today = today_days();
                // Two days ahead are tolerated: an issue date of today + 2 is silent, today + 3
                // warns. The index is accepted either way.
                if (root->index.issued > today + 2 && !json_output) {
                    const char *issued = date_format_days(root->index.issued);
                    const char *today_text = date_format_days(today);
                    fprintf(stderr,
                            "Warning: this machine's clock is behind: the saved provider index %s was issued %s but "
                            "today is %s here. Fix the date and time.\n",
                            root->label.c_str(), issued, today_text);
                }
            } else {
                reason = error;
            }
        } else {
            reason = no_key_reason;
        }
        index_reverifying = 0;
    }
    if (reason.empty()) return 0;

    // The label decides what a failed signature means. One that root no longer lists points to a
    // retired key, and the load returns 0 without an index. A listed label, or none, leaves no
    // such explanation and goes on to the error.
    if (reason == no_key_reason && file_key_label) {
        bool known = false;
        for (const std::string &label : root->key_labels)
            if (label == *file_key_label) known = true;
        if (!known) {
            if (!json_output)
                fprintf(stderr,
                        "Note: the saved provider index %s was signed by a key this version no longer trusts; "
                        "ignoring it. Run \"quillbay init\".\n",
                        root->label.c_str());
            // The digits decoded properly, so the length was already set. It is cleared because
            // the signature belongs to an index that is not used.
            root->signature_len = 0;
            return 0;
        }
    }
    std::string hint = strprintf(
        "The file is this machine's rollback protection (the newest serial and issue date it has verified). Restore %s "
        "from a backup, or delete it and run \"quillbay init -upgrade\". Deleting it also forgets that protection until "
        "the next successful \"quillbay init\", so an older signed index could then be accepted.",
        path.c_str());
    diag_error_hint(nullptr, 0, hint.c_str(), "cached provider index %s does not verify (%s)", root->label.c_str(),
                    reason.c_str());
    return 1;
}

int saved_index_write(const char *label, const unsigned char *sig, size_t sig_len, const char *key_label,
                      const char *text, size_t len) {
    std::optional<std::string> path = saved_index_path(label);
    if (!path) {
        errno = ENOENT;
        return -1;
    }
    size_t slash = path->rfind('/');
    if (mkdir_private_path(path->substr(0, slash)) != 0) return -1;
    // The atomic write keeps an existing file's mode: narrow it first, so
    // the new file is never readable or writable by others either.
    int fd = open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st;
        // Changed through the descriptor, so the mode lands on the very file that was just tested.
        // A failed open is no error, as there may be no file yet.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) != 0600) fchmod(fd, 0600);
        close(fd);
    }
    strbuf content;
    // The digits must be lowercase, because hex_value refuses the others on loading.
    for (size_t i = 0; i < sig_len; i++) strbuf_appendf(&content, "%02x", sig[i]);
    if (key_label) strbuf_appendf(&content, " %s", key_label);
    strbuf_append_char(&content, '\n');
    strbuf_append(&content, text, len);
    return write_file_atomic(*path, content.data, content.len);
}
