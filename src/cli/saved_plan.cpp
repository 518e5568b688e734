/*
 * Saves a plan to a file and checks it when it is read back. The seal is a SHA-256 over the plan's
 * text, its JSON form and the digests of the source, the state file and the adapter, if there is
 * one. saved_plan_write stores these parts beside the seal, and saved_plan_read recomputes it from
 * them to see that the file agrees with itself. saved_plan_check_current then seals a newly
 * computed plan in the same way and compares the two.
 */
#include "cli/saved_plan.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "base/diag.h"
#include "base/digest.h"
#include "base/files.h"
#include "base/json_get.h"
#include "base/json_ptr.h"
#include "cli/env.h"
#include "cli/plan_output.h"

namespace {

// What a plan is sealed with: the digests of what it was computed against,
// its JSON form and the fingerprint over those and its text.
struct plan_seal {
    std::string source;
    std::string state;  // empty when the state file cannot be read
    // Unset without an adapter: the file then has no such key, and the fingerprint counts a null
    // in its place.
    std::optional<std::string> adapter;
    // Owned here until saved_plan_write releases it into the document.
    json_ptr form;
    // Unset when plan_fingerprint fails; saved_plan_write then writes no file.
    std::optional<std::string> fingerprint;
};

// Takes the text from the caller, so that saved_plan_write seals the very string it stores.
void plan_seal_make(const plan &p, const std::string &text, plan_seal *out) {
    out->source = sha256_hex(p.source.c_str(), p.source.len);
    std::optional<std::string> state = read_file(selected_env_paths.state_path);
    // An empty file still has a digest of its own, so it is not confused with one that cannot be
    // read.
    out->state = state ? sha256_hex(*state) : std::string();
    if (p.adapter) out->adapter = sha256_hex(*p.adapter);
    out->form.reset(cJSON_CreateObject());
    plan_json(out->form.get(), p);
    out->fingerprint = plan_fingerprint(text, out->source.c_str(), out->state.c_str(),
                                        out->adapter ? out->adapter->c_str() : nullptr, out->form.get());
}

// A "\u0000" whose backslash ends an odd run of backslashes is a real
// escape of NUL; after an even run it is an escaped backslash and text.
bool has_nul_escape(std::string_view content) {
    for (size_t at = content.find("\\u0000"); at != std::string_view::npos;
         at = content.find("\\u0000", at + 1)) {
        size_t run = 1;
        while (run <= at && content[at - run] == '\\') run++;
        if (run % 2 == 1) return true;
    }
    return false;
}

// cJSON keeps duplicate names and stops at NUL, so the raw bytes are
// checked beside the tree: a NUL byte, a real NUL escape, or anything but
// white space after the value (end is null when nothing parsed).
bool raw_content_bad(std::string_view content, const char *end) {
    if (content.find('\0') != std::string_view::npos) return true;
    if (has_nul_escape(content)) return true;
    if (end) {
        // The parser is told to accept trailing bytes, so they are judged here: {} and a newline
        // pass, {}x does not. When the value ends the content, the search finds nothing.
        size_t from = (size_t)(end - content.data());
        if (content.find_first_not_of(" \t\n\v\f\r", from) != std::string_view::npos) return true;
    }
    return false;
}

std::string ascii_lower(const char *text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return out;
}

}  // namespace

