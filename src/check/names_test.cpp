/*
 * Tests name lookup on small projects that are loaded but not checked. A test writes source text,
 * loads it through the CheckTest helpers, sets by hand the links that a skipped phase would have
 * made, and then calls expr_check or one lookup function directly. Most results are judged twice,
 * by the return code and by the full text of errors(), so an extra report fails a test just as a
 * missing one does. Tests that run several failing lookups on one load clear diag_list between
 * them.
 */
#include "check/names.h"

#include "check/expr_check.h"
#include "check/test_check.h"
#include "lang/syntax_util.h"

namespace {

// Declarations after the expressions of a test.
const char root_declarations[] =
    "variable \"n\" { type = Int }\n"
    "constant \"K\" { type = Int default = 1 }\n"
    "parameter \"port\" { type = Int default = 80 }\n"
    "ability \"value\" \"v\" { type = Int }\n"
    "ability \"value\" \"pt\" { type = Point }\n"
    "ability \"value\" \"sp\" { type = Pointer to = Point }\n"
    "ability \"value\" \"arr2\" { type = Array of = Int size = 2 }\n"
    "ability \"value\" \"blk\" { type = Block of = Int }\n"
    "ability \"value\" \"loc1\" { type = Int }\n"
    "ability \"struct\" \"Point\" { fields = [{ name = \"x\", type = Int }, { name = \"label\", type = String }] }\n"
    "ability \"enum\" \"Color\" { values = [red, green] }\n"
    "ability \"counter\" \"w\" {}\n"
    "module \"m\" {\n  source = \"./sub\"\n  count = 2\n}\n"
    "module \"e\" {\n  source = \"./sub\"\n  for_each = [\"a\", \"b\"]\n}\n"
    "module \"one\" { source = \"./sub\" }\n"
    "data \"value\" \"d\" { of = ability.value.v }\n";

// The order of the outputs matters: load_names takes px as outputs[1]. Its value var.pt.x goes
// through a struct, which is what gives px a base to read from, while out is a plain variable.
const char module_declarations[] =
    "variable \"out_v\" { type = Int default = 1 }\n"
    "variable \"pt\" { type = Point }\n"
    "output \"out\" { value = var.out_v }\n"
    "output \"px\" { value = var.pt.x }\n";

// Loads the shared root and its ./sub module for tests that look names up in a full project. Tests
// needing other declarations call load_unchecked themselves, after next_case.
class NamesTest : public CheckTest {
protected:
    // The root with the module folder, checked by hand as far as names need:
    // the data value of data.value.d, the counter producing a Counter, an
    // in-function value, and every instance's `px` output typed with its
    // #base output beside it.
    std::vector<expr_node *> load_names(const std::vector<std::string> &exprs) {
        // Precedes each load in these tests, because one test may load several projects in turn.
        next_case();
        // The expressions come first in main.qb, so the place of an expression in a report does
        // not shift when a root declaration is added or changed.
        std::map<std::string, std::string> files{{"main.qb", expr_table_block(exprs) + root_declarations},
                                                 {"sub/main.qb", module_declarations}};
        // A failed load yields an empty vector. Callers compare its size with their row count, or
        // test for null, before they index into it.
        if (load_unchecked(files, {tally()}) != 0) {
            ADD_FAILURE() << errors();
            return {};
        }
        // Block 0 is data.value.d, the root's one data block. Its value `current` takes its type
        // from the attribute `of`, here ability.value.v, which is why data.value.d.current is
        // expected to be Int.
        add_data_value(&ctx, 0, "current", "of");
        ability_named("w")->produced_handle = "Counter";
        value_named("loc1")->in_function = 1;
        for (module_decl &m : ctx.modules) {
            for (auto &instance : m.instances) {
                // This reference points into instance->outputs, so it must not be used after the
                // push_back below, which may move the elements.
                output_decl &px = instance->outputs[1];
                // The check has to come before px.value->left is read: it is what turns the single
                // dotted name var.pt.x into a field access whose left side is var.pt.
                EXPECT_EQ(expr_check(instance.get(), nullptr, px.value, 0), 0) << errors();
                output_decl base = px;
                // The base is a copy of px with only the name and value changed, so it keeps the
                // file and place of px.
                base.name = "px#base";
                base.value = px.value->left;
                instance->outputs.push_back(base);
            }
        }
        return expr_table_nodes(exprs.size());
    }
    // Loads the whole project again for a single expression and gives its node, or null when the
    // load failed. Tests fetch declarations and instances after this call, not before it.
    expr_node *load_name(const std::string &expr) {
        std::vector<expr_node *> nodes = load_names({expr});
        return nodes.empty() ? nullptr : nodes[0];
    }
    // Picks the module by its first letter, in the order of the module blocks in
    // root_declarations: m is 0, e is 1, and everything else, such as "one", is 2. There is no
    // range check, so i may be 0 or 1 for m and e, and only 0 for one.
    project_context *instance(const char *module, int i) { return ctx.modules[module[0] == 'm' ? 0 : module[0] == 'e' ? 1 : 2].instances[(size_t)i].get(); }
};

// Each row is one expression that must fail with exactly one report. A name in square brackets at
// the end of a message is the suggestion, as [port] for prt. The index rows cover the edges of
// count = 2: 2 is just past the end, 1x is no number, and 4294967296 is 2 to the 32nd, which would
// turn into 0 and wrongly find module.m[0] if it were cut to 32 bits.
TEST_F(NamesTest, ReferenceMessages) {
    struct row {
        const char *expr;
        const char *error;  // at the start of the expression
        bool in_module = false;
    } rows[] = {
        {"n", "use var.n; bare names are only for params and locals inside a function"},
        {"zzz", "unknown name \"zzz\""},
        {"var.nn", "undeclared variable \"nn\" [n]"},
        {"const.KK", "undeclared constant \"KK\" [K]"},
        {"param.prt", "undeclared parameter \"prt\" [port]"},
        {"param.port", "parameters belong to the root; pass param.port in as a module input", true},
        {"Color.gren", "enum \"Color\" has no value \"gren\" [green]"},
        {"data.value.d.curent", "data \"value\" has no attribute \"curent\" [current]"},
        {"data.value.zz.current", "data.value.zz is not declared; add data \"value\" \"zz\" { ... }"},
        {"data.value", "use data.<kind>.<name>.<attribute>"},
        {"ability.print.t",
         "ability.print.t is not a widget; only abilities that create a Widget can be referred to here"},
        {"ability.value.arr2", "use ability.value.arr2[i]; an array cannot be used whole"},
        {"ability.value.blk",
         "use ability.value.blk[i] or length(ability.value.blk); a Block cannot be used whole"},
        {"ability.value.pt.lable", "\"Point\" has no field \"lable\" [label]"},
        {"ability.value.pt.x.y", "\"ability.value.pt.x\" is Int and has no fields"},
        {"ability.value.v.y", "\"v\" is Int and has no fields"},
        {"module.m.out", "module.m has count; use module.m[0].out"},
        {"module.e.out", "module.e has for_each; use module.e[\"a\"].out"},
        {"module.m[2].out", "module.m[2] does not exist"},
        {"module.e[\"z\"].out", "module.e[\"z\"] does not exist"},
        {"module.m[1x].out", "module.m[1x] does not exist"},
        {"module.m[4294967296].out", "module.m[4294967296] does not exist"},
        {"module.one[0].out", "module.one has no count or for_each; leave out the [...]"},
        {"module.one.outt", "module \"one\" has no output \"outt\" [out]"},
        {"module.one.pz", "module \"one\" has no output \"pz\" [px]"},
        {"module.nope.out", "unknown module \"nope\""},
        {"module.m[0]", "invalid module reference \"module.m[0]\"; use module.<name>.<output>"},
    };
    // Node i belongs to rows[i], since the expressions are written to the table and read back in
    // row order.
    std::vector<std::string> exprs = row_exprs(rows);
    std::vector<expr_node *> nodes = load_names(exprs);
    // Stops here when the load failed, before the loop indexes the nodes.
    ASSERT_EQ(nodes.size(), exprs.size());
    for (size_t i = 0; i < nodes.size(); i++) {
        // Without this, errors() would still hold the reports of the rows before.
        diag_list.clear();
        // An in_module row is checked as if it stood in the instance of module one, though its
        // node was parsed in the root's main.qb. Only the context decides whether param.port is
        // allowed.
        EXPECT_EQ(expr_check(rows[i].in_module ? instance("one", 0) : &ctx, nullptr, nodes[i], 0), 1) << rows[i].expr;
        EXPECT_EQ(errors(), expr_table_report(i, 1, rows[i].error)) << rows[i].expr;
    }
}

// The table covers references that keep a simple type. The single loads after it look at how
// checking rewrites the node itself. The type of Color.green carries index 0, the place of Color
// among the enums, and not 1, the place of green among its values.
TEST_F(NamesTest, ReferencesThatResolve) {
    struct row {
        const char *expr;
        expr_type type;
    } rows[] = {
        {"module.m[1].out", {TYPE_INT, -1, -1}},
        {"module.e[\"b\"].out", {TYPE_INT, -1, -1}},
        {"data.value.d.current", {TYPE_INT, -1, -1}},
        {"Color.green", {TYPE_ENUM, -1, 0}},
        {"ability.value.sp.label", {TYPE_STRING, -1, -1}},
    };
    std::vector<std::string> exprs = row_exprs(rows);
    std::vector<expr_node *> nodes = load_names(exprs);
    ASSERT_EQ(nodes.size(), exprs.size());
    for (size_t i = 0; i < nodes.size(); i++) {
        ASSERT_EQ(expr_check(&ctx, nullptr, nodes[i], 0), 0) << rows[i].expr << ": " << errors();
        // Comparing the types as text makes a mismatch readable in the test output.
        EXPECT_EQ(type_text(nodes[i]->type), type_text(rows[i].type)) << rows[i].expr;
    }

    // A dotted name through a struct value becomes field access in place.
    expr_node *e = load_name("ability.value.pt.x");
    ASSERT_EQ(expr_check(&ctx, nullptr, e, 0), 0) << errors();
    // The attribute still holds the same node, so whoever kept a pointer to it before the check
    // now sees the field access.
    EXPECT_EQ(attr_value("t", "e000"), e);
    ASSERT_EQ(e->kind, EXPR_FIELD);
    EXPECT_STREQ(e->field_name, "x");
    EXPECT_EQ(e->type.code, TYPE_INT);
    // The name is split at its last dot: the outer node keeps x, and a reference to
    // ability.value.pt becomes its left side, typed as the struct.
    ASSERT_EQ(e->left->kind, EXPR_REF);
    EXPECT_STREQ(e->left->ref_name, "ability.value.pt");
    EXPECT_EQ(e->left->type.code, TYPE_STRUCT);

    // A module output that is a field path is read through its #base output.
    e = load_name("module.one.px");
    ASSERT_EQ(expr_check(&ctx, nullptr, e, 0), 0) << errors();
    ASSERT_EQ(e->kind, EXPR_FIELD);
    EXPECT_EQ(e->type.code, TYPE_INT);
    // In the module px is var.pt.x, so the reader gets field x of px#base, the output that
    // load_names added for var.pt.
    EXPECT_STREQ(e->left->ref_name, "module.one.px#base");

    // A produced handle is a value of its handle type, and the ability is
    // marked as read as one.
    e = load_name("ability.counter.w");
    ASSERT_EQ(expr_check(&ctx, nullptr, e, 0), 0) << errors();
    EXPECT_EQ(e->type.code, TYPE_HANDLE);
    // For a handle, type.index is a position in ctx.type_names. The name found there is the one
    // load_names put into produced_handle.
    EXPECT_STREQ(ctx.type_names[(size_t)e->type.index], "Counter");
    EXPECT_EQ(ability_named("w")->handle_referred, 1);
}

// const. falls back to the root's provider constants from a module
// instance; var. and param. never leave the context.
TEST_F(NamesTest, ProviderConstantsFromAnInstance) {
    // The expression itself does not matter; the call is there to load the project and its module
    // instances.
    load_name("1");
    project_context *in = instance("one", 0);
    // TallyLimit comes from the tally() provider given to load_names and is not declared in ./sub,
    // so only the fallback to the root can find it.
    const value_decl *limit = decl_lookup(in, "const.TallyLimit");
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->is_provider_constant, 1);
    // The fallback depends on the prefix: the same name asked for as a variable is not found.
    EXPECT_EQ(decl_lookup(in, "var.TallyLimit"), nullptr);
    // K is a constant of the root project and not of a provider, so an instance must not see it.
    EXPECT_EQ(decl_lookup(in, "const.K"), nullptr);
    EXPECT_EQ(decl_lookup(in, "var.n"), nullptr);
    EXPECT_EQ(decl_lookup(in, "param.port"), nullptr);
    // Enums are shared: the instance gets the very member declaration that the root holds.
    EXPECT_EQ(decl_lookup(in, "Color.red"), &ctx.enums[0].members[0]);
    // A module output resolves through to the declaration it reads. Output out is var.out_v, so
    // the answer is out_v of instance 1, not of instance 0 or of the root.
    EXPECT_EQ(decl_lookup(&ctx, "module.m[1].out"), value_named("out_v", instance("m", 1)));
}

