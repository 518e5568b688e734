/*
 * Turns a computed plan into lines of text for people and a cJSON tree for programs. plan_text and
 * plan_print both fill a strbuf through plan_write_text, so the string and the stream carry the
 * same bytes. plan_json walks the same changes on its own and adds them to an object the caller
 * owns. The text passes addresses, paths and notes through text_shown, while the JSON takes them
 * as they are and leaves escaping to cJSON's printer.
 */
#include "cli/plan_output.h"

#include <cjson/cJSON.h>

#include "base/shown.h"
#include "cli/json_result.h"

// The one writer behind plan_print and plan_text.
static void plan_write_text(const plan &p, strbuf *out) {
    // The list decides, not the counts: without changes there is no summary line, whatever add,
    // change and destroy hold.
    if (p.changes.empty()) {
        strbuf_append_str(out, "No changes. Your application matches the configuration.\n");
        return;
    }
    for (const plan_change &c : p.changes) {
        // Addresses carry for_each keys, which may hold any byte.
        std::string address = text_shown(c.address);
        strbuf_appendf(out, "  # %s %s\n", address.c_str(), c.message);
        // A change without a path prints empty parentheses. The temporary string from text_shown
        // lives until the whole call ends, so its c_str stays valid.
        strbuf_appendf(out, "  %c %s (%s)\n", c.action, address.c_str(), c.path ? text_shown(*c.path).c_str() : "");
        for (const ability_change &a : c.ability_changes) {
            strbuf_appendf(out, "      %c %s\n", a.action, text_shown(a.address).c_str());
            for (const std::string &line : a.lines) strbuf_appendf(out, "          %s\n", text_shown(line).c_str());
        }
        for (const std::string &note : c.notes) strbuf_appendf(out, "      %s\n", text_shown(note).c_str());
        strbuf_append_char(out, '\n');
    }
    strbuf_appendf(out, "Plan: %d to add, %d to change, %d to destroy.\n", p.add, p.change, p.destroy);
}

std::string plan_text(const plan &p) {
    strbuf text;
    plan_write_text(p, &text);
    return text.str();
}

void plan_print(const plan &p, FILE *out) {
    strbuf text;
    plan_write_text(p, &text);
    fwrite(text.c_str(), 1, text.len, out);
}

// A missing value becomes an explicit null, so the key is there in both cases.
static void add_string_or_null(cJSON *object, const char *key, const std::optional<std::string> &value) {
    if (value)
        cJSON_AddStringToObject(object, key, value->c_str());
    else
        cJSON_AddNullToObject(object, key);
}

static cJSON *ability_change_json(const ability_change &a) {
    cJSON *out = cJSON_CreateObject();
    cJSON_AddStringToObject(out, "address", a.address.c_str());
    // A '~' reads "update" on an ability, but "replace" on a change in plan_json.
    cJSON_AddStringToObject(out, "action", a.action == '+' ? "create" : a.action == '-' ? "delete" : "update");
    cJSON_AddItemToObject(out, "range", json_source_range(a.file, a.loc));
    cJSON *attributes = cJSON_AddArrayToObject(out, "attributes");
    for (const attribute_change &change : a.attributes) {
        cJSON *item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "name", change.name.c_str());
        add_string_or_null(item, "before", change.before);
        add_string_or_null(item, "after", change.after);
        cJSON_AddItemToArray(attributes, item);
    }
    return out;
}

// plan_fingerprint hashes this tree as printed, so renaming, adding or reordering a member makes
// plans saved before that read as stale.
void plan_json(cJSON *object, const plan &p) {
    cJSON *summary = cJSON_AddObjectToObject(object, "summary");
    cJSON_AddNumberToObject(summary, "add", p.add);
    cJSON_AddNumberToObject(summary, "change", p.change);
    cJSON_AddNumberToObject(summary, "destroy", p.destroy);
    cJSON *changes = cJSON_AddArrayToObject(object, "changes");
    for (const plan_change &c : p.changes) {
        cJSON *item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "address", c.address.c_str());
        cJSON_AddStringToObject(item, "action", c.action == '+' ? "create" : c.action == '-' ? "delete" : "replace");
        add_string_or_null(item, "path", c.path);
        add_string_or_null(item, "old_path", c.old_path);
        cJSON *reasons = cJSON_AddArrayToObject(item, "reasons");
        for (const ability_change &a : c.ability_changes) cJSON_AddItemToArray(reasons, ability_change_json(a));
        cJSON *notes = cJSON_AddArrayToObject(item, "notes");
        for (const std::string &note : c.notes) cJSON_AddItemToArray(notes, cJSON_CreateString(note.c_str()));
        cJSON_AddItemToArray(changes, item);
    }
}
