/*
 * Runs the expression walks over small projects and compares what they record with hand-written
 * results. load_exprs writes a list of expressions and the declarations they name into one
 * main.qb, loads it without the full check, and returns the expression nodes in the order given,
 * so e[i] belongs to expression i. Facts that the source text does not state, such as locals,
 * result types and guards, are then written straight into ctx or an ability before the walk runs.
 * The walks report through a record that the test passes in, or return the node they found.
 */
#include "check/expr_walks.h"

#include "check/expr_analyses.h"
#include "check/test_check.h"
#include "lang/syntax_util.h"

namespace {

class ExprWalksTest : public CheckTest {
protected:
    // On a failed load this returns an empty list after recording the errors, so callers must
    // assert the size before they index the result.
    std::vector<expr_node *> load_exprs(const std::vector<std::string> &exprs, const std::string &declarations) {
        next_case();
        // sub/main.qb is written for each load, though only the module test points at it with
        // source = "./sub". Its variable has a default, so those module blocks need not pass x.
        std::map<std::string, std::string> files{{"main.qb", expr_table_block(exprs) + declarations},
                                                 {"sub/main.qb", "variable \"x\" { type = Int default = 1 }\n"}};
        if (load_unchecked(files, {tally()}) != 0) {
            ADD_FAILURE() << errors();
            return {};
        }
        return expr_table_nodes(exprs.size());
    }
    // Looks for kind and name together and gives the first match; when a name is declared twice,
    // the later one cannot be reached this way.
    int ability_index(const char *kind, const char *name) {
        for (size_t i = 0; i < ctx.abilities.size(); i++)
            if (ctx.abilities[i].kind == kind && ctx.abilities[i].name == name) return (int)i;
        ADD_FAILURE() << "no ability " << kind << "." << name;
        return -1;
    }
};

// Two functions named f (one nested in a loop) and a macro m; g returns a
// String. Marking finds every function of the name, collecting the first.
TEST_F(ExprWalksTest, CallsMarkedCollectedAndCounted) {
    std::vector<expr_node *> e = load_exprs({"f(g(1), m(2)) + f(3)", "\"${g(h(1))}\""},
                                            "ability \"function\" \"f\" {}\n"
                                            "ability \"loop\" \"l\" { body = [ability.function.f] }\n"
                                            "ability \"function\" \"f\" {}\n"
                                            "ability \"macro\" \"m\" {}\n"
                                            "ability \"function\" \"g\" {}\n");
    ASSERT_EQ(e.size(), 2u);
    ability_decl *g = &ctx.abilities[(size_t)ability_index("function", "g")];
    // The declaration of g has no returns, so its type is set here; string_calls below depends on
    // it.
    g->return_code = TYPE_STRING;

    // One byte per ability, with the same index as ctx.abilities.
    std::vector<unsigned char> marks(ctx.abilities.size(), 0);
    expr_mark_called_functions(&ctx, e[0], marks.data());
    std::string marked;
    for (size_t i = 0; i < marks.size(); i++)
        if (marks[i]) marked += ctx.abilities[i].kind + "." + ctx.abilities[i].name + "@" + std::to_string(i) + " ";
    // Both declarations of f are marked, at 1 and 3. The loop at 2 is not, although its body names
    // f: only what the expression calls counts.
    EXPECT_EQ(marked, "function.f@1 function.f@3 macro.m@4 function.g@5 ");

    call_pair_list calls{&ctx, 7, {}};
    expr_collect_calls(&calls, e[0]);
    // The 7 given above comes back as the first half of each pair. A call is listed before its
    // arguments, left to right: f, g, m, then the second f. Repeats are kept, and f stands for its
    // first declaration, 1, not 3.
    std::vector<std::pair<int, int>> want{{7, 1}, {7, 5}, {7, 4}, {7, 1}};
    EXPECT_EQ(calls.pairs, want);

    // h is no user function: not counted.
    call_count_record count{&ctx};
    expr_count_calls(e[1], &count);
    EXPECT_EQ(count.calls, 1);
    EXPECT_EQ(count.string_calls, 1);
}

TEST_F(ExprWalksTest, WatchedStringAndStructLocals) {
    struct row {
        const char *expr;
        // Expected reads_watched. buf.len counts as a read of buf, while buffer does not, since
        // the whole name must match. In "${n + pt.x}" the n is no local of w, so the 1 comes from
        // pt alone; num is a local but an Int, so it gives 0.
        int reads;
    } rows[] = {
        {"buf", 1}, {"buf.len", 1}, {"buffer", 0}, {"\"${n + pt.x}\"", 1}, {"num", 0}, {"[1, {a = buf}]", 1},
    };
    std::vector<expr_node *> e = load_exprs(row_exprs(rows),
                                            "ability \"struct\" \"Point\" { fields = [{ name = \"x\", type = Int }] }\n"
                                            "ability \"function\" \"w\" {}\n");
    ASSERT_EQ(e.size(), std::size(rows));
    ability_decl *w = ability_named("w");
    add_local(w, "num", "Int", true);
    add_local(w, "buf", "String", false);
    add_local(w, "pt", "Point", false);
    for (size_t i = 0; i < std::size(rows); i++) {
        // A new record for each row, so that the reads of one expression are not added to those of
        // the next.
        call_count_record r{&ctx, w};
        expr_count_calls(e[i], &r);
        EXPECT_EQ(r.reads_watched, rows[i].reads) << rows[i].expr;
    }
}

TEST_F(ExprWalksTest, ModulesNamedByReferences) {
    struct row {
        const char *expr;
        const char *marked;  // one byte per module: web, webs-less
    } rows[] = {
        {"module.web[\"a\"].url", "10"},
        {"module.web.url", "10"},
        {"module.webs.url", "00"},
        {"module.api.url + module.web.url", "11"},
    };
    std::vector<expr_node *> e = load_exprs(row_exprs(rows),
                                            "module \"web\" { source = \"./sub\" }\n"
                                            "module \"api\" { source = \"./sub\" }\n");
    ASSERT_EQ(e.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); i++) {
        // marks follows the order of the module blocks, web then api, so module.api.url +
        // module.web.url gives 11. module.webs.url gives 00: web is not accepted as a mere prefix
        // of a longer name.
        unsigned char marks[2] = {0, 0};
        module_marks r{&ctx, marks};
        expr_for_each_dotted_ref(e[i], ref_module_used_cb, &r);
        std::string marked = std::to_string(marks[0]) + std::to_string(marks[1]);
        EXPECT_EQ(marked, rows[i].marked) << rows[i].expr;
    }
}

