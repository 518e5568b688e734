/*
 * Tests the atomic rules through the whole atomics-and-threads pass, and the operand rule for
 * locked bodies by calling locked_operand_ok directly. The fixture loads a small project, links it
 * and gives its first data block a current value, in that order; a test then adjusts the context
 * by hand where it needs locals, guards or another standard, and runs the check. Expected reports
 * mostly come from a ^ written in the source, which marked_report turns into a position before the
 * text is loaded. Each load replaces the project in ctx, so pointers into it are fetched again
 * afterwards.
 */
#include "check/atomics.h"

#include "check/names.h"
#include "check/phase_test_util.h"
#include "check/test_check.h"
#include "check/threads.h"

namespace {

// Shared by the tests that need both Atomic values and plain ones of the same types: counter with
// n for Int, flag with b for Bool. The data block c stands first, so it is block 0 whatever a row
// appends, and that is the block load_linked fills.
const char atomic_values[] =
    "ability \"value\" \"counter\" {\n  type = Atomic\n  of = Int\n}\n"
    "ability \"value\" \"flag\" {\n  type = Atomic\n  of = Bool\n}\n"
    "ability \"value\" \"n\" { type = Int }\n"
    "ability \"value\" \"b\" { type = Bool }\n"
    "data \"value\" \"c\" { of = ability.value.counter }\n";

// Puts the steps before the pass in one place. The pass expects abilities already linked to their
// providers, which an unchecked load does not do.
class AtomicsTest : public CheckTest {
protected:
    // Loads main.qb (and more files), links it and gives data.value.c its
    // current value.
    int load_linked(const std::map<std::string, std::string> &files,
                    std::vector<provider *> providers = {builtin_provider("Quillbay/c"), tally()}) {
        // Called before every load so that one test can load many projects in turn.
        next_case();
        if (int rc = load_unchecked(files, providers)) return rc;
        link_for_test(&ctx);
        // Only block 0 gets a value, and projects without data blocks skip the step. A test with a
        // second block adds that one itself.
        if (!ctx.data_blocks.empty()) add_data_value(&ctx, 0, "current", "of");
        return 0;
    }
    int run_pass(project_context *in = nullptr) {
        // Null means the root context; a module instance is passed to run the same pass on its own
        // values and abilities.
        return run_linked_for_test(in ? in : &ctx, atomics_and_threads_check);
    }
};

// What touches an Atomic value and what an atomic ability's settings must
// be; ^ marks where the report lands.
TEST_F(AtomicsTest, AtomicValuesAndOperations) {
    // An empty message means the row is accepted, and such rows carry no ^. Where the mark stands
    // tells which part is blamed: the attribute for a misused Atomic value, the value for a bad
    // target or result, and the whole ability for a setting that is missing or not allowed.
    struct Row {
        const char *text;
        const char *message;
    } rows[] = {
        {"ability \"atomic\" \"a\" { target = ability.value.counter  op = add }", ""},
        {"ability \"atomic\" \"a\" { target = ability.value.counter  op = load  result = ability.value.n }", ""},
        {"ability \"print\" \"p\" { message = \"${data.value.c.current}\" }", ""},
        {"ability \"set\" \"s\" { ^target = ability.value.counter  value = 1 }",
         "use an atomic operation to write counter or a data value to read it"},
        {"ability \"print\" \"p\" { ^message = \"now ${ability.value.counter + 1}\" }",
         "use an atomic operation to write counter or a data value to read it"},
        {"ability \"atomic\" \"a\" { target = ability.value.counter  op = add  ^value = ability.value.flag }",
         "use an atomic operation to write flag or a data value to read it"},
        {"data \"tally\" \"t\" { ^counter = ability.value.counter }",
         "use an atomic operation to write counter or a data value to read it"},
        {"ability \"atomic\" \"a\" { target = ^ability.value.n  op = load }", "atomic target must be an Atomic value"},
        {"^ability \"atomic\" \"a\" { target = ability.value.counter  op = load  expected = 1 }",
         "expected and swapped are available only for compare_exchange"},
        {"^ability \"atomic\" \"a\" { target = ability.value.counter  op = add  swapped = ability.value.b }",
         "expected and swapped are available only for compare_exchange"},
        {"^ability \"atomic\" \"a\" { target = ability.value.counter  op = compare_exchange  value = 2 }",
         "compare_exchange requires expected"},
        {"^ability \"atomic\" \"a\" { target = ability.value.flag  op = add }", "atomic add needs a whole-number target"},
        {"^ability \"atomic\" \"a\" { target = ability.value.flag  op = \"subtract\" }",
         "atomic subtract needs a whole-number target"},
        {"ability \"atomic\" \"a\" { target = ability.value.counter  op = load  result = ^ability.value.b }",
         "atomic result must have the same scalar type as its target"},
        {"ability \"atomic\" \"a\" { target = ability.value.counter  op = compare_exchange  expected = 1  value = 2\n"
         "  result = ability.value.n  swapped = ^ability.value.n }",
         "atomic result and swapped need separate destinations"},
        {"^ability \"atomic\" \"a\" { target = ability.value.counter  op = store }", "atomic store needs value"},
        {"^ability \"atomic\" \"a\" { target = ability.value.counter  op = exchange  result = ability.value.n }",
         "atomic exchange needs value"},
        {"^ability \"atomic\" \"a\" { target = ability.value.counter  op = compare_exchange  expected = 0 }",
         "atomic compare_exchange needs value"},
        {"ability \"atomic\" \"a\" { target = ability.value.counter  op = subtract }", ""},
    };
    for (const Row &r : rows) {
        std::string text = std::string(atomic_values) + r.text + "\n";
        // Has to come before the load, since it takes the mark out of text, which would not parse
        // as meant with it. For an accepted row the result is empty, and that also sets the
        // expected return below.
        std::string expected = marked_report(&text, "main.qb", r.message);
        ASSERT_EQ(load_linked({{"main.qb", text}}), 0) << errors();
        EXPECT_EQ(run_pass(), expected.empty() ? 0 : 1) << text;
        EXPECT_EQ(errors(), expected) << text;
    }
}

// r and ability.value.r name one local of the function: the outcomes would
// land in one place.
TEST_F(AtomicsTest, ResultAndSwappedThroughOneLocal) {
    // The first two spellings reach the local r that result names; the third is a different local
    // and must pass.
    for (const char *swapped : {"ability.value.r", "r", "ability.value.ok"}) {
        std::string text = std::string(atomic_values) +
                           "ability \"function\" \"f\" { body = [ability.value.r, ability.value.ok, ability.atomic.a] }\n"
                           "ability \"value\" \"r\" { type = Int }\n"
                           "ability \"value\" \"ok\" { type = Bool }\n"
                           "ability \"atomic\" \"a\" {\n  target = ability.value.counter\n  op = compare_exchange\n"
                           "  expected = 1\n  value = 2\n  result = r\n  swapped = ^" +
                           swapped + "\n}\n";
        // "r" is caught by its first letter, ability.value.r by the comparison, and
        // ability.value.ok by neither, so it alone counts as separate.
        bool same = swapped[0] != 'a' || std::string(swapped) == "ability.value.r";
        // Called for the accepted spelling too, because the mark must leave the text in each case;
        // the report is then simply not expected.
        std::string expected =
            marked_report(&text, "main.qb", "atomic result and swapped need separate destinations");
        ASSERT_EQ(load_linked({{"main.qb", text}}), 0) << errors();
        // The value abilities inside f, as f's locals.
        ability_decl *f = ability_named("f");
        for (const char *name : {"r", "ok"}) {
            // The copy is taken before the root value is marked, so in_function is set on both.
            // The copies in f's locals are what a lookup in the scope of f can find under the bare
            // name.
            value_decl v = *value_named(name);
            value_named(name)->in_function = 1;
            v.in_function = 1;
            f->locals.push_back(v);
        }
        EXPECT_EQ(run_pass(), same ? 1 : 0) << swapped;
        EXPECT_EQ(errors(), same ? expected : "") << swapped;
    }
}

// Atomic values need a built-in provider with atomic support and C11, also
// in a module instance; atomic abilities are checked without any.
TEST_F(AtomicsTest, ProviderStandardAndNoAtomics) {
    static const char counter[] = "ability \"value\" \"counter\" {\n  type = Atomic\n  of = Int\n}\n";
    ASSERT_EQ(load_linked({{"main.qb", counter}}), 0);
    // Set after the load and before the pass, which reads it; the load itself uses no standard
    // here.
    ctx.standard = "c99";
    EXPECT_EQ(run_pass(), 1);
    EXPECT_EQ(errors(), "main.qb 1:1 Atomic needs standard c11 or later\n");

    ASSERT_EQ(load_linked({{"main.qb", "module \"m\" { source = \"./m\" }\n"}, {"m/main.qb", counter}}), 0);
    ctx.standard = "c99";
    // The standard was set on the root context, yet the instance is refused, which shows that the
    // rule follows the project's target and not a setting of the module. The report names the
    // module's own file.
    EXPECT_EQ(run_pass(ctx.modules[0].instances[0].get()), 1);
    EXPECT_EQ(errors(), "./m/main.qb 1:1 Atomic needs standard c11 or later\n");

    // A copy under another source, and one without the atomic kind.
    provider third = *builtin_provider("Quillbay/c");
    third.source = "Acme/c";
    provider without = *builtin_provider("Quillbay/c");
    std::erase_if(without.abilities, [](const ability_type &t) { return t.name == "atomic"; });
    for (provider *p : {&third, &without}) {
        // The altered copy is the only provider given, so the value ability links to it.
        ASSERT_EQ(load_linked({{"main.qb", counter}}, {p}), 0);
        EXPECT_EQ(run_pass(), 1);
        EXPECT_EQ(errors(), "main.qb 1:1 Atomic needs an official language provider with atomic support\n");
    }

    // No value here is Atomic, so this goes down the short branch of atomic_ability_rules and must
    // still report the target.
    std::string text = "ability \"value\" \"n\" { type = Int }\n"
                       "ability \"atomic\" \"a\" { target = ^ability.value.n  op = load }\n";
    std::string expected = marked_report(&text, "main.qb", "atomic target must be an Atomic value");
    ASSERT_EQ(load_linked({{"main.qb", text}}), 0);
    EXPECT_EQ(run_pass(), 1);
    EXPECT_EQ(errors(), expected);
}

// Operands of locked bodies, outside and inside a worker (scope w, whose
// parameter is k).
TEST_F(AtomicsTest, LockedOperands) {
    // Each expression has two answers. They differ for ability.value.n alone: a plain unguarded
    // scalar may be read outside a worker, but inside one it is neither guarded nor the worker's
    // own.
    struct Row {
        const char *expr;
        bool outside;
        bool in_worker;
    } rows[] = {
        {"1 + 2.5", true, true},
        {"ability.value.g * 2", true, true},
        {"ability.value.n", true, false},
        {"k - 1", true, true},
        {"ability.value.cells[ability.value.g]", true, true},
        {"ability.value.cells[k]", true, true},
        {"length(ability.value.cells) + k", true, true},
        {"data.value.dg.current", true, true},
        {"ability.value.name", false, false},
        {"ability.value.counter", false, false},
        {"data.value.dc.current", false, false},
        {"ability.value.open[0]", false, false},
        {"length(ability.value.open)", false, false},
        {"length(ability.value.g)", false, false},
        {"abs(k)", false, false},
        {"\"k\"", false, false},
        {"nothing", false, false},
        {"const.TallyLimit", false, false},
    };
    // The expressions come first and the declarations after them. Of the two data blocks dg is
    // number 0, filled by load_linked, and dc is number 1.
    std::string text = expr_table_block(row_exprs(rows)) +
                       "ability \"guard\" \"lock\" {}\n"
                       "ability \"value\" \"g\" { type = Int }\n"
                       "ability \"value\" \"cells\" {\n  type = Block\n  of = Int\n}\n"
                       "ability \"value\" \"open\" {\n  type = Block\n  of = Int\n}\n"
                       "ability \"value\" \"n\" { type = Int }\n"
                       "ability \"value\" \"name\" {\n  type = String\n  size = 4\n}\n"
                       "ability \"value\" \"counter\" {\n  type = Atomic\n  of = Int\n}\n"
                       "ability \"function\" \"w\" { params = [{ name = \"k\", type = Int }] }\n"
                       "data \"value\" \"dg\" { of = ability.value.g }\n"
                       "data \"value\" \"dc\" { of = ability.value.counter }\n";
    ASSERT_EQ(load_linked({{"main.qb", text}}), 0) << errors();
    // Gives dc its value, so that data.value.dc.current is refused for the Atomic value behind it
    // and not as an unknown name.
    add_data_value(&ctx, 1, "current", "of");
    // Guards are set by hand on g and cells. open has the same type as cells but stays unguarded,
    // so indexing it or taking its length must fail where cells passes.
    value_named("g")->guard_ref = 1;
    value_named("cells")->guard_ref = 1;
    std::vector<expr_node *> nodes = expr_table_nodes(sizeof rows / sizeof *rows);
    // w is the scope in both calls below, which is why k resolves and is accepted outside a worker
    // as well; only the worker flag changes between them.
    const ability_decl *w = ability_named("w");
    for (size_t i = 0; i < nodes.size(); i++) {
        EXPECT_EQ(locked_operand_ok(&ctx, w, nodes[i], 0), rows[i].outside) << rows[i].expr;
        EXPECT_EQ(locked_operand_ok(&ctx, w, nodes[i], 1), rows[i].in_worker) << rows[i].expr;
    }
}

}  // namespace
