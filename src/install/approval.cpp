/*
 * Decides whether a provider release is approved and whether its folder on disk is the approved
 * one. approval_lookup() picks the answering root, weighs its index against the built-in table and
 * returns a verdict; provider_verify_approval() turns that verdict into errors or a digest
 * comparison. provider_check_needs() separately compares provider.qb with the index entry. They
 * share the global trust_roots and approval_rows, and results borrow pointers from these, so a
 * result must not outlive a change to either.
 */
#include "install/approval.h"

#include <cstring>
#include <optional>
#include <string>

#include "base/digest.h"
#include "install/approval_table.h"
#include "install/provider_index.h"
#include "install/trust_roots.h"
#include "install/user_folders.h"
#include "provider/needs.h"

const approval_row *approval_rows = approval_table;
int approval_row_count = approval_table_rows;

const approval_row *approval_table_find(const char *source, const char *version) {
    for (int i = 0; i < approval_row_count; i++) {
        const approval_row &row = approval_rows[i];
        if (strcmp(row.source, source) == 0 && strcmp(row.version, version) == 0) return &row;
    }
    return nullptr;
}

trust_root *answering_root_find(const char *source) {
    if (trust_roots.empty()) return nullptr;
    // Slot 0 is the built-in root and the fallback, so the search for a claiming root starts at 1.
    // The first match wins when several roots claim a namespace.
    for (size_t i = 1; i < trust_roots.size(); i++)
        if (trust_root_serves_namespace(&trust_roots[i], source)) return &trust_roots[i];
    return &trust_roots[0];
}

void approval_lookup(approval_result *result, const char *source, const char *version) {
    *result = approval_result();
    trust_root *root = answering_root_find(source);
    const char *table_digest = nullptr;
    // The table speaks for the built-in root, or when no roots are loaded. A source claimed by
    // another root ignores its table row. The null test comes first because trust_roots[0] exists
    // only when a root was found.
    if (!root || root == &trust_roots[0]) {
        const approval_row *row = approval_table_find(source, version);
        if (row) table_digest = row->digest;
    }
    if (root && root->has_index) {
        // The index is sorted and searched ignoring the source's case; a
        // revocation in any spelling stands, an approval only in the exact one.
        if (index_entry_find(root->index.revoked, source, version)) {
            result->verdict = APPROVAL_REVOKED;
            return;
        }
        const index_entry *entry = index_entry_get(root->index.entries, source, version);
        // An entry spelled differently is passed over, and the lookup goes on to the table digest.
        if (entry && entry->source == source) {
            // The table digest is set only for the built-in root here, so a conflict cannot arise
            // for a root that claimed the namespace.
            if (table_digest && entry->digest != table_digest) {
                result->verdict = APPROVAL_CONFLICT;
                return;
            }
            result->verdict = APPROVAL_INDEX;
            result->digest = entry->digest.c_str();
            result->entry = entry;
            return;
        }
    }
    if (table_digest) {
        result->verdict = APPROVAL_RELEASE;
        result->digest = table_digest;
    }
}

int trust_root_is_configured(const char *label) {
    for (const trust_root &root : trust_roots)
        if (root.label == label) return 1;
    return 0;
}

int provider_needs_rule(const char *needs, const char *source, const char *version, const char *file,
                        source_loc loc) {
    int parts[3];
    // Malformed text and a version later than this program end in the same error. With program
    // version 0.1.0, a need of 0.1.0 passes and 0.2.0 is refused.
    if (version_is_valid(needs) && version_parse(needs, parts) == 0 && !needs_is_later(needs)) return 0;
    std::string hint = strprintf("Require an earlier version of %s, or install Quillbay %s or later.", source, needs);
    diag_error_hint(file, loc, hint.c_str(), "provider %s %s needs quillbay %s or later; this is quillbay %s", source,
                    version, needs, quillbay_version);
    return 1;
}

