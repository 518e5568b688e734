/*
 * Tests the run order from parsed links to the final sequence, along with the dependency, nesting
 * and generated-name checks that work on the same context. Most tests use load_unchecked, which
 * leaves parents, links and identifiers for the test to set by hand, and then call one function
 * under test directly. Node numbers therefore matter throughout: abilities count from 0 in the
 * order they are written, and modules follow them. Expected errors contain line and column, so
 * changing the layout of a source string changes the expected text too.
 */
#include "check/run_order.h"

#include <cstdlib>

#include "check/check_run.h"
#include "check/dependencies.h"
#include "check/generated_names.h"
#include "check/test_check.h"
#include "lang/syntax_util.h"

namespace {
// The run order as addresses, joined with spaces.
std::string order_text(const project_context &ctx) {
    std::string text;
    for (int node : ctx.run_order) text += (text.empty() ? "" : " ") + node_address(&ctx, node);
    return text;
}

// `count` print abilities p0, p1, ... (one per line) and then the text.
std::string prints(int count, const std::string &more = "") {
    std::string text;
    for (int i = 0; i < count; i++) text += "ability \"print\" \"p" + std::to_string(i) + "\" { message = \"\" }\n";
    return text + more;
}
}  // namespace

// Parsing depends_on: lists of ability and module addresses, and every
// refusal with its place.
TEST_F(CheckTest, DependsOnEntries) {
    struct row {
        const char *value;  // on line 5, from column 16
        const char *deps;   // the nodes appended
        const char *error;
    } rows[] = {
        {"[ability.print.greet, module.calc, ability.print.a]", "1 3 0", ""},
        {"[]", "", ""},
        {"ability.print.a", "", "main.qb 5:16 depends_on must be a list, e.g. [ability.prompt.Name]\n"},
        {"[ability.print.a, \"ability.print.a\"]", "0",
         "main.qb 5:34 depends_on entries must look like ability.<type>.<name>\n"},
        {"[var.x]", "", "main.qb 5:17 depends_on entries must look like ability.<type>.<name>\n"},
        {"[ability.print.gret]", "", "main.qb 5:17 unknown ability \"ability.print.gret\" [ability.print.greet]\n"},
        {"[module.calx]", "", "main.qb 5:17 unknown module \"module.calx\" [calc]\n"},
    };
    for (const row &r : rows) {
        next_case();
        ASSERT_EQ(load_unchecked({{"main.qb", std::string("ability \"print\" \"a\" { message = \"\" }\n"
                                                         "ability \"print\" \"greet\" { message = \"\" }\n"
                                                         "module \"calc\" { source = \"./calc\" }\n"
                                                         "ability \"print\" \"b\" {\n  depends_on = ") +
                                                 r.value + "\n}\n"},
                                  {"calc/main.qb", ""}},
                                 {}),
                  0)
            << errors();
        // Written in ability order, as the parser expects. It supplies the suggestion for the
        // misspelled gret.
        std::vector<std::string> addresses{"ability.print.a", "ability.print.greet", "ability.print.b"};
        // Ability b is the third one, and depends_on is its sole attribute.
        const syntax_attr *attr = &ctx.abilities[2].body->attrs[0];
        std::vector<int> deps;
        EXPECT_EQ(depends_on_parse(&ctx, deps, attr, addresses), *r.error ? 1 : 0) << r.value;
        std::string got;
        for (int d : deps) got += (got.empty() ? "" : " ") + std::to_string(d);
        EXPECT_EQ(got, r.deps) << r.value;
        EXPECT_EQ(errors(), r.error) << r.value;
    }
}

