/*
 * Checks the answers model.cpp gives about types, widths, nesting and marks. The tests use
 * load_unchecked, then set by hand the fields a question depends on, such as links, parents,
 * result types and expression types, so each answer can be tied to one cause. Tables of small
 * configurations cover the declared cases, and modules show that instances are visited after the
 * root. Tests that use gen_context set its fields first, because it is global and outlives a
 * single call.
 */
#include <gtest/gtest.h>

#include "gen/gen_context.h"
#include "gen/model.h"
#include "gen/test_gen.h"
#include "lang/syntax_util.h"

class ModelTest : public GenTest {
protected:
    // Links an ability to a provider's ability type as the checker does.
    void link(ability_decl *a, int provider_index, const char *type_name) {
        // Both indices have to be set, since collect_number_widths skips an ability when either is
        // out of range. An unknown name fails the test instead of leaving the ability quietly
        // unlinked.
        const provider *p = ctx.providers[(size_t)provider_index];
        for (size_t t = 0; t < p->abilities.size(); t++)
            if (p->abilities[t].name == type_name) {
                a->provider_index = provider_index;
                a->type_index = (int)t;
                return;
            }
        ADD_FAILURE() << "no ability type " << type_name;
    }
};

// The rows reach Char through a Block value, an Array value and an Array field of a struct. The
// second File row asks for Bool, to show that an unrelated type is not reported.
TEST_F(ModelTest, UsesTypeCountsValuesElementsResultsLocalsAndFields) {
    struct row {
        const char *main_qb;
        type_code code;
        int used;
    } rows[] = {
        {"variable \"f\" { type = File }\n", TYPE_FILE, 1},
        {"variable \"f\" { type = File }\n", TYPE_BOOL, 0},
        {"ability \"value\" \"b\" { type = Block of = Char }\n", TYPE_CHAR, 1},
        {"variable \"cs\" { type = Array of = Char size = 4 }\n", TYPE_CHAR, 1},
        {"ability \"struct\" \"P\" { fields = [{ name = \"cs\", type = Array, of = Char, size = 4 }] }\n", TYPE_CHAR, 1},
    };
    for (const row &r : rows) {
        next_case();
        ASSERT_EQ(load_unchecked({{"main.qb", r.main_qb}}, {}), 0) << r.main_qb << errors();
        EXPECT_EQ(model_uses_type(&ctx, r.code), r.used) << r.main_qb;
    }

    // A local of f and the result of g are the only sources of Char and File here, so each yes
    // comes from the ability walk and not from values. Nothing uses Bool.
    next_case();
    ASSERT_EQ(load_unchecked({{"main.qb", "ability \"function\" \"f\" {}\nability \"function\" \"g\" {}\n"}}, {}), 0);
    add_local(ability_named("f"), "c", "Char", true);
    ability_named("g")->return_code = TYPE_FILE;
    EXPECT_EQ(model_uses_type(&ctx, TYPE_CHAR), 1);
    EXPECT_EQ(model_uses_type(&ctx, TYPE_FILE), 1);
    EXPECT_EQ(model_uses_type(&ctx, TYPE_BOOL), 0);
}

TEST_F(ModelTest, BlockTypesKeyOnCodeIndexAndSize) {
    ASSERT_EQ(load_unchecked({{"main.qb",
                               "ability \"value\" \"a\" { type = Block of = String size = 16 }\n"
                               "ability \"value\" \"b\" { type = Block of = String size = 32 }\n"
                               "ability \"value\" \"c\" { type = Block of = Int }\n"
                               "ability \"value\" \"d\" { type = Block of = Int }\n"
                               "ability \"value\" \"e\" { type = Block of = Int8 }\n"
                               "module \"m\" {\n  source = \"./m\"\n}\n"},
                              {"m/main.qb", "ability \"value\" \"f\" { type = Block of = String size = 16 }\n"
                                            "ability \"value\" \"g\" { type = Block of = Char }\n"}},
                             {}),
              0)
        << errors();
    std::vector<block_element_type> list;
    collect_block_types(&ctx, &list);
    std::string got;
    for (const block_element_type &t : list)
        got += std::to_string(t.code) + "/" + std::to_string(t.index) + "/" + std::to_string(t.size) + " ";
    // Each entry is code/index/size. c and d are both plain Int and merge into 2/-1/0, while Int8
    // has the same code but row 0 and stays apart. The module's String of 16 is already listed, so
    // only its Char is added, at the end.
    EXPECT_EQ(got, "0/-1/16 0/-1/32 2/-1/0 2/0/0 1/-1/0 ");
}

