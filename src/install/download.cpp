/*
 * Finds the location of an approved release and, for a private one, makes sure its credential file
 * is usable. The location comes from the index entry if there is one, else from the built-in
 * table, and must be https. The host cut out of it then names the credential file, which has to
 * exist and pass netrc_check. info is filled step by step, so after an error it holds what was
 * found up to that point.
 */
#include "install/download.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "base/digest.h"
#include "base/mem.h"
#include "install/credentials.h"
#include "install/provider_index.h"

// The releases of the built-in approval table, in its order. No archive of
// them is published yet: they ship with the program, so a download of one
// is refused as having no approved location.
const download_table_row download_table[download_table_count] = {
    {"Quillbay/bracket-lib", "2.0.0", nullptr, nullptr, "3"}, {"Quillbay/c", "2.2.0", nullptr, nullptr, "3"},
    {"Quillbay/c", "2.2.1", nullptr, nullptr, "3"},           {"Quillbay/c", "2.2.2", nullptr, nullptr, "3"},
    {"Quillbay/c", "2.3.0", nullptr, nullptr, "3"},           {"Quillbay/curses", "2.0.0", nullptr, nullptr, "3"},
    {"Quillbay/gtk-rs", "2.0.0", nullptr, nullptr, "3"},      {"Quillbay/gtk-rs", "2.0.1", nullptr, nullptr, "3"},
    {"Quillbay/gtk2", "2.0.0", nullptr, nullptr, "3"},        {"Quillbay/gtk2", "2.0.1", nullptr, nullptr, "3"},
    {"Quillbay/gtk2", "2.0.2", nullptr, nullptr, "3"},        {"Quillbay/gtk2", "2.0.3", nullptr, nullptr, "3"},
    {"Quillbay/gtk3", "2.0.0", nullptr, nullptr, "3"},        {"Quillbay/gtk3", "2.0.1", nullptr, nullptr, "3"},
    {"Quillbay/gtk3", "2.0.2", nullptr, nullptr, "3"},        {"Quillbay/gtk3", "2.0.3", nullptr, nullptr, "3"},
    {"Quillbay/rust", "2.0.0", nullptr, nullptr, "3"},        {"Quillbay/rust", "2.1.0", nullptr, nullptr, "3"},
    {"Quillbay/rust", "2.1.1", nullptr, nullptr, "3"},        {"Quillbay/rust", "2.2.0", nullptr, nullptr, "3"},
    {"Quillbay/rust", "2.2.1", nullptr, nullptr, "3"},        {"Quillbay/rust", "2.2.2", nullptr, nullptr, "3"},
    {"Quillbay/rust", "2.2.3", nullptr, nullptr, "3"},        {"Quillbay/rust", "2.3.0", nullptr, nullptr, "3"},
};

namespace {

// Gives the matching row or null. A plain version must equal the table's text; @latest looks at
// all rows of the source, so their order does not matter.
const download_table_row *table_row(const char *source, const char *version) {
    const download_table_row *best = nullptr;
    // Compared only once best is set, so the zeros never count as a version.
    int best_parts[3] = {0, 0, 0};
    bool latest = strcmp(version, "@latest") == 0;
    for (const download_table_row &row : download_table) {
        if (strcmp(row.source, source) != 0) continue;
        if (!latest) {
            if (strcmp(row.version, version) == 0) return &row;
            continue;
        }
        int parts[3];
        // A version that does not parse cannot be ranked, so @latest passes over it.
        if (version_parse(row.version, parts) != 0) continue;
        // A later part counts only when the parts before it are equal: 2.3.0 beats 2.2.2 on the
        // second part although its third is lower. Equal versions keep the earlier row.
        bool higher = !best || parts[0] > best_parts[0] ||
                      (parts[0] == best_parts[0] &&
                       (parts[1] > best_parts[1] || (parts[1] == best_parts[1] && parts[2] > best_parts[2])));
        if (higher) {
            best = &row;
            memcpy(best_parts, parts, sizeof parts);
        }
    }
    return best;
}

}  // namespace

// info is reset first, so a reused struct carries nothing over. When entry is given the table is
// not consulted, even if the entry's url is unusable.
int download_lookup_approved(const char *source, const char *version, const char *file, source_loc loc,
                             const index_entry *entry, const char *root_label, download_info *info) {
    *info = download_info();
    char strip = 0;
    if (entry) {
        // Points into entry's own strings, so entry must stay alive and unchanged while info is
        // used.
        info->url = entry->url.c_str();
        info->sha256 = entry->sha256.c_str();
        // Any value other than 3 becomes '0'.
        strip = entry->strip == 3 ? '3' : '0';
    } else if (const download_table_row *row = table_row(source, version)) {
        info->url = row->url;
        info->sha256 = row->sha256;
        strip = row->strip[0];
    }
    // A release found nowhere and a table row without a url both end here. The null test comes
    // first because strncmp must not be given null.
    if (!info->url || strncmp(info->url, "https://", 8) != 0) {
        diag_error(file, loc, nullptr, "no approved download for %s %s", source, version);
        return 1;
    }
    info->strip[0] = strip;
    const char *host = info->url + 8;
    info->host.assign(host, strcspn(host, "/:"));

    if (!entry || !entry->is_private) return 0;
    const char *h = info->host.c_str();
    info->credential_path = credential_netrc_path(root_label, h);
    if (!info->credential_path) {
        std::string where = root_label ? strprintf("~/.quillbay/credentials/%s/%s.netrc", root_label, h)
                                       : strprintf("~/.quillbay/credentials/%s.netrc", h);
        diag_error(file, loc, nullptr, "provider %s %s needs a credential for %s; add %s", source, version, h,
                   where.c_str());
        return 1;
    }
    const char *path = info->credential_path->c_str();
    struct stat st;
    // lstat also sees a dangling link, which then gets its reason from netrc_check instead of a
    // request to add the file.
    if (lstat(path, &st) != 0) {
        diag_error(file, loc, nullptr, "provider %s %s needs a credential for %s; add %s", source, version, h, path);
        return 1;
    }
    // Says that an entry stands at the path, not that it passed; it stays 1 when the check below
    // fails.
    info->credential_exists = 1;
    std::string reason;
    // Only the verdict is wanted here, so no bytes are asked for. The reason is worded to follow
    // the path in the message.
    if (netrc_check(path, h, &reason) != 0) {
        diag_error(file, loc, nullptr, "credential file %s %s", path, reason.c_str());
        return 1;
    }
    return 0;
}