// Ability lists ordered by the links between their entries, and the ranks
// the recorded groups give in the run order.
TEST_F(CheckTest, ListOrderGroups) {
    struct row {
        const char *list;     // entries of L's body, from abilities p0 .. p3
        int parent;           // parent given to p0 .. p3 (-1: file level)
        const char *links;    // "i>j": pi depends on pj
        const char *written;  // the list afterwards
        const char *order;    // the run order
    } rows[] = {
        // No group: the declaration order, abilities then modules.
        {"", 4, "", "", "ability.print.p0 ability.print.p1 ability.print.p2 ability.print.p3 ability.loop.L"},
        // The group deals its entries' ranks out in list order: [p1, p0]
        // runs p1 first; [p3, p0, p2] takes ranks 0, 2 and 3, so p1 (rank
        // 1) runs between p3 and p0.
        {"ability.print.p1, ability.print.p0", 4, "", "ability.print.p1 ability.print.p0",
         "ability.print.p1 ability.print.p0 ability.print.p2 ability.print.p3 ability.loop.L"},
        {"ability.print.p3, ability.print.p0, ability.print.p2", 4, "", "ability.print.p3 ability.print.p0 ability.print.p2",
         "ability.print.p3 ability.print.p1 ability.print.p0 ability.print.p2 ability.loop.L"},
        // [x, y] with x waiting for y is rewritten [y, x].
        {"ability.print.p0, ability.print.p1", 4, "0>1", "ability.print.p1 ability.print.p0",
         "ability.print.p1 ability.print.p0 ability.print.p2 ability.print.p3 ability.loop.L"},
        {"ability.print.p0, ability.print.p1, ability.print.p2", 4, "0>2 1>0", "ability.print.p2 ability.print.p0 ability.print.p1",
         "ability.print.p2 ability.print.p0 ability.print.p1 ability.print.p3 ability.loop.L"},
        // One entry, a top-level entry, or an entry that is no address of
        // this context: no group, nothing moves.
        {"ability.print.p1", 4, "", "ability.print.p1",
         "ability.print.p0 ability.print.p1 ability.print.p2 ability.print.p3 ability.loop.L"},
        {"ability.print.p1, ability.print.p0", -1, "", "ability.print.p1 ability.print.p0",
         "ability.print.p0 ability.print.p1 ability.print.p2 ability.print.p3 ability.loop.L"},
        {"ability.print.p1, ability.print.zz", 4, "", "ability.print.p1 ability.print.zz",
         "ability.print.p0 ability.print.p1 ability.print.p2 ability.print.p3 ability.loop.L"},
    };
    // In the row with links 0>2 and 1>0, p2 is the one entry that waits for nothing; placing it
    // frees p0, which in turn frees p1. The recorded group p2, p0, p1 then receives ranks 0, 1 and
    // 2, while p3 and L keep 3 and 4.
    for (const row &r : rows) {
        next_case();
        ASSERT_EQ(load_unchecked({{"main.qb", prints(4, std::string("ability \"loop\" \"L\" {\n  body = [") + r.list +
                                                         "]\n}\n")}},
                                 {}),
                  0)
            << errors();
        // The parent decides whether a list entry counts as nested. The row with -1 uses the same
        // list as an earlier one, so the missing group there is due to the parent alone.
        for (int i = 0; i < 4; i++) ctx.abilities[(size_t)i].parent = r.parent;
        // Reads three characters per link, then skips the space before the next. Nodes must be
        // single digits.
        for (const char *l = r.links; *l; l += strspn(l, " ")) {
            ctx.abilities[(size_t)(l[0] - '0')].deps.push_back(l[2] - '0');
            l += 3;
        }
        // This is the list inside the loaded tree, so the rewrite is visible through the same
        // pointer below.
        expr_node *list = attr_value("L", "body");
        // Counted beforehand, so the comparison below tells whether this call added a group.
        size_t groups = ctx.list_groups.size();
        list_order_by_deps(&ctx, list);
        std::string written;
        for (int i = 0; i < list->element_count; i++) written += (i ? " " : "") + std::string(list->elements[i]->ref_name);
        EXPECT_EQ(written, r.written) << r.list;
        bool moved_or_grouped = ctx.list_groups.size() > groups;
        // A group is expected when the entries are nested, the list holds at least two of them,
        // shown by the comma, and none is the unknown zz. Rows whose list was already in order
        // expect one as well.
        EXPECT_EQ(moved_or_grouped, r.parent >= 0 && std::string(r.list).find(',') != std::string::npos &&
                                        std::string(r.list).find("zz") == std::string::npos)
            << r.list;
        // Uses the links as well as the groups, so a linked row would fail here if its group and
        // its links disagreed.
        ASSERT_EQ(run_order_compute(&ctx), 0) << errors();
        EXPECT_EQ(order_text(ctx), r.order) << r.list;
    }
}