TEST_F(ExprWalksTest, DataBlocksNamedByReferences) {
    std::vector<expr_node *> e =
        load_exprs({"\"${data.store} ${data.tally.b.count} ${data.tally.a.count} ${data.tally.b.history[0]} "
                    "${data.tally.zz.count} ${data.tally} ${data.tally.b}\""},
                   "data \"tally\" \"a\" {}\ndata \"tally\" \"b\" {}\n");
    ASSERT_EQ(e.size(), 1u);
    data_ref_list list{&ctx, {}};
    expr_for_each_dotted_ref(e[0], check_collect_data_ref, &list);
    // Indexes of the data blocks, a = 0 and b = 1, in reading order and with repeats. The
    // references with no block behind them, data.store, zz and the bare data.tally, add nothing;
    // data.tally.b without an attribute still counts.
    EXPECT_EQ(list.blocks, (std::vector<int>{1, 0, 1, 1}));
}

// A Pointer local read in a function: parameters, components and other
// types are passed over; skip steps over one node.
TEST_F(ExprWalksTest, LocalPointerReads) {
    std::vector<expr_node *> e = load_exprs({"pp + n + lp + lp"}, "ability \"function\" \"fn\" {}\n");
    ASSERT_EQ(e.size(), 1u);
    ability_decl *fn = ability_named("fn");
    add_local(fn, "pp", "Pointer to Int", true);
    add_local(fn, "n", "Int", false);
    add_local(fn, "lp", "Pointer to Int", false);
    // The two reads of lp are separate nodes, refs[2] and refs[3], which lets the test tell the
    // first from the second.
    std::vector<expr_node *> refs;
    expr_collect_refs(e[0], &refs);
    ASSERT_EQ(refs.size(), 4u);
    value_decl *decl = nullptr;
    EXPECT_EQ(expr_find_local_pointer_read(&ctx, fn, e[0], nullptr, &decl), refs[2]);
    EXPECT_EQ(decl, &fn->locals[2]);
    // Passing the node found before as the one to skip moves the search on to the next read of the
    // same local.
    EXPECT_EQ(expr_find_local_pointer_read(&ctx, fn, e[0], refs[2], &decl), refs[3]);
    fn->locals[2].component_ref = 1;
    EXPECT_EQ(expr_find_local_pointer_read(&ctx, fn, e[0], nullptr, &decl), nullptr);
    // decl still held lp from the earlier calls, so this shows that a search without a result
    // resets it to null.
    EXPECT_EQ(decl, nullptr);
}

