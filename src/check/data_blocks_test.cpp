/*
 * Tests data blocks from the text of a small project: how a block is matched to a provider's kind,
 * which values its returns become, the order in which blocks are read, and where a read that
 * depends on a window's handler lists is allowed. Each load starts with next_case() and refills
 * the fixture's ctx, and the steps under test then run on a check_run built over that ctx. Because
 * the loads skip the checks, a test calls the steps it needs in order, and the scope tests write
 * the handler-list links into the abilities by hand.
 */
#include "check/data_blocks.h"

#include <climits>

#include "check/check_run.h"
#include "check/expr_walks.h"
#include "check/test_check.h"
#include "lang/syntax_util.h"

namespace {

attribute_decl attr_decl(const char *name, attribute_kind kind, int required = 0) {
    attribute_decl d;
    d.name = name;
    d.kind = kind;
    d.required = required;
    return d;
}

// The defaults describe a return with no fixed width that keeps nothing. A width of -1 reappears
// as the last number of a String's type text, "(0, -1, -1)", while an Int of width 2 gives "(2,
// -1, 2)".
returns_decl return_decl(const char *name, int32_t code, int32_t width = -1, int32_t keeps = 0) {
    returns_decl r;
    r.name = name;
    r.code = code;
    r.width = width;
    r.keeps = keeps;
    return r;
}

// A provider with one data kind, made in the test.
provider *data_kind_provider(const char *source, const ability_type &kind) {
    // Owns the providers until the program ends, so tests can hold raw pointers to them. The
    // unique_ptr keeps each address stable when the vector grows; storing providers by value would
    // move them on a later call.
    static std::vector<std::unique_ptr<provider>> made;
    made.push_back(std::make_unique<provider>());
    provider *p = made.back().get();
    p->source = source;
    p->lang = "C";
    p->data_kinds.push_back(kind);
    return p;
}

// "chain": two Expression attributes a and b; returns text, keeping 3.
provider *chain_provider() {
    // Built once and shared by the tests that use it, so none may change it. Both attributes are
    // left optional, which is what lets a test write an empty `chain` block.
    static provider *p = [] {
        ability_type chain;
        chain.name = "chain";
        chain.attrs = {attr_decl("a", ATTR_EXPRESSION), attr_decl("b", ATTR_EXPRESSION)};
        chain.returns = {return_decl("text", TYPE_STRING, -1, 3)};
        return data_kind_provider("Fixture/chain", chain);
    }();
    return p;
}

provider *widgets() { return fixture_provider("widgets", "c"); }
provider *quillbay_c() { return builtin_provider("Quillbay/c"); }

class DataBlocksTest : public CheckTest {
protected:
    // The same ctx fills both context fields, so the project acts as its own root. The run holds a
    // raw pointer into ctx.providers: build it after loading, and build a new one after the next
    // load.
    check_run run() { return check_run{&ctx, &ctx, ctx.providers.data(), (int)ctx.providers.size(), {}}; }
    // Loads without checking, then runs the produced-handle and data block
    // steps.
    int load_data(const std::string &main, const std::vector<provider *> &providers) {
        next_case();
        // A failed load or step returns its code at once, so a later step never runs on a project
        // an earlier one refused. BlockMessages relies on this when it compares the whole error
        // text with a single message.
        if (int rc = load_unchecked({{"main.qb", main}}, providers)) return rc;
        check_run r = run();
        if (int rc = abilities_produced_handles(&r)) return rc;
        if (int rc = data_blocks_link_kinds(&r)) return rc;
        return data_blocks_check(&r);
    }
    // Index by pointer distance, so the name must belong to an ability in ctx.abilities; there is
    // no value for "not found".
    int ability_index(const char *name) { return (int)(ability_named(name) - ctx.abilities.data()); }
    // What the list checks record for an ability listed in owner's handler
    // attribute of that position.
    void list_in(const char *name, const char *owner, int handler_scope) {
        // The position is not the place in the project text: on_open is written first in window w,
        // yet the scope tests pass 2 for it and 3 for on_close.
        ability_decl *a = ability_named(name);
        a->parent = ability_index(owner);
        a->handler_scope = handler_scope;
    }
};

// Two blocks of a kind with four returns give eight values, ordered by block and then by return.
// The rows cover all four of the first block and the first of the second, which is enough to show
// where the block number steps from 1 to 2. The dash in "p-1" stays in the dotted name and turns
// into an underscore in the C name.
TEST_F(DataBlocksTest, ReturnsBecomeDataValues) {
    ability_type pair;
    pair.name = "pair";
    pair.returns = {return_decl("first", TYPE_INT, 2), return_decl("second", TYPE_STRING)};
    returns_decl list = return_decl("items", TYPE_ARRAY, 3);
    list.element_code = TYPE_INT;
    list.list = 1;
    returns_decl handle = return_decl("counter", TYPE_HANDLE);
    handle.handle = "Counter";
    pair.returns.push_back(list);
    pair.returns.push_back(handle);
    ASSERT_EQ(load_data("data \"pair\" \"p-1\" {}\ndata \"pair\" \"q\" {}\n",
                        {tally(), data_kind_provider("Fixture/pair", pair)}),
              0)
        << errors();
    struct want {
        const char *name, *c_name;
        const char *type;
        int is_list, block, returns_index;
    } rows[] = {
        {"pair.p-1.first", "pair_p_1_first", "(2, -1, 2)", 0, 1, 0},
        {"pair.p-1.second", "pair_p_1_second", "(0, -1, -1)", 0, 1, 1},
        {"pair.p-1.items", "pair_p_1_items", "(6, 2, 3)", 1, 1, 2},
        {"pair.p-1.counter", "pair_p_1_counter", "(10, -1, 0)", 0, 1, 3},
        {"pair.q.first", "pair_q_first", "(2, -1, 2)", 0, 2, 0},
    };
    std::vector<const value_decl *> data_values;
    // data_block_ref counts from one, so zero marks a value that comes from no data block. Turning
    // it into an index into ctx.data_blocks takes the minus one seen below.
    for (const value_decl &v : ctx.values)
        if (v.data_block_ref) data_values.push_back(&v);
    // Must stop the test on failure, since the loop below indexes data_values without a bound of
    // its own.
    ASSERT_EQ(data_values.size(), 8u);
    for (size_t i = 0; i < std::size(rows); i++) {
        const value_decl &v = *data_values[i];
        EXPECT_EQ(v.name, rows[i].name);
        EXPECT_EQ(v.c_name, rows[i].c_name);
        EXPECT_EQ(type_text(value_type(v)), rows[i].type) << v.name;
        EXPECT_EQ(v.is_list, rows[i].is_list) << v.name;
        EXPECT_EQ(v.data_block_ref, rows[i].block) << v.name;
        EXPECT_EQ(v.returns_index, rows[i].returns_index) << v.name;
        EXPECT_EQ(v.data_context, &ctx);
        EXPECT_EQ(v.source_expr, nullptr);
        EXPECT_EQ(v.loc, ctx.data_blocks[(size_t)v.data_block_ref - 1].loc);
    }
    // Both blocks return a Counter handle, yet the name is entered once. The 0 that ends the
    // handle's type text "(10, -1, 0)" agrees with this single entry.
    ASSERT_EQ(ctx.type_names.size(), 1u);
    EXPECT_STREQ(ctx.type_names[0], "Counter");
}

// same_as = "of": the exact type of the value read, size included; the
// attribute's expression is kept as the value's source.
TEST_F(DataBlocksTest, SameAsCopiesTheValueRead) {
    ASSERT_EQ(load_data("ability \"value\" \"greeting\" {\n  type = String\n  size = 32\n}\n"
                        "ability \"value\" \"count\" {\n  type = Int16\n}\n"
                        "data \"value\" \"g\" { of = ability.value.greeting }\n"
                        "data \"value\" \"c\" { of = ability.value.count }\n",
                        {quillbay_c()}),
              0)
        << errors();
    const value_decl *g = value_named("value.g.current");
    ASSERT_NE(g, nullptr);
    // The type text of a String does not show its size: it ends in -1 although greeting holds 32.
    // That is why the size gets its own check.
    EXPECT_EQ(type_text(value_type(*g)), "(0, -1, -1)");
    EXPECT_EQ(g->size, 32);
    // Compares addresses: the value must point at the attribute's own expression node, not at an
    // equal copy.
    EXPECT_EQ(g->source_expr, body_find_attr(ctx.data_blocks[0].body, "of")->value);
    const value_decl *c = value_named("value.c.current");
    ASSERT_NE(c, nullptr);
    // Compared with the type of the value that was read rather than with written numbers, so the
    // width of Int16 has to come through as well.
    EXPECT_EQ(type_text(value_type(*c)), type_text(value_type(*value_named("count"))));
}

// The kind is offered by the providers at index 1 and 2, the second being a copy of the first's
// source kind. Index 1 must win, which also shows that the provider at index 0, which is not
// chosen, does not shift the numbering.
TEST_F(DataBlocksTest, FirstProviderOfAKindWins) {
    provider *other = data_kind_provider("Fixture/other", tally()->data_kinds[0]);
    next_case();
    ASSERT_EQ(load_unchecked({{"main.qb", "data \"tally\" \"t\" {}\n"}}, {quillbay_c(), other, tally()}), 0);
    check_run r = run();
    ASSERT_EQ(data_blocks_link_kinds(&r), 0) << errors();
    EXPECT_EQ(ctx.data_blocks[0].provider_index, 1);
    EXPECT_EQ(ctx.data_blocks[0].type_index, 0);
}

// The first provider whose kinds of that name leave a handle set decides.
TEST_F(DataBlocksTest, ProducedHandlesByKind) {
    // Works on copies, because tally() is shared and clearing `produces` on it would change the
    // rows that list it.
    ability_type plain_counter = tally()->abilities[0];
    plain_counter.produces.reset();
    provider quiet = *tally(), loud = *tally();
    // The copies are listed beside tally() in some rows; clearing these lists keeps them from
    // bringing the same enums, constants and data kinds a second time.
    for (provider *p : {&quiet, &loud}) {
        p->enums.clear();
        p->constants.clear();
        p->data_kinds.clear();
    }
    quiet.source = "Fixture/quiet";
    quiet.abilities = {plain_counter};
    loud.source = "Fixture/loud";
    loud.abilities[0].produces = "Loud";
    struct row {
        std::vector<provider *> providers;
        const char *counter;
    } rows[] = {
        {{tally()}, "Counter"},
        {{&quiet, tally()}, "Counter"},
        {{&loud, tally()}, "Loud"},
        {{tally(), &loud}, "Counter"},
        {{&quiet}, ""},
    };
    // With {quiet, tally} the first provider has a counter without a handle and is passed over,
    // giving "Counter"; with {loud, tally} the first one already settles it as "Loud". With quiet
    // alone nothing sets a handle, so the text stays empty, as it does for bump in each row.
    for (const row &r : rows) {
        next_case();
        ASSERT_EQ(load_unchecked({{"main.qb", "ability \"counter\" \"c\" {}\nability \"bump\" \"b\" {}\n"}}, r.providers), 0);
        check_run cr = run();
        ASSERT_EQ(abilities_produced_handles(&cr), 0);
        EXPECT_EQ(ability_named("c")->produced_handle, r.counter) << r.providers[0]->source;
        EXPECT_EQ(ability_named("b")->produced_handle, "");
    }
}

// Blocks come after the blocks they read; blocks without attributes at once.
TEST_F(DataBlocksTest, ReadOrder) {
    next_case();
    ASSERT_EQ(load_unchecked({{"main.qb", "data \"chain\" \"x\" { a = data.chain.z.text }\n"
                                          "data \"chain\" \"y\" {}\n"
                                          "data \"chain\" \"z\" { a = \"${data.chain.y.text}${data.chain.y.text}\" }\n"
                                          "data \"chain\" \"w\" { a = data.chain.x.text }\n"}},
                             {chain_provider()}),
              0);
    // Marks, order and count carry over from one visit to the next; a finished block has mark 2.
    // Starting at x (0) goes down to z (2) and y (1), so the order begins 1, 2, 0, and y appears
    // once although z reads it twice. Starting at w (3) finds x finished and appends only w.
    std::vector<unsigned char> marks(4, 0);
    std::vector<int> order(4);
    int count = 0;
    ASSERT_EQ(data_order_visit(&ctx, 0, marks.data(), order.data(), &count), 0);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(data_order_visit(&ctx, 3, marks.data(), order.data(), &count), 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 0, 3}));
    EXPECT_EQ(marks, (std::vector<unsigned char>{2, 2, 2, 2}));
}