// Hidden outputs resolve but are never offered.
TEST_F(NamesTest, HiddenOutputsAreNotSuggested) {
    load_name("1");
    project_context *in;
    output_decl *out;
    // The exact name finds the hidden output, as the rewritten module.one.px needs.
    ASSERT_EQ(module_output_resolve(&ctx, "module.one.px#base", "main.qb", 0, 1, &in, &out), 0);
    EXPECT_EQ(out->name, "px#base");
    EXPECT_EQ(module_output_resolve(&ctx, "module.one.px#bas", "main.qb", loc_make(9, 3), 1, &in, &out), 1);
    // px#bas is one letter short of px#base, close enough for a suggestion, yet the message ends
    // without one.
    EXPECT_EQ(errors(), "main.qb 9:3 module \"one\" has no output \"px#bas\"\n");
}

// Calls ref_resolve with a bare name instead of a parsed node. The place 9:3 is made up and has to
// come back unchanged in each message. The rows for var.K and const.n show that a name declared
// under the other prefix is suggested with its right prefix.
TEST_F(NamesTest, AttributeTargetMessages) {
    struct row {
        const char *name;
        const char *error;
        bool in_module = false;
    } rows[] = {
        {"zz", "main.qb 9:3 unknown name \"zz\"; use var.zz for a variable\n"},
        {"var.K", "main.qb 9:3 \"K\" is a constant, not a variable [const.K]\n"},
        {"const.n", "main.qb 9:3 \"n\" is a variable, not a constant [var.n]\n"},
        {"var.nn", "main.qb 9:3 undeclared variable \"nn\" [n]\n"},
        {"const.KK", "main.qb 9:3 undeclared constant \"KK\" [K]\n"},
        {"ability.value.nope", "main.qb 9:3 unknown ability \"ability.value.nope\"\n"},
        {"ability.value.loc1",
         "main.qb 9:3 ability.value.loc1 is a local of the function that lists it; only that function can use it\n"},
        {"data.value.zz.current", "main.qb 9:3 data.value.zz is not declared; add data \"value\" \"zz\" { ... }\n"},
        {"param.prt", "main.qb 9:3 undeclared parameter \"prt\" [port]\n"},
        {"param.port", "main.qb 9:3 parameters belong to the root; pass param.port in as a module input\n", true},
        {"foo.bar", "main.qb 9:3 invalid reference \"foo.bar\"; use var.<name>, const.<name> or param.<name>\n"},
        {"module.m.out", "main.qb 9:3 module.m has count; use module.m[0].out\n"},
    };
    // One load serves all the rows, since only the name and the context differ between them.
    load_name("1");
    for (const row &r : rows) {
        diag_list.clear();
        value_decl *decl = nullptr;
        EXPECT_EQ(ref_resolve(r.in_module ? instance("one", 0) : &ctx, nullptr, r.name, "main.qb", loc_make(9, 3), &decl),
                  1)
            << r.name;
        EXPECT_EQ(errors(), r.error) << r.name;
    }
    // Drops the report of the last row, so that a failure below prints only its own errors.
    diag_list.clear();
    value_decl *decl = nullptr;
    ASSERT_EQ(ref_resolve(&ctx, nullptr, "module.m[0].out", "main.qb", loc_make(9, 3), &decl), 0) << errors();
    // The index in the name picks the instance: m[0] must give the out_v of instance 0, although
    // instance 1 has a variable of the same name.
    EXPECT_EQ(decl, value_named("out_v", instance("m", 0)));
    ASSERT_EQ(ref_resolve(&ctx, nullptr, "data.value.d.current", "main.qb", loc_make(9, 3), &decl), 0) << errors();
    EXPECT_EQ(decl->data_block_ref, 1);
}