// Cycles: among list entries (left alone, reported by the run order), of
// one node, and longer ones named in walk order.
TEST_F(CheckTest, DependencyCycles) {
    struct row {
        const char *links;
        const char *error;
    } rows[] = {
        {"0>0", "main.qb 1:1 dependency cycle involving ability.print.p0\n"},
        {"1>2 2>1", "main.qb 2:1 dependency cycle involving ability.print.p1 and ability.print.p2\n"},
        {"0>1 1>2 2>3 3>1", "main.qb 2:1 dependency cycle involving ability.print.p1, ability.print.p2 and ability.print.p3\n"},
        {"3>2 2>3 1>1", "main.qb 2:1 dependency cycle involving ability.print.p1\n"},
        {"0>4 4>0", "main.qb 1:1 dependency cycle involving ability.print.p0 and module.m\n"},
    };
    for (const row &r : rows) {
        next_case();
        ASSERT_EQ(load_unchecked({{"main.qb", prints(4, "module \"m\" { source = \"./m\" }\n")},
                                  {"m/main.qb", "ability \"print\" \"q\" {\n  depends_on = [ability.print.q]\n}\n"}},
                                 {}),
                  0)
            << errors();
        for (const char *l = r.links; *l; l += strspn(l, " ")) {
            int from = l[0] - '0', to = l[2] - '0';
            // Node 4 keeps its links in the module declaration, not in the ability table.
            if (from < 4)
                ctx.abilities[(size_t)from].deps.push_back(to);
            else
                ctx.modules[0].deps.push_back(to);
            l += 3;
        }
        // The instance's own cycle is never reached: the root's stops first.
        ctx.modules[0].instances[0]->abilities[0].deps.push_back(0);
        EXPECT_EQ(run_order_compute(&ctx), 1) << r.links;
        EXPECT_EQ(errors(), r.error) << r.links;
        // The instance also holds a cycle of its own, so an empty order and a single error show
        // that it was not visited.
        EXPECT_TRUE(ctx.modules[0].instances[0]->run_order.empty());
    }

    // A cycle among the entries of one list leaves it as written.
    next_case();
    // p0 and p1 are nodes 0 and 1, and L, node 2, becomes the parent of both. The list is written
    // p1 before p0, so a sort that ignored the cycle and fell back to node order would be noticed.
    ASSERT_EQ(load_unchecked({{"main.qb", prints(2, "ability \"loop\" \"L\" {\n  body = [ability.print.p1, ability.print.p0]\n}\n")}}, {}), 0);
    ctx.abilities[0].parent = ctx.abilities[1].parent = 2;
    ctx.abilities[0].deps = {1};
    ctx.abilities[1].deps = {0};
    list_order_by_deps(&ctx, attr_value("L", "body"));
    // A group recorded for a cyclic list would give ranks to an order that does not exist.
    EXPECT_TRUE(ctx.list_groups.empty());
    EXPECT_STREQ(attr_value("L", "body")->elements[0]->ref_name, "ability.print.p1");
    // The walk starts at the lowest node, so p0 is named first although the list begins with p1.
    EXPECT_EQ(run_order_compute(&ctx), 1);
    EXPECT_EQ(errors(), "main.qb 1:1 dependency cycle involving ability.print.p0 and ability.print.p1\n");

    // A cycle in one instance stops the instances after it.
    next_case();
    // With count = 2 the declaration has two instances but remains a single node of the root,
    // hence one module.m in the root's order.
    ASSERT_EQ(load_unchecked({{"main.qb", "module \"m\" {\n  source = \"./m\"\n  count = 2\n}\n"},
                              {"m/main.qb", prints(1)}},
                             {}),
              0);
    // The cycle is put into the first instance, so the second would be reached only if the failure
    // were not passed up at once.
    ctx.modules[0].instances[0]->abilities[0].deps = {0};
    EXPECT_EQ(run_order_compute(&ctx), 1);
    EXPECT_EQ(errors(), "./m/main.qb 1:1 dependency cycle involving ability.print.p0\n");
    // The root was ordered before its instances were looked at, and it keeps that order although
    // the call failed.
    EXPECT_EQ(order_text(ctx), "module.m");
    EXPECT_TRUE(ctx.modules[0].instances[1]->run_order.empty());
}

