/*
 * Checks the C text written for abilities, module instances, global constants and Block releases.
 * Apart from the comment-text table, the tests load a small configuration into ctx, call a writer
 * on a strbuf and compare the whole string, so spacing and order count as much as content. The
 * section writers take a run order, which a test completes with default_run_order after check() or
 * sets by hand. One test also builds and runs the generated program.
 */
#include <gtest/gtest.h>

#include "gen/c_decls.h"
#include "gen/comment_text.h"
#include "gen/main_body.h"
#include "gen/test_gen.h"

class MainBodyTest : public GenTest {
protected:
    // Module declarations run in declaration order here; used only while
    // the checker leaves the run order empty.
    static void default_run_order(project_context *c) {
        // One index for each ability and module declaration together: two abilities and one module
        // give 0, 1, 2. An order that is already there is kept, since appending would name its
        // entries twice.
        if (c->run_order.empty()) {
            for (size_t i = 0; i < c->abilities.size() + c->modules.size(); i++) c->run_order.push_back((int)i);
        }
        // Every instance is a context with a run order of its own, so the same filling is repeated
        // at each depth.
        for (module_decl &m : c->modules)
            for (auto &instance : m.instances) default_run_order(instance.get());
    }
    const std::vector<int> &order() { return ctx.root_run_order ? *ctx.root_run_order : ctx.run_order; }
};