// The expected answers of member_resolve are 1 for a method of a class, 2 for a method of an
// interface and 0 for a name that is no method call. With 1 and 2 it also builds the receiver to
// pass as the first argument.
TEST_F(NamesTest, MethodReceiversAndCallTargets) {
    next_case();
    ASSERT_EQ(load_unchecked({{"main.qb", "ability \"class\" \"Sq\" { fields = [{ name = \"side\", type = Int }] }\n"
                                          "ability \"interface\" \"Shape\" { methods = [{ name = \"area\", returns = Float }] }\n"
                                          "ability \"value\" \"sq\" { type = Sq }\n"
                                          "ability \"value\" \"psq\" { type = Pointer to = Sq }\n"
                                          "ability \"function\" \"sq_area\" {}\n"
                                          "ability \"function\" \"g\" {}\n"
                                          "ability \"print\" \"t\" {}\n"}},
                             {}),
              0)
        << errors();
    // No phase has linked functions to classes yet, so the test makes sq_area the method `area` of
    // class 0, which is Sq, by hand.
    ability_decl *area = ability_named("sq_area");
    area->class_index = 0;
    area->method_name = "area";
    ability_decl *g = ability_named("g");
    // The last argument makes sh a parameter. It belongs to g, so the lookup of sh.area further
    // down passes g and not t.
    add_local(g, "sh", "Shape", true);
    ability_decl *t = ability_named("t");

    expr_node *receiver;
    ability_decl *method;
    // A Pointer to a class is the receiver itself.
    ASSERT_EQ(member_resolve(&ctx, t, "ability.value.psq.area", &receiver, &method), 1) << errors();
    EXPECT_EQ(method, area);
    ASSERT_EQ(receiver->kind, EXPR_REF);
    EXPECT_STREQ(receiver->ref_name, "ability.value.psq");
    EXPECT_EQ(receiver->type.code, TYPE_POINTER);
    // A class value is passed by its address.
    ASSERT_EQ(member_resolve(&ctx, t, "ability.value.sq.area", &receiver, &method), 1) << errors();
    ASSERT_EQ(receiver->kind, EXPR_CALL);
    EXPECT_STREQ(receiver->call_name, "address_of");
    // The value itself becomes the argument of address_of, which gives a pointer to the struct.
    // Both class cases therefore hand the method a pointer.
    EXPECT_STREQ(receiver->args[0]->ref_name, "ability.value.sq");
    EXPECT_EQ(receiver->type.code, TYPE_POINTER);
    EXPECT_EQ(receiver->type.target, TYPE_STRUCT);
    // An interface parameter of the enclosing function.
    ASSERT_EQ(member_resolve(&ctx, g, "sh.area", &receiver, &method), 2) << errors();
    // An interface has no body to call, so the method found is the declaration kept inside the
    // interface and not area of Sq.
    EXPECT_EQ(method, &ctx.interfaces[0].methods[0].function);
    EXPECT_EQ(receiver->type.code, TYPE_INTERFACE);
    // These names must give 0 without a report, as the empty errors() below confirms; a caller can
    // then go on and read the name in another way.
    for (const char *text : {"ability.value.sq.nope", "var.sq.area", "ability.print.t", "ability.value.sq", "t"})
        EXPECT_EQ(member_resolve(&ctx, t, text, &receiver, &method), 0) << text;
    EXPECT_EQ(errors(), "");

    // One call node is used again for all the names; only call_name changes between the lookups.
    expr_node *call = expr_new(EXPR_CALL, "main.qb", 0);
    for (auto [name, want] : {std::pair<const char *, ability_decl *>{"ability.function.g", g},
                              {"ability.value.psq.area", area},
                              {"ability.print.t", nullptr},
                              {"g", nullptr}}) {
        call->call_name = name;
        // A function address gives that function and a method name gives the method. An ability
        // that is not a function, or a bare name without its ability prefix, gives null.
        EXPECT_EQ(call_target_resolve(&ctx, t, call, &receiver), want) << name;
    }
}