// Includes 0 and the largest int, the widest gap two ranks can have. Their difference of
// 2147483647 still fits in an int in both directions, which a comparator that subtracts depends
// on.
TEST(CompareUnsigned, SortsRanksAscending) {
    uint32_t ranks[] = {7, 0, 3, 2147483647u, 1};
    qsort(ranks, 5, sizeof ranks[0], compare_unsigned);
    EXPECT_EQ(ranks[0], 0u);
    EXPECT_EQ(ranks[1], 1u);
    EXPECT_EQ(ranks[2], 3u);
    EXPECT_EQ(ranks[3], 7u);
    EXPECT_EQ(ranks[4], 2147483647u);
}

// Abilities depend on the modules whose outputs they read, also through a
// chain of called functions; a module on those its inputs read. The run
// order then puts each module first.
TEST_F(CheckTest, ModuleDependenciesThroughCalls) {
    ASSERT_EQ(load_unchecked({{"main.qb", "ability \"print\" \"first\" {\n  message = \"${outer()}\"\n}\n"
                                          "ability \"function\" \"outer\" {\n  return = inner(1)\n}\n"
                                          "ability \"function\" \"inner\" {\n  return = module.net.addr + 1\n}\n"
                                          "ability \"print\" \"alone\" {\n  message = \"${inner2()}\"\n}\n"
                                          "ability \"call\" \"c\" {\n  function = ability.function.inner\n}\n"
                                          "ability \"print\" \"dep\" {\n  message = \"x\"\n  depends_on = [module.net]\n}\n"
                                          "module \"user\" {\n  source = \"./m\"\n  in = module.net.addr\n}\n"
                                          "module \"net\" {\n  source = \"./m\"\n}\n"},
                              {"m/main.qb", "variable \"in\" {\n  type = Int\n  default = 1\n}\n"
                                            "output \"addr\" {\n  value = var.in\n}\n"}},
                             {}),
              0)
        << errors();
    check_run run{&ctx, &ctx, ctx.providers.data(), (int)ctx.providers.size(), {}};
    // Builds the addresses in ability order, the form depends_on_parse needs, since no check has
    // filled them in.
    for (const ability_decl &a : ctx.abilities) run.ability_names.push_back("ability." + a.kind + "." + a.name);
    ability_decl *dep = ability_named("dep");
    // Parsed by hand before dependencies_check. The message of dep reads no module, so this
    // attribute is the sole source of its link.
    ASSERT_EQ(depends_on_parse(&ctx, dep->deps, body_find_attr(dep->body, "depends_on"), run.ability_names), 0);
    ASSERT_EQ(dependencies_check(&run), 0) << errors();
    // Six abilities come first and user is the first module, so net is node 7.
    const int net = 6 + 1;
    struct row {
        const char *ability;
        std::vector<int> deps;
    } rows[] = {
        {"first", {net}}, {"outer", {net}}, {"inner", {net}}, {"alone", {}}, {"c", {net}}, {"dep", {net}},
    };
    for (const row &r : rows) EXPECT_EQ(ability_named(r.ability)->deps, r.deps) << r.ability;
    EXPECT_EQ(ctx.modules[0].deps, std::vector<int>{net});
    EXPECT_TRUE(ctx.modules[1].deps.empty());
    ASSERT_EQ(run_order_compute(&ctx), 0) << errors();
    // At the start just alone (node 3) and net (node 7) wait for nothing, and the lower one goes
    // first. Placing net releases the rest, which then follow in node order, with module user,
    // node 6, at the end.
    EXPECT_EQ(order_text(ctx), "ability.print.alone module.net ability.print.first ability.function.outer "
                               "ability.function.inner ability.call.c ability.print.dep module.user");
}

