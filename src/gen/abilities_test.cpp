/*
 * Checks the C text that the ability generator writes, by comparing whole strings, status codes
 * and reported messages with expected ones. The fixtures build small providers from in-memory
 * templates, load a short program against them, then pass single abilities of ctx to the
 * generator. Results gather in three places: the output buffer, the diagnostics list and, with
 * marking on, the span list. The context and diagnostics outlive a single call, so the tests set
 * state_has_fields and clear diag_list before they compare.
 */
#include <gtest/gtest.h>

#include "gen/abilities.h"
#include "lang/syntax_util.h"
#include "gen/gen_context.h"
#include "gen/test_gen.h"

// Turns span marking on for one test with the markers \1 \2 \3, and off
// again at the end.
struct span_marking {
    std::vector<gen_span> list;
    int count = 0;
    // gen_context receives pointers to this object's own members, so the object has to stay where
    // it was built and live for as long as marked text is generated. The destructor nulls all
    // three pointers; otherwise a later test would write through dangling ones.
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
        // Skips the opening marker together with the kind and number behind it, stopping on \2,
        // which the outer loop's i++ then steps over. So "\1a0\2x = 1;\3" becomes "x = 1;". If \2
        // is missing, the rest of the text is dropped and the bounds test ends the scan.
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
        // before is text already in the buffer, text is what the span covers, and marked is the
        // whole buffer afterwards. The markers are octal escapes, which take up to three octal
        // digits, so a row whose text began with a digit from 0 to 7 right after \2 would turn
        // into a different character.
        const char *before, *text, *marked;
        int records;
    } rows[] = {
        {"", "\n    x = 1;\n", "\n    \1a0\2x = 1;\3\n", 1},
        {"head;\n", "\t  y();  \n\n", "head;\n\t  \1a0\2y();\3  \n\n", 1},
        {"", " \n\t\n ", " \n\t\n ", 0},
        {"kept", "", "kept", 0},
    };
    for (const row &r : rows) {
        // A new marking object per row empties the list and the count, which is why each marked
        // row expects the number 0.
        span_marking marking;
        strbuf out;
        strbuf_append_str(&out, r.before);
        // Taken after the earlier text, so the blanks that stay outside the span are looked for
        // only from here on. In the second row the span opens after "\t  " and leaves "head;\n"
        // alone.
        size_t start = out.len;
        strbuf_append_str(&out, r.text);
        gen_mark_span(&out, start, 'a', "ability.set.s", "main.qb", loc_make(3, 1));
        EXPECT_EQ(out.str(), r.marked) << r.text;
        // Has to be an ASSERT, because list[0] is read below and does not exist if no record was
        // made.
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
    // Marking is still off here, as the marking object is created further down; the text must come
    // back unchanged, even with a null file and location 0.
    gen_mark_span(&plain, 0, 'a', "x", nullptr, 0);
    EXPECT_EQ(plain.str(), "f {\n    g;\n}\n");

    span_marking marking;
    strbuf out;
    strbuf_append_str(&out, "f {\n    ");
    size_t inner = out.len;
    strbuf_append_str(&out, "g;");
    // The inner span is marked as soon as its text is complete, so it takes number 0 although the
    // outer marker ends up earlier in the text. The markers inserted here lie behind offset 0, so
    // the outer start stays valid. The null name is recorded as an empty string.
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
        // The order of the kinds matters: "bare" has to stay fourth, because a test removes its
        // template through abilities[3]. "head" is the one kind with top placement, and its
        // template has no final newline, so the tests can see one being added.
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
        // Text already in the buffer shows that a blank or failing ability leaves earlier output
        // untouched and adds no location comment of its own.
        strbuf_append_str(&out, "before\n");
        EXPECT_EQ(emit_ability_code(&out, &ctx, ctx.providers.data(), ability_named(r.name)), r.status) << r.name;
        EXPECT_EQ(out.str(), std::string("before\n") + r.text) << r.name;
        EXPECT_EQ(errors(), r.error) << r.name;
    }

    // In a module instance the comment names the instance too, and with
    // spans on the whole statement is one span.
    ctx.address_prefix = "module.m[\"*/\"]";
    // Created only after the rows above have run, since their expected texts contain no markers.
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
    // The numbers are positions in ctx.abilities. Of the three only "h" is written: "a" has no top
    // placement and "off" is disabled. The leading newline belongs to the written ability, so the
    // run with only "a" below yields an empty string.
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
    // Loaded without the check because the rows assign providers by hand: 0 is the test's own
    // provider, 1 the built-in one and -1 none.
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
        // t and l point into ctx.abilities, so these writes change what the call sees. All four
        // fields are set in each pass, leaving nothing over from the row before.
        t->provider_index = r.t_provider;
        t->enabled = r.t_enabled;
        l->provider_index = r.l_provider;
        l->enabled = r.l_enabled;
        EXPECT_EQ(program_uses_threads(&ctx, ctx.providers.data(), (int)ctx.providers.size()), r.uses)
            << r.t_provider << r.t_enabled << r.l_provider << r.l_enabled;
    }
}