// Parents are positions in declaration order: f is 0, in_f 1, w 2, handler 3, a 4 and b 5. Nothing
// has linked the abilities yet, so each one starts without an owner and the test sets the links
// itself.
TEST_F(NamesTest, EnclosingFunctionWalks) {
    next_case();
    ASSERT_EQ(load_unchecked({{"main.qb", "ability \"function\" \"f\" {}\n"
                                          "ability \"print\" \"in_f\" {}\n"
                                          "ability \"window\" \"w\" {}\n"
                                          "ability \"print\" \"handler\" {}\n"
                                          "ability \"loop\" \"a\" {}\n"
                                          "ability \"loop\" \"b\" {}\n"}},
                             {}),
              0);
    ability_named("in_f")->parent = 0;
    ability_named("handler")->parent = 2;
    // A nonzero handler_scope marks the ability as part of a handler list. The walk from it stops
    // at its owner w and answers w, although w is a window and has f as its own parent.
    ability_named("handler")->handler_scope = 1;
    ability_named("w")->parent = 0;  // a handler's owner ends the walk, whatever its own parent
    ability_named("a")->parent = 5;  // two lists listing each other, refused only later
    ability_named("b")->parent = 4;
    EXPECT_EQ(enclosing_function(&ctx, ability_named("f")), ability_named("f"));
    EXPECT_EQ(enclosing_function(&ctx, ability_named("in_f")), ability_named("f"));
    EXPECT_EQ(enclosing_function(&ctx, ability_named("handler")), ability_named("w"));
    // a and b own each other and neither is a function, so the walk has to notice the circle and
    // give null instead of running on.
    EXPECT_EQ(enclosing_function(&ctx, ability_named("a")), nullptr);
    EXPECT_EQ(enclosing_function(&ctx, nullptr), nullptr);
    // The address must match in full: b is found at 5 under its own kind, and both a wrong kind
    // and a missing ability prefix give -1.
    EXPECT_EQ(ability_index_by_address(&ctx, "ability.loop.b"), 5);
    EXPECT_EQ(ability_index_by_address(&ctx, "ability.print.b"), -1);
    EXPECT_EQ(ability_index_by_address(&ctx, "loop.b"), -1);
}

