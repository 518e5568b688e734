// The user's own folders under HOME/.quillbay: provider search folders,
// development providers, and the checks that a folder is private and wholly
// the user's before anything in it is trusted.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Fills folders[0] (system folder) and, when HOME is set and not empty,
// folders[1] (HOME/.quillbay/providers). Returns how many were filled. The
// texts stay owned by this module.
int provider_search_folders(const char *folders[2]);

// 1 when the source (NAMESPACE/NAME) is a development provider through
// QUILLBAY_DEV_BINDINGS or QUILLBAY_DEV_PROVIDERS, else 0.
int provider_is_development(const char *source);

// 1 when the namespace is 1 to 64 letters, digits, '_' or '-' and not one of
// the reserved names quillbay, c, crate (ignoring case).
int namespace_name_is_claimable(const char *name, size_t len);

// 0 when the folder is absent (*fd_out = -1) or private (*fd_out open, the
// caller closes it); 1 after a reported error. A folder of the user's that
// only its group can write is made 0700 with a note.
int folder_check_private(const char *path, const char *noun, int *fd_out);

// 0 when every entry down to eight folders deep is the user's (with
// refuse_shared_writable, also that nobody else can write it); 1 after a
// reported error. A folder that cannot be opened passes.
int folder_check_all_owned(const char *path, const char *noun, bool refuse_shared_writable = false);

// Newly allocated (xmalloc) "PATH/NAME" of the first entry not owned by uid,
// or null. With refuse_shared_writable, an entry other than a symbolic link
// that its group or others may write counts as foreign too.
char *folder_find_foreign_entry(int fd, const char *path, uid_t uid, int depth, bool refuse_shared_writable = false);