class HandlersTest : public GenTest {
protected:
    // Both window handlers share handler.c.tmpl, while on_click has a template of its own, found
    // by the file name KIND.ATTRIBUTE. Only on_close sets event_arg, so only its function keeps
    // that section. "window" must stay the first kind, as one test selects it by type index 0.
    provider *handler_provider() {
        return provider_from(
            "Test/h",
            {{"provider.qb",
              "provider \"Test/h\" {\n  lang = \"C\"\n"
              "  ability \"window\" {\n"
              "    attribute \"on_open\"  { type = AbilityList  handler = true }\n"
              "    attribute \"on_close\" { type = AbilityList  handler = true  event_arg = true }\n"
              "  }\n"
              "  ability \"button\" {\n"
              "    attribute \"on_click\" { type = AbilityList  handler = true }\n"
              "  }\n"
              "  ability \"tick\" { }\n"
              "}\n"},
             {"handler.c.tmpl",
              "static int {{name}}(void) {\n{{#state}}\n    (void)qb;\n{{/state}}\n{{#event_arg}}\n    /* event */\n"
              "{{/event_arg}}\n    {{body}}\n    return {{result}};\n}\n"},
             {"button.on_click.handler.c.tmpl", "static int {{name}}(void) { return {{result}}; }"},
             {"window.c.tmpl", ""},
             {"button.c.tmpl", ""},
             {"tick.c.tmpl", "tick();\n"}});
    }
    std::string handlers_of(const char *name, int *status = nullptr) {
        std::vector<unsigned char> done(ctx.abilities.size());
        strbuf out;
        // The index comes from pointer subtraction, which is valid only because ability_named
        // returns an element of ctx.abilities. The done flags are new in each call, so asking
        // twice for one ability writes its functions again.
        int rc = gen_emit_handlers(&out, &ctx, ctx.providers.data(), (int)(ability_named(name) - ctx.abilities.data()),
                                   &done);
        if (status)
            *status = rc;
        else
            EXPECT_EQ(rc, 0) << errors();
        return out.str();
    }
};

TEST_F(HandlersTest, EachSetHandlerAttributeBecomesAFunction) {
    provider *p = handler_provider();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(check({{"main.qb", "ability \"window\" \"w\" {\n  on_open  = [ability.tick.a, ability.tick.b]\n"
                                 "  on_close = [ability.tick.c]\n}\n"
                                 "ability \"window\" \"quiet\" {\n  on_close = [ability.tick.d]\n}\n"
                                 "ability \"button\" \"b\" {\n  on_click = []\n}\n"
                                 "ability \"tick\" \"a\" {}\nability \"tick\" \"b\" {}\nability \"tick\" \"c\" {}\n"
                                 "ability \"tick\" \"d\" {\n  enabled = false\n}\n"}},
                    {p}),
              0)
        << errors();
    // Without state fields the state section goes with its newline; the
    // provider's template gives FALSE for a result nobody names.
    gen_context.state_has_fields = 0;
    // The indentation before {{body}} is repeated on each line of the body, so the second tick is
    // indented like the first. Function names are built from "qb_", the ability's name and the
    // attribute's name.
    EXPECT_EQ(handlers_of("w"),
              "\nstatic int qb_w_on_open(void) {\n    /* ability.tick.a */\n    tick();\n    /* ability.tick.b */\n"
              "    tick();\n    return FALSE;\n}\n"
              "\nstatic int qb_w_on_close(void) {\n    /* event */\n    /* ability.tick.c */\n    tick();\n"
              "    return FALSE;\n}\n");
    // A handler the ability does not set writes nothing; a disabled entry
    // leaves the body empty.
    gen_context.state_has_fields = 1;
    EXPECT_EQ(handlers_of("quiet"),
              "\nstatic int qb_quiet_on_close(void) {\n    (void)qb;\n    /* event */\n    \n    return FALSE;\n}\n");
    gen_context.state_has_fields = 0;
    // An attribute's own template gives 0 for a result nobody names.
    EXPECT_EQ(handlers_of("b"), "\nstatic int qb_b_on_click(void) { return 0; }\n");
    ability_named("b")->enabled = 0;
    EXPECT_EQ(handlers_of("b"), "");
}