// In the second row a reads c, c reads b and b reads a. The ring is reported at a, the first block
// in the file, and the message names b because that is the block that closes the ring.
TEST_F(DataBlocksTest, BlockMessages) {
    struct row {
        const char *main;
        const char *error;
    } rows[] = {
        {"data \"tallx\" \"t\" {}\n", "main.qb 1:1 unknown data kind \"tallx\" [tally]\n"},
        {"data \"chain\" \"a\" { a = data.chain.c.text }\n"
         "data \"chain\" \"b\" { a = data.chain.a.text }\n"
         "data \"chain\" \"c\" { b = data.chain.b.text }\n",
         "main.qb 1:1 data.chain.a reads itself through data.chain.b\n"},
        {"data \"chain\" \"a\" {\n  ab = 1\n}\n", "main.qb 2:3 unknown attribute \"ab\" in data.chain.a [a]\n"},
        {"data \"chain\" \"a\" {\n  a = 1\n  inner {}\n}\n", "main.qb 3:3 blocks are not allowed inside a data block\n"},
        {"data \"value\" \"v\" {}\n", "main.qb 1:1 data.value.v is missing required attribute \"of\"\n"},
    };
    for (const row &r : rows) {
        EXPECT_EQ(load_data(r.main, {quillbay_c(), chain_provider(), tally()}), 1) << r.main;
        EXPECT_EQ(errors(), r.error) << r.main;
    }
}