// Each attribute of t holds one expression whose address is asked for. They are classified as if
// they stood in f, so that a, pp, l and lp mean the parameters and locals added to f below.
TEST_F(NamesTest, AddressPlaces) {
    next_case();
    ASSERT_EQ(load_unchecked({{"main.qb", "ability \"print\" \"t\" {\n"
                                          "  state = ability.value.v\n"
                                          "  param = a\n"
                                          "  local = l\n"
                                          "  via_param = pp.x\n"
                                          "  via_local = lp.x\n"
                                          "  via_state = ability.value.sp.x\n"
                                          "  block = ability.value.blk[0]\n"
                                          "  field = ability.value.pt.x\n"
                                          "  none = 1\n"
                                          "}\n"
                                          "ability \"function\" \"f\" {}\n"
                                          "ability \"value\" \"v\" { type = Int }\n"
                                          "ability \"value\" \"pt\" { type = Point }\n"
                                          "ability \"value\" \"sp\" { type = Pointer to = Point }\n"
                                          "ability \"value\" \"blk\" { type = Block of = Int }\n"
                                          "ability \"struct\" \"Point\" { fields = [{ name = \"x\", type = Int }] }\n"}},
                             {}),
              0)
        << errors();
    ability_decl *f = ability_named("f");
    // The last argument separates parameters from locals, and with them the PLACE_PARAM and
    // PLACE_LOCAL rows and their pointer forms.
    add_local(f, "a", "Int", true);
    add_local(f, "pp", "Pointer to Point", true);
    add_local(f, "l", "Int", false);
    add_local(f, "lp", "Pointer to Point", false);
    // text is the value the address starts from, without fields or index. owned is 1 in just the
    // rows where that text is cut out of a longer dotted name, as pp from pp.x; for a, or for the
    // block under an index, the name can be used as written. A field of a plain struct stays in
    // the place of the struct, while a field behind a pointer gets a VIA place.
    struct row {
        const char *attr;
        int place;
        const char *text;
        int owned;
    } rows[] = {
        {"state", PLACE_STATE, "ability.value.v", 0},
        {"param", PLACE_PARAM, "a", 0},
        {"local", PLACE_LOCAL, "l", 0},
        {"via_param", PLACE_VIA_PARAM_POINTER, "pp", 1},
        {"via_local", PLACE_VIA_LOCAL_POINTER, "lp", 1},
        {"via_state", PLACE_VIA_STATE_POINTER, "ability.value.sp", 1},
        {"block", PLACE_BLOCK, "ability.value.blk", 0},
        {"field", PLACE_STATE, "ability.value.pt", 1},
    };
    for (const row &r : rows) {
        address_target target;
        ASSERT_EQ(classify_address_target(&ctx, f, attr_value("t", r.attr), &target), 1) << r.attr;
        EXPECT_EQ(target.place, r.place) << r.attr;
        EXPECT_EQ(target.text, r.text) << r.attr;
        EXPECT_EQ(target.text_owned, r.owned) << r.attr;
    }
    address_target target;
    // A literal has no address: the answer is 0 and decl is null.
    EXPECT_EQ(classify_address_target(&ctx, f, attr_value("t", "none"), &target), 0);
    EXPECT_EQ(target.decl, nullptr);
}