TEST_F(MainBodyTest, CommentTextCannotCloseOrOpenAComment) {
    struct row {
        const char *text, *written;
    } rows[] = {
        {"module.m[0]", "module.m[0]"},
        {"a*/b", "a*\\/b"},
        {"a/*b", "a/\\*b"},
        {"*/*", "*\\/\\*"},
        {"x\ny\tz\x7f", "x?y?z?"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const row &r : rows) {
        strbuf out;
        gen_comment_text(&out, r.text);
        EXPECT_EQ(out.str(), r.written) << r.text;
    }
}

TEST_F(MainBodyTest, ModuleInstancesGetTheirCommentInRunOrder) {
    // A key holding "*/" and a newline stays inside its comment.
    ASSERT_EQ(check({{"main.qb",
                      "module \"k\" {\n  source = \"./m\"\n  for_each = [\"a*/b\\nc\"]\n}\n"
                      "module \"m\" {\n  source = \"./m\"\n  count = 2\n}\n"},
                     {"m/main.qb", "variable \"n\" {\n  type    = Int\n  default = 1\n}\n"}},
                    {}),
              0)
        << errors();
    default_run_order(&ctx);
    strbuf body;
    ASSERT_EQ(gen_main_body(&body, &ctx, ctx.providers.data(), order()), 0);
    // A for_each instance shows its quoted key and a count instance its number. The module
    // declares only a variable, so these comments are the whole body.
    EXPECT_EQ(body.str(), "    /* module.k[\"a*\\/b?c\"] */\n    /* module.m[0] */\n    /* module.m[1] */\n");
    // The full program must contain the same body and print nothing when run. A key that closed
    // its comment early would leave stray text for the C compiler.
    std::string text = generate();
    EXPECT_NE(text.find(body.str()), std::string::npos) << text;
    EXPECT_EQ(c_build_and_run(text), "");
}

// The root has no constant of its own, so the heading must come with the first instance that has
// one and must not come again with the second.
TEST_F(MainBodyTest, ConstantsOnlyInModuleInstancesGetOneSectionComment) {
    ASSERT_EQ(check({{"main.qb", "module \"m\" {\n  source = \"./m\"\n  count = 2\n}\n"},
                     {"m/main.qb", "constant \"limit\" {\n  type    = Int\n  default = 3\n}\n"}},
                    {}),
              0)
        << errors();
    default_run_order(&ctx);
    strbuf constants, variables;
    int printed = 0;
    gen_c_globals(&constants, &ctx, order(), 1, &printed);
    EXPECT_EQ(printed, 1);
    EXPECT_EQ(constants.str(), "\n/* constants */\n"
                               "__attribute__((unused)) static const long qv_m_0_limit = 3;\n"
                               "__attribute__((unused)) static const long qv_m_1_limit = 3;\n");
    // Set back to 0 so that the check speaks for this call alone: the module has no plain
    // variable, so no heading may be opened.
    printed = 0;
    gen_c_globals(&variables, &ctx, order(), 0, &printed);
    EXPECT_EQ(printed, 0);
    EXPECT_EQ(variables.str(), "");
}

TEST_F(MainBodyTest, ValuesDeclaredElsewhereOpenNoSection) {
    ASSERT_EQ(check({{"main.qb",
                      "parameter \"p\" { type = Int\n default = 1 }\n"
                      "ability \"value\" \"v\" { type = Int }\n"
                      "ability \"define\" \"D\" { value = 2 }\n"}},
                    {builtin_provider("Quillbay/c"), tally()}),
              0)
        << errors();
    // Shows that ctx really holds a value the configuration does not declare; without it, the
    // empty output below would prove less.
    ASSERT_NE(value_named("TallyLimit"), nullptr);
    for (int constants : {1, 0}) {
        strbuf out;
        int printed = 0;
        gen_c_globals(&out, &ctx, order(), constants, &printed);
        EXPECT_EQ(out.str(), "") << constants;
    }
}

TEST_F(MainBodyTest, BlocksOfModuleInstancesAreReleasedAfterTheRootsInRunOrder) {
    ASSERT_EQ(load_unchecked({{"main.qb", "module \"a\" {\n  source = \"./m\"\n}\nmodule \"b\" {\n  source = \"./m\"\n}\n"},
                              {"m/main.qb", "variable \"n\" { type = Int }\n"}},
                             {}),
              0)
        << errors();
    // Builds a Block record directly, so that each root value below differs from the plain one by
    // a single flag: guard_ref, in_function or data_block_ref.
    auto block = [](const char *c_name, int guard, int in_function, int data) {
        value_decl v;
        v.code = TYPE_BLOCK;
        v.target = TYPE_INT;
        v.is_value_ability = 1;
        v.c_name = std::string("qb->") + c_name;
        v.state_field = c_name;
        v.guard_ref = guard;
        v.in_function = in_function;
        v.data_block_ref = data;
        return v;
    };
    ctx.values.push_back(block("root", 0, 0, 0));
    ctx.values.push_back(block("kept", 1, 0, 0));
    ctx.values.push_back(block("local", 0, 1, 0));
    ctx.values.push_back(block("data", 0, 0, 1));
    ctx.modules[0].instances[0]->values.push_back(block("a_x", 0, 0, 0));
    ctx.modules[1].instances[0]->values.push_back(block("b_x", 0, 0, 0));
    ctx.run_order = {1, 0};  // b runs before a
    strbuf out;
    gen_emit_free_guarded(&out, &ctx, ctx.run_order);
    // The guarded value is freed through qb_guarded_kept instead of qb->, and the function's own
    // value and the data value are absent. The order 1, 0 puts b_x before a_x.
    EXPECT_EQ(out.str(), "    free(qb->root.v);\n    free(qb_guarded_kept.v);\n    free(qb->b_x.v);\n    free(qb->a_x.v);\n");
}

TEST_F(MainBodyTest, AbilityCodeIsIndentedAndListsAreSeparated) {
    provider *p = provider_from("Test/lines", {{"provider.qb",
                                                "provider \"Test/lines\" {\n  lang = \"C\"\n"
                                                "  ability \"two\" { }\n"
                                                "  ability \"group\" {\n"
                                                "    attribute \"items\" { type = AbilityList }\n"
                                                "  }\n}\n"},
                                               {"two.c.tmpl", "a\n\nb"},
                                               {"group.c.tmpl", ""}});
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(check({{"main.qb", "ability \"two\" \"t\" {}\n"
                                 "ability \"group\" \"g\" {\n  items = [ability.two.x, ability.two.off, ability.two.y]\n}\n"
                                 "ability \"group\" \"none\" {\n  items = [ability.two.off2]\n}\n"
                                 "ability \"two\" \"x\" {}\nability \"two\" \"y\" {}\n"
                                 "ability \"two\" \"off\" {\n  enabled = false\n}\n"
                                 "ability \"two\" \"off2\" {\n  enabled = false\n}\n"}},
                    {p}),
              0)
        << errors();
    default_run_order(&ctx);
    // Nested abilities are not run from main; the group writes nothing.
    strbuf body;
    ASSERT_EQ(gen_main_body(&body, &ctx, ctx.providers.data(), order()), 0);
    // Only t is run from main, because the other "two" abilities sit in a group's list. The empty
    // template line gets no spaces, and a blank line follows the code.
    EXPECT_EQ(body.str(), "    /* ability.two.t */\n    a\n\n    b\n\n");

    strbuf list;
    // The caller writes the first line's indent, since the list writer indents only the lines
    // after it.
    strbuf_append_str(&list, "  ");
    ASSERT_EQ(gen_emit_handler_list(&list, &ctx, ctx.providers.data(), attr_value("g", "items"), "  "), 0);
    // The disabled ability between x and y leaves neither text nor a second separator, and nothing
    // follows the last line.
    EXPECT_EQ(list.str(), "  /* ability.two.x */\n  a\n\n  b\n  /* ability.two.y */\n  a\n\n  b");
    strbuf empty;
    ASSERT_EQ(gen_emit_handler_list(&empty, &ctx, ctx.providers.data(), attr_value("none", "items"), "  "), 0);
    EXPECT_EQ(empty.str(), "");
}