// Identifiers of values, functions and handler lists across the tree.
TEST_F(CheckTest, GeneratedNames) {
    provider windows{};
    windows.source = "Fixture/windows";
    ability_type window;
    window.name = "window";
    for (const char *name : {"c", "b_c", "other"}) {
        attribute_decl d;
        d.name = name;
        d.kind = ATTR_ABILITY_LIST;
        // The list named other is not a handler, so it must not produce an identifier although a_b
        // sets it.
        d.handler = std::string(name) != "other";
        window.attrs.push_back(d);
    }
    windows.abilities.push_back(window);
    ASSERT_EQ(load_unchecked({{"main.qb", "ability \"window\" \"a_b\" {\n  c = []\n  other = []\n}\n"
                                          "ability \"window\" \"a\" {\n  b_c = []\n}\n"
                                          "variable \"v\" {\n  type = Int\n  default = 1\n}\n"
                                          "ability \"function\" \"f\" {\n}\nability \"function\" \"method\" {\n}\n"
                                          "module \"m\" {\n  source = \"./m\"\n  count = 2\n}\n"},
                              {"m/main.qb", "variable \"v\" {\n  type = Int\n  default = 1\n}\n"}},
                             {&windows}),
              0)
        << errors();
    checked_providers = ctx.providers.data();
    checked_provider_count = (int)ctx.providers.size();
    for (ability_decl &a : ctx.abilities) {
        // Index 0 twice selects the window type of the one provider loaded, where the attribute
        // kinds and handler flags are declared.
        if (a.kind == "window") a.provider_index = a.type_index = 0;
        if (a.kind == "function") a.function_ident = "qf_" + a.name;
    }
    // A function with a class index is left out of the collected names, so qf_method does not
    // appear below although function_ident is set.
    ability_named("method")->class_index = 0;
    // The identifiers of values are given rather than derived, so the expected list shows what is
    // collected and in which order: the root's values, lists and functions, then each instance's
    // values.
    ctx.values[0].c_name = "qv_v";
    ctx.modules[0].instances[0]->values[0].c_name = "qv_m_0_v";
    ctx.modules[0].instances[1]->values[0].c_name = "qv_m_1_v";
    std::vector<generated_name> list;
    generated_names_collect(&ctx, list);
    std::string got;
    for (const generated_name &n : list) got += n.ident + " (" + n.description + ")\n";
    EXPECT_EQ(got, "qv_v (v)\nqb_a_b_c (the c list of ability.window.a_b)\nqb_a_b_c (the b_c list of ability.window.a)\n"
                   "qf_f (ability.function.f)\nqv_m_0_v (v)\nqv_m_1_v (v)\n");

    check_run run{&ctx, &ctx, ctx.providers.data(), (int)ctx.providers.size(), {}};
    EXPECT_EQ(generated_names_check(&run), 1);
    EXPECT_EQ(errors(), "main.qb 5:1 \"the c list of ability.window.a_b\" (main.qb line 1) and \"the b_c list of "
                        "ability.window.a\" both become the C name \"qb_a_b_c\"; rename one\n");
}

// Equal names in a module instance carry its prefix; a root name that
// spells the same identifier as an instance's is refused at the instance's.
TEST_F(CheckTest, GeneratedNamesAcrossModules) {
    EXPECT_EQ(check({{"main.qb", "variable \"calc_limit\" {\n  type = Int\n  default = 1\n}\n"
                                 "module \"calc\" {\n  source = \"./calc\"\n}\n"},
                     {"calc/main.qb", "variable \"limit\" {\n  type = Int\n  default = 1\n}\n"}},
                    {tally(), core()}),
              1);
    EXPECT_EQ(errors(), "./calc/main.qb 1:1 \"calc_limit\" (main.qb line 1) and \"limit\" both become the C name "
                        "\"qv_calc_limit\"; rename one\n");
    next_case();
    EXPECT_EQ(check({{"main.qb", "variable \"limit\" {\n  type = Int\n  default = 1\n}\n"
                                 "module \"calc\" {\n  source = \"./calc\"\n  count = 2\n}\n"},
                     {"calc/main.qb", "variable \"limit\" {\n  type = Int\n  default = 1\n}\n"}},
                    {tally(), core()}),
              0)
        << errors();
}