// Hashes the unformatted print of the array [text, source, state, adapter or null, json]. The
// quoting keeps the parts distinct, so "ab","c" and "a","bc" give different digests. Since the
// tree is printed anew, the indentation in a saved file does not count.
std::optional<std::string> plan_fingerprint(const std::string &text, const char *source, const char *state,
                                            const char *adapter, const cJSON *json) {
    // A cJSON string ends at NUL; a text holding one would be sealed cut short.
    if (!source || !state || !json || text.find('\0') != std::string::npos) return std::nullopt;
    json_ptr array(cJSON_CreateArray());
    // The array will own and free its items, while json stays the caller's, so a copy goes in.
    cJSON *copy = cJSON_Duplicate(json, 1);
    if (!array || !copy) {
        cJSON_Delete(copy);
        return std::nullopt;
    }
    cJSON_AddItemToArray(array.get(), cJSON_CreateString(text.c_str()));
    cJSON_AddItemToArray(array.get(), cJSON_CreateString(source));
    cJSON_AddItemToArray(array.get(), cJSON_CreateString(state));
    cJSON_AddItemToArray(array.get(), adapter ? cJSON_CreateString(adapter) : cJSON_CreateNull());
    cJSON_AddItemToArray(array.get(), copy);
    // cJSON does not add a null item, so a string that could not be created shows up only as a
    // count below 5.
    if (cJSON_GetArraySize(array.get()) != 5) return std::nullopt;
    char *printed = cJSON_PrintUnformatted(array.get());
    if (!printed) return std::nullopt;
    std::string digest = sha256_hex(printed, strlen(printed));
    cJSON_free(printed);
    return digest;
}

std::optional<std::string> plan_fingerprint_current(const plan &p, const std::string &text) {
    plan_seal seal;
    plan_seal_make(p, text, &seal);
    return seal.fingerprint;
}

int saved_plan_write(const char *path, const plan &p) {
    std::string text = plan_text(p);
    plan_seal seal;
    plan_seal_make(p, text, &seal);
    char *printed = nullptr;
    // Without a fingerprint, printed stays null and the same error covers both this case and a
    // failed print.
    if (seal.fingerprint) {
        json_ptr doc(cJSON_CreateObject());
        // saved_plan_read accepts 2 alone, so both functions must change together.
        cJSON_AddNumberToObject(doc.get(), "version", 2);
        cJSON_AddStringToObject(doc.get(), "fingerprint", seal.fingerprint->c_str());
        cJSON_AddStringToObject(doc.get(), "text", text.c_str());
        cJSON *binds = cJSON_AddObjectToObject(doc.get(), "binds");
        cJSON_AddStringToObject(binds, "source", seal.source.c_str());
        cJSON_AddStringToObject(binds, "state", seal.state.c_str());
        if (seal.adapter) cJSON_AddStringToObject(binds, "adapter", seal.adapter->c_str());
        // This hands the tree to doc and leaves seal.form null, so the form must not be used after
        // it.
        cJSON_AddItemToObject(doc.get(), "json", seal.form.release());
        printed = cJSON_Print(doc.get());
    }
    if (!printed) {
        diag_error_noloc("cannot write %s: the plan cannot be printed", path);
        return 2;
    }
    int written = write_file_atomic(path, printed, strlen(printed));
    // Kept at once, because cJSON_free may change errno before the message is made.
    int err = errno;
    cJSON_free(printed);
    if (written != 0) {
        diag_error_noloc("cannot write %s: %s", path, strerror(err));
        return 2;
    }
    printf("\nSaved the plan to: %s\n\nTo perform exactly these actions, run:\n    quillbay apply \"%s\"\n", path,
           path);
    return 0;
}