// Data blocks 0 and 1 read var.n; every later one reads the two before it.
// Walked once per path, reading b39 would visit b0 about 10^8 times.
std::string fibonacci_blocks(const char *first_read) {
    std::string text = std::string("variable \"n\" { type = Int }\nability \"value\" \"v\" { type = Int }\n") +
                       "data \"value\" \"b0\" { of = " + first_read + " }\ndata \"value\" \"b1\" { of = var.n }\n";
    // The loop writes b2 to b39. Each block reads the one before it through `of` and the one
    // before that through `also`, so b0 is read by b2 alone, and only through `also`.
    for (int k = 2; k < 40; k++)
        text += "data \"value\" \"b" + std::to_string(k) + "\" {\n  of = data.value.b" + std::to_string(k - 1) +
                ".current\n  also = data.value.b" + std::to_string(k - 2) + ".current\n}\n";
    return text;
}

TEST_F(NamesTest, ReadsThroughDataBlocks) {
    // The first round has no source that can change. In the second, b0 reads ability.value.v,
    // which is found only when the walk also follows the `also` attributes and not just the `of`
    // chain.
    for (const char *first : {"var.n", "ability.value.v"}) {
        next_case();
        ASSERT_EQ(load_unchecked({{"main.qb", fibonacci_blocks(first)}}, {}), 0) << errors();
        for (size_t b = 0; b < ctx.data_blocks.size(); b++) add_data_value(&ctx, b, "current", "of");
        const char *found = data_changing_source(&ctx, nullptr, "data.value.b39.current");
        // The first letter tells the rounds apart: v for var.n, a for ability.value.v.
        if (first[0] == 'v')
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_STREQ(found, "ability.value.v");
        // Following a value takes only the attribute behind `current`, which is `of`: b3, b2, b1,
        // then var.n. It never meets b0, so the answer is n in both rounds.
        EXPECT_EQ(decl_follow_data(&ctx, nullptr, "data.value.b3.current"), value_named("n"));
    }

    // Blocks reading each other (refused later) end the walk.
    next_case();
    ASSERT_EQ(load_unchecked({{"main.qb", "data \"value\" \"r1\" { of = data.value.r2.current }\n"
                                          "data \"value\" \"r2\" { of = data.value.r1.current }\n"}},
                             {}),
              0);
    add_data_value(&ctx, 0, "current", "of");
    add_data_value(&ctx, 1, "current", "of");
    // In a circle there is nothing outside to find, so both searches give null. decl_follow_data
    // still has to give some declaration, not null.
    EXPECT_EQ(data_changing_source(&ctx, nullptr, "data.value.r1.current"), nullptr);
    EXPECT_EQ(ref_foreign_local(&ctx, nullptr, "data.value.r1.current"), nullptr);
    EXPECT_NE(decl_follow_data(&ctx, nullptr, "data.value.r1.current"), nullptr);

    // A handler-list local read through a block: foreign from another list.
    next_case();
    ASSERT_EQ(load_unchecked({{"main.qb", "ability \"value\" \"hv\" { type = Int }\n"
                                          "data \"value\" \"h\" { of = ability.value.hv }\n"}},
                             {}),
              0);
    add_data_value(&ctx, 0, "current", "of");
    // hv belongs to handler scope 2. Reading it through block h while scope 1 is current must name
    // it as foreign, and in scope 2 the same read is allowed.
    value_named("hv")->handler_scope = 2;
    handler_scope_current = 1;
    EXPECT_STREQ(ref_foreign_handler_local(&ctx, nullptr, "data.value.h.current"), "ability.value.hv");
    handler_scope_current = 2;
    EXPECT_EQ(ref_foreign_handler_local(&ctx, nullptr, "data.value.h.current"), nullptr);
    // handler_scope_current outlives this test, so it is put back to 0, the value outside handler
    // lists.
    handler_scope_current = 0;
}

// A name with thousands of dots costs a few lookups, and its chain is typed
// without a frame per step.
TEST_F(NamesTest, LongDottedNames) {
    // The name grows to 40018 characters. The first .y already fails because x is an Int, so the
    // report quotes only the part up to x and not the whole name.
    std::string name = "ability.value.pt.x";
    for (int i = 0; i < 20000; i++) name += ".y";
    expr_node *e = load_name(name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(expr_check(&ctx, nullptr, e, 0), 1);
    EXPECT_EQ(errors(), expr_table_report(0, 1, "\"ability.value.pt.x\" is Int and has no fields"));
    address_target target;
    // Works on the same node after its check has failed, and still has to cut the name back to the
    // struct value pt.
    EXPECT_EQ(classify_address_target(&ctx, nullptr, e, &target), 1);
    EXPECT_EQ(target.text, "ability.value.pt");
}

}  // namespace