// Rings of lists, links across lists and `inside` kinds, on links the
// per-ability rules would have made (set here by hand).
TEST_F(CheckTest, NestingAndListLinks) {
    provider kinds{};
    kinds.source = "Fixture/kinds";
    const std::vector<std::vector<std::string>> inside = {{}, {"function"}, {"loop", "for"}, {"loop", "for", "query"}};
    for (const char *name : {"plain", "ret", "brk", "cont"}) {
        ability_type t;
        t.name = name;
        // The number of types added so far picks the matching entry, so the names and the inside
        // lists must stay in the same order: ret needs a function, brk a loop or for, cont a loop,
        // for or query.
        t.inside = inside[kinds.abilities.size()];
        kinds.abilities.push_back(t);
    }
    const char *const main =
        "ability \"if\" \"I\" {\n  then = [ability.print.a]\n  else = [ability.print.b]\n}\n"  // 0
        "ability \"print\" \"a\" {\n}\n"                                                      // 1
        "ability \"print\" \"b\" {\n}\n"                                                      // 2
        "ability \"loop\" \"L\" {\n  body = [ability.print.c]\n}\n"                          // 3
        "ability \"print\" \"c\" {\n}\n"                                                      // 4
        "ability \"print\" \"d\" {\n}\n"                                                      // 5
        "ability \"loop\" \"M\" {\n  body = [ability.loop.L]\n}\n"                           // 6
        "module \"m\" {\n  source = \"./m\"\n}\n";
    struct row {
        const char *name;
        void (*setup)(project_context *);
        const char *error;
    } rows[] = {
        {"valid", [](project_context *) {}, ""},
        {"then waits for else", [](project_context *c) { c->abilities[1].deps = {2}; },
         "main.qb 5:1 depends_on can only link abilities in the same list; ability.print.a and ability.print.b are not "
         "(members of different lists of one ability, such as then and else, cannot wait for each other)\n"},
        {"list waits for file level", [](project_context *c) { c->abilities[4].deps = {5}; },
         "main.qb 12:1 depends_on can only link abilities in the same list; ability.print.c and ability.print.d are not\n"},
        {"list waits for a module", [](project_context *c) { c->abilities[4].deps = {7}; },
         "main.qb 12:1 depends_on can only link abilities in the same list; ability.print.c and module.m are not\n"},
        {"file level waits for file level and a module", [](project_context *c) { c->abilities[5].deps = {0, 7}; }, ""},
        {"loops inside each other", [](project_context *c) { c->abilities[6].parent = 3; },
         "main.qb 9:1 ability.loop.L is inside itself through ability lists\n"},
        {"return at file level", [](project_context *c) { c->abilities[5].type_index = 1; },
         "main.qb 14:1 ability.print.d must be inside a function\n"},
        {"break inside an if inside a loop", [](project_context *c) {
             // Moves the if into loop L, so the break in its then list has a loop two levels up.
             // The search must go on past the if, which does not satisfy the rule itself.
             c->abilities[0].parent = 3;
             c->abilities[1].type_index = 2;
         }, ""},
        {"break in an if at file level", [](project_context *c) { c->abilities[1].type_index = 2; },
         "main.qb 5:1 ability.print.a must be inside a loop or for\n"},
        {"continue at file level", [](project_context *c) { c->abilities[5].type_index = 3; },
         "main.qb 14:1 ability.print.d must be inside a loop, for or query\n"},
    };
    for (const row &r : rows) {
        next_case();
        // Loaded again for each row, since setup changes the abilities in place.
        ASSERT_EQ(load_unchecked({{"main.qb", main}, {"m/main.qb", ""}}, {&kinds}), 0) << errors();
        checked_providers = ctx.providers.data();
        checked_provider_count = 1;
        // Gives every ability the type plain, which has no inside rule, so a nesting error can
        // come only from a type_index that setup changes.
        for (ability_decl &a : ctx.abilities) a.provider_index = a.type_index = 0;
        // Sets both halves of a nesting. The parent alone would not separate then from else,
        // because a and b share the parent I; list_expr records which list holds the ability.
        auto nest = [&](int child, int parent, const char *list) {
            ctx.abilities[(size_t)child].parent = parent;
            ctx.abilities[(size_t)child].list_expr = body_find_attr(ctx.abilities[(size_t)parent].body, list)->value;
        };
        nest(1, 0, "then");
        nest(2, 0, "else");
        nest(4, 3, "body");
        // Puts loop L inside loop M. Setup can then close a ring by making L the parent of M.
        nest(3, 6, "body");
        // Runs after the nesting is in place, so a row can override a parent or type set above.
        r.setup(&ctx);
        check_run run{&ctx, &ctx, ctx.providers.data(), 1, {}};
        for (const ability_decl &a : ctx.abilities) run.ability_names.push_back("ability." + a.kind + "." + a.name);
        // Returns 1 for a row that expects an error, so the expected text also decides the
        // expected result.
        EXPECT_EQ(dependencies_check(&run), *r.error ? 1 : 0) << r.name;
        EXPECT_EQ(errors(), r.error) << r.name;
    }
}