// On success the fingerprint and text point into the tree, which the caller must delete only after
// their last use. On failure it returns 1 and all three stay null.
int saved_plan_read(const char *path, cJSON **tree, const char **fingerprint, const char **text) {
    *tree = nullptr;
    *fingerprint = nullptr;
    *text = nullptr;
    std::optional<std::string> content = read_file(path);
    if (!content) {
        diag_error(nullptr, 0, nullptr, "cannot read saved plan %s: %s", path, file_error_text(errno));
        return 1;
    }
    const char *end = nullptr;
    json_ptr root(cJSON_ParseWithLengthOpts(content->data(), content->size(), &end, 0));
    // After a failed parse cJSON leaves end at the error, so it is passed on only with a tree. The
    // result is merely kept here, so that a wrong kind of file or version gets its own message
    // before damage is reported.
    bool bad = raw_content_bad(*content, root ? end : nullptr);

    const char *stored_fingerprint = json_string_member_nocase(root.get(), "fingerprint");
    const char *stored_text = json_string_member_nocase(root.get(), "text");
    if (!stored_fingerprint || !stored_text) {
        diag_error(nullptr, 0, nullptr, "%s is not a saved plan; make one with quillbay plan -out=%s", path, path);
        return 1;
    }
    // A missing version counts as earlier. A value such as 1.5 or the string "2" gets no reason
    // here and is reported as damaged below.
    const cJSON *version = json_member_nocase(root.get(), "version");
    const char *too_old = "was saved by an earlier quillbay";
    const char *too_new = "was written by a newer quillbay";
    const char *reason = nullptr;
    if (!version || (cJSON_IsNumber(version) && version->valuedouble == 1))
        reason = too_old;
    else if (cJSON_IsNumber(version) && version->valuedouble > 2)
        reason = too_new;
    if (reason) {
        diag_error(nullptr, 0, nullptr, "%s %s; make it again with quillbay plan -out=%s", path, reason, path);
        return 1;
    }
    const cJSON *binds = json_member_nocase(root.get(), "binds");
    const cJSON *json = json_member_nocase(root.get(), "json");
    const char *source = json_string_member_nocase(binds, "source");
    const char *state = json_string_member_nocase(binds, "state");
    // The item is kept beside its string to tell a missing adapter, which is allowed, from a
    // present one, which must be a digest.
    const cJSON *adapter_item = json_member_nocase(binds, "adapter");
    const char *adapter = json_string_value(adapter_item);

    // Only the state digest may be empty, as plan_seal_make leaves it for an unreadable file.
    // Duplicate names are refused without regard to case because the lookups above ignore case
    // too: with "text" and "Text" it would be unclear which was meant.
    bool sound = !bad && cJSON_IsNumber(version) && version->valuedouble == 2 &&
                 !json_has_duplicate_keys_nocase(root.get()) && is_sha256_hex_or_empty(source, false) &&
                 is_sha256_hex_or_empty(state, true) && (!adapter_item || is_sha256_hex_or_empty(adapter, false)) &&
                 cJSON_IsObject(json);
    if (sound) {
        std::optional<std::string> computed = plan_fingerprint(stored_text, source, state, adapter, json);
        sound = computed && *computed == stored_fingerprint;
    }
    if (!sound) {
        diag_error(nullptr, 0, nullptr,
                   "%s is damaged: its plan does not match its fingerprint; make it again with quillbay plan -out=%s",
                   path, path);
        return 1;
    }
    *fingerprint = stored_fingerprint;
    *text = stored_text;
    *tree = root.release();
    return 0;
}

int saved_plan_check_current(const char *path, const plan &p) {
    cJSON *tree = nullptr;
    const char *saved_fingerprint = nullptr, *saved_text = nullptr;
    if (saved_plan_read(path, &tree, &saved_fingerprint, &saved_text) != 0) return 1;
    // saved_fingerprint points into this tree, so the tree must live until the comparison is done.
    json_ptr hold(tree);
    std::optional<std::string> current = plan_fingerprint_current(p, plan_text(p));
    // A changed state file or adapter ends here too, since their digests are part of the
    // fingerprint.
    if (!current || *current != saved_fingerprint) {
        diag_error(nullptr, 0, nullptr, "saved plan is stale: the configuration changed; run quillbay plan again");
        return 1;
    }
    return 0;
}

// Names are compared within one object only, so a "name" in each of two attributes is no
// duplicate, while "Name" beside "name" is.
int json_has_duplicate_keys_nocase(const cJSON *item) {
    if (!item) return 0;
    if (cJSON_IsObject(item)) {
        std::unordered_set<std::string> seen;
        for (const cJSON *m = item->child; m; m = m->next)
            if (m->string && !seen.insert(ascii_lower(m->string)).second) return 1;
    }
    // Arrays have no names of their own but may hold objects, so the search goes down into them as
    // well.
    if (cJSON_IsObject(item) || cJSON_IsArray(item))
        for (const cJSON *m = item->child; m; m = m->next)
            if (json_has_duplicate_keys_nocase(m)) return 1;
    return 0;
}
