/*
 * Reads data values through gen_data_returns_expr and compares the text, status and messages. One
 * small C provider declares a sensor kind whose returns sections each stand for one shape of
 * expression, such as a call, a sum or an open quote. SetUp builds it and checks a single sensor
 * block, and the tests then read the returns by name.
 */
#include <gtest/gtest.h>

#include "gen/test_template.h"

// A data value written through its data template's returns section.
class DataReturnsTest : public TemplateTest {
protected:
    void SetUp() override {
        TemplateTest::SetUp();
        // The return "gone" is declared but has no section in the template, which lets the second
        // test reach the missing-section error.
        provider *p = provider_from(
            "Test/r", {{"provider.qb",
                        "provider \"Test/r\" {\n  lang = \"C\"\n"
                        "  data \"sensor\" {\n"
                        "    attribute \"pin\" { type = Length }\n"
                        "    returns \"level\"  { type = Int }\n    returns \"sum\"    { type = Int }\n"
                        "    returns \"call\"   { type = Int }\n    returns \"arrow\"  { type = Int }\n"
                        "    returns \"quoted\" { type = String }\n    returns \"open\"   { type = String }\n"
                        "    returns \"cast\"   { type = Int }\n    returns \"pin\"    { type = Int }\n"
                        "    returns \"lines\"  { type = Int }\n    returns \"gone\"   { type = Int }\n"
                        "  }\n}\n"},
                       {"sensor.data.c.tmpl",
                        "{{#returns level}}sensor_read(&s){{/returns}}\n"
                        "{{#returns sum}}a + b{{/returns}}\n"
                        "{{#returns call}}f(a, b){{/returns}}\n"
                        "{{#returns arrow}}x->y[i - 1]{{/returns}}\n"
                        "{{#returns quoted}}\"-\"{{/returns}}\n"
                        "{{#returns open}}\"a - b{{/returns}}\n"
                        "{{#returns cast}}-x{{/returns}}\n"
                        "{{#returns pin}}read_pin({{pin}}, {{pin+1}}){{/returns}}\n"
                        "{{#returns lines}}\n\nv\n{{/returns}}\n"}});
        ASSERT_NE(p, nullptr);
        // With pin = 3, the placeholders {{pin}} and {{pin+1}} expand to 3 and 4.
        ASSERT_EQ(check({{"main.qb", "data \"sensor\" \"s\" { pin = 3 }\n"}}, {p}), 0) << errors();
    }
    // Gathers status, text and messages of one read, then clears the diagnostics so that the next
    // read reports only its own.
    expansion read(const char *ret) {
        expansion e;
        const value_decl *v = value_named((std::string("sensor.s.") + ret).c_str());
        // An unknown name gives back a default expansion without calling the writer.
        if (!v) return e;
        strbuf out;
        e.status = gen_data_returns_expr(&out, &ctx, ctx.providers.data(), nullptr, v);
        e.text = out.str();
        e.errors = errors();
        diag_list.clear();
        return e;
    }
};

// Parentheses are expected for sum and cast only. The operators in call and arrow stand inside
// brackets, the one in quoted stands inside quotes, and the unterminated quote in open turns
// wrapping off.
TEST_F(DataReturnsTest, CGetsParenthesesWhereAnOperatorStandsOutside) {
    struct row {
        const char *ret, *c;
    } rows[] = {
        {"level", "sensor_read(&s)"}, {"sum", "(a + b)"},  {"call", "f(a, b)"},
        {"arrow", "x->y[i - 1]"},     {"quoted", "\"-\""}, {"open", "\"a - b"},
        {"cast", "(-x)"},             {"pin", "read_pin(3, 4)"},
        // One newline after the marker goes, the rest stays.
        {"lines", "\nv\n"},
    };
    for (const row &r : rows) {
        expansion e = read(r.ret);
        EXPECT_EQ(e.status, 0) << r.ret << e.errors;
        EXPECT_EQ(e.text, r.c) << r.ret;
    }
}

// The first read fails in the section lookup with status 2, the second in the adapter test with
// status 1.
TEST_F(DataReturnsTest, MissingSectionAndRustReadingACProvider) {
    expansion e = read("gone");
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.errors, "- 0:0 provider Test/r: data template sensor has no {{#returns gone}} ... {{/returns}} "
                        "section\n");
    // Set only after the first read: in Rust mode "gone" would stop at the adapter test and never
    // reach the section lookup.
    gen_context.is_rust = 1;
    e = read("level");
    EXPECT_EQ(e.status, 1);
    // The refusal comes before anything is written, so the output must be empty.
    EXPECT_EQ(e.text, "");
    EXPECT_EQ(e.errors, "main.qb 1:1 C adapter does not support data \"sensor\" of Test/r yet\n");
}
