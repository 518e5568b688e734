/*
 * Tests the analysis of which functions need the program state, from single references up to whole
 * mark tables. Most cases check a small project written as text, run gen_state_users_compute over
 * it and compare the marked functions as a string of names; the reference and value output tests
 * ask their questions of the checked project directly. The place tests need no project and build
 * expression trees by hand. All of them work through the global gen_context, so a case sets the
 * fields it depends on first, and several put them back afterwards.
 */
#include <gtest/gtest.h>

#include "gen/gen_context.h"
#include "gen/rust.h"
#include "gen/state_use.h"
#include "gen/test_gen.h"

// Adds to GenTest one project holding many kinds of value and a helper that turns the C marks into
// text. Both work on the fixture's ctx, which check must have filled before marks are computed.
class StateUseTest : public GenTest {
protected:
    // Reads of every kind of value, for the reference tests.
    void check_values() {
        // Each declaration stands for one branch of the reference tests: a variable, a constant, a
        // plain, a guarded and an atomic value, a struct value for member access, and a counter
        // with a handle. The two data blocks differ just in what they read, an unguarded value and
        // a guarded one, so their answers must differ too.
        ASSERT_EQ(check({{"main.qb", "variable \"limit\" {\n  type    = Int\n  default = 3\n}\n"
                                     "constant \"top\" {\n  type    = Int\n  default = 3\n}\n"
                                     "ability \"guard\" \"lock\" {}\n"
                                     "ability \"value\" \"score\" { type = Int }\n"
                                     "ability \"value\" \"hits\" {\n  type = Int\n  guarded_by = ability.guard.lock\n}\n"
                                     "ability \"value\" \"count\" {\n  type = Atomic\n  of = Int\n}\n"
                                     "ability \"struct\" \"Point\" { fields = [{ name = \"x\", type = Int }] }\n"
                                     "ability \"value\" \"player\" { type = Point }\n"
                                     "ability \"counter\" \"c\" {}\n"
                                     "data \"value\" \"seen\" { of = ability.value.score }\n"
                                     "data \"value\" \"safe\" { of = ability.value.hits }\n"}},
                        {core(), tally()}),
                  0)
            << errors();
    }

    // The C needs-state marks of the functions of ctx, "name " per mark.
    std::string marked(int has_fields) {
        // Has to be set before the compute call, which reads it once per context to decide whether
        // "{{state}}" in a template counts.
        gen_context.state_has_fields = has_fields;
        gen_state_users_compute(&ctx, nullptr);
        std::string names;
        // Names are collected in the order of declaration, not in the order of marking, so the
        // expected strings follow the source text.
        for (const ability_decl &a : ctx.abilities)
            if (gen_symbol_is_marked(&ctx, &a)) names += a.name + " ";
        return names;
    }
};

TEST_F(StateUseTest, ReferenceTests) {
    check_values();
    struct row {
        const char *ref;
        int reads_state, reads_value_ability;
    } rows[] = {
        {"var.limit", 1, 0},             // a variable is Rust state; in C a static
        {"const.top", 0, 0},
        {"ability.value.score", 1, 1},
        {"ability.value.hits", 0, 0},    // guarded: the guard's structure
        {"ability.value.count", 0, 0},   // atomic
        {"ability.value.player.x", 1, 1},  // a member of a state value
        {"data.value.seen.current", 1, 1},
        {"data.value.safe.current", 0, 0},
        {"ability.counter.c", 0, 1},     // its handle is kept in the state
        {"ability.guard.lock", 0, 0},    // built in
        {"x", 0, 0},
    };
    // Both tests run on each row because they part in two places: a variable reads the Rust state
    // but not the C state, and a counter's handle the other way round.
    for (const row &r : rows) {
        EXPECT_EQ(ref_reads_state(&ctx, r.ref), r.reads_state) << r.ref;
        EXPECT_EQ(ref_reads_value_ability(&ctx, r.ref), r.reads_value_ability) << r.ref;
    }
    // A Rust state field is a state value that no data block owns.
    EXPECT_EQ(rust_value_is_state_field(value_named("score"), "ability.value.score"), 1);
    // The same value is asked about twice with different references. "var.limit" has a dot and
    // counts as a field, the bare "limit" does not.
    EXPECT_EQ(rust_value_is_state_field(value_named("limit"), "var.limit"), 1);
    EXPECT_EQ(rust_value_is_state_field(value_named("limit"), "limit"), 0);
    EXPECT_EQ(rust_value_is_state_field(value_named("value.seen.current"), "data.value.seen.current"), 0);
    EXPECT_EQ(rust_value_is_state_field(nullptr, "var.limit"), 0);
}

