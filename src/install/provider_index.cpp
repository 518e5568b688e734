/*
 * Parses the raw JSON text of a provider index and decides whether it may replace the one accepted
 * before. index_parse_validate drives everything: it checks the text and its shape, copies the
 * values into *out, sorts both release lists, then applies the rules of the trust root and
 * compares with the previous index. Sorting comes first because the duplicate checks look at
 * neighbours and the lookups are binary searches. Every refusal goes through one helper that
 * empties *out, so a caller gets a complete index or an empty one. Dates are handled as day
 * counts, so comparing them is integer comparison.
 */
#include "install/provider_index.h"

#include <algorithm>
#include <cjson/cJSON.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <strings.h>

#include "base/digest.h"
#include "base/json_get.h"
#include "base/mem.h"
#include "install/https_url.h"
#include "install/trust_roots.h"

// Read in one place, the clock rule of index_parse_validate. Nothing here resets it, so whoever
// sets it must clear it again, or newly received indexes would skip that rule too.
int index_reverifying = 0;

namespace {

// Ties the parsed tree to a unique_ptr, so the many early returns of index_parse_validate free it
// without cleanup code of their own.
struct json_deleter {
    void operator()(cJSON *item) const { cJSON_Delete(item); }
};
typedef std::unique_ptr<cJSON, json_deleter> json_ptr;

// Exactly the four whitespace characters JSON allows. isspace would also take vertical tab and
// form feed and depends on the locale.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Century years are leap only when divisible by 400. This matters within the accepted date range:
// 2100 and 2200 have no 29 February.
bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, since it indexes the table unchecked; date_parse_days tests the month before
// it calls this.
int month_length(int y, int m) {
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : lengths[m - 1];
}

// Days from 1970-01-01 in the proleptic Gregorian calendar.
long days_from_civil(long y, long m, long d) {
    // Counts years from 1 March, so January and February belong to the year before and a leap day
    // falls at the very end of a year.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. The shift by 399 makes the division round down for
    // negative years, which keeps yoe within 0 to 399.
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    // The days before a month in a year starting in March, without a table: March gives 2 / 5 = 0,
    // April 155 / 5 = 31, May 308 / 5 = 61.
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 2026-03-01, era is 5, yoe
    // 26, doy 0 and doe 9496, so the result is 730485 + 9496 - 719468 = 20513.
    return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil, with the same eras and March-based years. Day 20513 becomes
// 739981, which is era 5 and doe 9496, then yoe 26, doy 0 and mp 0: 2026-03-01.
void civil_from_days(long z, int *y, int *m, int *d) {
    z += 719468;
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    // Takes out the leap days passed so far before dividing by 365. Without these corrections the
    // last days of a long cycle would land in the following year.
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    *d = (int)(doy - (153 * mp + 2) / 5 + 1);
    *m = (int)(mp < 10 ? mp + 3 : mp - 9);
    *y = (int)(yoe + era * 400 + (*m <= 2));
}

// Accepts two non-empty parts around a single slash: "Acme/widgets" passes, while "", "Acme",
// "/b", "A/" and "A/b/c" fail. The loop can admit '/' because the test before it has already ruled
// out a second one.
bool source_text_ok(const char *s) {
    size_t n = strlen(s);
    const char *slash = strchr(s, '/');
    if (!slash || slash == s || slash == s + n - 1 || strchr(slash + 1, '/')) return false;
    for (const char *p = s; *p; p++) {
        char c = *p;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '/' || c == '_'))
            return false;
    }
    return true;
}

bool entry_less(const index_entry &a, const index_entry &b) { return index_entry_compare(&a, &b) < 0; }

// text is taken by value and is complete before the body runs. Callers build it from strings
// inside *out, which index_free destroys on the first line.
int fail(provider_index *out, std::string *error, std::string text) {
    index_free(out);
    *error = std::move(text);
    return -1;
}

int malformed(provider_index *out, std::string *error, const std::string &reason) {
    return fail(out, error, "is malformed: " + reason);
}

}  // namespace