// Window w lists `inside` (and the function fn) in on_close, and the loop l
// (holding `deeper`) in on_open; `sibling` is at file level. Block g reads
// the field.
const char scope_project[] =
    "ability \"window\" \"w\" {\n"
    "  on_open  = [ability.loop.l]\n"
    "  on_close = [ability.print.inside, ability.function.fn]\n"
    "}\n"
    "ability \"print\" \"inside\" { message = \"x\" }\n"
    "ability \"loop\" \"l\" { body = [ability.print.deeper] }\n"
    "ability \"print\" \"deeper\" { message = \"x\" }\n"
    "ability \"function\" \"fn\" {}\n"
    "ability \"print\" \"sibling\" {\n"
    "  message = \"${data.field.f.text}\"\n"
    "  other   = \"${data.chain.g.text}\"\n"
    "}\n"
    "data \"field\" \"f\" { owner = ability.window.w }\n"
    "data \"chain\" \"g\" { a = data.field.f.text }\n";

class DataScopeTest : public DataBlocksTest {
protected:
    // The project plus extra, with the list links the schema checks record.
    void load_scope(const std::string &extra) {
        // The extra text goes after the fixed project, so the line numbers expected for `sibling`
        // hold whatever is added. The links follow the load because loading fills ctx.abilities
        // anew; `deeper` reaches w only through its parent l.
        ASSERT_EQ(load_data(scope_project + extra, {widgets(), chain_provider()}), 0) << errors();
        list_in("l", "w", 2);
        list_in("deeper", "l", 0);
        list_in("inside", "w", 3);
        list_in("fn", "w", 3);
    }
    // The reader and the expression are independent: the expression may be written in `sibling`
    // while the check treats it as read by another ability. Clearing the diagnostics first leaves
    // errors() with the result of this call alone.
    int scope_check(const char *reader, const expr_node *e, int owner_allowed = 0) {
        diag_list.clear();
        return data_read_scope_check(&ctx, ability_named(reader), e, nullptr, ctx.providers.data(),
                                     (int)ctx.providers.size(), owner_allowed);
    }
};