// Covers the ways a mark arises in C without a state template: through a data block, through a
// provider's handle, and through a call. Since h stands before the g it calls, a single pass in
// order of declaration would miss it.
TEST_F(StateUseTest, CFunctionsThatReachTheState) {
    // h calls g before g is declared; g reads the state through a data
    // block; k names an ability whose handle the state keeps; f reads only
    // its parameter.
    ASSERT_EQ(check({{"main.qb", "ability \"function\" \"h\" {\n  returns = Int\n  return = g()\n}\n"
                                 "ability \"function\" \"g\" {\n  returns = Int\n  return = data.value.seen.current\n}\n"
                                 "ability \"function\" \"f\" {\n  params = [{ name = \"a\", type = Int }]\n"
                                 "  returns = Int\n  return = a + 1\n}\n"
                                 "ability \"function\" \"k\" {\n  body = [ability.counter.c]\n}\n"
                                 "ability \"counter\" \"c\" {}\n"
                                 "ability \"value\" \"score\" { type = Int }\n"
                                 "data \"value\" \"seen\" { of = ability.value.score }\n"}},
                    {core(), tally()}),
              0)
        << errors();
    // g is marked for data.value.seen.current, k for the counter's handle, and h follows from g
    // through the caller lists. f is absent, as its parameter a is no state value.
    EXPECT_EQ(marked(1), "h g k ");
    // The functions and the abilities inside them are marked through their
    // enclosing function only.
    const needs_state_record *r = gen_needs_state_of(&ctx);
    ASSERT_NE(r, nullptr);
    // The table has a byte for every ability, not just for functions, so that a position in
    // ctx.abilities can index it directly.
    EXPECT_EQ(r->c_marks.size(), ctx.abilities.size());
    EXPECT_TRUE(r->rust_state_marks.empty());
    EXPECT_EQ(gen_symbol_is_marked(&ctx, ability_named("c")), 0);
}

// t holds the ability whose template contains "{{state}}", and caller reaches t through an ability
// of its own that names it. The mark thus has to pass from an inner ability to its function and
// from there to the calling function.
TEST_F(StateUseTest, StateTemplateMarksOnlyWhenTheStateHasFields) {
    provider *ticks = provider_from("Test/ticks", {{"provider.qb", "provider \"Test/ticks\" {\n  lang = \"C\"\n"
                                                                   "  ability \"tick\" {}\n}\n"},
                                                  {"tick.c.tmpl", "tick({{state}});\n"}});
    ASSERT_NE(ticks, nullptr);
    ASSERT_EQ(check({{"main.qb", "ability \"function\" \"caller\" {\n  body = [ability.call.c]\n}\n"
                                 "ability \"call\" \"c\" { function = ability.function.t }\n"
                                 "ability \"function\" \"t\" {\n  body = [ability.tick.k]\n}\n"
                                 "ability \"tick\" \"k\" {}\n"}},
                    {core(), ticks}),
              0)
        << errors();
    // Without state fields the template does not count, so t gets no mark and has none to pass on
    // to caller.
    EXPECT_EQ(marked(0), "");
    // caller comes first and is marked through its call of t.
    EXPECT_EQ(marked(1), "caller t ");
}

