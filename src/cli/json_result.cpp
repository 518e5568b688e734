/*
 * Builds the single JSON document that a -json command prints in place of its ordinary output.
 * Beginning the mode points descriptor 1 at /dev/null and creates json_document, which the command
 * then fills while its plain prints are discarded. Finishing puts the real output back, fills in
 * the keys the command did not write, appends validity and diagnostics, then prints and frees the
 * document. The saved descriptor and the remembered graph view are file-level state, so one
 * document can be in progress at a time, and a reset is needed to turn the mode flags off.
 */
#include "cli/json_result.h"

#include <cjson/cJSON.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/json_get.h"

// The real standard output while redirected; -1 means there is nothing to restore.
static int json_saved_stdout = -1;
static std::string graph_view_name;
static std::string graph_view_environment;
// These flags keep a null argument apart from an empty string, which the strings alone cannot do.
static bool graph_view_set = false;
static bool graph_environment_set = false;

int json_mode_begin(const char *command) {
    // Text already buffered belongs to the real output and would be lost to /dev/null if flushed
    // after the switch.
    fflush(stdout);
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The copy is numbered 3 or higher, so it cannot take a standard stream's place, and
    // close-on-exec keeps it out of programs the command starts.
    int saved = fcntl(1, F_DUPFD_CLOEXEC, 3);
    // dup2 comes last in the test, so when either earlier step failed descriptor 1 has not been
    // touched and only the new descriptors need closing.
    if (devnull < 0 || saved < 0 || dup2(devnull, 1) < 0) {
        if (devnull >= 0) close(devnull);
        if (saved >= 0) close(saved);
        diag_error_noloc("cannot redirect standard output for -json");
        return 2;
    }
    close(devnull);
    json_saved_stdout = saved;
    json_output = true;
    json_mode = true;
    json_document = cJSON_CreateObject();
    // Members print in the order they were added, so these two lead the document.
    cJSON_AddStringToObject(json_document, "format_version", "1.0");
    cJSON_AddStringToObject(json_document, "command", command);
    return 0;
}

cJSON *json_state_begin() {
    // Callers get null outside -json mode and must not count on an array.
    if (!json_output || !json_document) return nullptr;
    cJSON_AddStringToObject(json_document, "environment", selected_environment.c_str());
    return cJSON_AddArrayToObject(json_document, "resources");
}

cJSON *json_source_range(const char *file, uint64_t loc) {
    // The caller owns the returned node until it is attached to a document.
    if (!file) return cJSON_CreateNull();
    cJSON *range = cJSON_CreateObject();
    cJSON_AddStringToObject(range, "file", file);
    cJSON_AddNumberToObject(range, "line", (double)loc_line(loc));
    cJSON_AddNumberToObject(range, "column", (double)loc_column(loc));
    return range;
}

void json_remember_graph_view(const char *view, const char *environment) {
    graph_view_name = view ? view : "";
    graph_view_set = view != nullptr;
    graph_view_environment = environment ? environment : "";
    graph_environment_set = environment != nullptr;
}

static void add_array_if_absent(const char *key) {
    // The comparison ignores case, so a command's own "Changes" suppresses the default "changes".
    if (!json_member_nocase(json_document, key)) cJSON_AddArrayToObject(json_document, key);
}