int is_sha256_hex(const char *text) { return is_sha256_hex_or_empty(text, false) ? 1 : 0; }

int date_parse_days(const char *text) {
    // The length is tested first, so the fixed positions read below all exist. Short forms such as
    // 2026-1-5 are refused.
    if (!text || strlen(text) != 10 || text[4] != '-' || text[7] != '-') return -1;
    for (int i = 0; i < 10; i++)
        if (i != 4 && i != 7 && !is_digit(text[i])) return -1;
    int y = (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
    int m = (text[5] - '0') * 10 + (text[6] - '0');
    int d = (text[8] - '0') * 10 + (text[9] - '0');
    // The order matters: month_length is reached only with a month from 1 to 12. The lowest
    // accepted year, 2020, starts at day 18262, so a valid date can't be confused with -1.
    if (y < 2020 || y > 2200 || m < 1 || m > 12 || d < 1 || d > month_length(y, m)) return -1;
    return (int)days_from_civil(y, m, d);
}

// Two results can be used in one message; a third call overwrites the first. Copy the text if it
// has to last longer.
const char *date_format_days(int days) {
    static char buffers[2][32];
    static int next = 0;
    char *buf = buffers[next];
    next = 1 - next;
    int y, m, d;
    civil_from_days(days, &y, &m, &d);
    snprintf(buf, sizeof buffers[0], "%04d-%02d-%02d", y, m, d);
    return buf;
}

int today_days() {
    time_t now = time(nullptr);
    // Rounds down instead of towards zero, so a clock set before 1970 still gives the right day:
    // -1 second gives 0 - 1 = -1.
    return (int)(now / 86400 - (now % 86400 < 0 ? 1 : 0));
}

int index_entry_compare(const index_entry *a, const index_entry *b) {
    int c = strcasecmp(a->source.c_str(), b->source.c_str());
    if (c != 0) return c;
    // Byte order, not numeric order: 1.10.0 sorts before 1.9.0. That is enough for sorting and
    // lookup, but the last entry of a source isn't necessarily its newest version.
    return strcmp(a->version.c_str(), b->version.c_str());
}

// sorted must be in entry_less order, otherwise present entries can be missed. The result points
// into the vector and lasts only until that is changed. source and version must not be null, as
// they are copied into strings.
const index_entry *index_entry_get(const std::vector<index_entry> &sorted, const char *source, const char *version) {
    // The comparison reads only source and version, so the other fields of the key can stay at
    // their defaults.
    index_entry key;
    key.source = source;
    key.version = version;
    auto it = std::lower_bound(sorted.begin(), sorted.end(), key, entry_less);
    if (it == sorted.end() || index_entry_compare(&*it, &key) != 0) return nullptr;
    return &*it;
}

int index_entry_find(const std::vector<index_entry> &sorted, const char *source, const char *version) {
    return index_entry_get(sorted, source, version) ? 1 : 0;
}

const char *json_get_string_limited(const cJSON *object, const char *name, size_t limit) {
    const char *text = json_string_member(object, name);
    return text && strlen(text) <= limit ? text : nullptr;
}

// Bit i of seen stands for keys[i]. A repeated member finds its bit already set and is refused, so
// later lookups by name can't depend on which duplicate they meet. The limit of 32 keys is the
// width of seen.
int json_has_exact_keys(const cJSON *item, const char *const *keys, int n) {
    if (!cJSON_IsObject(item) || n > 32) return 0;
    uint32_t seen = 0;
    for (const cJSON *m = item->child; m; m = m->next) {
        if (!m->string) return 0;
        int found = -1;
        for (int i = 0; i < n; i++)
            if (strcmp(m->string, keys[i]) == 0) found = i;
        if (found < 0 || (seen & (1u << found))) return 0;
        seen |= 1u << found;
    }
    // All n bits must be set, so a missing key fails here. For 7 keys the mask is 127; 32 has its
    // own case because shifting a 32-bit value by 32 is undefined.
    return seen == (n == 32 ? 0xffffffffu : (1u << n) - 1) ? 1 : 0;
}

// entry is written only after both values have passed, so a failure leaves it as it was. A missing
// version is reported before a badly formed source.
int index_entry_read_source_version(const cJSON *object, index_entry *entry) {
    const char *source = json_get_string_limited(object, "source", 129);
    if (!source) return 1;
    const char *version = json_get_string_limited(object, "version", 32);
    if (!version) return 2;
    if (!source_text_ok(source)) return 1;
    int parts[3];
    // parts is thrown away; the call is made only to refuse a version whose numbers cannot be
    // parsed.
    if (!version_is_valid(version) || version_parse(version, parts) != 0) return 2;
    entry->source = source;
    entry->version = version;
    return 0;
}

// Needed because the parser turns numbers into doubles, where 9, 9.0 and 9e0 look the same. This
// looks at the spelling instead: 9 passes, while 9.0, 9e0, 09 and +9 do not.
int index_serial_is_plain(const char *text, size_t len) {
    static const char key[] = "\"serial\"";
    const size_t key_len = sizeof key - 1;
    size_t at = 0;
    for (;;) {
        const char *hit = len >= at + key_len ? (const char *)memmem(text + at, len - at, key, key_len) : nullptr;
        if (!hit) return 0;
        size_t p = (size_t)(hit - text) + key_len;
        while (p < len && is_blank(text[p])) p++;
        // Only a key is followed by a colon. The same word as a string value, as in "issued":
        // "serial", is passed over and the search resumes one byte further on.
        if (p < len && text[p] == ':') {
            p++;
            while (p < len && is_blank(text[p])) p++;
            size_t start = p;
            while (p < len && is_digit(text[p])) p++;
            size_t run = p - start;
            // Ten digits are enough for the largest serial, 2147483647. A leading zero is refused,
            // which also excludes 0 itself.
            if (run < 1 || run > 10 || text[start] == '0' || p >= len) return 0;
            while (p < len && is_blank(text[p])) p++;
            return p < len && (text[p] == ',' || text[p] == '}') ? 1 : 0;
        }
        at = (size_t)(hit - text) + 1;
    }
}

void index_free(provider_index *index) { *index = provider_index(); }

int index_parse_validate(const trust_root *root, const provider_index *prev, const char *prev_text, size_t prev_len,
                         const char *text, size_t len, int key_index, provider_index *out, std::string *error) {
    // *out is emptied before anything is read, so it must not be the same object as *prev. root is
    // used unchecked and must not be null.
    index_free(out);
    error->clear();
    if (!text) return malformed(out, error, "not valid JSON");
    if (len > INDEX_TEXT_LIMIT) return malformed(out, error, strprintf("larger than %u bytes", (unsigned)INDEX_TEXT_LIMIT));
    // Parsed values are handled as C strings, which end at the first NUL. A raw or escaped NUL
    // would let a value continue beyond the part that gets checked, so both are refused before
    // parsing. The escape test works on raw text and also refuses an escaped backslash followed by
    // u0000.
    if (memchr(text, '\0', len)) return malformed(out, error, "contains a NUL byte");
    if (memmem(text, len, "\\u0000", 6)) return malformed(out, error, "contains a NUL escape");

    const char *end = nullptr;
    // With the last argument false, the parser stops after the first value and tolerates whatever
    // follows. The loop below therefore requires everything from end onwards to be whitespace.
    json_ptr doc(cJSON_ParseWithLengthOpts(text, len, &end, false));
    bool parsed = doc != nullptr;
    if (parsed) {
        for (const char *p = end; p < text + len; p++)
            if (!is_blank(*p)) parsed = false;
    }
    if (!parsed) return malformed(out, error, "not valid JSON");

    static const char *const top_keys[] = {"format", "serial", "issued", "providers", "revoked", "revoked_keys"};
    // From here on each of the six keys is known to exist exactly once, though its type is still
    // unchecked.
    if (!json_has_exact_keys(doc.get(), top_keys, 6))
        return malformed(out, error, "top level must hold exactly format, serial, issued, providers, revoked, revoked_keys");

    const cJSON *format = cJSON_GetObjectItemCaseSensitive(doc.get(), "format");
    if (!cJSON_IsNumber(format) || format->valuedouble != 1.0) return malformed(out, error, "format must be 1");

    const cJSON *serial = cJSON_GetObjectItemCaseSensitive(doc.get(), "serial");
    // The range test comes before the cast to int64_t, because converting a double that doesn't
    // fit is undefined. The cast then exposes fractions: 9.5 becomes 9 and no longer matches.
    if (!cJSON_IsNumber(serial) || !(serial->valuedouble >= 1 && serial->valuedouble <= 2147483647.0) ||
        serial->valuedouble != (double)(int64_t)serial->valuedouble || !index_serial_is_plain(text, len))
        return malformed(out, error, "serial must be a plain whole number from 1 to 2147483647");
    out->serial = (int64_t)serial->valuedouble;

    const cJSON *issued = cJSON_GetObjectItemCaseSensitive(doc.get(), "issued");
    int issued_day = cJSON_IsString(issued) ? date_parse_days(issued->valuestring) : -1;
    if (issued_day < 0) return malformed(out, error, "issued must be a date like 2026-11-27");
    out->issued = issued_day;

    const cJSON *providers = cJSON_GetObjectItemCaseSensitive(doc.get(), "providers");
    const cJSON *revoked = cJSON_GetObjectItemCaseSensitive(doc.get(), "revoked");
    const cJSON *revoked_keys = cJSON_GetObjectItemCaseSensitive(doc.get(), "revoked_keys");
    // The lengths are limited before the reserve calls, so the text can't ask for unbounded
    // memory.
    if (!cJSON_IsArray(providers) || cJSON_GetArraySize(providers) > 20000 || !cJSON_IsArray(revoked) ||
        cJSON_GetArraySize(revoked) > 20000 || !cJSON_IsArray(revoked_keys) || cJSON_GetArraySize(revoked_keys) > 16)
        return malformed(out, error, "providers, revoked or revoked_keys is not a list or too long");
    out->entries.reserve((size_t)cJSON_GetArraySize(providers));
    out->revoked.reserve((size_t)cJSON_GetArraySize(revoked));
    out->revoked_keys.reserve((size_t)cJSON_GetArraySize(revoked_keys));

    static const char *const entry_keys[] = {"source", "version", "digest", "access",
                                             "url",    "sha256",  "strip",  "needs"};
    int i = 0;
    for (const cJSON *item = providers->child; item; item = item->next, i++) {
        // needs is the last name in entry_keys, so passing 7 instead of 8 leaves it out of the
        // required set. A new required key has to go before it, with both counts raised.
        bool has_needs = cJSON_IsObject(item) && cJSON_GetObjectItemCaseSensitive(item, "needs") != nullptr;
        if (!json_has_exact_keys(item, entry_keys, has_needs ? 8 : 7))
            return malformed(out, error, strprintf("providers[%d] must hold exactly source, version, digest, access, url, sha256, strip and optionally needs", i));
        index_entry entry;
        int sv = index_entry_read_source_version(item, &entry);
        if (sv != 0)
            return malformed(out, error, strprintf("providers[%d].%s is not valid", i, sv == 1 ? "source" : "version"));
        const char *digest = json_get_string_limited(item, "digest", 64);
        if (!is_sha256_hex(digest))
            return malformed(out, error, strprintf("providers[%d].digest is not 64 lowercase hex digits", i));
        const char *sha = json_get_string_limited(item, "sha256", 64);
        if (!is_sha256_hex(sha))
            return malformed(out, error, strprintf("providers[%d].sha256 is not 64 lowercase hex digits", i));
        const char *access = json_get_string_limited(item, "access", 16);
        if (!access || (strcmp(access, "accessible") != 0 && strcmp(access, "private") != 0))
            return malformed(out, error, strprintf("providers[%d].access must be accessible or private", i));
        const char *url = json_get_string_limited(item, "url", 2048);
        if (!is_plain_https_url(url))
            return malformed(out, error, strprintf("providers[%d].url is not a plain https URL", i));
        const cJSON *strip = cJSON_GetObjectItemCaseSensitive(item, "strip");
        if (!cJSON_IsNumber(strip) || (strip->valuedouble != 0.0 && strip->valuedouble != 3.0))
            return malformed(out, error, strprintf("providers[%d].strip must be 0 or 3", i));
        if (has_needs) {
            const char *needs = json_get_string_limited(item, "needs", 32);
            if (!needs || !version_is_valid(needs))
                return malformed(out, error, strprintf("providers[%d].needs must be a version like 0.1.0", i));
            entry.needs = needs;
        }
        // Copies the values into the entry's own strings; the parsed tree they were read from is
        // freed when the function returns.
        entry.digest = digest;
        entry.sha256 = sha;
        entry.url = url;
        entry.is_private = strcmp(access, "private") == 0;
        entry.strip = strip->valuedouble == 3.0 ? 3 : 0;
        out->entries.push_back(std::move(entry));
    }

    static const char *const revoked_entry_keys[] = {"source", "version"};
    i = 0;
    for (const cJSON *item = revoked->child; item; item = item->next, i++) {
        index_entry entry;
        // Only source and version are filled in; the remaining fields keep their defaults and mean
        // nothing for a revoked release.
        if (!json_has_exact_keys(item, revoked_entry_keys, 2) || index_entry_read_source_version(item, &entry) != 0)
            return malformed(out, error, strprintf("revoked[%d] must be a valid {source, version}", i));
        out->revoked.push_back(std::move(entry));
    }

    for (const cJSON *item = revoked_keys->child; item; item = item->next) {
        if (!cJSON_IsString(item) || !item->valuestring || item->valuestring[0] == '\0' ||
            strlen(item->valuestring) > 64)
            return malformed(out, error, "revoked_keys holds a non-identifier");
        out->revoked_keys.push_back(item->valuestring);
    }

    // Stable, so "listed twice" names the later of two equal entries.
    std::stable_sort(out->entries.begin(), out->entries.end(), entry_less);
    std::stable_sort(out->revoked.begin(), out->revoked.end(), entry_less);
    // After sorting, equal entries are neighbours, so one pass finds every duplicate. Sources
    // differing only in case count as equal: Acme/x 1.0.0 and acme/X 1.0.0 are listed twice.
    for (size_t k = 1; k < out->entries.size(); k++) {
        const index_entry &e = out->entries[k];
        if (index_entry_compare(&out->entries[k - 1], &e) == 0)
            return malformed(out, error, strprintf("%s %s is listed twice", e.source.c_str(), e.version.c_str()));
    }
    for (size_t k = 1; k < out->revoked.size(); k++) {
        const index_entry &e = out->revoked[k];
        if (index_entry_compare(&out->revoked[k - 1], &e) == 0)
            return malformed(out, error, strprintf("%s %s is revoked twice", e.source.c_str(), e.version.c_str()));
    }
    // Keeps the two lists disjoint. The comparison with the previous index relies on this.
    for (const index_entry &e : out->revoked) {
        if (index_entry_find(out->entries, e.source.c_str(), e.version.c_str()))
            return malformed(out, error,
                             strprintf("%s %s is both approved and revoked", e.source.c_str(), e.version.c_str()));
    }

    // Policy of the root that signed it.
    bool enterprise = !root->namespaces.empty();
    if (enterprise && !out->revoked_keys.empty()) return fail(out, error, "an enterprise index cannot revoke keys");
    // key_index is checked against key_labels before use. The label is looked up in this index's
    // own list, so an index can't revoke the key that signed it.
    if (!enterprise && key_index >= 0 && (size_t)key_index < root->key_labels.size()) {
        const std::string &label = root->key_labels[(size_t)key_index];
        if (std::find(out->revoked_keys.begin(), out->revoked_keys.end(), label) != out->revoked_keys.end())
            return fail(out, error, strprintf("signed with revoked key %s", label.c_str()));
    }
    if (!enterprise) {
        for (const index_entry &e : out->entries)
            if (e.is_private && strncmp(e.source.c_str(), "Quillbay/", 9) != 0)
                return fail(out, error,
                            strprintf("lists a private entry outside Quillbay (%s); community providers are accessible",
                                      e.source.c_str()));
    }
    for (const std::vector<index_entry> *list : {&out->entries, &out->revoked}) {
        for (const index_entry &e : *list)
            if (!trust_root_serves_namespace(root, e.source.c_str()))
                return fail(out, error, strprintf("lists %s outside the namespaces it may approve", e.source.c_str()));
    }
    if (!index_reverifying) {
        int today = today_days();
        // Allows two days of difference between clocks and time zones. On day 20513 an index
        // issued on day 20515 passes and one from day 20516 is refused.
        if (out->issued > today + 2) {
            const char *issued_text = date_format_days(out->issued);
            const char *today_text = date_format_days(today);
            return fail(out, error,
                        strprintf("issued %s, which is in the future (this machine's date is %s); check this machine's clock",
                                  issued_text, today_text));
        }
    }
    // A floor that applies even without a previous index, when the rollback rules below have
    // nothing to compare with.
    if (out->serial < root->min_serial)
        return fail(out, error, strprintf("serial %lld is below this CLI's minimum %lld", (long long)out->serial,
                                          (long long)root->min_serial));
    if (!prev) return 0;

    // Rollback protection against the index verified before.
    if (out->serial < prev->serial)
        return fail(out, error, strprintf("serial %lld is older than the verified serial %lld", (long long)out->serial,
                                          (long long)prev->serial));
    if (out->issued < prev->issued) {
        const char *issued_text = date_format_days(out->issued);
        const char *prev_issued = date_format_days(prev->issued);
        return fail(out, error, strprintf("issued %s is older than the verified index's %s", issued_text, prev_issued));
    }
    // One serial stands for one exact text. The lengths are compared before memcmp, so it reads no
    // further than either text reaches, and a missing previous text counts as different.
    if (out->serial == prev->serial && (prev_len != len || !prev_text || memcmp(prev_text, text, len) != 0))
        return fail(out, error,
                    strprintf("serial %lld was already verified with different content", (long long)out->serial));
    // Revoked keys can only be added from one index to the next; otherwise a later index could
    // bring a revoked key back into use.
    for (const std::string &key : prev->revoked_keys) {
        if (std::find(out->revoked_keys.begin(), out->revoked_keys.end(), key) == out->revoked_keys.end())
            return fail(out, error, strprintf("drops revoked key %s", key.c_str()));
    }
    // Each release approved before must still be approved with the same digest, sha256 and needs,
    // or have moved to the revoked list. url, access and strip may change.
    for (const index_entry &old : prev->entries) {
        const index_entry *now = index_entry_get(out->entries, old.source.c_str(), old.version.c_str());
        if (now) {
            if (now->digest != old.digest || now->sha256 != old.sha256)
                return fail(out, error, strprintf("%s %s changes the digest of an approved version", old.source.c_str(),
                                                  old.version.c_str()));
            if (now->needs != old.needs)
                return fail(out, error, strprintf("%s %s changes the needs of an approved version", old.source.c_str(),
                                                  old.version.c_str()));
        } else if (!index_entry_find(out->revoked, old.source.c_str(), old.version.c_str())) {
            return fail(out, error,
                        strprintf("drops %s %s without revoking it", old.source.c_str(), old.version.c_str()));
        }
    }
    // Revocation is permanent. A release approved again would also fail the second test, as it
    // can't be in both lists, so testing the entries first gives the more precise message.
    for (const index_entry &old : prev->revoked) {
        if (index_entry_find(out->entries, old.source.c_str(), old.version.c_str()))
            return fail(out, error, strprintf("%s %s was revoked and cannot be approved again", old.source.c_str(),
                                              old.version.c_str()));
        if (!index_entry_find(out->revoked, old.source.c_str(), old.version.c_str()))
            return fail(out, error, strprintf("drops the revocation of %s %s", old.source.c_str(), old.version.c_str()));
    }
    return 0;
}
