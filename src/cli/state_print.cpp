/*
 * Renders the two kinds of tracked resource, the program and an export, each as aligned text on
 * standard output and as a cJSON object. The text side passes names, paths and hashes through
 * text_shown, while the JSON side takes the raw strings and leaves escaping to cJSON. The
 * program's path comes from selected_env_paths and not from the state, so the environment must be
 * selected first.
 */
#include <cjson/cJSON.h>
#include <cstdio>

#include "base/shown.h"
#include "cli/env.h"
#include "cli/tracked_state.h"

void state_program_print(const tracked_state &state) {
    printf("# program.app\n");
    printf("  path      = %s\n", text_shown(selected_env_paths.app_path).c_str());
    printf("  compile   = %s\n", state.compile ? state.compile->c_str() : "");
    printf("  providers =");
    // The separator goes before each entry but the first, so an empty list leaves just the label,
    // and two entries read "Quillbay/c 1.0.0, acme/io 2.1.0".
    for (size_t i = 0; i < state.providers.size(); i++)
        printf("%s %s %s", i ? "," : "", text_shown(state.providers[i].source).c_str(),
               text_shown(state.providers[i].version).c_str());
    printf("\n  abilities =");
    // Ability addresses carry for_each keys, which may hold any byte.
    for (size_t i = 0; i < state.abilities.size(); i++)
        printf("%s %s", i ? "," : "", text_shown(state.abilities[i].name).c_str());
    printf("\n");
    for (const state_file &f : state.files)
        printf("  file      = %s (%s)\n", text_shown(f.path).c_str(), text_shown(f.hash).c_str());
    if (state.tainted) printf("  tainted   = true\n");
}

void state_export_print(const state_export &item) {
    printf("# export.%s\n", text_shown(item.name).c_str());
    printf("  path      = %s\n", text_shown(item.path).c_str());
    printf("  hash      = %s\n", text_shown(item.hash).c_str());
    if (item.tainted) printf("  tainted   = true\n");
}

// The caller owns the returned tree and must attach it to a parent or delete it. cJSON copies the
// strings, so the tree may outlive the state. Unlike the text, it has every key even when
// untainted or empty.
cJSON *state_program_json(const tracked_state &state) {
    cJSON *out = cJSON_CreateObject();
    cJSON_AddStringToObject(out, "address", "program.app");
    cJSON_AddStringToObject(out, "path", selected_env_paths.app_path.c_str());
    cJSON_AddBoolToObject(out, "tainted", state.tainted ? 1 : 0);
    cJSON_AddStringToObject(out, "compile", state.compile ? state.compile->c_str() : "");
    cJSON *providers = cJSON_AddArrayToObject(out, "providers");
    for (const state_provider &p : state.providers) {
        cJSON *item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "source", p.source.c_str());
        cJSON_AddStringToObject(item, "version", p.version.c_str());
        // The array owns the item from here on, so only the root is ever deleted.
        cJSON_AddItemToArray(providers, item);
    }
    cJSON *abilities = cJSON_AddArrayToObject(out, "abilities");
    for (const state_ability &a : state.abilities) cJSON_AddItemToArray(abilities, cJSON_CreateString(a.name.c_str()));
    cJSON *files = cJSON_AddArrayToObject(out, "files");
    for (const state_file &f : state.files) {
        cJSON *item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "path", f.path.c_str());
        cJSON_AddStringToObject(item, "hash", f.hash.c_str());
        cJSON_AddItemToArray(files, item);
    }
    return out;
}

cJSON *state_export_json(const state_export &item) {
    cJSON *out = cJSON_CreateObject();
    // A local string is enough for the address, because cJSON copies it before this returns.
    std::string address = "export." + item.name;
    cJSON_AddStringToObject(out, "address", address.c_str());
    cJSON_AddStringToObject(out, "path", item.path.c_str());
    cJSON_AddBoolToObject(out, "tainted", item.tainted ? 1 : 0);
    cJSON_AddStringToObject(out, "hash", item.hash.c_str());
    return out;
}