static void add_default_keys() {
    cJSON *command = cJSON_GetObjectItemCaseSensitive(json_document, "command");
    if (!cJSON_IsString(command)) return;
    const char *cmd = command->valuestring;
    if (strcmp(cmd, "plan") == 0) {
        if (!json_member_nocase(json_document, "summary")) {
            cJSON *summary = cJSON_AddObjectToObject(json_document, "summary");
            cJSON_AddNumberToObject(summary, "add", 0);
            cJSON_AddNumberToObject(summary, "change", 0);
            cJSON_AddNumberToObject(summary, "destroy", 0);
        }
        add_array_if_absent("changes");
    } else if (strcmp(cmd, "state") == 0 || strcmp(cmd, "show") == 0) {
        // A summary already present means the command wrote a different kind of result, so neither
        // state key is added to it.
        if (!json_member_nocase(json_document, "summary")) {
            if (!json_member_nocase(json_document, "environment"))
                cJSON_AddStringToObject(json_document, "environment",
                                        selected_environment.empty() ? "default" : selected_environment.c_str());
            add_array_if_absent("resources");
        }
    } else if (strcmp(cmd, "init") == 0) {
        add_array_if_absent("providers");
        add_array_if_absent("indexes");
    } else if (strcmp(cmd, "graph") == 0) {
        add_array_if_absent("nodes");
        add_array_if_absent("edges");
        // Applies when a view was requested but the command ended before writing it; the
        // remembered arguments then fill the gap.
        if (graph_view_set && !json_member_nocase(json_document, "view")) {
            add_array_if_absent("removed");
            cJSON_AddStringToObject(json_document, "view", graph_view_name.c_str());
            if (!json_member_nocase(json_document, "program")) cJSON_AddNullToObject(json_document, "program");
            if (!json_member_nocase(json_document, "environment")) {
                if (graph_environment_set)
                    cJSON_AddStringToObject(json_document, "environment", graph_view_environment.c_str());
                else
                    cJSON_AddNullToObject(json_document, "environment");
            }
        }
    } else if (strcmp(cmd, "schema") == 0) {
        add_array_if_absent("providers");
        add_array_if_absent("common_attributes");
    } else if (strcmp(cmd, "test") == 0) {
        add_array_if_absent("cases");
        if (!json_member_nocase(json_document, "summary")) {
            cJSON *summary = cJSON_AddObjectToObject(json_document, "summary");
            cJSON_AddNumberToObject(summary, "passed", 0);
            cJSON_AddNumberToObject(summary, "failed", 0);
        }
    }
}

static void add_diagnostics() {
    // Validity follows the collected diagnostics, not the exit status: status 1 with no diagnostic
    // still gives "valid":true.
    cJSON_AddBoolToObject(json_document, "valid", diag_list.empty());
    cJSON *list = cJSON_AddArrayToObject(json_document, "diagnostics");
    for (const diagnostic &d : diag_list) {
        cJSON *item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "severity", "error");
        cJSON_AddStringToObject(item, "message", d.message.c_str());
        if (d.hint)
            cJSON_AddStringToObject(item, "hint", d.hint->c_str());
        else
            cJSON_AddNullToObject(item, "hint");
        cJSON_AddItemToObject(item, "range", json_source_range(d.file ? d.file->c_str() : nullptr, d.loc));
        cJSON_AddItemToArray(list, item);
    }
}

static void restore_stdout() {
    if (json_saved_stdout < 0) return;
    // Flushing while descriptor 1 is still /dev/null discards the command's leftover text; after
    // dup2 it would be printed ahead of the document.
    fflush(stdout);
    dup2(json_saved_stdout, 1);
    close(json_saved_stdout);
    json_saved_stdout = -1;
}

int json_mode_finish(int status) {
    if (!json_output || !json_document) return status;
    // Must precede the printing below, which would otherwise go to /dev/null.
    restore_stdout();
    add_default_keys();
    add_diagnostics();
    char *text = cJSON_PrintUnformatted(json_document);
    int result = status;
    if (!text) {
        // Without a text nothing is printed, and 2 replaces the command's own status.
        result = 2;
    } else {
        size_t n = strlen(text);
        // The entry point's last flush of standard output tells whether the
        // document reached its reader, with the system's reason.
        if (fwrite(text, 1, n, stdout) != n || fputc('\n', stdout) == EOF) result = 2;
        cJSON_free(text);
    }
    // Clearing the pointer makes a second finish return its status unchanged. The mode flags stay
    // set until json_mode_reset.
    cJSON_Delete(json_document);
    json_document = nullptr;
    return result;
}

void json_mode_reset() {
    // Does nothing when output was not redirected, so a reset may come at any time. A document
    // still pending is freed unprinted.
    restore_stdout();
    if (json_document) cJSON_Delete(json_document);
    json_document = nullptr;
    json_output = false;
    json_mode = false;
    graph_view_name.clear();
    graph_view_environment.clear();
    graph_view_set = false;
    graph_environment_set = false;
}
