/*
 * Reads the state only once the lock is held, if one was asked for, so a writing command edits
 * what it read under that lock.
 */
#include "cli/state_open.h"

#include <sys/stat.h>

#include "base/diag.h"
#include "cli/env.h"
#include "cli/tracked_state.h"
#include "cli/workdir_lock.h"

int state_open(bool lock, tracked_state *state) {
    struct stat st;
    if (stat(".quillbay", &st) != 0 || !S_ISDIR(st.st_mode)) {
        diag_error(nullptr, 0, nullptr, "this directory is not initialized; run \"quillbay init\" first");
        return 1;
    }
    if (lock) {
        if (int status = workdir_lock()) return status;
    }
    return state_read(selected_env_paths.state_path, state);
}
