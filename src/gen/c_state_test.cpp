/*
 * Compares the exact C text written for state members, static declarations, prototypes and
 * function locals. Each test first passes a small configuration through check, which must return
 * 0, and then either calls one writer on the checked context or generates the whole output. The
 * writers' text is compared character by character, so a change in spacing, attributes or order
 * shows up here. The last test covers a configuration that passes check but is refused during
 * generation.
 */
#include <gtest/gtest.h>

#include "gen/c_decls.h"
#include "gen/gen_context.h"
#include "gen/state_use.h"
#include "gen/test_gen.h"

class CStateTest : public GenTest {
protected:
    // Mode 0 or 1 of the state structure, and the item count.
    std::string state(int mode, int *count) {
        strbuf out;
        *count = 0;
        // The order decides only where module instances go; a context's values and handles follow
        // their order of declaration.
        const std::vector<int> &order = ctx.root_run_order ? *ctx.root_run_order : ctx.run_order;
        gen_c_state_struct(&out, &ctx, order, mode, count);
        return out.str();
    }
    std::string static_decl(const char *name) {
        strbuf out;
        const value_decl *v = value_named(name);
        // EXPECT lets the helper run on after a failure, so the null test below is still needed.
        EXPECT_NE(v, nullptr) << name;
        if (v) gen_c_static_decl(&out, &ctx, v);
        return out.str();
    }
};

// Mixes values that earn a field with ones that must not: n is atomic, hits is guarded, and inner
// belongs to the body of f.
TEST_F(CStateTest, StateFields) {
    ASSERT_EQ(check({{"main.qb", "ability \"value\" \"xs\" {\n  type = List\n  of = Int\n  size = 4\n  initial = [1, 2]\n}\n"
                                 "ability \"value\" \"name\" {\n  type = String\n  size = 8\n}\n"
                                 "ability \"value\" \"n\" {\n  type = Atomic\n  of = Int\n}\n"
                                 "ability \"guard\" \"lock\" {}\n"
                                 "ability \"value\" \"hits\" {\n  type = Int\n  guarded_by = ability.guard.lock\n}\n"
                                 "ability \"counter\" \"c\" {}\n"
                                 "ability \"function\" \"f\" { body = [ability.value.inner] }\n"
                                 "ability \"value\" \"inner\" { type = Int }\n"}},
                    {core(), tally()}),
              0)
        << errors();
    int count = 0;
    // The handle comes after the values. A sized String is a plain char array without a length
    // member, unlike the List.
    EXPECT_EQ(state(0, &count),
              "    long xs[4];\n    long xs_length;\n    char name[8];\n    struct tally_counter *counter_c;\n");
    // Counts xs, name and the counter handle; xs_length belongs to xs.
    EXPECT_EQ(count, 3);
}

// With no field to hold, the structure must be left out altogether, since standard C does not
// allow a structure without members.
TEST_F(CStateTest, OnlyAtomicValuesMakeNoStructure) {
    ASSERT_EQ(check({{"main.qb", "ability \"value\" \"n\" {\n  type = Atomic\n  of = Int\n}\n"}}, {core()}), 0)
        << errors();
    int count = 0;
    EXPECT_EQ(state(0, &count), "");
    EXPECT_EQ(count, 0);
    EXPECT_EQ(generate().find("struct qb_state"), std::string::npos);
}

// The module is declared before v, yet v comes first, because a context writes its own values
// before it goes into its modules.
TEST_F(CStateTest, ModuleInstanceFieldsFollowTheRoot) {
    ASSERT_EQ(check({{"main.qb", "module \"m\" {\n  source = \"./m\"\n  count = 2\n}\n"
                                 "ability \"value\" \"v\" { type = Int }\n"},
                     {"m/main.qb", "ability \"value\" \"w\" { type = Bool }\n"}},
                    {core()}),
              0)
        << errors();
    int count = 0;
    std::string fields = state(0, &count);
    EXPECT_EQ(count, 3);
    // The names are read from the checked instances, so the test fixes the order of the fields
    // without fixing how an instance's name is built.
    const value_decl *w0 = value_named("w", ctx.modules[0].instances[0].get());
    const value_decl *w1 = value_named("w", ctx.modules[0].instances[1].get());
    ASSERT_NE(w0, nullptr);
    ASSERT_NE(w1, nullptr);
    EXPECT_EQ(fields, "    long v;\n    bool " + w0->state_field + ";\n    bool " + w1->state_field + ";\n");
}

