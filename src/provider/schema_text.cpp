/*
 * Renders a provider's schema, held as a cJSON tree, into readable text appended to a strbuf. The
 * main writer goes through abilities, data, enums, constants and handles in that order and hands
 * each ability and data item to the table writer for its attribute rows. Missing string members
 * print as empty text and missing arrays are skipped, so a partial schema still renders. A
 * separate writer lists the attributes common to every ability, from a tree it obtains and deletes
 * itself.
 */
#include <cstdlib>
#include <cstring>

#include "base/json_get.h"
#include "provider/schema.h"

// A missing member comes back as null, which neither strlen nor a %s conversion may be given.
static const char *or_empty(const char *s) { return s ? s : ""; }

// Drops trailing blanks of the current line, then ends it.
static void end_line(strbuf *out, uint64_t line_start) {
    while (out->len > line_start && out->data[out->len - 1] == ' ') out->len--;
    // The terminator moves back to the shortened end. An empty buffer may have no storage yet,
    // hence the test.
    if (out->data) out->data[out->len] = '\0';
    strbuf_append_char(out, '\n');
}

// Works in two passes: the first measures the widest name and type, the second prints every row
// padded to those widths. An absent or empty attribute list writes nothing, not even a blank line.
void schema_write_attribute_table(const cJSON *kind_object, strbuf *out) {
    const cJSON *attrs = json_array_member_nocase(kind_object, "attributes");
    if (!attrs || cJSON_GetArraySize(attrs) == 0) return;
    int name_width = 0, type_width = 0;
    const cJSON *a;
    cJSON_ArrayForEach(a, attrs) {
        int n = (int)strlen(or_empty(json_string_member_nocase(a, "name")));
        if (n > name_width) name_width = n;
        int t = (int)strlen(or_empty(json_string_member_nocase(a, "type")));
        // The 4 is the length of " of ", so type "List" with of "Int" counts 4 + 4 + 3 = 11. This
        // must agree with the text built for the row below, or the columns no longer line up.
        if (const char *of = json_string_member_nocase(a, "of")) t += 4 + (int)strlen(of);
        if (t > type_width) type_width = t;
    }
    cJSON_ArrayForEach(a, attrs) {
        uint64_t start = out->len;
        const char *type = or_empty(json_string_member_nocase(a, "type"));
        const char *of = json_string_member_nocase(a, "of");
        std::string type_text = of ? std::string(type) + " of " + of : std::string(type);
        // Words after the type bring their own leading blank, so with the extra column at least
        // two blanks separate the type from what follows.
        strbuf_appendf(out, "    %-*s  %-*s", name_width, or_empty(json_string_member_nocase(a, "name")), type_width + 1,
                       type_text.c_str());
        if (json_true_member_nocase(a, "required")) strbuf_append_str(out, " required");
        if (const char *in = json_string_member_nocase(a, "required_in")) strbuf_appendf(out, " required in %s", in);
        if (json_true_member_nocase(a, "handler")) strbuf_append_str(out, " handler");
        const cJSON *constraints = cJSON_GetObjectItem(a, "constraints");
        if (cJSON_IsObject(constraints)) {
            const cJSON *c;
            cJSON_ArrayForEach(c, constraints) {
                // The printed value is a heap string that must be freed on each round, and it is
                // null when printing fails. A number member min of 1 becomes " min=1", while a
                // string value keeps its JSON quotes.
                char *value = cJSON_PrintUnformatted(c);
                strbuf_appendf(out, " %s=%s", c->string, value ? value : "");
                free(value);
            }
        }
        // A row without any trailing words would end in padding. The row's start offset keeps the
        // trimming from eating into earlier lines.
        end_line(out, start);
    }
}

