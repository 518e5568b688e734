/*
 * Checks the JSON member getters against small parsed texts: exact and any-case lookup, filtering
 * by type, and parents that are not objects. Each test keeps its tree in a json_ptr for the whole
 * body, because the checks walk the nodes and compare their addresses.
 */
#include "base/json_get.h"

#include <gtest/gtest.h>
#include <string>

#include "base/json_ptr.h"

namespace {

// Uses EXPECT because gtest's ASSERT macros need a void function; text that does not parse is
// reported and gives a null pointer.
json_ptr json_parsed(const char *text) {
    json_ptr doc(cJSON_Parse(text));
    EXPECT_TRUE(doc) << text;
    return doc;
}

// Makes EXPECT_EQ compare contents instead of addresses, and keeps null away from std::string,
// which cannot be built from it.
std::string text_or_null(const char *s) { return s ? s : "(null)"; }

}  // namespace

// Exact lookups see only the key as written; the others take the first key
// that matches in any case. A member of the wrong type is absent either way.
TEST(JsonGet, MembersByCaseAndType) {
    json_ptr doc = json_parsed(R"({"Name": "first", "name": "second", "list": [1], "flag": true,
                              "off": false, "num": 3, "str_flag": "true"})");
    const cJSON *o = doc.get();
    EXPECT_EQ(text_or_null(json_string_member(o, "name")), "second");
    EXPECT_EQ(text_or_null(json_string_member(o, "NAME")), "(null)");
    EXPECT_EQ(text_or_null(json_string_member_nocase(o, "NAME")), "first");
    EXPECT_EQ(text_or_null(json_string_member(o, "num")), "(null)");
    EXPECT_EQ(text_or_null(json_string_member_nocase(o, "list")), "(null)");

    // Equal addresses show that both lookups reach the same node.
    EXPECT_EQ(json_array_member_nocase(o, "LIST"), json_member(o, "list"));
    EXPECT_EQ(json_array_member_nocase(o, "name"), nullptr);
    EXPECT_EQ(json_member(o, "List"), nullptr);
    EXPECT_NE(json_member_nocase(o, "List"), nullptr);

    EXPECT_TRUE(json_true_member(o, "flag"));
    EXPECT_FALSE(json_true_member(o, "Flag"));
    EXPECT_TRUE(json_true_member_nocase(o, "Flag"));
    // Only a JSON true counts: false, the number 3, the string "true" and a missing key all give
    // false.
    for (const char *key : {"off", "num", "str_flag", "missing"}) {
        EXPECT_FALSE(json_true_member(o, key)) << key;
        EXPECT_FALSE(json_true_member_nocase(o, key)) << key;
    }
}

// Lookups in anything but an object find nothing, and never fail.
TEST(JsonGet, NotAnObject) {
    json_ptr doc = json_parsed(R"([{"a": "x"}, "a", 1])");
    // In order: null, the array itself, its string element and its number element.
    const cJSON *parents[] = {nullptr, doc.get(), doc->child->next, doc->child->next->next};
    for (const cJSON *p : parents) {
        EXPECT_EQ(json_member(p, "a"), nullptr);
        EXPECT_EQ(json_member_nocase(p, "a"), nullptr);
        EXPECT_EQ(json_string_member(p, "a"), nullptr);
        EXPECT_EQ(json_string_member_nocase(p, "a"), nullptr);
        EXPECT_FALSE(json_true_member(p, "a"));
    }
    EXPECT_EQ(text_or_null(json_string_member(doc->child, "a")), "x");
    EXPECT_EQ(text_or_null(json_string_value(doc->child->next)), "a");
    EXPECT_EQ(json_string_value(doc->child->next->next), nullptr);
    EXPECT_EQ(json_string_value(nullptr), nullptr);
}
