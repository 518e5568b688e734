/*
 * Checks how module blocks become a tree of project_context instances. Each test hands the
 * fixture's load a set of paths and file texts, then either walks the resulting tree from
 * root.modules or compares the first reported diagnostic with its expected text. The tree tests
 * cover naming, inputs, parent links and what instances of one folder share, while the failure
 * tests pin exact positions and messages. The diagnostics list outlives a single load, so a test
 * that loads repeatedly has to empty it in between.
 */
#include "project/modules.h"

#include "project/test_project.h"

// Gives the text only for a template made of exactly one literal part, and null for anything else.
// A null compares unequal to a real string in EXPECT_STREQ, so an input of the wrong shape fails
// the check instead of crashing the test.
static const char *literal_text(const expr_node *e) {
    return e && e->kind == EXPR_TEMPLATE && e->part_count == 1 && !e->parts[0].is_expr ? e->parts[0].text : nullptr;
}

// The tree under test has two net instances from count, and inside each of them two site instances
// from for_each and one calc without either: 2 net, 4 site and 2 calc in total.
TEST_F(ProjectTest, NestedCountAndForEachInstances) {
    project_context root;
    ASSERT_EQ(load(&root, {
                              {"main.qb", "module \"net\" {\n  source = \"./net\"\n  count = 2\n  id = count.index\n"
                                          "  label = \"n${count.index}\"\n}\n"},
                              {"net/main.qb", "module \"site\" {\n  source = \"../site\"\n  for_each = [\"eu\", \"us\"]\n"
                                              "  region = each.key\n  name = each.value\n}\n"
                                              "module \"calc\" {\n  source = \"../calc\"\n}\n"},
                              {"site/main.qb", "variable \"region\" { type = String }\n"},
                              {"calc/main.qb", "variable \"x\" { type = Int }\n"},
                          }),
              0)
        << first_error();
    ASSERT_EQ(root.modules.size(), 1u);
    const module_decl &net = root.modules[0];
    ASSERT_EQ(net.instances.size(), 2u);
    for (int i = 0; i < 2; i++) {
        const project_context &n = *net.instances[(size_t)i];
        EXPECT_EQ(n.parent, &root);
        EXPECT_EQ(n.folder, "./net");
        // The index appears in two spellings: for i = 1 the address is module.net[1] while the C
        // prefix is net_1_, which stays usable inside an identifier.
        EXPECT_EQ(n.address_prefix, "module.net[" + std::to_string(i) + "]");
        EXPECT_EQ(n.c_prefix, "net_" + std::to_string(i) + "_");
        // The block has four attributes, but source and count steer the expansion itself, so only
        // id and label remain as inputs, in written order.
        ASSERT_EQ(n.module_inputs.size(), 2u);
        const expr_node *id = n.module_inputs[0].value;
        ASSERT_EQ(id->kind, EXPR_NUMBER);
        EXPECT_EQ(id->int_value, i);
        // A replaced count.index must carry its digits as text as well as its integer value; the
        // two have to agree.
        EXPECT_STREQ(id->number_text, std::to_string(i).c_str());
        // Only a reference that is the whole value is replaced.
        EXPECT_EQ(n.module_inputs[1].value->kind, EXPR_TEMPLATE);
        // "n${count.index}" stays as two parts, the literal n and the expression.
        EXPECT_EQ(n.module_inputs[1].value->part_count, 2);

        ASSERT_EQ(n.modules.size(), 2u);
        const module_decl &site = n.modules[0];
        ASSERT_EQ(site.instances.size(), 2u);
        const char *keys[2] = {"eu", "us"};
        for (int k = 0; k < 2; k++) {
            const project_context &s = *site.instances[(size_t)k];
            EXPECT_EQ(s.parent, &n);
            // The child's source is appended to the parent's folder as text, so the ".." stays
            // visible and is not folded away.
            EXPECT_EQ(s.folder, "./net/../site");
            EXPECT_EQ(s.address_prefix, n.address_prefix + ".module.site[\"" + keys[k] + "\"]");
            // Addresses use the quoted key but C prefixes use its position in the list: "us" under
            // the second net gives module.net[1].module.site["us"] and net_1_site_1_.
            EXPECT_EQ(s.c_prefix, n.c_prefix + "site_" + std::to_string(k) + "_");
            ASSERT_EQ(s.module_inputs.size(), 2u);
            EXPECT_STREQ(literal_text(s.module_inputs[0].value), keys[k]);
            // For a list, each.value is the same string as each.key.
            EXPECT_STREQ(literal_text(s.module_inputs[1].value), keys[k]);
        }
        const module_decl &calc = n.modules[1];
        ASSERT_EQ(calc.instances.size(), 1u);
        // Without count or for_each there is one instance and no index, as in
        // module.net[0].module.calc and net_0_calc_.
        EXPECT_EQ(calc.instances[0]->address_prefix, n.address_prefix + ".module.calc");
        EXPECT_EQ(calc.instances[0]->c_prefix, n.c_prefix + "calc_");
    }
    // Instances share the folder's text but not their records.
    EXPECT_NE(&net.instances[0]->modules, &net.instances[1]->modules);
    project_context_free(&root);
    // Freeing drops the instances but leaves the declarations in root.modules, so indexing it here
    // is still valid.
    EXPECT_TRUE(root.modules[0].instances.empty());
}