// An empty text means the read is accepted. The owner w passes only with owner_allowed set, and fn
// is refused although on_close lists it, so being listed is not enough for a function. Both reads
// are tried for each reader, since g passes on the restriction of the field it reads.
TEST_F(DataScopeTest, ReadersInsideAndOutsideTheHandlerLists) {
    load_scope("");
    const char direct[] = "main.qb 10:13 data.field.f is read outside the handler lists of ability.window.w\n";
    const char through[] =
        "main.qb 11:13 data.chain.g.text reads data.field.f, so it can be read only inside the handler lists of "
        "ability.window.w\n";
    struct row {
        const char *reader;
        int owner_allowed;
        const char *direct, *through;
    } rows[] = {
        {"inside", 0, "", ""},    {"deeper", 0, "", ""},          {"l", 0, "", ""},
        {"w", 1, "", ""},         {"w", 0, direct, through},      {"sibling", 0, direct, through},
        {"fn", 0, direct, through},
    };
    const expr_node *reads_f = attr_value("sibling", "message"), *reads_g = attr_value("sibling", "other");
    for (const row &r : rows) {
        EXPECT_EQ(scope_check(r.reader, reads_f, r.owner_allowed), *r.direct ? 1 : 0) << r.reader;
        EXPECT_EQ(errors(), r.direct) << r.reader;
        EXPECT_EQ(scope_check(r.reader, reads_g, r.owner_allowed), *r.through ? 1 : 0) << r.reader;
        EXPECT_EQ(errors(), r.through) << r.reader;
    }
}