int provider_verify_approval(const char *folder, const char *source, const char *version, const char *file,
                             source_loc loc) {
    approval_result approval;
    approval_lookup(&approval, source, version);
    if (approval.verdict == APPROVAL_CONFLICT) {
        diag_error(file, loc, nullptr, "provider %s %s has different approved digests in this CLI and the provider index",
                   source, version);
        return 1;
    }
    if (approval.verdict == APPROVAL_REVOKED) {
        diag_error_hint(file, loc, "Choose another version and run \"quillbay init -upgrade\".",
                        "provider %s %s has been revoked", source, version);
        return 1;
    }
    // The needs rule runs before the folder is read, so an unsuitable program version is reported
    // even when the digest would match.
    if (approval.entry && approval.entry->needs &&
        provider_needs_rule(approval.entry->needs->c_str(), source, version, file, loc) != 0)
        return 1;

    bool approved = (approval.verdict == APPROVAL_RELEASE || approval.verdict == APPROVAL_INDEX) && approval.digest;
    if (approved) {
        auto digest = folder_fingerprint(folder);
        // A folder that yields no fingerprint is refused in the same way as one with a different
        // digest.
        if (digest && *digest == approval.digest) return 0;
        diag_error(file, loc, nullptr, "provider %s %s failed local package verification", source, version);
        return 1;
    }
    // Reached only without an approval, so being a development provider never rescues a folder
    // whose approved digest did not match.
    if (provider_is_development(source)) {
        auto digest = folder_fingerprint(folder);
        if (!digest) {
            diag_error(file, loc, nullptr, "provider %s %s failed local package verification", source, version);
            return 1;
        }
        const char *folders[2] = {nullptr, nullptr};
        std::optional<std::string> copy_digest;
        // Slot 1 is used only when two folders are returned. Otherwise, or when the copy has no
        // fingerprint, copy_digest stays empty and the copy is reported as missing.
        if (provider_search_folders(folders) == 2)
            copy_digest = folder_fingerprint(std::string(folders[1]) + "/" + source + "/" + version);
        if (!copy_digest) {
            diag_error(file, loc, nullptr,
                       "development provider %s %s is not in your provider folder (~/.quillbay/providers)", source,
                       version);
            return 1;
        }
        if (*digest != *copy_digest) {
            diag_error(file, loc, nullptr,
                       "development provider %s %s differs from the copy in your provider folder; run \"quillbay "
                       "init\" to copy yours",
                       source, version);
            return 1;
        }
        return 0;
    }
    const trust_root *root = answering_root_find(source);
    const char *hint = root && root->hint ? root->hint->c_str() : nullptr;
    diag_error_hint(file, loc, hint, "provider %s %s is not approved by this CLI or a verified provider index", source,
                    version);
    return 1;
}

int provider_check_needs(const char *folder, const char *source, const char *version, const char *file,
                         source_loc loc) {
    std::optional<std::string> needs;
    std::string qb_file;
    source_loc needs_loc = 0;
    // A nonzero result is passed on unchanged, which keeps an unreadable file (2) distinct from a
    // refusal (1).
    if (int rc = provider_folder_needs(folder, &needs, &qb_file, &needs_loc)) return rc;
    if (needs && provider_needs_rule(needs->c_str(), source, version, file, loc) != 0) return 1;
    approval_result approval;
    approval_lookup(&approval, source, version);
    // These are optionals, so absent equals only absent: a need of 0.1.0 on one side and none on
    // the other is a mismatch. Verdicts other than APPROVAL_INDEX carry no entry and skip this.
    if (approval.entry && approval.entry->needs != needs) {
        diag_error(file, loc, nullptr, "provider %s %s: provider.qb needs %s but its index entry needs %s; the package is refused",
                   source, version, needs ? needs->c_str() : "nothing",
                   approval.entry->needs ? approval.entry->needs->c_str() : "nothing");
        return 1;
    }
    return 0;
}