// Each item starts with its own line feed, which leaves one blank line between blocks and none at
// the end of the text.
void schema_write_text(const cJSON *p, strbuf *out) {
    strbuf_appendf(out, "provider %s %s (%s)\n", or_empty(json_string_member_nocase(p, "source")), or_empty(json_string_member_nocase(p, "version")),
                   or_empty(json_string_member_nocase(p, "language")));
    const cJSON *item;
    if (const cJSON *abilities = json_array_member_nocase(p, "abilities")) {
        cJSON_ArrayForEach(item, abilities) {
            strbuf_appendf(out, "\nability %s", or_empty(json_string_member_nocase(item, "kind")));
            const cJSON *inside = json_array_member_nocase(item, "inside");
            // An empty list prints no parentheses at all. Entries that are not strings are passed
            // over.
            if (inside && cJSON_GetArraySize(inside) > 0) {
                strbuf_append_str(out, " (inside:");
                const cJSON *name;
                cJSON_ArrayForEach(name, inside) {
                    if (cJSON_IsString(name)) strbuf_appendf(out, " %s", name->valuestring);
                }
                strbuf_append_str(out, ")");
            }
            if (const char *produces = json_string_member_nocase(item, "produces")) strbuf_appendf(out, " (produces: %s)", produces);
            strbuf_append_str(out, "\n");
            schema_write_attribute_table(item, out);
        }
    }
    if (const cJSON *data = json_array_member_nocase(p, "data")) {
        cJSON_ArrayForEach(item, data) {
            strbuf_appendf(out, "\ndata %s\n", or_empty(json_string_member_nocase(item, "kind")));
            schema_write_attribute_table(item, out);
            const cJSON *returns = json_array_member_nocase(item, "returns");
            // Leaves only this data item; the loop goes on with the next one.
            if (!returns) continue;
            const cJSON *r;
            cJSON_ArrayForEach(r, returns) {
                strbuf_appendf(out, "    returns %s  ", or_empty(json_string_member_nocase(r, "name")));
                // The three forms exclude each other: same_as wins over of, and a bare type is the
                // last resort.
                if (const char *same_as = json_string_member_nocase(r, "same_as"))
                    strbuf_appendf(out, "same_as=\"%s\"", same_as);
                else if (const char *of = json_string_member_nocase(r, "of"))
                    strbuf_appendf(out, "%s of %s", or_empty(json_string_member_nocase(r, "type")), of);
                else
                    strbuf_append_str(out, or_empty(json_string_member_nocase(r, "type")));
                const cJSON *keeps = cJSON_GetObjectItem(r, "keeps");
                // A count of zero is treated like an absent one and prints nothing.
                if (cJSON_IsNumber(keeps) && keeps->valueint != 0) strbuf_appendf(out, " keeps=%d", keeps->valueint);
                strbuf_append_str(out, "\n");
            }
        }
    }
    if (const cJSON *enums = json_array_member_nocase(p, "enums")) {
        cJSON_ArrayForEach(item, enums) {
            strbuf_appendf(out, "\nenum %s =", or_empty(json_string_member_nocase(item, "name")));
            if (const cJSON *values = json_array_member_nocase(item, "values")) {
                const cJSON *v;
                cJSON_ArrayForEach(v, values) {
                    if (cJSON_IsString(v)) strbuf_appendf(out, " %s", v->valuestring);
                }
            }
            strbuf_append_str(out, "\n");
        }
    }
    if (const cJSON *constants = json_array_member_nocase(p, "constants")) {
        cJSON_ArrayForEach(item, constants) {
            const char *type = or_empty(json_string_member_nocase(item, "type"));
            // The comparison is exact: type "String" gives = "abc", while type "Int" gives = 5
            // without quotes.
            const char *quote = strcmp(type, "String") == 0 ? "\"" : "";
            strbuf_appendf(out, "\nconstant %s %s = %s%s%s\n", or_empty(json_string_member_nocase(item, "name")), type, quote,
                           or_empty(json_string_member_nocase(item, "value")), quote);
        }
    }
    if (const cJSON *handles = json_array_member_nocase(p, "handles")) {
        cJSON_ArrayForEach(item, handles) {
            strbuf_appendf(out, "\nhandle %s%s\n", or_empty(json_string_member_nocase(item, "name")),
                           json_true_member_nocase(item, "borrowed") ? " (borrowed)" : "");
        }
    }
}

void schema_write_common_text(strbuf *out) {
    strbuf_append_str(out, "every ability also accepts:\n");
    // The caller owns this tree. The names and types printed below point into it, so it is deleted
    // only after the loop.
    cJSON *common = schema_common_attributes_json();
    const cJSON *item;
    cJSON_ArrayForEach(item, common) {
        strbuf_appendf(out, "    %-10s  %s\n", or_empty(json_string_member_nocase(item, "name")), or_empty(json_string_member_nocase(item, "type")));
    }
    cJSON_Delete(common);
}
