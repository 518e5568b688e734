#include <gtest/gtest.h>

#include "gen/abilities.h"
#include "gen/gen_context.h"
#include "gen/test_gen.h"

// Turns span marking on for one test with the markers \1 \2 \3, and off
// again at the end.
struct span_marking {
    std::vector<gen_span> list;
    int count = 0;
    span_marking() {
        gen_context.span_list = &list;
        gen_context.span_count = &count;
        gen_context.span_markers = "\1\2\3";
    }
    ~span_marking() {
        gen_context.span_list = nullptr;
        gen_context.span_count = nullptr;
        gen_context.span_markers = nullptr;
    }
};

// The text with every marker sequence removed.
static std::string unmarked(const std::string &text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\1') {
            while (i < text.size() && text[i] != '\2') i++;
            continue;
        }
        if (text[i] != '\3') plain += text[i];
    }
    return plain;
}

TEST(SpanTest, MarkedTextKeepsItsBlanksOutside) {
    struct row {
        const char *before, *text, *marked;
        int records;
    } rows[] = {
        {"", "\n    x = 1;\n", "\n    \1a0\2x = 1;\3\n", 1},
        {"head;\n", "\t  y();  \n\n", "head;\n\t  \1a0\2y();\3  \n\n", 1},
        {"", " \n\t\n ", " \n\t\n ", 0},
        {"kept", "", "kept", 0},
    };
    for (const row &r : rows) {
        span_marking marking;
        strbuf out;
        strbuf_append_str(&out, r.before);
        size_t start = out.len;
        strbuf_append_str(&out, r.text);
        gen_mark_span(&out, start, 'a', "ability.set.s", "main.qb", loc_make(3, 1));
        EXPECT_EQ(out.str(), r.marked) << r.text;
        ASSERT_EQ(marking.list.size(), (size_t)r.records) << r.text;
        EXPECT_EQ(marking.count, r.records);
        EXPECT_EQ(unmarked(out.str()), std::string(r.before) + r.text);
        if (r.records) {
            EXPECT_EQ(marking.list[0].kind, 'a');
            EXPECT_EQ(marking.list[0].name, "ability.set.s");
            EXPECT_EQ(marking.list[0].loc, loc_make(3, 1));
        }
    }
}

TEST(SpanTest, InnerSpansAreNumberedFirstAndNothingIsMarkedWhenOff) {
    strbuf plain;
    strbuf_append_str(&plain, "f {\n    g;\n}\n");
    gen_mark_span(&plain, 0, 'a', "x", nullptr, 0);
    EXPECT_EQ(plain.str(), "f {\n    g;\n}\n");

    span_marking marking;
    strbuf out;
    strbuf_append_str(&out, "f {\n    ");
    size_t inner = out.len;
    strbuf_append_str(&out, "g;");
    gen_mark_span(&out, inner, 'n', nullptr, "a.qb", loc_make(2, 5));
    strbuf_append_str(&out, "\n}\n");
    gen_mark_span(&out, 0, 'a', "ability.function.f", "a.qb", loc_make(1, 1));
    EXPECT_EQ(out.str(), "\1a1\2f {\n    \1n0\2g;\3\n}\3\n");
    EXPECT_EQ(unmarked(out.str()), "f {\n    g;\n}\n");
    ASSERT_EQ(marking.list.size(), 2u);
    EXPECT_EQ(marking.list[0].name, "");
    EXPECT_EQ(marking.list[1].name, "ability.function.f");
}

class AbilitiesTest : public GenTest {
protected:
    // Ability kinds whose templates hold no tags: their text is the
    // template itself.
    provider *plain_provider() {
        return provider_from("Test/plain", {{"provider.qb",
                                             "provider \"Test/plain\" {\n  lang = \"C\"\n"
                                             "  ability \"ping\" { }\n"
                                             "  ability \"blank\" { }\n"
                                             "  ability \"empty\" { }\n"
                                             "  ability \"bare\" { }\n"
                                             "  ability \"head\" {\n    placement = \"top\"\n  }\n"
                                             "  ability \"threads\" { }\n"
                                             "}\n"},
                                            {"ping.c.tmpl", "ping();\n"},
                                            {"blank.c.tmpl", "  \n\t\n"},
                                            {"empty.c.tmpl", ""},
                                            {"bare.c.tmpl", ""},
                                            {"threads.c.tmpl", ""},
                                            {"head.c.tmpl", "#define HEAD 1"}});
    }
};