// Blocks b1 ... b<n-1>, each reading the two before it (b1 reads the field
// f, b2 reads b1 and f). Read from an attribute of `sibling`.
std::string chain_blocks(int n) {
    std::string text = "data \"chain\" \"b1\" { a = data.field.f.text }\n";
    for (int k = 2; k < n; k++) {
        // There is no b0, so b2 takes the field as its second read. For k = 3 the block reads b2
        // in `a` and b1 in `b`.
        std::string before2 = k == 2 ? "data.field.f" : "data.chain.b" + std::to_string(k - 2);
        text += "data \"chain\" \"b" + std::to_string(k) + "\" {\n  a = data.chain.b" + std::to_string(k - 1) +
                ".text\n  b = " + before2 + ".text\n}\n";
    }
    return text;
}

// The literal walk counts a keeps value once per path: reading b<k> counts
// itself and everything below each of its two reads.
long long literal_count(int k) {
    // Entry 0 stands for the field itself. The counts run 1, 2, 4, 7, as c[3] = 1 + 4 + 2, so they
    // grow about 1.6 times per block.
    std::vector<long long> c((size_t)k + 1);
    c[0] = 1;
    if (k >= 1) c[1] = 1 + c[0];
    for (int i = 2; i <= k; i++) c[(size_t)i] = 1 + c[(size_t)i - 1] + c[(size_t)i - 2];
    return c[(size_t)k];
}

// The number of paths to the field explodes while the number of blocks stays small: for 70 blocks
// it is far beyond INT_MAX. A walk that followed each path separately would not finish in
// reasonable time, so this also tests that shared blocks are not walked again.
TEST_F(DataScopeTest, BlocksReadingTheTwoBeforeThem) {
    struct row {
        int blocks;
        long long count;
    } rows[] = {{40, literal_count(39)}, {70, INT_MAX}};
    // Pins the helper to a written number, so that a mistake in literal_count cannot quietly move
    // the expected result.
    ASSERT_EQ(literal_count(39), 267914295);
    for (const row &r : rows) {
        std::string last = "data.chain.b" + std::to_string(r.blocks - 1) + ".text";
        load_scope(chain_blocks(r.blocks) + "ability \"print\" \"reads_last\" { message = \"${" + last + "} ${" + last +
                   "}\" }\n");
        expr_node *e = attr_value("reads_last", "message");

        data_depth_record depth{&ctx, ctx.providers.data(), (int)ctx.providers.size()};
        expr_for_each_dotted_ref(e, ref_data_depth_cb, &depth);
        // The message reads the last block twice, so the count doubles: 2 * 267914295 = 535828590,
        // still below INT_MAX. The longer chain is expected to stop at INT_MAX, which must not be
        // doubled.
        long long twice = r.count == INT_MAX ? INT_MAX : 2 * r.count;
        EXPECT_EQ(depth.count, twice) << r.blocks;
        EXPECT_EQ(depth.smallest, 2) << r.blocks;  // the field keeps 2, the chain 3

        EXPECT_EQ(scope_check("inside", e), 0) << errors();
        EXPECT_EQ(scope_check("reads_last", e), 1);
        // The location comes from the expression itself because its line depends on how many
        // blocks were generated. Just one message is expected, however many paths lead to the
        // field.
        EXPECT_EQ(errors(), "main.qb " + std::to_string(loc_line(e->loc)) + ":" + std::to_string(loc_column(e->loc)) +
                                " " + last + " reads data.field.f, so it can be read only inside the handler lists of "
                                "ability.window.w\n");
    }
}

}  // namespace