TEST_F(StateUseTest, RecordsFollowModuleInstancesAndBelongToTheirContext) {
    // count = 2 makes two instances from one source. Each has its own list of abilities and so
    // needs a table of its own.
    ASSERT_EQ(check({{"main.qb", "module \"m\" {\n  source = \"./m\"\n  count = 2\n}\n"},
                     {"m/main.qb", "ability \"function\" \"f\" {\n  returns = Int\n  return = data.value.d.current\n}\n"
                                   "ability \"value\" \"v\" { type = Int }\n"
                                   "data \"value\" \"d\" { of = ability.value.v }\n"}},
                    {core()}),
              0)
        << errors();
    gen_context.state_has_fields = 1;
    gen_state_users_compute(&ctx, nullptr);
    // The root clears the records on each run. If it did not, the two runs would leave six records
    // instead of three.
    gen_state_users_compute(&ctx, nullptr);  // a second run starts afresh
    // One record for the root and one for each of the two instances.
    ASSERT_EQ(gen_context.needs_state_records.size(), 3u);
    for (auto &instance : ctx.modules[0].instances) {
        project_context *m = instance.get();
        EXPECT_EQ(gen_needs_state_of(m)->ctx, m);
        // f is the first ability in the module's source, so position 0 is the function that reads
        // the state through the data block.
        EXPECT_EQ(gen_symbol_is_marked(m, &m->abilities[0]), 1);
        // An ability of another context is never marked.
        EXPECT_EQ(gen_symbol_is_marked(&ctx, &m->abilities[0]), 0);
    }
}

// a uses the provider with the context text, b reaches a through an inner ability, r reads a
// variable, and p reads just its parameter. Each of the two Rust tables should pick a different
// part of these.
TEST_F(StateUseTest, RustTables) {
    provider *context = provider_from(
        "Test/ctx", {{"provider.qb", "provider \"Test/ctx\" {\n  lang = \"C\"\n  ability \"tick\" {}\n}\n"},
                     {"tick.c.tmpl", "tick();\n"}});
    ASSERT_NE(context, nullptr);
    // Whether this optional is set is what the context pass looks at, so it must be given before
    // the tables are computed.
    context->context_text = "pub struct Ctx {}";
    ASSERT_EQ(check({{"main.qb", "ability \"function\" \"a\" {\n  body = [ability.tick.t]\n}\n"
                                 "ability \"tick\" \"t\" {}\n"
                                 "ability \"function\" \"b\" {\n  body = [ability.call.c]\n}\n"
                                 "ability \"call\" \"c\" { function = ability.function.a }\n"
                                 "ability \"function\" \"r\" {\n  returns = Int\n  return = var.limit\n}\n"
                                 "ability \"function\" \"p\" {\n  params = [{ name = \"n\", type = Int }]\n"
                                 "  returns = Int\n  return = n\n}\n"
                                 "variable \"limit\" {\n  type    = Int\n  default = 3\n}\n"}},
                    {core(), context}),
              0)
        << errors();
    auto names = [&](const std::vector<unsigned char> &table) {
        std::string out;
        for (size_t i = 0; i < table.size(); i++)
            if (table[i]) out += ctx.abilities[i].name + " ";
        return out;
    };
    // A providers array selects the Rust tables, and the C table then stays empty.
    gen_state_users_compute(&ctx, ctx.providers.data());
    const needs_state_record *r = gen_needs_state_of(&ctx);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->c_marks.empty());
    EXPECT_EQ(names(r->rust_context_marks), "a b ");
    // a and b come over from the context table, which seeds this one. r is added by its reference
    // to var.limit.
    EXPECT_EQ(names(r->rust_state_marks), "a b r ");

    // A call of a marked function counts only in State mode.
    expr_node *call = expr_new(EXPR_CALL, "main.qb", 0);
    call->call_name = "r";
    gen_context.rust_ctx = &ctx;
    gen_context.found_function = nullptr;
    gen_context.rc_mode = 0;
    // With rc_mode at 0 the question is turned down before the function is looked up, although r
    // is marked.
    EXPECT_EQ(rs_expr_calls_marked_function(call), 0);
    gen_context.rc_mode = 1;
    EXPECT_EQ(rs_expr_calls_marked_function(call), 1);
    // The hit has to leave the ability itself, as an element of ctx.abilities, for the code that
    // asked.
    EXPECT_EQ(gen_context.found_function, ability_named("r"));
    call->call_name = "p";
    EXPECT_EQ(rs_expr_calls_marked_function(call), 0);
    // gen_context outlives the test, so the mode and the context pointer are put back; the pointer
    // would otherwise dangle once the fixture is gone.
    gen_context.rc_mode = 0;
    gen_context.rust_ctx = nullptr;

    // Without a context file the first table marks nothing.
    context->context_text.reset();
    gen_state_users_compute(&ctx, ctx.providers.data());
    // The record is fetched again because the second run cleared the list that the old pointer led
    // into.
    r = gen_needs_state_of(&ctx);
    EXPECT_EQ(names(r->rust_context_marks), "");
    // a and b drop out of this table as well: they were in it just through the seed, which is now
    // empty. r stays, since its mark comes from its own reference.
    EXPECT_EQ(names(r->rust_state_marks), "r ");
}

