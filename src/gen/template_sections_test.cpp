/*
 * Expands short template texts for a few fixed abilities and compares the text, status and
 * messages that come back. SetUp loads a small provider and a configuration that uses it; each
 * test then passes the name of a lamp and its own template text to expand. The flags in
 * gen_context are shared state that some tests change, so within a test those cases come after the
 * ones that rely on the initial values.
 */
#include <gtest/gtest.h>

#include "gen/test_template.h"

// Sections keep or drop text by facts of the ability; placeholders of the
// kept text are expanded afterwards.
class TemplateSectionsTest : public TemplateTest {
protected:
    // The lamps cover the cases between them: inner sets all four attributes and sits in a group,
    // bare sets none, and auto only asks for an automatic size. mode has a default and tone has
    // none, which separates the two ways an attribute can be left out. Both template files are
    // empty because the tests bring their own text.
    void SetUp() override {
        TemplateTest::SetUp();
        provider *p = provider_from(
            "Test/t", {{"provider.qb",
                        "provider \"Test/t\" {\n  lang = \"C\"\n"
                        "  ability \"lamp\" {\n"
                        "    attribute \"label\" { type = String }\n"
                        "    attribute \"size\"  { type = Length }\n"
                        "    attribute \"mode\"  { type = Keyword  values = [\"fast\", \"slow\"]  default = slow }\n"
                        "    attribute \"tone\"  { type = Keyword  values = [\"warm\", \"cold\"] }\n"
                        "  }\n"
                        "  ability \"group\" {\n    attribute \"body\" { type = AbilityList }\n  }\n}\n"},
                       {"lamp.c.tmpl", ""},
                       {"group.c.tmpl", ""}});
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(check({{"main.qb",
                          "ability \"group\" \"g\" { body = [ability.lamp.inner] }\n"
                          "ability \"lamp\" \"inner\" {\n  label = \"x\"\n  size = 4\n  mode = fast\n  tone = warm\n}\n"
                          "ability \"lamp\" \"bare\" { }\n"
                          "ability \"lamp\" \"auto\" { size = auto }\n"}},
                        {p}),
                  0)
            << errors();
    }
};

// The part that all invalid-section messages share; the tests put the position before it and the
// offending tag behind it.
static const char invalid_section[] = "provider Test/t: template lamp.c.tmpl has an invalid section ";

TEST_F(TemplateSectionsTest, FactsKeepOrDropText) {
    struct row {
        const char *ability, *text, *kept;
    } rows[] = {
        // set counts the body only, not a default.
        {"inner", "{{#set label}}x{{/set}}{{#set mode}}m{{/set}}", "xm"},
        {"bare", "{{#set label}}x{{/set}}{{#set mode}}m{{/set}}{{^set mode}}-{{/set}}", "-"},
        {"inner", "{{^auto size}}{{size}}{{/auto}}", "4"},
        {"auto", "{{^auto size}}{{size}}{{/auto}}{{#auto size}}a{{/auto}}", "a"},
        {"bare", "{{#auto size}}a{{/auto}}", "a"},
        // is: the body's word, else the default, else nothing holds.
        {"inner", "{{#is mode fast}}f{{/is}}{{#is tone warm}}w{{/is}}", "fw"},
        {"bare", "{{#is mode slow}}s{{/is}}{{#is tone warm}}w{{/is}}{{^is tone warm}}n{{/is}}", "sn"},
        {"inner", "{{#owner group}}in{{/owner}}{{^owner lamp}}!{{/owner}}", "in!"},
        {"bare", "{{#owner group}}in{{/owner}}", ""},
        // A tag alone on its line leaves no empty line.
        {"inner", "a\n{{#set label}}\nb\n{{/set}}\nc", "a\nb\nc"},
        {"bare", "a\n{{#set label}}\nb\n{{/set}}\nc", "a\nc"},
        {"bare", "{{#set label}}x{{/set}}\n", ""},
        // A lone closing tag keeps text again.
        {"bare", "{{#set label}}x{{/set}}{{/set}}y{{/x}}\nz", "yz"},
        {"bare", "{{#set label}}{{#set label}}x{{/set}}y{{/set}}z", "z"},
        // Dropped placeholders are not expanded.
        {"bare", "{{#set label}}{{nothing+here}}{{/set}}ok", "ok"},
        {"inner", "[{{ability}}] {{#state}}s{{/state}}{{^state}}none{{/state}}", "[ability.lamp.inner] none"},
        {"inner", "", ""},
    };
    for (const row &r : rows) {
        expansion e = expand(r.ability, r.text);
        EXPECT_EQ(e.status, 0) << r.text << e.errors;
        EXPECT_EQ(e.text, r.kept) << r.text;
    }
    // Set only after the table, since its last but one row expects the state fact not to hold.
    gen_context.state_has_fields = 1;
    EXPECT_EQ(expand("inner", "{{#state}}s{{/state}}").text, "s");
}

