// quillbay state list | show ADDR | rm ADDR | mv FROM TO, and
// quillbay taint ADDR / untaint ADDR: looking at and editing the selected
// environment's tracked state. Nothing here deletes or changes a file but
// the state file.
#include <cjson/cJSON.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/diag.h"
#include "base/shown.h"
#include "cli/commands.h"
#include "cli/env.h"
#include "cli/json_result.h"
#include "cli/state_open.h"
#include "cli/tracked_state.h"

// The enumerators index both arrays below, so all three must keep the same order and length. The
// search in state_command also counts on four entries.
enum state_subcommand { STATE_LIST, STATE_SHOW, STATE_RM, STATE_MV };
static const char *const state_subcommands[] = {"list", "show", "rm", "mv"};
static const char *const state_usages[] = {"list", "show ADDR", "rm ADDR", "mv FROM TO"};

// A negative index stands for the program, any other is a position in state.exports. The caller
// must have ruled out a failed lookup first.
static void resource_print(const tracked_state &state, int index) {
    if (index < 0)
        state_program_print(state);
    else
        state_export_print(state.exports[(size_t)index]);
}

static cJSON *resource_json(const tracked_state &state, int index) {
    return index < 0 ? state_program_json(state) : state_export_json(state.exports[(size_t)index]);
}

// Renames the entry in memory and writes the whole state back; its path, hash and taint stay as
// they were. The bare prefix "export." is refused as a target, because the byte after the prefix
// is then the terminator.
static int state_mv(tracked_state *state, int index, const char *from, const char *to) {
    bool to_export = strncmp(to, export_address_prefix, export_address_prefix_len) == 0 && to[export_address_prefix_len];
    if (index < 0 || !to_export) {
        diag_error(nullptr, 0, nullptr, "only exports can be moved, e.g. quillbay state mv export.dist export.release");
        return 1;
    }
    // Keeps export names unique. Moving an export to its own address ends here too, since the
    // search finds the entry itself.
    if (state_find_export(state->exports, to + export_address_prefix_len)) {
        diag_error(nullptr, 0, nullptr, "resource \"%s\" already exists in state", to);
        return 1;
    }
    // Names are stored without the prefix: "export.release" is kept as "release", and output puts
    // the prefix back.
    state->exports[(size_t)index].name = to + export_address_prefix_len;
    if (int status = state_write(selected_env_paths.state_path, *state)) return status;
    printf("Moved %s to %s\n", from, to);
    return 0;
}

// Checks the words before opening the state, so a usage mistake neither takes the lock nor reads a
// file.
int state_command(const char *word1, const char *word2, const char *word3) {
    const char *needs = "state needs a subcommand: list, show ADDR, rm ADDR or mv FROM TO";
    if (!word1) {
        diag_error(nullptr, 0, nullptr, "%s", needs);
        return 1;
    }
    int sub = -1;
    for (int i = 0; i < 4; i++)
        if (strcmp(word1, state_subcommands[i]) == 0) sub = i;
    if (sub < 0) {
        diag_error(nullptr, 0, did_you_mean(word1, state_subcommands, 4), "%s", needs);
        return 1;
    }
    // "state list x" fails on word2, "state mv export.a" on the absent word3, and "state show a b"
    // on the surplus one.
    bool arity_ok = sub == STATE_LIST ? !word2 : sub == STATE_MV ? word2 && word3 : word2 && !word3;
    if (!arity_ok) {
        diag_error(nullptr, 0, nullptr, "usage: quillbay state %s", state_usages[sub]);
        return 1;
    }
    tracked_state state;
    // Only rm and mv write the state, so only they ask for the lock.
    if (int status = state_open(sub == STATE_RM || sub == STATE_MV, &state)) return status;

    if (sub == STATE_LIST) {
        cJSON *resources = json_state_begin();
        for (const std::string &address : state_addresses(state)) {
            // The printed line goes through text_shown, while the JSON item keeps the raw address.
            printf("%s\n", text_shown(address).c_str());
            if (resources) {
                cJSON *item = cJSON_CreateObject();
                cJSON_AddStringToObject(item, "address", address.c_str());
                cJSON_AddItemToArray(resources, item);
            }
        }
        return 0;
    }
    int failed = 0;
    int index = state_find_resource(state, word2, &failed);
    // The index alone cannot tell a failure, since 0 is also the first export.
    if (failed) return 1;
    if (sub == STATE_SHOW) {
        resource_print(state, index);
        if (cJSON *resources = json_state_begin()) cJSON_AddItemToArray(resources, resource_json(state, index));
        return 0;
    }
    if (sub == STATE_MV) return state_mv(&state, index, word2, word3);

    // rm forgets the resource; its files stay where they are.
    if (index < 0) {
        // The program has no list entry to erase; has_program at 0 makes later lookups of its
        // address fail.
        state.has_program = 0;
        state.tainted = 0;
        state.abilities.clear();
        state.files.clear();
    } else {
        // Later exports move down one place, so index no longer names the removed entry after
        // this.
        state.exports.erase(state.exports.begin() + index);
    }
    if (int status = state_write(selected_env_paths.state_path, state)) return status;
    printf("Removed %s\nThe file is not deleted; quillbay no longer tracks it.\n", word2);
    return 0;
}

// Both commands share this path and differ only in the flag's value. Tainting something already
// tainted writes the state again and succeeds.
int taint_command(const char *address, int taint) {
    const char *word = taint ? "taint" : "untaint";
    if (!address) {
        diag_error(nullptr, 0, nullptr, "usage: quillbay %s ADDR", word);
        return 1;
    }
    tracked_state state;
    if (int status = state_open(true, &state)) return status;
    int failed = 0;
    int index = state_find_resource(state, address, &failed);
    if (failed) return 1;
    if (index < 0)
        state.tainted = taint;
    else
        state.exports[(size_t)index].tainted = taint;
    // The write comes before the message, so a failed write is never announced as done.
    if (int status = state_write(selected_env_paths.state_path, state)) return status;
    if (taint)
        printf("%s is tainted; the next apply replaces it.\n", address);
    else
        printf("%s is no longer tainted.\n", address);
    return 0;
}
