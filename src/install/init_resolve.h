// The init resolver: for each provider the project requires, the exact
// version to install, where its files come from (an approved folder in a
// search folder, the user's development copy, or a download), whether the
// installed copy can stay, and the new lock file entry.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "install/approval.h"
#include "install/lock_file.h"
#include "project/context.h"

struct index_entry;
struct download_info;

struct install_item {
    lib_provider_entry requirement;           // copy; file borrowed from the loaded project
    std::optional<std::string> local_folder;  // none: downloaded
    std::string version;                      // the chosen version
    std::string install_path;                 // .quillbay/providers/SOURCE/VERSION
    std::string staging_folder;               // STAGE/N, empty until staged
    std::string read_folder;                  // what is read back, empty until installation
    std::string project_lang;
    std::optional<std::string> root_label;  // answering root; none for development providers
    approval_result approval;
    // Newer releases the index approves whose needs this program does not
    // meet, in ascending version order.
    std::vector<const index_entry *> skipped;
    std::optional<std::string> previous_version;  // the old lock's version when it differs
    int needs_install = 0;
    int installed = 0;  // moved into place by the commit
    int duplicate_of = -1;
};

// Resolves every requirement of ctx in order, appending to items and to
// entries (one entry per item, duplicates included). 0; 1 after a reported
// refusal; 2 (or the status of a step it called) on a resource failure.
int init_resolve_providers(const std::vector<lock_entry> &old_entries, int upgrade, std::vector<install_item> *items,
                           std::vector<lock_entry> *entries, const project_context *ctx);

// Ascending by major, minor, then patch.
int version_entry_compare(const index_entry *a, const index_entry *b);

// Where the item's release at version is downloaded from, with its
// credential checked. 0, or 1 after reporting at the requirement.
int download_lookup(const install_item *item, const char *version, download_info *info);

// 0 when the needs text is a valid version not above this program's.
int needs_rule_holds(const char *needs);