// The argument of address_of is a place: only index expressions along it
// are reads.
TEST_F(ExprWalksTest, ValueAbilityReads) {
    struct row {
        const char *expr;
        // The name of the first value read. In arr[ability.value.i] under address_of, arr is the
        // place and only i is read. data.value.d.current is passed over although it contains the
        // word value.
        const char *found;  // "" for none
    } rows[] = {
        {"address_of(ability.value.arr[ability.value.i])", "ability.value.i"},
        {"address_of(ability.value.s.x)", ""},
        {"address_of(ability.value.arr[0])", ""},
        {"f(address_of(ability.value.arr[1]), ability.value.v + 1)", "ability.value.v"},
        {"\"${data.value.d.current} ${ability.value.w}\"", "ability.value.w"},
        {"address_of(f(ability.value.v))", ""},
    };
    std::vector<expr_node *> e = load_exprs(row_exprs(rows), "");
    ASSERT_EQ(e.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); i++) {
        const expr_node *found = expr_find_value_ref(e[i]);
        EXPECT_STREQ(found ? found->ref_name : "", rows[i].found) << rows[i].expr;
    }
}

// Atomic and guarded values, followed one step through a data value; inputs
// that a method may not read.
TEST_F(ExprWalksTest, ValueQuestions) {
    std::vector<expr_node *> e = load_exprs({"data.tally.d.count + var.n", "ability.value.a + ability.value.g"},
                                            "variable \"n\" { type = Int }\n"
                                            "ability \"value\" \"a\" { type = Int }\n"
                                            "ability \"value\" \"g\" { type = Int }\n"
                                            "data \"tally\" \"d\" { counter = ability.value.g }\n");
    ASSERT_EQ(e.size(), 2u);
    // Ties data.tally.d.count to the block's counter attribute, which is written as
    // ability.value.g. That is the one step the walks over e[0] follow to reach g.
    add_data_value(&ctx, 0, "count", "counter");
    value_named("a")->is_atomic = 1;
    // The number matters only by comparison: it differs from the 0 asked for first, so g is found,
    // and equals the 3 asked for second, so nothing is.
    value_named("g")->guard_ref = 3;

    atomic_record atomic{&ctx};
    expr_for_each_dotted_ref(e[1], ref_atomic_cb, &atomic);
    EXPECT_EQ(atomic.found, value_named("a"));

    other_owner_record owner{&ctx, 0};
    expr_for_each_dotted_ref(e[0], ref_other_owner_cb, &owner);
    EXPECT_EQ(owner.found, value_named("g"));
    EXPECT_EQ(owner.found_in, &ctx);
    other_owner_record same_guard{&ctx, 3};
    expr_for_each_dotted_ref(e[0], ref_other_owner_cb, &same_guard);
    EXPECT_EQ(same_guard.found, nullptr);

    first_input_record input{&ctx, nullptr};
    expr_for_each_dotted_ref(e[0], ref_first_input_cb, &input);
    ASSERT_NE(input.found, nullptr);
    EXPECT_STREQ(input.found, "data.tally.d.count");
    // The data value comes before var.n, so it is the input reported, with through_changing set.
    EXPECT_EQ(input.through_changing, 1);

    alias_record alias{&ctx, nullptr, value_named("g")};
    EXPECT_TRUE(scope_alias_target_matches("data.tally.d.count", &alias));
    EXPECT_FALSE(scope_alias_target_matches("ability.value.a", &alias));
    // found stays 1 after the second call, which did not match.
    EXPECT_EQ(alias.found, 1);
}

}  // namespace
