/*
 * Decides, for each required provider, which version is installed and from where, and stops at the
 * first failure. A requirement first passes through the old lock, then through the root that
 * answers for its source, whose index is refreshed before any version is picked. Development
 * providers skip the root and take a version from the user's own folder; others need an approval
 * and use a local folder or a download. The outcome is one install item and one lock entry,
 * appended together at the very end, so a failed requirement adds neither.
 */
#include "install/init_resolve.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "base/digest.h"
#include "base/files.h"
#include "base/mem.h"
#include "install/approval_table.h"
#include "install/download.h"
#include "install/index_refresh.h"
#include "install/provider_index.h"
#include "install/provider_load.h"
#include "install/staging.h"
#include "install/trust_roots.h"
#include "install/user_folders.h"

namespace {

// The value that needs texts are measured against; it must stay parseable, because
// needs_rule_holds does not check the result of parsing it.
const char program_version[] = "0.1.0";

// Three-way order of two parsed versions.
int parts_compare(const int a[3], const int b[3]) {
    // The first differing part decides, and parts compare as numbers: 1.10.0 is above 1.9.3
    // because 10 > 9 in the second part.
    for (int i = 0; i < 3; i++)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

bool is_folder(const std::string &path) {
    // stat follows links, so a link to a folder counts as a folder; a path that cannot be examined
    // does not.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool approved(const approval_result &a) {
    return a.verdict == APPROVAL_RELEASE || a.verdict == APPROVAL_INDEX;
}

// An approval a candidate for "@latest" may use: approved, and any needs
// text of its index entry met by this program.
bool usable_for_latest(const approval_result &a) {
    if (!approved(a)) return false;
    // A needs text that is not a valid version counts as unmet, so such a release is never picked
    // for "@latest".
    if (a.entry && a.entry->needs) return needs_rule_holds(a.entry->needs->c_str()) == 0;
    return true;
}

// Borrows its pointers from the requirement, so it must not outlive it.
struct resolve_state {
    const char *file;
    source_loc loc;
    const char *source;
};

// The user's development copy. 0 with *chosen and *folder set; 1
// after reporting that nothing was found.
int resolve_development(const resolve_state &st, const std::string &version, std::string *chosen,
                        std::string *folder) {
    const char *folders[2] = {nullptr, nullptr};
    int n = provider_search_folders(folders);
    // Development copies are looked for only in the second search folder; with fewer than two
    // folders the search fails with an empty list.
    if (n == 2) {
        std::string base = std::string(folders[1]) + "/" + st.source;
        bool latest = version == "@latest";
        int want[3] = {0, 0, 0};
        if (!latest) version_parse(version.c_str(), want);
        int best[3] = {0, 0, 0};
        const std::string *found = nullptr;
        std::optional<std::vector<std::string>> names = list_dir_sorted(base);
        if (names) {
            for (const std::string &name : *names) {
                int parts[3];
                if (version_parse(name.c_str(), parts) != 0 || !is_folder(base + "/" + name)) continue;
                if (latest) {
                    // The test on found lets 0.0.0 win as the first candidate, since it would not
                    // exceed the zeros that best starts with.
                    if (!found || parts_compare(parts, best) > 0) {
                        found = &name;
                        memcpy(best, parts, sizeof best);
                    }
                } else if (parts_compare(parts, want) == 0) {
                    // Matching is by number, so the version reported back is the folder's own name
                    // and not the text that was asked for.
                    found = &name;
                    break;
                }
            }
        }
        // found points into the listing, which ends with this block, so the name has to be copied
        // out here.
        if (found) {
            *chosen = *found;
            *folder = base + "/" + *found;
            return 0;
        }
    }
    std::string searched = n == 2 ? strprintf("\n    %s", folders[1]) : std::string();
    diag_error(st.file, st.loc, nullptr, "provider \"%s\" version \"%s\" not found; searched:%s", st.source,
               version.c_str(), searched.c_str());
    return 1;
}

// The highest approved version whose needs this program meets, or
// "@latest" when there is none.
std::string latest_approved(const char *source, const trust_root *root) {
    std::string best;
    int best_parts[3] = {0, 0, 0};
    auto consider = [&](const char *cand_source, const char *cand_version) {
        int parts[3];
        if (strcmp(cand_source, source) != 0 || version_parse(cand_version, parts) != 0) return;
        // Checking the order first avoids a lookup for versions that cannot win. Best moves only
        // after the usability test: with 1.2.0, 1.10.0 and 1.4.0, an unusable 1.10.0 leaves 1.2.0
        // in place, and 1.4.0 then replaces it.
        if (!best.empty() && parts_compare(parts, best_parts) <= 0) return;
        approval_result a;
        approval_lookup(&a, source, cand_version);
        if (!usable_for_latest(a)) return;
        best = cand_version;
        memcpy(best_parts, parts, sizeof best_parts);
    };
    // The compiled-in rows count only for the first root; a source answered by another root gets
    // candidates from that root's index alone.
    if (!trust_roots.empty() && root == &trust_roots[0])
        for (int i = 0; i < approval_row_count; i++) consider(approval_rows[i].source, approval_rows[i].version);
    if (root && root->has_index)
        for (const index_entry &e : root->index.entries) consider(e.source.c_str(), e.version.c_str());
    return best.empty() ? std::string("@latest") : best;
}

// Newer index releases passed over because of their needs.
std::vector<const index_entry *> skipped_releases(const char *source, const std::string &chosen) {
    std::vector<const index_entry *> out;
    const trust_root *root = answering_root_find(source);
    int have[3];
    if (!root || !root->has_index || version_parse(chosen.c_str(), have) != 0) return out;
    for (const index_entry &e : root->index.entries) {
        int parts[3];
        if (e.source != source || !e.needs || version_parse(e.version.c_str(), parts) != 0) continue;
        // A result of 0 means the needs are met, so such an entry was not passed over for that
        // reason. With 1.2.0 chosen, a 1.3.0 that needs 0.2.0 is kept for the report.
        if (parts_compare(parts, have) <= 0 || needs_rule_holds(e.needs->c_str()) == 0) continue;
        approval_result a;
        approval_lookup(&a, source, e.version.c_str());
        // The stored pointers lead into the root's entries, so they hold only as long as that
        // vector is not changed.
        if (a.verdict == APPROVAL_INDEX) out.push_back(&e);
    }
    std::stable_sort(out.begin(), out.end(), [](const index_entry *a, const index_entry *b) {
        return version_entry_compare(a, b) < 0;
    });
    return out;
}

int resolve_one(const lib_provider_entry &req, const std::vector<lock_entry> &old_entries, int upgrade,
                std::vector<install_item> *items, std::vector<lock_entry> *entries, const project_context *ctx) {
    resolve_state st{req.file, req.loc, req.source.c_str()};
    const char *S = st.source;
    std::string V = req.version;

    // 1. The old lock file pins the version unless upgrading.
    const lock_entry *locked = nullptr;
    for (const lock_entry &e : old_entries)
        if (e.source == S) {
            locked = &e;
            break;
        }
    // Without an upgrade, "@latest" means the locked version: a lock at 1.2.0 turns it into 1.2.0.
    // A requirement for 1.3.0 is left alone, and the lock then no longer pins it.
    bool lock_applies = locked && !upgrade;
    if (lock_applies && (V == "@latest" || V == locked->version)) V = locked->version;
    // Must be taken before V is replaced by a concrete version below; it records that the choice
    // was made in this run, which is when skipped releases are worth a note.
    bool chosen_here = V == "@latest";

    // 2-3. Development providers answer to no root.
    bool dev = provider_is_development(S) != 0;
    trust_root *root = dev ? nullptr : answering_root_find(S);

    // 4. The root that approved the locked version must still answer.
    if (lock_applies && locked->root && root && *locked->root != root->label) {
        const char *hint;
        if (trust_root_is_configured(locked->root->c_str())) {
            hint = "Run \"quillbay init -upgrade\" to accept the new root, or remove its trust file.";
        } else {
            snprintf(approval_hint_buffer, approval_hint_size,
                     "The root %.64s is no longer configured. Run \"quillbay init -upgrade\" to accept the root "
                     "that answers now.",
                     locked->root->c_str());
            hint = approval_hint_buffer;
        }
        diag_error_hint(st.file, st.loc, hint, "provider %s was approved by the root %s but %s now answers for it", S,
                        locked->root->c_str(), root->label.c_str());
        return 1;
    }

    // 5. Fresh revocations before anything is chosen.
    if (root)
        if (int rc = index_refresh(root, upgrade != 0, st.file, st.loc)) return rc;

    // 6.
    int parts[3];
    // Runs after the lock was applied, so a version taken from the lock is checked as well;
    // resolve_development relies on this when it parses again.
    if (V != "@latest" && version_parse(V.c_str(), parts) != 0) {
        diag_error(st.file, st.loc, nullptr, "version must be \"@latest\" or a version like \"1.0.0\"");
        return 1;
    }

    install_item item;
    item.requirement = req;
    item.project_lang = ctx->lang;
    if (root) item.root_label = root->label;

    if (dev) {
        // 7.
        std::string folder;
        if (resolve_development(st, V, &item.version, &folder)) return 1;
        item.local_folder = folder;
    } else {
        // 8.
        if (V == "@latest") V = latest_approved(S, root);
        // 9.
        approval_result a;
        // V may still be "@latest" here when no candidate was usable; it then has to get through
        // the approval test below like any other version.
        approval_lookup(&a, S, V.c_str());
        // Conflict and revocation are reported before the general approval test, which would
        // otherwise hide the reason behind a "not found" message.
        if (a.verdict == APPROVAL_CONFLICT) {
            diag_error(st.file, st.loc, nullptr,
                       "provider %s %s has different approved digests in this CLI and the provider index", S,
                       V.c_str());
            return 1;
        }
        if (a.verdict == APPROVAL_REVOKED) {
            diag_error_hint(st.file, st.loc, "Choose another version and run \"quillbay init -upgrade\".",
                            "provider %s %s has been revoked", S, V.c_str());
            return 1;
        }
        if (a.entry && a.entry->needs &&
            provider_needs_rule(a.entry->needs->c_str(), S, V.c_str(), st.file, st.loc) != 0)
            return 1;
        // 10. An approved copy in a search folder is used as it is.
        const char *folders[2] = {nullptr, nullptr};
        int n = provider_search_folders(folders);
        bool seen_local = false;
        for (int i = 0; i < n; i++) {
            std::string path = strprintf("%s/%s/%s", folders[i], S, V.c_str());
            // The first folder holding the version wins, so the order of the search folders is
            // their priority.
            if (approved(a) && is_folder(path)) {
                item.local_folder = path;
                break;
            }
            // seen_local only selects the error text: a copy that exists without approval is
            // reported differently from one that is nowhere. For "@latest" one entry with a
            // version-like name is enough.
            if (V != "@latest") {
                struct stat sb;
                if (stat(path.c_str(), &sb) == 0) seen_local = true;
            } else if (auto names = list_dir_sorted(strprintf("%s/%s", folders[i], S))) {
                for (const std::string &name : *names) {
                    int p[3];
                    if (version_parse(name.c_str(), p) == 0) seen_local = true;
                }
            }
        }
        if (!approved(a)) {
            const char *hint = root && root->hint ? root->hint->c_str() : nullptr;
            if (seen_local) {
                diag_error_hint(st.file, st.loc, hint, "no approved local package for %s %s", S, V.c_str());
            } else {
                std::string searched;
                for (int i = 0; i < n; i++) searched += strprintf("\n    %s", folders[i]);
                diag_error_hint(st.file, st.loc, hint, "provider \"%s\" version \"%s\" not found; searched:%s", S,
                                V.c_str(), searched.c_str());
            }
            return 1;
        }
        item.version = V;
    }

    // 11-12.
    if (chosen_here) item.skipped = skipped_releases(S, item.version);
    // Looked up again for the final version, because development providers settle theirs only in
    // the branch above and the checks below need the approval for both kinds.
    approval_lookup(&item.approval, S, item.version.c_str());

    // 13. Same version, same digest as the lock says.
    if (lock_applies && locked->digest && locked->version == item.version &&
        (!item.approval.digest || *locked->digest != item.approval.digest)) {
        // An approval without a digest is refused here too, once the lock recorded one for this
        // version.
        diag_error_hint(st.file, st.loc, "Run \"quillbay init -upgrade\" to accept a different approved version.",
                        "provider %s %s: the approved digest differs from the lock file", S, item.version.c_str());
        return 1;
    }

    // 14.
    item.install_path = strprintf(".quillbay/providers/%s/%s", S, item.version.c_str());
    if (item.local_folder &&
        provider_verify_approval(item.local_folder->c_str(), S, item.version.c_str(), st.file, st.loc) != 0)
        return 1;

    // 15.
    if (int rc = provider_cache_mkdirs(item.install_path, 0, nullptr)) return rc;

    // 16. An approved copy already in place stays when it still verifies.
    item.needs_install = 1;
    struct stat sb;
    // lstat looks at the entry itself, so even a dangling link counts as present and goes to
    // verification. Without an approved digest there is nothing to compare with, and the item is
    // installed again.
    if (lstat(item.install_path.c_str(), &sb) == 0 && item.approval.digest) {
        item.needs_install = 0;
        // A copy in place that fails verification ends the run; it is not quietly replaced.
        if (provider_verify_approval(item.install_path.c_str(), S, item.version.c_str(), st.file, st.loc) != 0)
            return 1;
    }

    // 17. Fail before staging when the download cannot happen.
    if (!item.local_folder && item.needs_install) {
        // Only the status matters here; the details are dropped.
        download_info info;
        if (int rc = download_lookup(&item, item.version.c_str(), &info)) return rc;
    }

    // 18. A portable project's second language may need the same folder.
    for (size_t i = 0; i < items->size(); i++)
        if ((*items)[i].install_path == item.install_path) {
            // Items are only appended, so this index stays valid. The duplicate still gets its own
            // item and lock entry.
            item.duplicate_of = (int)i;
            item.needs_install = 0;
            break;
        }

    // 19.
    if (locked && locked->version != item.version) item.previous_version = locked->version;

    // 20.
    lock_entry entry;
    entry.source = S;
    entry.version = item.version;
    if (item.approval.digest) entry.digest = std::string(item.approval.digest);
    entry.root = item.root_label;
    // Moving comes last, because the lock entry is filled from the item's version, digest and
    // root.
    items->push_back(std::move(item));
    entries->push_back(std::move(entry));
    return 0;
}

}  // namespace

int needs_rule_holds(const char *needs) {
    int want[3], have[3];
    // A missing or malformed text gives 1, the same as an unmet one. With the program at 0.1.0,
    // "0.1.0" gives 0 and "0.2.0" gives 1.
    if (!needs || !version_is_valid(needs) || version_parse(needs, want) != 0) return 1;
    version_parse(program_version, have);
    return parts_compare(want, have) > 0 ? 1 : 0;
}

int version_entry_compare(const index_entry *a, const index_entry *b) {
    int pa[3] = {0, 0, 0}, pb[3] = {0, 0, 0};
    version_parse(a->version.c_str(), pa);
    version_parse(b->version.c_str(), pb);
    return parts_compare(pa, pb);
}

int download_lookup(const install_item *item, const char *version, download_info *info) {
    const char *source = item->requirement.source.c_str();
    approval_result a;
    // Uses the version passed in and not the item's stored approval, which resolve_one has filled
    // for its chosen version only.
    approval_lookup(&a, source, version);
    const trust_root *root = answering_root_find(source);
    // Credentials of the built-in root live directly under credentials/.
    const char *label = root && !trust_roots.empty() && root != &trust_roots[0] ? root->label.c_str() : nullptr;
    // The index entry is handed on only when the index gave the approval; otherwise the callee
    // gets null.
    return download_lookup_approved(source, version, item->requirement.file, item->requirement.loc,
                                    a.verdict == APPROVAL_INDEX ? a.entry : nullptr, label, info);
}

int init_resolve_providers(const std::vector<lock_entry> &old_entries, int upgrade, std::vector<install_item> *items,
                           std::vector<lock_entry> *entries, const project_context *ctx) {
    // Items from requirements before the failing one stay in both vectors, so after a nonzero
    // result the caller holds a partial list.
    for (const lib_provider_entry &req : ctx->lib_providers)
        if (int rc = resolve_one(req, old_entries, upgrade, items, entries, ctx)) return rc;
    return 0;
}