TEST_F(ModelTest, BytesSizesOnceEachInFirstSeenOrder) {
    ASSERT_EQ(load_unchecked({{"main.qb",
                               "variable \"a\" { type = Bytes size = 16 }\n"
                               "variable \"b\" { type = Bytes size = 32 }\n"
                               "ability \"value\" \"c\" { type = Bytes size = 16 }\n"
                               "ability \"value\" \"local\" { type = Bytes size = 8 }\n"
                               "module \"m\" {\n  source = \"./m\"\n}\n"},
                              {"m/main.qb", "variable \"d\" { type = Bytes size = 64 }\n"}},
                             {}),
              0)
        << errors();
    // A function's own Bytes value needs its type as much as any other.
    value_named("local")->in_function = 1;
    std::vector<int64_t> sizes;
    collect_bytes_sizes(&ctx, &sizes);
    // c repeats the 16 of a and adds nothing. The module's 64 comes last because instances are
    // visited after the root.
    EXPECT_EQ(sizes, (std::vector<int64_t>{16, 32, 8, 64}));
    EXPECT_EQ(model_uses_bytes(&ctx), 1);
    // An instance can be asked as a context of its own, and then answers from its own values.
    EXPECT_EQ(model_uses_bytes(ctx.modules[0].instances[0].get()), 1);
}

TEST_F(ModelTest, FixedWidthFromDeclarationsAndTypedExpressions) {
    // Plain Int and Float have no row, so the first configuration answers 0. The others reach a
    // row directly, through a Pointer, Block or struct Array, or inside a module, where Size
    // counts as fixed-width too.
    struct row {
        const char *main_qb;
        int used;
    } rows[] = {
        {"variable \"n\" { type = Int }\nvariable \"x\" { type = Float }\n", 0},
        {"variable \"n\" { type = Int8 }\n", 1},
        {"variable \"p\" { type = Pointer to = UInt32 }\n", 1},
        {"ability \"value\" \"b\" { type = Block of = Float64 }\n", 1},
        {"ability \"struct\" \"P\" { fields = [{ name = \"xs\", type = Array, of = Int16, size = 2 }] }\n", 1},
        {"module \"m\" {\n  source = \"./m\"\n}\n", 1},
    };
    for (const row &r : rows) {
        next_case();
        // The module file is loaded with every row but matters only to the last, which is the one
        // that declares the module. The first row would answer 1 otherwise.
        ASSERT_EQ(load_unchecked({{"main.qb", r.main_qb}, {"m/main.qb", "variable \"s\" { type = Size }\n"}}, {}), 0)
            << errors();
        EXPECT_EQ(model_uses_fixed_width(&ctx), r.used) << r.main_qb;
    }

    next_case();
    ASSERT_EQ(load_unchecked({{"main.qb", "ability \"function\" \"f\" {}\nability \"print\" \"p\" { message = 1 }\n"}},
                             {}),
              0);
    // The starting point is 0, and each step below removes the previous cause before adding the
    // next, so every 1 has a single source.
    EXPECT_EQ(model_uses_fixed_width(&ctx), 0);
    add_local(ability_named("f"), "u", "UInt8", false);
    EXPECT_EQ(model_uses_fixed_width(&ctx), 1);
    ability_named("f")->locals.clear();
    ability_named("f")->return_code = TYPE_INT;
    ability_named("f")->return_index = ROW_UINT64;
    EXPECT_EQ(model_uses_fixed_width(&ctx), 1);
    // The result stays Int but loses its row, so it no longer counts. What is left to find is the
    // type of the print message, which only the expression walk sees.
    ability_named("f")->return_index = -1;
    attr_value("p", "message")->type = expr_type{TYPE_INT, -1, ROW_INT32};
    EXPECT_EQ(model_uses_fixed_width(&ctx), 1);
}

TEST_F(ModelTest, NumberWidthsOfFixedWidthAttributes) {
    // n and d are declared with fixed_width and plain is not, so a width given to plain must leave
    // no bit behind.
    provider *p = provider_from("Test/w", {{"provider.qb",
                                           "provider \"Test/w\" {\n  lang = \"C\"\n"
                                           "  ability \"put\" {\n"
                                           "    attribute \"n\" { type = Expression  fixed_width = true }\n"
                                           "    attribute \"d\" { type = Expression  fixed_width = true }\n"
                                           "    attribute \"plain\" { type = Expression }\n"
                                           "  }\n}\n"},
                                          {"put.c.tmpl", ""}});
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(load_unchecked({{"main.qb", "ability \"put\" \"a\" { n = 1  plain = 2 }\n"
                                          "ability \"put\" \"b\" { d = 3 }\n"
                                          "ability \"put\" \"off\" { n = 4  d = 5  enabled = false }\n"}},
                             {p}),
              0)
        << errors();
    // The test sets links, the enabled flag and expression types itself, so the widths below do
    // not depend on what a checker would work out.
    for (const char *name : {"a", "b", "off"}) link(ability_named(name), 0, "put");
    ability_named("off")->enabled = 0;
    attr_value("a", "n")->type = expr_type{TYPE_INT, -1, ROW_UINT16};
    attr_value("a", "plain")->type = expr_type{TYPE_INT, -1, ROW_INT8};
    attr_value("b", "d")->type = expr_type{TYPE_INT, -1, -1};
    attr_value("off", "n")->type = expr_type{TYPE_INT, -1, ROW_UINT64};
    // Provider files give defaults only to other kinds; a record may still
    // carry one.
    expr_node *d = expr_new(EXPR_NUMBER, nullptr, 0);
    d->type = expr_type{TYPE_INT, -1, ROW_INT32};
    // attrs follows the order of the schema, so index 1 is d.
    p->abilities[0].attrs[1].default_value = d;

    // a: its n (UInt16) and d's default (Int32); b: its own d (plain Int);
    // b leaves n unset and n has no default.
    gen_context.put_mask = 0;
    collect_number_widths(&ctx, ctx.providers.data(), (int)ctx.providers.size());
    // Int8 from plain and UInt64 from the disabled ability are both missing. GEN_MASK_INT comes
    // from b, whose d has no row.
    EXPECT_EQ(gen_context.put_mask, (1 << ROW_UINT16) | (1 << ROW_INT32) | GEN_MASK_INT);
}