// Asks from inside f, so that the scope lookup can find its parameter p.
TEST_F(StateUseTest, ValueOutputs) {
    ASSERT_EQ(check({{"main.qb", "ability \"value\" \"xs\" {\n  type = Array\n  of = Int\n  size = 2\n}\n"
                                 "variable \"ys\" {\n  type = Array\n  of = Int\n  size = 2\n}\n"
                                 "data \"value\" \"d\" { of = ability.value.xs }\n"
                                 "ability \"function\" \"f\" {\n"
                                 "  params = [{ name = \"p\", type = Int }]\n"
                                 "}\n"}},
                    {core()}),
              0)
        << errors();
    const ability_decl *f = ability_named("f");
    // Builds a reference with a type chosen by the row, which can differ from the declared one.
    // This lets a row reach one particular check.
    auto ref = [](const char *name, type_code code) {
        expr_node *e = expr_new(EXPR_REF, "main.qb", 0);
        e->ref_name = name;
        e->type.code = code;
        return e;
    };
    struct row {
        const char *name;
        type_code code;
        int output;
    } rows[] = {
        {"ability.value.xs", TYPE_ARRAY, 1}, {"var.ys", TYPE_ARRAY, 1}, {"data.value.d.current", TYPE_ARRAY, 1},
        {"p", TYPE_ARRAY, 0},                {"var.ys", TYPE_INT, 0},
        {"nothing", TYPE_ARRAY, 0},
    };
    // p is declared Int but presented as an Array, so the parameter check is what gives 0. var.ys
    // appears once with each type to show that the expression's type decides, and "nothing" fails
    // in the lookup.
    for (const row &r : rows) EXPECT_EQ(gen_ref_is_value_output(&ctx, f, ref(r.name, r.code)), r.output) << r.name;
}

// Covers both accepted spellings, a plain use without '&', a longer name that begins with the
// searched one, and a null template.
TEST_F(StateUseTest, TemplateTakesAddress) {
    EXPECT_EQ(template_takes_expr_address("f(&{{buf+expr}});", "buf"), 1);
    EXPECT_EQ(template_takes_expr_address("f(&*{{buf+expr}});", "buf"), 1);
    EXPECT_EQ(template_takes_expr_address("f({{buf+expr}});", "buf"), 0);
    EXPECT_EQ(template_takes_expr_address("f(&{{buffer+expr}});", "buf"), 0);
    EXPECT_EQ(template_takes_expr_address(nullptr, "buf"), 0);
}