TEST_F(ProjectTest, ModuleReadingTable) {
    struct Case {
        const char *module_body;
        const char *want;
    } cases[] = {
        {"source = \"lib/calc\"", "2:12 shared module sources such as \"lib/calc\" are not supported yet; use a folder "
                                  "path starting with ./ or ../"},
        {"source = \"./calc\"\n  count = -1", "3:11 count must be a whole number from 0 to 1000"},
        {"source = \"./calc\"\n  count = 2.5", "3:11 count must be a whole number from 0 to 1000"},
        {"source = \"./calc\"\n  count = 1001", "3:11 count must be a whole number from 0 to 1000"},
        {"source = \"./calc\"\n  for_each = [\"a\", \"a\"]", "3:20 for_each must be a list of unique strings"},
        {"source = \"./calc\"\n  count = 3\n  n = each.key", "4:7 each.key is only allowed in a module block with for_each"},
    };
    for (const Case &c : cases) {
        // Without this, first_error would still return the message of an earlier case.
        diag_list.clear();
        project_context root;
        EXPECT_EQ(load(&root, {{"main.qb", std::string("module \"m\" {\n  ") + c.module_body + "\n}\n"},
                               {"calc/main.qb", "variable \"x\" { type = Int }\n"}}),
                  1);
        EXPECT_EQ(first_error(), c.want) << c.module_body;
        project_context_free(&root);
    }
}

TEST_F(ProjectTest, CountZeroLoadsNothing) {
    project_context root;
    // The folder holds nothing loadable: a count of 0 must not read it.
    ASSERT_EQ(load(&root, {{"main.qb", "module \"m\" {\n  source = \"./calc\"\n  count = 0\n}\n"}, {"calc/x.txt", "x"}}), 0)
        << first_error();
    EXPECT_EQ(root.modules[0].instance_count, 0);
    EXPECT_TRUE(root.modules[0].instances.empty());
}

// The last source, "../" seen from a/x, leads back to folder a, which is still being expanded. No
// two source texts match, so the loop shows only in the folders they reach; the message then lists
// the sources as written.
TEST_F(ProjectTest, SelfUseThroughParentFolder) {
    project_context root;
    EXPECT_EQ(load(&root, {{"main.qb", "module \"a\" {\n  source = \"./a\"\n}\n"},
                           {"a/main.qb", "module \"inner\" {\n  source = \"./x\"\n}\n"},
                           {"a/x/main.qb", "module \"up\" {\n  source = \"../\"\n}\n"}}),
              1);
    EXPECT_EQ(first_error(), "1:1 module \"up\" uses itself: ./a -> ./x -> ../");
}

TEST_F(ProjectTest, FolderParsedOnceForEveryInstance) {
    project_context root;
    ASSERT_EQ(load(&root, {{"main.qb", "module \"a\" {\n  source = \"./m\"\n  count = 3\n}\n"
                                       "module \"b\" {\n  source = \"./m\"\n}\n"},
                           {"m/main.qb", "ability \"print\" \"p\" {\n  message = \"x ${var.n}\"\n}\n"
                                         "variable \"n\" { type = Int }\n"},
                           {"m/more.qb", "ability \"print\" \"q\" {\n  message = \"y\"\n  n = 1\n  b = true\n}\n"
                                         "ability \"print\" \"r\" {\n  message = \"z\"\n  inner {\n    v = var.n\n  }\n}\n"}}),
              0)
        << first_error();
    // Each file of the folder was read once, whatever the instance count.
    std::vector<std::string> read(root.files.begin(), root.files.end());
    EXPECT_EQ(read, (std::vector<std::string>{"intent.qb", "main.qb", "./m/main.qb", "./m/more.qb"}));
    std::vector<const project_context *> all;
    for (const module_decl &m : root.modules)
        for (const auto &inst : m.instances) all.push_back(inst.get());
    // Three instances from a and one from b, in that order, so all[3] comes from a different
    // module block over the same folder.
    ASSERT_EQ(all.size(), 4u);
    const project_context &first = *all[0];
    for (const project_context *c : all) {
        ASSERT_EQ(c->abilities.size(), 3u);
        // Capacity equal to size means the list was allocated at its exact length, with no spare
        // room per instance.
        EXPECT_EQ(c->abilities.capacity(), 3u);
        ASSERT_EQ(c->values.size(), 1u);
        for (size_t i = 0; i < 3; i++) {
            const ability_decl &a = c->abilities[i], &f = first.abilities[i];
            EXPECT_EQ(a.name, f.name);
            EXPECT_STREQ(a.file, f.file);
            EXPECT_EQ(a.loc, f.loc);
            if (c == &first) continue;
            // Index 1 is "q", the one ability whose body has no reference. "p" refers to var.n in
            // its message and "r" inside a nested block.
            if (i != 1) {
                // A body with references, even in a nested block, is the
                // instance's own: the checker rewrites such nodes in place.
                EXPECT_NE(a.body, f.body) << a.name;
                // In "r" the first attribute is the plain "z", yet it must differ too: one
                // reference anywhere makes the whole body a copy.
                EXPECT_NE(a.body->attrs[0].value, f.body->attrs[0].value) << a.name;
            } else {
                // Literal values are only ever typed, alike in every
                // instance: one body serves them all.
                EXPECT_EQ(a.body, f.body);
            }
        }
    }
    EXPECT_STREQ(first.abilities[0].file, "./m/main.qb");
    EXPECT_STREQ(first.abilities[1].file, "./m/more.qb");
    // Changes one instance's reference (part 0 is the literal "x ") and then checks that a sibling
    // still reads var.n, which proves the copy reaches down to the expression nodes.
    all[1]->abilities[0].body->attrs[0].value->parts[1].expr->ref_name = "var.changed";
    EXPECT_STREQ(all[2]->abilities[0].body->attrs[0].value->parts[1].expr->ref_name, "var.n");
    project_context_free(&root);
}
