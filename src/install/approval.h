// Whether a provider release may be used, and whether a folder on disk is
// the release that was approved: the built-in table or the answering trust
// root's verified index names the folder digest; development providers must
// instead equal the user's own copy.
#pragma once

#include "base/diag.h"

struct index_entry;
struct trust_root;

enum approval_verdict {
    APPROVAL_NONE = 0,      // nothing approves the release
    APPROVAL_RELEASE = 1,   // the built-in approval table
    APPROVAL_INDEX = 2,     // the answering root's verified index
    APPROVAL_REVOKED = 3,   // revoked by that index
    APPROVAL_CONFLICT = 4,  // the index and the table name different digests
};

struct approval_result {
    approval_verdict verdict = APPROVAL_NONE;
    const char *digest = nullptr;        // borrowed; RELEASE and INDEX only
    const index_entry *entry = nullptr;  // borrowed; INDEX only
};

// The trust root that answers for the source's namespace: the first
// trust-file root that claims it, else the built-in root; null when no roots
// are loaded.
trust_root *answering_root_find(const char *source);

// Fills *result for the release; reports nothing. An index entry approves
// only when its source is spelled exactly as asked.
void approval_lookup(approval_result *result, const char *source, const char *version);

// 1 when a loaded trust root has exactly this label.
int trust_root_is_configured(const char *label);

// 0 when the folder may be used for the release; 1 after reporting at the
// requirement's file and place.
int provider_verify_approval(const char *folder, const char *source, const char *version, const char *file,
                             source_loc loc);

// 0 when the needs text (the lowest program version the release works with)
// is valid and not above this program's version; 1 after reporting.
int provider_needs_rule(const char *needs, const char *source, const char *version, const char *file,
                        source_loc loc);

// Checks FOLDER/provider.qb's needs setting against this program and against
// the release's index entry. 0; 1 after a reported error; 2 when provider.qb
// cannot be read.
int provider_check_needs(const char *folder, const char *source, const char *version, const char *file,
                         source_loc loc);
