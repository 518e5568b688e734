/*
 * Runs the atomics-and-threads pass over small generated projects and compares both its result and
 * the exact text of its report. Each Row starts from a program that passes and replaces only the
 * parts its case needs. row_text joins the parts, marked_report turns the ^ and the message into
 * the expected report, and expect_rows loads the text without the full check and runs the pass
 * alone. Rows don't affect each other, since next_case clears the context, the errors and the
 * folder between them.
 */
#include "check/threads.h"

#include "check/phase_test_util.h"
#include "check/test_check.h"

namespace {

// A threads body that starts worker `work` and joins it; a row replaces
// parts. ^ in any part marks where the report lands.
struct Row {
    // Left empty, the row must pass: result 0 and no report.
    const char *message = "";
    // Ends inside the open brace, because row_text adds the remaining attributes and closes it. A
    // row can therefore append attributes of its own, as the one with enabled = false does.
    const char *worker = "ability \"function\" \"work\" {";
    const char *params = "[{ name = \"k\", type = Int }]";
    const char *returns = "Int";
    const char *body = "[ability.set.w1]";
    const char *ret = "t";
    // Uses k as a number, so a row that makes k a Char or drops the return type replaces this part
    // too.
    const char *set_w1 = "target = t  value = k + 1";
    const char *threads = "ability \"threads\" \"run\" { body = [ability.start.s, ability.join.j] }";
    const char *start = "ability \"start\" \"s\" { function = ability.function.work  args = [5] }";
    const char *join = "ability \"join\" \"j\" { thread = ability.start.s  result = ability.value.total }";
    // Goes at the very end of the file, so it adds declarations without moving the lines of the
    // others. Each text brings its own final newline.
    const char *more = "";
};

std::string row_text(const Row &r) {
    std::string text = std::string(r.worker) + "\n";
    // An empty params, returns or ret leaves the whole attribute out. A Void worker is therefore a
    // row with returns and ret both empty.
    if (*r.params) text += std::string("  params = ") + r.params + "\n";
    text += "  locals = [{ name = \"t\", type = Int }]\n";
    if (*r.returns) text += std::string("  returns = ") + r.returns + "\n";
    text += std::string("  body = ") + r.body + "\n";
    if (*r.ret) text += std::string("  return = ") + r.ret + "\n";
    // The fixed declarations serve the join and worker cases: total matches the default Int
    // return, b has the wrong type, counter is atomic, and Color is an enum of the project's own.
    // The data block must stay the first one, because expect_rows refers to it as block 0.
    return text + "}\n" + "ability \"set\" \"w1\" { " + r.set_w1 + " }\n" + r.threads + "\n" + r.start + "\n" +
           r.join + "\n" +
           "ability \"value\" \"total\" { type = Int }\n"
           "ability \"value\" \"b\" { type = Bool }\n"
           "ability \"value\" \"counter\" {\n  type = Atomic\n  of = Int\n}\n"
           "ability \"enum\" \"Color\" { values = [red, green] }\n"
           "data \"value\" \"c\" { of = ability.value.counter }\n" +
           r.more;
}

class ThreadsTest : public CheckTest {
protected:
    void expect_rows(const Row *rows, size_t count, const char *standard = "c11") {
        for (size_t i = 0; i < count; i++) {
            std::string text = row_text(rows[i]);
            // Comes before the load because it is given the text by address: what gets loaded is
            // the text as this call leaves it.
            std::string expected = marked_report(&text, "main.qb", rows[i].message);
            next_case();
            // A row that doesn't load ends the table, since the pass would have nothing meaningful
            // to check.
            ASSERT_EQ(load_unchecked({{"main.qb", text}}, {builtin_provider("Quillbay/c"), tally()}), 0) << errors();
            // Set after loading, so the same project text can be tried under another standard.
            ctx.standard = standard;
            // Gives block 0 the value value.c.current, which a worker row reads as
            // data.value.c.current. It is added by hand because load_unchecked only imports
            // provider declarations.
            add_data_value(&ctx, 0, "current", "of");
            // Every row that expects a report also expects the result 1, so a different failing
            // status would show up here even if the message were right.
            EXPECT_EQ(run_linked_for_test(&ctx, atomics_and_threads_check), expected.empty() ? 0 : 1) << text;
            EXPECT_EQ(errors(), expected) << text;
        }
    }
};

TEST_F(ThreadsTest, ThreadsBodies) {
    // The first two rows pass: the default program, then one worker started twice through separate
    // starts, where j2 joins without a result. The three join rows each reach the same message by
    // another route: the mark is still 0, it is already 2, or it belongs to another body's table.
    // The disabled start is reported while its threads body is walked, before the pass gets to the
    // start itself.
    static const Row rows[] = {
        {},
        {.threads = "ability \"threads\" \"run\" { body = [ability.start.s, ability.start.s2, ability.join.j, "
                    "ability.join.j2] }",
         .more = "ability \"start\" \"s2\" { function = ability.function.work  args = [7] }\n"
                 "ability \"join\" \"j2\" { thread = ability.start.s2 }\n"},
        {.message = "join must follow its start exactly once in the same threads body",
         .threads = "ability \"threads\" \"run\" { body = [ability.join.j, ability.start.s] }",
         .join = "^ability \"join\" \"j\" { thread = ability.start.s }"},
        {.message = "join must follow its start exactly once in the same threads body",
         .threads = "ability \"threads\" \"run\" { body = [ability.start.s, ability.join.j, ability.join.j2] }",
         .more = "^ability \"join\" \"j2\" { thread = ability.start.s }\n"},
        {.message = "join must follow its start exactly once in the same threads body",
         .threads = "ability \"threads\" \"run\" { body = [ability.start.s] }\n"
                    "ability \"threads\" \"later\" { body = [ability.join.j] }",
         .join = "^ability \"join\" \"j\" { thread = ability.start.s }"},
        {.message = "ability.start.s2 must be listed directly in a threads body",
         .more = "ability \"function\" \"g\" { body = [ability.start.s2] }\n"
                 "^ability \"start\" \"s2\" { function = ability.function.work  args = [1] }\n"},
        {.message = "a threads body currently accepts only enabled start and join abilities",
         .threads = "ability \"threads\" \"run\" { body = [ability.start.s, ability.print.p] }",
         .more = "^ability \"print\" \"p\" { message = \"x\" }\n"},
        {.message = "a threads body currently accepts only enabled start and join abilities",
         .start = "^ability \"start\" \"s\" { function = ability.function.work  args = [5]  enabled = false }"},
        {.message = "join result must be a whole value matching the worker return type",
         .join = "ability \"join\" \"j\" { thread = ability.start.s  result = ^ability.value.b }"},
        {.message = "join result must be a whole value matching the worker return type",
         .join = "ability \"join\" \"j\" { thread = ability.start.s  result = ^ability.value.counter }"},
        {.message = "join result must be a whole value matching the worker return type",
         .returns = "",
         .ret = "",
         .set_w1 = "target = t  value = 1",
         .join = "ability \"join\" \"j\" { thread = ability.start.s  result = ^ability.value.total }"},
        {.message = "start needs an enabled core function",
         .start = "^ability \"start\" \"s\" { function = ability.print.p }",
         .more = "ability \"print\" \"p\" { message = \"x\" }\n"},
        {.message = "start needs an enabled core function",
         .worker = "ability \"function\" \"work\" {\n  enabled = false",
         .start = "^ability \"start\" \"s\" { function = ability.function.work  args = [5] }"},
        {.message = "threads currently requires a top-level scope in the root module",
         .more = "ability \"function\" \"g\" { body = [ability.threads.inner] }\n"
                 "^ability \"threads\" \"inner\" { body = [ability.start.s] }\n"},
    };
    expect_rows(rows, sizeof rows / sizeof *rows);

    // Has a call of its own because the standard applies to a whole table. The program is
    // otherwise the default one, and the refusal comes before any start or join is looked at.
    static const Row c99 = {.message = "threads need standard c11 or later; the project sets c99",
                            .threads = "^ability \"threads\" \"run\" { body = [ability.start.s, ability.join.j] }"};
    expect_rows(&c99, 1, "c99");
}

TEST_F(ThreadsTest, WorkerFunctions) {
    // The argument rows stop at different steps: [] gives 0 arguments against 1 parameter, 300
    // fails the fit check for Int8, and 2.5 gets past that check but differs from Int in type, so
    // it is reported as argument 1. Text "x" passes for a Char parameter because it is retyped
    // first. Color is accepted as a return type, while Direction, which the project text doesn't
    // declare, is refused. In the last row the set's parent is the locked ability, so the message
    // comes from the locked-body rules and not from the worker's.
    static const Row rows[] = {
        {.message = "worker work accepts numbers, Bool, Char and application enums as parameters and locals",
         .params = "[{ name = ^\"label\", type = String }]",
         .start = "ability \"start\" \"s\" { function = ability.function.work  args = [\"x\"] }"},
        {.params = "[{ name = \"letter\", type = Char }]",
         .set_w1 = "target = t  value = 1",
         .start = "ability \"start\" \"s\" { function = ability.function.work  args = [\"x\"] }"},
        {.message = "ability.start.s must pass 1 arguments to work",
         .start = "^ability \"start\" \"s\" { function = ability.function.work  args = [] }"},
        {.message = "start arguments must be copied scalar values or checked arithmetic on them",
         .start = "ability \"start\" \"s\" { function = ability.function.work  args = [^ability.value.total] }"},
        {.message = "300 does not fit in Int8 (-128 to 127)",
         .params = "[{ name = \"k\", type = Int8 }]",
         .start = "ability \"start\" \"s\" { function = ability.function.work  args = [^300] }"},
        {.message = "start argument 1 must match the type of parameter k",
         .start = "ability \"start\" \"s\" { function = ability.function.work  args = [^2.5] }"},
        {.message = "worker work must return a copied scalar or Void",
         .worker = "^ability \"function\" \"work\" {",
         .returns = "String"},
        {.message = "worker work must return a copied scalar or Void",
         .worker = "^ability \"function\" \"work\" {",
         .returns = "Direction"},
        {.returns = "Color", .ret = "Color.red", .join = "ability \"join\" \"j\" { thread = ability.start.s }"},
        {.message = "worker work can return only checked arithmetic on local scalar values and atomic loads",
         .ret = "^ability.value.total"},
        {.body = "[ability.set.w1, ability.return.r1, ability.return.r2]",
         .ret = "",
         .more = "ability \"return\" \"r1\" { value = t }\n"
                 "ability \"return\" \"r2\" {\n  value = 0\n  enabled = false\n}\n"},
        {.message = "worker work must end with an unconditional value return",
         .worker = "^ability \"function\" \"work\" {",
         .ret = ""},
        {.message = "ability.print.p cannot run in worker work",
         .body = "[ability.set.w1, ability.print.p]",
         .more = "^ability \"print\" \"p\" { message = \"x\" }\n"},
        {.message = "a worker writes only its own locals or an atomic target",
         .set_w1 = "target = ^ability.value.total  value = 1"},
        {.message = "worker work can use only its own scalar values and atomic loads in checked arithmetic",
         .set_w1 = "target = t  value = ability.value.total ^+ k"},
        {.body = "[ability.set.w1, ability.atomic.inc]",
         .set_w1 = "target = t  value = data.value.c.current * k",
         .more = "ability \"atomic\" \"inc\" { target = ability.value.counter  op = add  result = t }\n"},
        {.body = "[ability.locked.l]",
         .more = "ability \"guard\" \"lock\" {}\n"
                 "ability \"locked\" \"l\" { guard = ability.guard.lock  body = [ability.set.ls] }\n"
                 "ability \"set\" \"ls\" { target = t  value = k * 2 }\n"},
        {.message = "a locked body accepts scalar and Block operands within its ownership scope",
         .body = "[ability.locked.l]",
         .more = "ability \"guard\" \"lock\" {}\n"
                 "ability \"locked\" \"l\" { guard = ability.guard.lock  body = [ability.set.ls] }\n"
                 "ability \"set\" \"ls\" { target = t  ^value = ability.value.total }\n"},
    };
    expect_rows(rows, sizeof rows / sizeof *rows);
}

TEST_F(ThreadsTest, ThreadsInAModule) {
    // An empty body is enough, since the root test comes before the body is read. The value, enum
    // and data declarations of row_text aren't needed, so only the core provider is loaded.
    ASSERT_EQ(load_unchecked({{"main.qb", "module \"m\" { source = \"./m\" }\n"},
                              {"m/main.qb", "ability \"threads\" \"run\" { body = [] }\n"}},
                             {builtin_provider("Quillbay/c")}),
              0);
    // The pass runs on the module's own instance and not on ctx, which is what makes the root test
    // fail.
    EXPECT_EQ(run_linked_for_test(ctx.modules[0].instances[0].get(), atomics_and_threads_check), 1);
    // The expected path keeps the module's source as written, "./m", in front of the file name.
    EXPECT_EQ(errors(), "./m/main.qb 1:1 threads currently requires a top-level scope in the root module\n");
}

}  // namespace
