// quillbay show [FILE]: the selected environment's state, or a saved plan.
#include <cjson/cJSON.h>
#include <cstdio>

#include "base/diag.h"
#include "base/json_ptr.h"
#include "base/session.h"
#include "cli/commands.h"
#include "cli/env.h"
#include "cli/json_result.h"
#include "cli/plan_output.h"
#include "cli/saved_plan.h"
#include "cli/state_open.h"
#include "cli/tracked_state.h"

// Prints the saved text as stored and, in JSON mode, moves the saved summary and changes into the
// result document.
static int show_saved_plan(const char *file) {
    if (json_active()) {
        // An empty plan goes in first for two reasons: the document has its plan members even when
        // the file is refused, and the replacement below works only on members that already exist.
        plan empty;
        plan_json(json_document, empty);
    }
    cJSON *tree = nullptr;
    const char *fingerprint = nullptr, *text = nullptr;
    if (saved_plan_read(file, &tree, &fingerprint, &text) != 0) return 1;
    // text points into the tree, so this holder must live until the final fputs.
    json_ptr hold(tree);
    if (json_active()) {
        // The reader refuses a plan without its JSON form; kept as a guard.
        const cJSON *json = cJSON_GetObjectItem(tree, "json");
        if (!cJSON_IsObject(json)) {
            diag_error(nullptr, 0, nullptr, "%s was saved without JSON; make it again with quillbay plan -out=%s", file,
                       file);
            return 1;
        }
        for (const char *key : {"summary", "changes"}) {
            const cJSON *saved = cJSON_GetObjectItem(json, key);
            // A deep copy is needed because the document takes ownership of the new item, while
            // hold still frees the original tree.
            if (saved) cJSON_ReplaceItemInObject(json_document, key, cJSON_Duplicate(saved, 1));
        }
    }
    fputs(text, stdout);
    return 0;
}

int show_command(const char *file) {
    if (file) return show_saved_plan(file);
    tracked_state state;
    if (int status = state_open(false, &state)) return status;
    // Null when there is nothing to add to, hence the tests before each append; the text is
    // printed either way.
    cJSON *resources = json_state_begin();
    if (!state.has_program && state.exports.empty()) {
        printf("No state.\n");
        return 0;
    }
    if (state.has_program) {
        state_program_print(state);
        if (resources) cJSON_AddItemToArray(resources, state_program_json(state));
        if (!state.exports.empty()) printf("\n");
    }
    for (size_t i = 0; i < state.exports.size(); i++) {
        // Blank lines go between entries only: the first export gets none here, as the program
        // part above already printed one when exports follow.
        if (i > 0) printf("\n");
        state_export_print(state.exports[i]);
        if (resources) cJSON_AddItemToArray(resources, state_export_json(state.exports[i]));
    }
    return 0;
}