// Places over the tracked place a.b[0], built as the checker leaves them.
class TrackedPlaceTest : public ::testing::Test {
protected:
    static expr_node *ref(const char *name) {
        expr_node *e = expr_new(EXPR_REF, "main.qb", 0);
        e->ref_name = name;
        return e;
    }
    static expr_node *number(int64_t v) {
        expr_node *e = expr_new(EXPR_NUMBER, "main.qb", 0);
        e->int_value = v;
        return e;
    }
    static expr_node *field(expr_node *base, const char *name) {
        expr_node *e = expr_new(EXPR_FIELD, "main.qb", 0);
        e->left = base;
        e->field_name = name;
        return e;
    }
    static expr_node *index(expr_node *base, expr_node *at) {
        expr_node *e = expr_new(EXPR_INDEX, "main.qb", 0);
        e->left = base;
        e->right = at;
        return e;
    }
    // With tracked_value null, references are matched by the text of tracked_name, and a null
    // walk_ctx rules out data values. The path holds .b first and [0] second, counted from the
    // base.
    void SetUp() override {
        gen_context.tracked_value = nullptr;
        gen_context.walk_ctx = nullptr;
        gen_context.tracked_name = "a";
        gen_context.place_path[0] = {"b", nullptr};
        gen_context.place_path[1] = {nullptr, number(0)};
        gen_context.place_count = 2;
    }
    // These fields are global and would otherwise steer expr_uses_state in tests that run later in
    // the same process.
    void TearDown() override {
        gen_context.tracked_name.clear();
        gen_context.place_count = 0;
        gen_context.index_steps_allowed = 0;
    }
};

// Mode 1 compares index steps, mode 0 drops them. a.b[1] is the one row where the modes differ: in
// mode 1 the literal 1 differs from 0 and the places are apart, while in mode 0 the index empties
// the path and the place counts as all of a.
TEST_F(TrackedPlaceTest, ExprUsesState) {
    struct row {
        const char *what;
        expr_node *expr;
        int mode1, mode0;
    } rows[] = {
        {"a.b[1]", index(field(ref("a"), "b"), number(1)), 0, 1},
        {"a.b[i]", index(field(ref("a"), "b"), ref("i")), 1, 1},
        {"a", ref("a"), 1, 1},
        {"a.c", field(ref("a"), "c"), 0, 0},
        {"a.b", field(ref("a"), "b"), 1, 1},
        {"z.b[0]", index(field(ref("z"), "b"), number(0)), 0, 0},
        {"z[a]", index(ref("z"), ref("a")), 1, 1},
        {"a.c[a.b[0]]", index(field(ref("a"), "c"), index(field(ref("a"), "b"), number(0))), 1, 1},
        {"1 + a", nullptr, 1, 1},
    };
    expr_node *sum = expr_new(EXPR_BINARY, "main.qb", 0);
    sum->op = OP_ADD;
    sum->left = number(1);
    sum->right = ref("a");
    // The sum needs several assignments and cannot be written inside the table, so the last row
    // starts with null. The 8 is that row's position and has to follow when rows are added before
    // it.
    rows[8].expr = sum;
    for (const row &r : rows) {
        gen_context.index_steps_allowed = 1;
        EXPECT_EQ(expr_uses_state(r.expr), r.mode1) << r.what << " in mode 1";
        gen_context.index_steps_allowed = 0;
        EXPECT_EQ(expr_uses_state(r.expr), r.mode0) << r.what << " in mode 0";
    }
}

TEST_F(TrackedPlaceTest, GeneratedNames) {
    gen_context.pointer_names = {"p", "q"};
    EXPECT_EQ(name_in_generated_list(ref("q")), 1);
    EXPECT_EQ(name_in_generated_list(ref("r")), 0);
    // A node that is no reference is refused by its kind, before any name is compared.
    EXPECT_EQ(name_in_generated_list(number(1)), 0);
    gen_context.pointer_names.clear();
    EXPECT_EQ(name_in_generated_list(ref("q")), 0);
}