TEST_F(AbilitiesTest, StatementsGetTheirLocationCommentUnlessBlank) {
    provider *p = plain_provider();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(check({{"main.qb", "ability \"ping\" \"a\" {}\nability \"blank\" \"b\" {}\nability \"empty\" \"c\" {}\n"
                                 "ability \"bare\" \"d\" {}\n"}},
                    {p}),
              0)
        << errors();
    // A kind that reaches generation without a template.
    p->abilities[3].main_template.reset();
    struct row {
        const char *name, *text;
        int status;
        const char *error;
    } rows[] = {
        {"a", "/* ability.ping.a */\nping();\n", 0, ""},
        {"b", "", 0, ""},
        {"c", "", 0, ""},
        {"d", "", 1, "main.qb 4:1 provider Test/plain has no C template for ability \"bare\" yet\n"},
    };
    for (const row &r : rows) {
        diag_list.clear();
        strbuf out;
        strbuf_append_str(&out, "before\n");
        EXPECT_EQ(emit_ability_code(&out, &ctx, ctx.providers.data(), ability_named(r.name)), r.status) << r.name;
        EXPECT_EQ(out.str(), std::string("before\n") + r.text) << r.name;
        EXPECT_EQ(errors(), r.error) << r.name;
    }

    // In a module instance the comment names the instance too, and with
    // spans on the whole statement is one span.
    ctx.address_prefix = "module.m[\"*/\"]";
    span_marking marking;
    strbuf out;
    ASSERT_EQ(emit_ability_code(&out, &ctx, ctx.providers.data(), ability_named("a")), 0);
    EXPECT_EQ(out.str(), "\1a0\2/* module.m[\"*\\/\"].ability.ping.a */\nping();\3\n");
    ASSERT_EQ(marking.list.size(), 1u);
    EXPECT_EQ(marking.list[0].name, "module.m[\"*/\"].ability.ping.a");
    ctx.address_prefix.clear();
}

TEST_F(AbilitiesTest, TopLevelAbilitiesAreWrittenWithoutComment) {
    provider *p = plain_provider();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(check({{"main.qb", "ability \"head\" \"h\" {}\nability \"ping\" \"a\" {}\n"
                                 "ability \"head\" \"off\" {\n  enabled = false\n}\n"}},
                    {p}),
              0)
        << errors();
    strbuf out;
    ASSERT_EQ(emit_flagged_abilities(&out, &ctx, ctx.providers.data(), {0, 1, 2}), 0);
    EXPECT_EQ(out.str(), "\n#define HEAD 1\n");

    strbuf none;
    ASSERT_EQ(emit_flagged_abilities(&none, &ctx, ctx.providers.data(), {1}), 0);
    EXPECT_EQ(none.str(), "");
}

TEST_F(AbilitiesTest, ThreadsComeOnlyFromTheBuiltInProviders) {
    provider *p = plain_provider();
    ASSERT_NE(p, nullptr);
    provider *c = builtin_provider("Quillbay/c");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(load_unchecked({{"main.qb", "ability \"threads\" \"t\" {}\nability \"locked\" \"l\" {}\n"}}, {p, c}), 0)
        << errors();
    ability_decl *t = ability_named("t"), *l = ability_named("l");
    struct row {
        int t_provider, t_enabled, l_provider, l_enabled, uses;
    } rows[] = {
        {0, 1, -1, 1, 0},  // a provider of its own that names a kind "threads"
        {1, 1, -1, 1, 1},
        {1, 0, -1, 1, 0},
        {-1, 1, 1, 1, 1},
        {-1, 1, 1, 0, 0},
    };
    for (const row &r : rows) {
        t->provider_index = r.t_provider;
        t->enabled = r.t_enabled;
        l->provider_index = r.l_provider;
        l->enabled = r.l_enabled;
        EXPECT_EQ(program_uses_threads(&ctx, ctx.providers.data(), (int)ctx.providers.size()), r.uses)
            << r.t_provider << r.t_enabled << r.l_provider << r.l_enabled;
    }
}
