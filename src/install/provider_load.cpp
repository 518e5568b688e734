/*
 * Loads the trust data and then turns each required provider into a record the project can use.
 * provider_trust_refresh comes first, so that the roots are there when project_load_providers asks
 * which one answers for a source. The requirements are taken in order and the first failure ends
 * the loop. Cheap comparisons with the lock come before the folder is verified, and only a
 * verified folder is read.
 */
#include "install/provider_load.h"

#include <cjson/cJSON.h>
#include <cstdio>
#include <memory>
#include <string>

#include "base/diag.h"
#include "base/mem.h"
#include "base/session.h"
#include "install/approval.h"
#include "install/index_status.h"
#include "install/lock_file.h"
#include "install/trust_roots.h"
#include "install/user_folders.h"
#include "project/context.h"
#include "provider/provider.h"

char approval_hint_buffer[approval_hint_size];

namespace {

// Provider records stay alive for the whole command: syntax trees, checks
// and generation borrow from them.
std::vector<std::unique_ptr<provider>> loaded_providers;

}  // namespace

int provider_trust_refresh() {
    if (int rc = trust_roots_load()) return rc;
    index_age_warn();
    if (json_output && json_document) {
        // This function owns the array until the document takes it. With nothing to list it is
        // deleted, so the key is absent rather than an empty list.
        cJSON *indexes = cJSON_CreateArray();
        if (indexes_json(indexes) > 0)
            cJSON_AddItemToObject(json_document, "indexes", indexes);
        else
            cJSON_Delete(indexes);
    }
    return 0;
}

// The lock's root must still be the one that answers for the source.
static int check_answering_root(const lib_provider_entry &req, const lock_entry &lock) {
    if (!lock.root) return 0;
    const trust_root *root = answering_root_find(req.source.c_str());
    // A source without an answering root passes here; the approval check that follows in
    // project_load_providers decides about it.
    if (!root || root->label == *lock.root) return 0;
    const char *hint;
    if (trust_root_is_configured(lock.root->c_str())) {
        hint = "Run \"quillbay init -upgrade\" to accept the new root, or remove its trust file.";
    } else {
        // The label is cut to 64 bytes, so the finished hint has at most 164 and fits the 200-byte
        // buffer.
        snprintf(approval_hint_buffer, sizeof approval_hint_buffer,
                 "The root %.64s is no longer configured. Run \"quillbay init -upgrade\" to accept the root that "
                 "answers now.",
                 lock.root->c_str());
        hint = approval_hint_buffer;
    }
    diag_error_hint(req.file, req.loc, hint, "provider %s was approved by the root %s but %s now answers for it",
                    req.source.c_str(), lock.root->c_str(), root->label.c_str());
    return 1;
}

int project_load_providers(project_context *ctx, const std::vector<lock_entry> &entries) {
    template_ext = ctx->lang == "Rust" ? "rs" : "c";
    project_context *root_ctx = project_root(ctx);
    for (const lib_provider_entry &req : ctx->lib_providers) {
        const char *source = req.source.c_str();
        const lock_entry *lock = nullptr;
        // Names are compared with exact case, so a lock for acme/tally does not satisfy
        // Acme/tally.
        for (const lock_entry &e : entries) {
            if (e.source == req.source) {
                lock = &e;
                break;
            }
        }
        if (!lock) {
            diag_error(req.file, req.loc, nullptr, "provider \"%s\" is not installed; run \"quillbay init\"", source);
            return 1;
        }
        // @latest takes whatever version the lock holds; it does not look for a newer one.
        if (req.version != "@latest" && req.version != lock->version) {
            diag_error(req.file, req.loc, nullptr,
                       "provider \"%s\" is locked to version %s but version %s is requested; run \"quillbay init\"",
                       source, lock->version.c_str(), req.version.c_str());
            return 1;
        }
        const char *version = lock->version.c_str();

        approval_result approval;
        approval_lookup(&approval, source, version);
        // Both digests must be present for a mismatch; a lock without one goes on to the later
        // checks.
        if (lock->digest && approval.digest && *lock->digest != approval.digest) {
            diag_error_hint(req.file, req.loc, "Run \"quillbay init -upgrade\" to accept a different approved version.",
                            "provider %s %s: the approved digest differs from the lock file", source, version);
            return 1;
        }
        if (!provider_is_development(source) && check_answering_root(req, *lock) != 0) return 1;

        std::string folder = strprintf(".quillbay/providers/%s/%s", source, version);
        if (int rc = provider_verify_approval(folder.c_str(), source, version, req.file, req.loc)) return rc;
        if (int rc = provider_check_needs(folder.c_str(), source, version, req.file, req.loc)) return rc;

        // The list holds pointers, so a record keeps its address when the list grows, which the
        // context's own list relies on. The record is added before it is read, so after a failed
        // read or a wrong language the context still lists it.
        loaded_providers.push_back(std::make_unique<provider>());
        provider *p = loaded_providers.back().get();
        root_ctx->providers.push_back(p);
        if (int rc = provider_read(folder, req.source, lock->version, p)) return rc;

        if (p->lang != ctx->lang && !provider_c_serves_rust(p, ctx->lang)) {
            diag_error(req.file, req.loc, nullptr,
                       "provider \"%s\" builds %s programs, but this project has lang = \"%s\"; use a provider for %s",
                       source, p->lang.c_str(), ctx->lang.c_str(), ctx->lang.c_str());
            return 1;
        }
    }
    return 0;
}