TEST_F(TemplateSectionsTest, BadTagsAreReportedEvenWhereTextIsDropped) {
    struct row {
        const char *text, *message;
    } rows[] = {
        {"{{#set label}}{{#sparkle}}{{/sparkle}}{{/set}}", "{{#sparkle}}"},
        {"{{#set nothing}}{{/set}}", "{{#set nothing}}"},
        {"{{#set}}{{/set}}", "{{#set}}"},
        {"{{#auto label}}{{/auto}}", "{{#auto label}}"},
        {"{{^is mode}}{{/is}}", "{{^is mode}}"},
        {"{{#is label x}}{{/is}}", "{{#is label x}}"},
        {"{{#printed now}}{{/printed}}", "{{#printed now}}"},
        {"{{#}}{{/}}", "{{#}}"},
    };
    // bare sets no label, so the bad tag in the first row lies in dropped text and must be
    // reported all the same. The other rows fail through a wrong word count, an unknown attribute
    // or an attribute of the wrong kind, such as auto on a String.
    for (const row &r : rows) {
        expansion e = expand("bare", r.text);
        EXPECT_EQ(e.status, 2) << r.text;
        EXPECT_EQ(e.errors, std::string("- 0:0 ") + invalid_section + r.message + "\n") << r.text;
    }
    // The provider has no ability loop. The whole error text is compared, which shows that the
    // owner message is not followed by the general one for invalid sections.
    expansion e = expand("bare", "{{#owner loop}}x{{/owner}}");
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.errors, "- 0:0 provider Test/t: template lamp.c.tmpl: {{#owner loop}} names no ability of provider "
                        "Test/t\n");
    // Unclosed, even inside a dropped section.
    e = expand("bare", "{{#set label}}a {{ b");
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.errors, "- 0:0 provider Test/t: unclosed \"{{\" in lamp.c.tmpl\n");
    // Comes last because the flag stays set: the state tag that the C output accepts is refused
    // from here on.
    gen_context.is_rust = 1;
    e = expand("bare", "{{#state}}{{/state}}");
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.errors, std::string("- 0:0 ") + invalid_section + "{{#state}}\n");
}

TEST_F(TemplateSectionsTest, SixteenOpenSectionsAtMost) {
    std::string open, close;
    // label is not set on bare, so each {{^set label}} keeps its text and "deep" survives all
    // sixteen levels.
    for (int i = 0; i < 16; i++) {
        open += "{{^set label}}";
        close += "{{/set}}";
    }
    expansion e = expand("bare", open + "deep" + close);
    EXPECT_EQ(e.status, 0) << e.errors;
    EXPECT_EQ(e.text, "deep");
    // One more opening tag meets a full stack. The error ends the expansion there, so the closing
    // tags are not reached.
    e = expand("bare", open + "{{^set label}}deeper{{/set}}" + close);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.errors, "- 0:0 provider Test/t: template lamp.c.tmpl nests sections too deeply\n");
}

TEST_F(TemplateSectionsTest, FirstFailingPlaceholderEndsTheExpansion) {
    // size is 4 for inner, so "a4b" has been written when the unknown name fails. The "c" and the
    // second {{size}} behind it are never reached.
    expansion e = expand("inner", "a{{size}}b{{nothing}}c{{size}}");
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.text, "a4b");
    EXPECT_EQ(e.errors, "- 0:0 provider Test/t: template lamp.c.tmpl uses unknown attribute \"nothing\"\n");
}