TEST_F(HandlersTest, HandlersThatNameEachOtherAreWrittenOnce) {
    provider *p = handler_provider();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(load_unchecked({{"main.qb", "ability \"window\" \"one\" {\n  on_open = [ability.window.two]\n}\n"
                                          "ability \"window\" \"two\" {\n  on_open = [ability.window.one]\n}\n"}},
                             {p}),
              0)
        << errors();
    // Ties both abilities by hand to the only provider and its first kind, window. Making "two" a
    // child of "one" afterwards completes the nesting that the handlers follow.
    for (ability_decl &a : ctx.abilities) {
        a.provider_index = 0;
        a.type_index = 0;
    }
    ability_named("two")->parent = 0;
    gen_context.state_has_fields = 0;
    std::vector<unsigned char> done(ctx.abilities.size());
    strbuf out;
    // Both calls share one done vector. The first starts at "one", reaches "two" through on_open
    // and writes that function first, so it is defined before its user; the reference back to
    // "one" is stopped by its flag. The second call then adds nothing.
    ASSERT_EQ(gen_emit_handlers(&out, &ctx, ctx.providers.data(), 0, &done), 0) << errors();
    ASSERT_EQ(gen_emit_handlers(&out, &ctx, ctx.providers.data(), 1, &done), 0) << errors();
    EXPECT_EQ(out.str(),
              "\nstatic int qb_two_on_open(void) {\n    \n    return FALSE;\n}\n"
              "\nstatic int qb_one_on_open(void) {\n    \n    return FALSE;\n}\n");
}

TEST_F(HandlersTest, BrokenTemplatesAreRefused) {
    provider *p = handler_provider();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(check({{"main.qb", "ability \"window\" \"w\" {\n  on_open = []\n}\n"}}, {p}), 0) << errors();
    struct row {
        // The second row closes one section but never the other, which gives the same message as a
        // missing brace. {{receiver}} is refused just like the misspelt {{recever}}.
        const char *text, *error;
    } rows[] = {
        {"void {{name}}(void) {\n    {{body}\n}\n", "provider Test/h: unclosed \"{{\" in a handler template of window"},
        {"{{#event_arg}}x{{/event_arg}}{{#state}}\nvoid f(void);\n",
         "provider Test/h: unclosed \"{{\" in a handler template of window"},
        {"void {{name}}({{recever}});\n", "provider Test/h: handler template uses unknown placeholder \"{{recever}}\""},
        {"void {{name}}({{receiver}});\n",
         "provider Test/h: handler template uses unknown placeholder \"{{receiver}}\""},
        {"{{#other}}x{{/other}}", "provider Test/h: handler template uses unknown section \"other\""},
    };
    gen_context.state_has_fields = 0;
    for (const row &r : rows) {
        diag_list.clear();
        p->handler_template = r.text;
        int status = 0;
        handlers_of("w", &status);
        EXPECT_EQ(status, 2) << r.text;
        // A template fault has no place in the program's source, so the message starts with "-"
        // and 0:0.
        EXPECT_EQ(errors(), std::string("- 0:0 ") + r.error + "\n") << r.text;
    }
}

TEST_F(AbilitiesTest, OneCharacterOfABlockTextElementIsRefused) {
    ASSERT_EQ(check({{"main.qb", "ability \"value\" \"names\" {\n  type = Block\n  of   = String\n  size = 8\n}\n"
                                 "ability \"set\" \"one\" {\n  target = ability.value.names[0]\n  value  = \"x\"\n}\n"}},
                    {builtin_provider("Quillbay/c")}),
              0)
        << errors();
    // The check refuses names[0][1] itself; the writer must not rely on it.
    syntax_attr *target = body_find_attr(ability_named("one")->body, "target");
    expr_node *element = target->value;
    expr_node *index = expr_new(EXPR_NUMBER, element->file, element->loc);
    index->int_value = 1;
    index->type = expr_type{TYPE_INT, -1, -1};
    expr_node *character = expr_new(EXPR_INDEX, element->file, element->loc);
    character->left = element;
    character->right = index;
    character->type = expr_type{TYPE_CHAR, -1, -1};
    target->value = character;
    strbuf out;
    EXPECT_EQ(emit_ability_code(&out, &ctx, ctx.providers.data(), ability_named("one")), 1);
    // The refusal must leave no partial statement behind, not even the location comment.
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(errors(),
              "main.qb 7:12 cannot set one character of a String element of a Block; set the whole element\n");
}
