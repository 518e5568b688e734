/*
 * Checks the JSON builders and the text renderer together, since the text is made from the JSON
 * tree. The golden tests read whole fixture providers and compare the results with stored files,
 * while the others build small inputs in place and compare with strings written in the test. Those
 * strings are exact, so key order, column padding and blank lines all count as behaviour.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/files.h"
#include "lang/parser.h"
#include "lang/types.h"
#include "provider/attributes.h"
#include "provider/schema.h"
#include "provider/test_folder.h"

namespace {

// Deleting the root frees its children as well, so only roots go into a json_ptr; items fetched
// from inside a tree stay raw pointers.
struct json_deleter {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using json_ptr = std::unique_ptr<cJSON, json_deleter>;

// cJSON_Print returns a malloc'd buffer that the caller must free, hence the copy into a string
// first. The added newline lets the golden file end with one.
std::string print_json(const cJSON *j) {
    char *text = cJSON_Print(j);
    std::string s = text;
    free(text);
    return s + "\n";
}

// Compares with tests/providers/golden/NAME; QB_UPDATE_GOLDEN=1 rewrites the
// file instead (check the difference before committing it).
void expect_golden(const std::string &name, const std::string &actual) {
    std::string path = std::string(QB_SOURCE_DIR) + "/tests/providers/golden/" + name;
    const char *update = getenv("QB_UPDATE_GOLDEN");
    // Only the exact value "1" rewrites. In that mode nothing is compared, so the run passes
    // whenever the write succeeds.
    if (update && strcmp(update, "1") == 0) {
        ASSERT_EQ(write_file_atomic(path, actual), 0) << path;
        return;
    }
    EXPECT_EQ(actual, read_text(path)) << name;
}

// template_ext is shared state that has to be set before provider_read and put back afterwards, or
// the next test would read with the wrong extension. EXPECT_EQ, unlike ASSERT_EQ, carries on after
// a failure, so the reset is always reached.
provider read_fixture(const char *which, const char *source, const char *ext) {
    provider p;
    template_ext = ext;
    EXPECT_EQ(provider_read(fixture_dir(which), source, "1.0.0", &p), 0);
    template_ext = "c";
    return p;
}

std::string render(const cJSON *object) {
    strbuf out;
    schema_write_text(object, &out);
    return out.str();
}

// The text is rendered from the same tree as the JSON, so a fault in the builders tends to show in
// both files.
TEST(SchemaGolden, FixtureProviderJsonAndText) {
    diag_capture diags;
    provider p = read_fixture("tally", "Fixture/tally", "c");
    json_ptr all(schema_provider_json(&p, nullptr));
    expect_golden("tally.schema.json", print_json(all.get()));
    expect_golden("tally.schema.txt", render(all.get()));

    provider rs = read_fixture("tally-rs", "Fixture/tally-rs", "rs");
    json_ptr rs_json(schema_provider_json(&rs, nullptr));
    expect_golden("tally-rs.schema.txt", render(rs_json.get()));
}

TEST(SchemaGolden, KindFilter) {
    diag_capture diags;
    provider p = read_fixture("tally", "Fixture/tally", "c");
    EXPECT_EQ(schema_has_kind(&p, "tally"), 1);
    EXPECT_EQ(schema_has_kind(&p, "counter"), 1);
    // Differs from "counter" only in case, which pins the match as case-sensitive.
    EXPECT_EQ(schema_has_kind(&p, "Counter"), 0);
    json_ptr data(schema_provider_json(&p, "tally"));
    expect_golden("tally.kind-tally.schema.json", print_json(data.get()));
    expect_golden("tally.kind-tally.schema.txt", render(data.get()));
}

TEST(SchemaText, CommonAttributes) {
    strbuf out;
    schema_write_common_text(&out);
    // The type column starts two spaces after the longest name: "depends_on" has 10 letters, so
    // "enabled" with 7 is followed by 5 spaces.
    EXPECT_EQ(out.str(), "every ability also accepts:\n    depends_on  AddressList\n    enabled     Bool\n");
    json_ptr common(schema_common_attributes_json());
    char *text = cJSON_PrintUnformatted(common.get());
    EXPECT_STREQ(text,
                 "[{\"name\":\"depends_on\",\"type\":\"AddressList\",\"applies_to\":[\"ability\"]},"
                 "{\"name\":\"enabled\",\"type\":\"Bool\",\"applies_to\":[\"ability\"]}]");
    free(text);
}

// Attribute declarations read from text, for the table and JSON forms.
ability_type kind_with(const std::vector<std::string> &attrs) {
    ability_type t;
    t.name = "k";
    for (const std::string &a : attrs) {
        std::string text = "attribute " + a + "\n";
        // Each declaration is parsed as a source of its own, so it is always the first block of
        // its tree.
        syntax_body *tree = parse_source("provider.qb", text.c_str(), text.size());
        EXPECT_NE(tree, nullptr);
        EXPECT_EQ(attribute_decl_read(&t, &tree->blocks[0]), 0) << a;
    }
    return t;
}

TEST(SchemaText, AttributeTableColumns) {
    diag_capture diags;
    // The longest type, "Expression of Int", has 17 letters, so the third column starts 19 after
    // the second, and "Length" gets 13 spaces. Rows with nothing in the third column must end
    // without padding.
    ability_type t = kind_with({"\"a\" { type = String }", "\"longname\" { type = Expression of = Int }",
                                "\"size\" { type = Length required = true default = auto }"});
    json_ptr kind(schema_kind_json(&t, 0));
    strbuf out;
    schema_write_attribute_table(kind.get(), &out);
    EXPECT_EQ(out.str(),
              "    a         String\n"
              "    longname  Expression of Int\n"
              "    size      Length             required default=\"auto\"\n");
    // A kind with no attributes writes nothing at all, not even a blank line.
    ability_type empty;
    json_ptr none(schema_kind_json(&empty, 1));
    strbuf nothing;
    schema_write_attribute_table(none.get(), &nothing);
    EXPECT_EQ(nothing.len, 0u);
}

TEST(SchemaJson, AttributeForms) {
    diag_capture diags;
    // One attribute for each special form: a numeric default, a requirement tied to an owner, a
    // handle as "of", a map, and a pair of edges with a fixed-width type. In "m" the map is
    // declared before the values but printed after them, because constraints_json sets the order.
    ability_type t = kind_with({
        "\"n\" { type = Length default = 8 }",
        "\"o\" { type = String required = true for_owner = \"box\" }",
        "\"w\" { type = VarRef of = Widget buffer = true }",
        "\"m\" { type = NameList map = { A = \"a_t\" } values = [\"x\"] }",
        "\"e\" { type = ExpressionList count = 4 edges_of = [\"c\", \"r\"] of = UInt64 }",
    });
    json_ptr kind(schema_kind_json(&t, 0));
    char *text = cJSON_PrintUnformatted(cJSON_GetObjectItem(kind.get(), "attributes"));
    EXPECT_STREQ(text,
                 "[{\"name\":\"n\",\"type\":\"Length\",\"required\":false,\"required_in\":null,\"of\":null,"
                 "\"handler\":false,\"constraints\":{\"default\":8}},"
                 "{\"name\":\"o\",\"type\":\"String\",\"required\":false,\"required_in\":\"box\",\"of\":null,"
                 "\"handler\":false,\"constraints\":{\"for_owner\":\"box\"}},"
                 "{\"name\":\"w\",\"type\":\"VarRef\",\"required\":false,\"required_in\":null,\"of\":\"Widget\","
                 "\"handler\":false,\"constraints\":{\"buffer\":true}},"
                 "{\"name\":\"m\",\"type\":\"NameList\",\"required\":false,\"required_in\":null,\"of\":null,"
                 "\"handler\":false,\"constraints\":{\"values\":[\"x\"],\"map\":{\"A\":\"a_t\"}}},"
                 "{\"name\":\"e\",\"type\":\"ExpressionList\",\"required\":false,\"required_in\":null,\"of\":\"UInt64\","
                 "\"handler\":false,\"constraints\":{\"count\":4,\"edges_of\":[\"c\",\"r\"]}}]");
    free(text);
}

TEST(SchemaJson, ProviderWithoutLangShowsC) {
    provider p;
    p.source = "X/y";
    p.version = "1.2.3";
    json_ptr j(schema_provider_json(&p, nullptr));
    char *text = cJSON_PrintUnformatted(j.get());
    EXPECT_STREQ(text,
                 "{\"source\":\"X/y\",\"version\":\"1.2.3\",\"language\":\"C\",\"abilities\":[],\"data\":[],"
                 "\"enums\":[],\"constants\":[],\"handles\":[]}");
    free(text);
    // Empty sections add neither headings nor blank lines, so only the first line is left.
    EXPECT_EQ(render(j.get()), "provider X/y 1.2.3 (C)\n");
}

TEST(SchemaText, MissingAndMistypedKeysAreAbsent) {
    // "SOURCE" is still found because cJSON_GetObjectItem ignores case. The numeric version and
    // the absent language both print as empty, giving two spaces and "()"; the fallback to "C"
    // belongs to schema_provider_json, not to the renderer. A string in place of the attribute
    // array is treated as no attributes.
    json_ptr j(cJSON_Parse("{\"SOURCE\":\"a/b\",\"version\":1,\"abilities\":[{\"kind\":\"k\",\"inside\":[],"
                           "\"produces\":null,\"attributes\":\"x\"}],\"handles\":[{\"name\":\"H\",\"borrowed\":true}]}"));
    EXPECT_EQ(render(j.get()), "provider a/b  ()\n\nability k\n\nhandle H (borrowed)\n");
}

}  // namespace
