/*
 * Tests both template checks with tables of texts, comparing the result, the message and the
 * reported line. Each table case runs under its own diag_capture, so a report from one case cannot
 * be counted in the next. A null message marks a text that must pass.
 */
#include <gtest/gtest.h>

#include "provider/template_check.h"
#include "provider/test_folder.h"

namespace {

struct section_case {
    const char *text;
    const char *message;  // null when valid
    uint32_t line;
};

// Opening tags are numbered and closing tags are not: nested(2) gives {{#s0}}{{#s1}}{{/s}}{{/s}}.
// It is valid only because closing names are not compared.
std::string nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; i++) s += "{{#s" + std::to_string(i) + "}}";
    for (int i = 0; i < depth; i++) s += "{{/s}}";
    return s;
}

TEST(TemplateSections, ValidAndInvalidNesting) {
    // The case table stores pointers into these strings, so they need names and must outlive it.
    // Sixteen levels are the deepest that pass; the seventeenth tag, s16, is the one reported.
    std::string sixteen = nested(16), seventeen = nested(17);
    const section_case cases[] = {
        {"{{#a}}{{#b}}{{/b}}{{/a}}", nullptr, 0},
        {"{{#a}}x{{/b}}", nullptr, 0},  // closing tags are not matched by name
        {"{{name}} and {{other+scanf}}", nullptr, 0},
        {"{{#open without braces", nullptr, 0},
        {sixteen.c_str(), nullptr, 0},
        {"line\n{{/a}}", "{{/a}} closes no section", 2},
        {seventeen.c_str(), "{{#s16}} nests sections more than 16 deep", 1},
        {"a\n\n{{#owner NAME}}\nx", "section {{#owner NAME}} is never closed with {{/owner}}", 3},
        {"{{#a}}\n{{^b c}}\n", "section {{^b c}} is never closed with {{/b}}", 2},
        // A line feed inside a tag does not count.
        {"{{#a\nb}}{{/a}}\n{{/x}}", "{{/x}} closes no section", 2},
    };
    for (const section_case &c : cases) {
        diag_capture diags;
        int r = template_check_sections("p/x.c.tmpl", c.text);
        if (!c.message) {
            EXPECT_EQ(r, 0) << c.text;
            EXPECT_EQ(diags.count(), 0u) << c.text;
            continue;
        }
        EXPECT_EQ(r, 1) << c.text;
        // Has to be an ASSERT: first() below takes the front of the list, which must not be empty.
        ASSERT_EQ(diags.count(), 1u) << c.text;
        EXPECT_EQ(diags.message(), c.message);
        EXPECT_EQ(*diags.first().file, "p/x.c.tmpl");
        EXPECT_EQ(diags.first().loc, loc_make(c.line, 1)) << c.text;
    }
    // A missing template counts as valid.
    EXPECT_EQ(template_check_sections("p", nullptr), 0);
}

TEST(TemplateSections, LongSectionWordIsCut) {
    diag_capture diags;
    // The word is longer than the 31 characters kept for the suggested closing tag. The opening
    // tag is still quoted in full, so the message holds 40 letters in one place and 31 in the
    // other.
    std::string word(40, 'w');
    EXPECT_EQ(template_check_sections("t", ("{{#" + word + "}}").c_str()), 1);
    EXPECT_EQ(diags.message(), "section {{#" + word + "}} is never closed with {{/" + std::string(31, 'w') + "}}");
}

TEST(HandlerTemplate, OnlyStateAndEventArgInC) {
    // The unfinished {{#state passes here because the handler check leaves incomplete tags alone.
    // The inverted and the extended forms of state fail although the name itself is allowed.
    const section_case cases[] = {
        {"x {{#state}}qb{{/state}} {{#event_arg}}, e{{/event_arg}} {{name}}", nullptr, 0},
        {"{{^state}}x{{/state}}", "unknown section {{^state}} in a handler template; use state or event_arg", 1},
        {"\n{{#other}}x{{/other}}", "unknown section {{#other}} in a handler template; use state or event_arg", 2},
        {"{{#state x}}", "unknown section {{#state x}} in a handler template; use state or event_arg", 1},
        {"{{#state", nullptr, 0},
    };
    for (const section_case &c : cases) {
        diag_capture diags;
        int r = handler_template_check("h.c.tmpl", c.text, "c");
        EXPECT_EQ(r, c.message ? 1 : 0) << c.text;
        if (c.message) {
            EXPECT_EQ(diags.message(), c.message);
            EXPECT_EQ(diags.first().loc, loc_make(c.line, 1));
        }
    }
}

TEST(HandlerTemplate, RustTakesNoSections) {
    diag_capture diags;
    EXPECT_EQ(handler_template_check("h.rs.tmpl", "{{name}}", "rs"), 0);
    EXPECT_EQ(handler_template_check("h.rs.tmpl", "a\n{{#state}}{{/state}}", "rs"), 1);
    EXPECT_EQ(diags.message(), "Rust handler templates take no sections; {{#state}} and {{#event_arg}} are C only");
    EXPECT_EQ(diags.first().loc, loc_make(2, 1));
}

}  // namespace