TEST_F(ModelTest, PreorderNumbersNestedAbilities) {
    ASSERT_EQ(load_unchecked({{"main.qb",
                               "ability \"function\" \"f\" { body = [ability.loop.l] }\n"
                               "ability \"loop\" \"l\" { body = [ability.print.a, ability.print.b] }\n"
                               "ability \"print\" \"a\" { message = \"a\" }\n"
                               "ability \"print\" \"b\" { message = \"b\" }\n"
                               "ability \"print\" \"other\" { message = \"c\" }\n"}},
                             {}),
              0);
    // Nesting is followed only where parent agrees with the list reference, so the parents are
    // filled in first: f holds l, and l holds both prints.
    ctx.abilities[1].parent = 0;
    ctx.abilities[2].parent = 1;
    ctx.abilities[3].parent = 1;
    std::vector<int> order, ends;
    number_abilities_preorder(&ctx, 0, &order, &ends);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    // f and l both end at 4, because the last print closes both subtrees. The first print stands
    // at position 2 and ends at 3. The ability outside the tree is never visited and keeps 0.
    EXPECT_EQ(ends, (std::vector<int>{4, 4, 3, 4, 0}));
}

TEST_F(ModelTest, FindFunctionTakesTheFirstFunctionOrMacro) {
    ASSERT_EQ(load_unchecked({{"main.qb", "ability \"print\" \"f\" { message = \"x\" }\n"
                                          "ability \"macro\" \"f\" {}\n"
                                          "ability \"function\" \"f\" {}\n"
                                          "ability \"function\" \"g\" {}\n"}},
                             {}),
              0)
        << errors();
    // The print ability also named f is declared first but is not callable, so it is passed over.
    // Of the two callables named f, the macro wins by coming earlier.
    ability_decl *f = find_function_ability(&ctx, "f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, "macro");
    EXPECT_EQ(find_function_ability(&ctx, "g"), ability_named("g"));
    EXPECT_EQ(find_function_ability(&ctx, "h"), nullptr);
}

TEST_F(ModelTest, RustMarksAnswerOnlyForTheirOwnContextWithRcMode) {
    ASSERT_EQ(load_unchecked({{"main.qb", "ability \"function\" \"f\" {}\nability \"function\" \"g\" {}\n"
                                          "module \"m\" {\n  source = \"./m\"\n}\n"},
                              {"m/main.qb", "ability \"function\" \"f\" {}\n"}},
                             {}),
              0);
    project_context *instance = ctx.modules[0].instances[0].get();
    gen_context.needs_state_records.clear();
    // The marks 0 and 1 line up with f and g by position, so only g is marked.
    gen_context.needs_state_records.push_back(needs_state_record{&ctx, {}, {}, {0, 1}});
    // needs_state_index counts from 1, so this names the one record in the list.
    ctx.needs_state_index = 1;
    instance->needs_state_index = 1;  // a stale number: the record is not its own
    gen_context.rc_mode = 1;
    EXPECT_EQ(gen_ability_is_marked(&ctx, ability_named("g")), 1);
    EXPECT_EQ(gen_ability_is_marked(&ctx, ability_named("f")), 0);
    EXPECT_EQ(gen_ability_is_marked(instance, &instance->abilities[0]), 0);
    // The ability belongs to the instance and does not lie in the root's vector, so the root
    // cannot answer for it.
    EXPECT_EQ(gen_ability_is_marked(&ctx, &instance->abilities[0]), 0);
    gen_context.rc_mode = 0;
    EXPECT_EQ(gen_ability_is_marked(&ctx, ability_named("g")), 0);
    // The record points to this test's ctx, so it must not stay in the global list once the test
    // is over.
    gen_context.needs_state_records.clear();
}
