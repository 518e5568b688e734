// schema: what the installed providers accept, as text or in the -json
// result document, optionally limited to one provider or one kind.
#include <cjson/cJSON.h>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/diag.h"
#include "base/mem.h"
#include "base/session.h"
#include "cli/commands.h"
#include "install/lock_file.h"
#include "install/provider_load.h"
#include "project/context.h"
#include "project/loader.h"
#include "project/quillbay_block.h"
#include "provider/provider.h"
#include "provider/schema.h"

// Fills other in the order the steps depend on: target, provider resolution, then loading against
// the lock entries the caller already read. The first failure ends it; the read and load steps
// hand on their own code, a failed resolution gives 1.
int schema_load_pair(project_context *other, const std::vector<lock_entry> &entries) {
    if (int rc = project_read_target(other)) return rc;
    if (providers_resolve(other, 1)) return 1;
    return project_load_providers(other, entries);
}

namespace {

// A null kind or source means no limit. Nothing is printed until all lookups have succeeded, so a
// failure leaves no partial listing. The caller owns both contexts and frees them on every path.
int schema_run(const char *kind, const char *source, project_context *ctx, project_context *other) {
    if (int rc = provider_trust_refresh()) return rc;
    if (int rc = project_read_target(ctx)) return rc;
    if (providers_resolve(ctx, 0)) return 1;
    struct stat st;
    if (stat(".quillbay", &st) != 0 || !S_ISDIR(st.st_mode)) {
        diag_error_noloc("this directory is not initialized; run \"quillbay init\" first");
        return 1;
    }
    std::vector<lock_entry> entries;
    if (int rc = lock_read(&entries)) return rc;
    if (int rc = project_load_providers(ctx, entries)) return rc;
    if (ctx->portable)
        if (int rc = schema_load_pair(other, entries)) return rc;

    // Borrowed pointers into the two contexts. For a project that is not portable, other was never
    // loaded and adds nothing.
    std::vector<const provider *> all(ctx->providers.begin(), ctx->providers.end());
    all.insert(all.end(), other->providers.begin(), other->providers.end());

    std::vector<const provider *> matching;
    // Collected from all providers, not just the matching ones, so that a misspelt name can be
    // compared with everything the project knows.
    std::vector<std::string> sources, kinds;
    bool declared_anywhere = false;
    for (const provider *p : all) {
        if (!source || p->source == source) matching.push_back(p);
        sources.push_back(p->source);
        for (const ability_type &t : p->abilities) kinds.push_back(t.name);
        for (const ability_type &t : p->data_kinds) kinds.push_back(t.name);
        if (kind && schema_has_kind(p, kind)) declared_anywhere = true;
    }
    if (matching.empty()) {
        const char *near = source ? did_you_mean(source, sources) : nullptr;
        diag_error(nullptr, 0, near, "the project does not use provider \"%s\"", source ? source : "");
        return 1;
    }
    std::vector<const provider *> shown;
    for (const provider *p : matching)
        if (!kind || schema_has_kind(p, kind)) shown.push_back(p);
    // Reached only with a kind, since without one every match is shown. If the kind is declared
    // somewhere, a source must also have been given: without it all providers match and the
    // declaring one would be in shown. That is why the first message can print source unchecked.
    if (shown.empty()) {
        const char *near = did_you_mean(kind, kinds);
        if (declared_anywhere)
            diag_error(nullptr, 0, near, "provider \"%s\" has no ability or data kind \"%s\"", source, kind);
        else
            diag_error(nullptr, 0, near, "unknown ability or data kind \"%s\"", kind);
        return 1;
    }

    // Stays null in text mode; the loop below uses that to choose between the two outputs.
    cJSON *list = nullptr;
    if (json_output) {
        list = cJSON_AddArrayToObject(json_document, "providers");
        cJSON_AddItemToObject(json_document, "common_attributes", schema_common_attributes_json());
    } else {
        strbuf common;
        schema_write_common_text(&common);
        fwrite(common.data, 1, common.len, stdout);
    }
    for (const provider *p : shown) {
        // Both outputs start from this one object, so text and JSON describe the same schema. In
        // JSON mode the list takes ownership of it; in text mode it is freed after printing.
        cJSON *object = schema_provider_json(p, kind);
        if (list) {
            cJSON_AddItemToArray(list, object);
            continue;
        }
        strbuf text;
        schema_write_text(object, &text);
        fputc('\n', stdout);
        fwrite(text.data, 1, text.len, stdout);
        cJSON_Delete(object);
    }
    return 0;
}

}  // namespace

int schema_command(const char *kind, const char *source) {
    project_context ctx, other;
    // Both contexts must outlive the run, which holds pointers to their providers. They are freed
    // whatever it returned, even if other was never loaded.
    int rc = schema_run(kind, source, &ctx, &other);
    project_context_free(&other);
    project_context_free(&ctx);
    return rc;
}