// The three cases take separate paths: an array without items, a sized String with text, and one
// without.
TEST_F(CStateTest, StaticArraysAndSizedStrings) {
    ASSERT_EQ(check({{"main.qb", "variable \"cs\" {\n  type = Array\n  of = Char\n  size = 3\n}\n"
                                 "variable \"title\" {\n  type = String\n  size = 8\n  default = \"a\\\"b\"\n}\n"
                                 "variable \"empty\" {\n  type = String\n  size = 8\n}\n"}},
                    {core()}),
              0)
        << errors();
    EXPECT_EQ(static_decl("cs"), "__attribute__((unused)) static char qv_cs[3] = { '\\0' };\n");
    // The quote inside the default has to be escaped again in the C literal, or the literal would
    // end after the a.
    EXPECT_EQ(static_decl("title"), "__attribute__((unused)) static char qv_title[8] = \"a\\\"b\";\n");
    // A missing default still gives an explicit empty literal.
    EXPECT_EQ(static_decl("empty"), "__attribute__((unused)) static char qv_empty[8] = \"\";\n");
}

TEST_F(CStateTest, Prototypes) {
    // g is declared before f, which it calls: both need the state.
    ASSERT_EQ(check({{"main.qb", "ability \"function\" \"g\" {\n  returns = Int\n  return = f()\n}\n"
                                 "ability \"function\" \"f\" {\n  returns = Int\n  return = data.value.c.current\n}\n"
                                 "ability \"function\" \"h\" {\n  params = [{ name = \"a\", type = Int },"
                                 " { name = \"b\", type = Float }]\n}\n"
                                 "ability \"function\" \"k\" {}\n"
                                 "ability \"value\" \"v\" { type = Int }\n"
                                 "data \"value\" \"c\" { of = ability.value.v }\n"}},
                    {core()}),
              0)
        << errors();
    std::string text = generate();
    // f reads the value v through data c, which is why the state is needed at all. h and k touch
    // no value, so h takes just its own parameters and k, which has none, is written with void.
    EXPECT_NE(text.find("\nstatic long qf_g(struct qb_state *qb);\n"
                        "static long qf_f(struct qb_state *qb);\n"
                        "static void qf_h(__attribute__((unused)) long ql_a, __attribute__((unused)) float ql_b);\n"
                        "static void qf_k(void);\n"),
              std::string::npos)
        << text;
}

// Starting the range at 0 takes in the parameter a, which shows that it is declared without a
// value while the locals after it get one.
TEST_F(CStateTest, Locals) {
    ASSERT_EQ(check({{"main.qb", "ability \"function\" \"f\" {\n"
                                 "  params = [{ name = \"a\", type = Int }]\n"
                                 "  locals = [{ name = \"s\", type = String }, { name = \"buf\", type = String, size = 16 },"
                                 " { name = \"p\", type = Pointer, to = Int }, { name = \"n\", type = Int }]\n}\n"}},
                    {core()}),
              0)
        << errors();
    const ability_decl *f = ability_named("f");
    ASSERT_NE(f, nullptr);
    strbuf out;
    gen_c_locals(&out, &ctx, f, 0, (int)f->locals.size(), "    ");
    // An unsized String is a pointer that starts at an empty literal, not NULL. The sized one is a
    // static buffer, emptied by a statement of its own at each call.
    EXPECT_EQ(out.str(),
              "__attribute__((unused)) long ql_a;\n"
              "    __attribute__((unused)) const char *ql_s = \"\";\n"
              "    static char ql_buf[16];\n    ql_buf[0] = '\\0';\n"
              "    __attribute__((unused)) long *ql_p = NULL;\n"
              "    __attribute__((unused)) long ql_n = 0;");
}

// The recursion is indirect: f calls g and g calls f, so looking only at a function's direct calls
// would miss it.
TEST_F(CStateTest, SizedStringInARecursiveFunctionIsRefused) {
    ASSERT_EQ(check({{"main.qb", "ability \"function\" \"f\" {\n"
                                 "  params = [{ name = \"n\", type = Int }]\n"
                                 "  locals = [{ name = \"buf\", type = String, size = 16 }]\n"
                                 "  returns = Int\n  return = g(n)\n}\n"
                                 "ability \"function\" \"g\" {\n"
                                 "  params = [{ name = \"n\", type = Int }]\n"
                                 "  returns = Int\n  return = f(n)\n}\n"}},
                    {core()}),
              0)
        << errors();
    // Starts at 0 so that the 1 must come from generate; check has already accepted the same
    // configuration.
    int status = 0;
    generate(&status);
    EXPECT_EQ(status, 1);
    // g lies on the same cycle but has no sized String, so only f is reported, at its own position
    // and with the name of its buffer.
    EXPECT_EQ(errors(),
              "main.qb 1:1 function \"f\" cannot call itself: its sized String \"buf\" is one buffer shared by every "
              "call\n");
}
