/*
 * Each test writes a small configuration, generates C from it and looks for exact fragments that
 * must or must not appear. load puts the declarations and one ability per expression into a single
 * main.qb and returns the status of check, so a test asserts 0 before it asks generate for the
 * program text. Three of the tests then hand a program to c_build_and_run, where an empty string
 * is the passing answer. The threaded fault function and the atomics are produced by calling
 * gen_c_fault and gen_atomics directly, without generate.
 */
#include <gtest/gtest.h>

#include "gen/gen_context.h"
#include "gen/support.h"
#include "gen/test_gen.h"
#include "project/context.h"

// Support texts chosen by what the configuration uses: exact fragments,
// and whole programs that must build in every standard with nothing
// calling the helpers.
class CSupportTest : public GenTest {
protected:
    // The declarations, then one file-level "e" ability per expression
    // (functions would need their bodies written to build).
    int load(const std::string &declarations, const std::vector<std::string> &exprs,
             const std::vector<provider *> &providers) {
        std::string text = declarations;
        // The index goes into the name, e0, e1 and so on, so that no two of these abilities share
        // one.
        for (size_t i = 0; i < exprs.size(); i++) text += strprintf("ability \"e\" \"e%zu\" { x = %s }\n", i, exprs[i].c_str());
        return check({{"main.qb", text}}, providers);
    }
};

// The search resumes one character after the last hit, so overlapping matches count too: "aa"
// occurs twice in "aaa".
static size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

TEST_F(CSupportTest, NothingTriggeredWritesNoSupportText) {
    ASSERT_EQ(load("variable \"n\" { type = Int }\n", {"var.n + var.n * 2", "var.n > 1 && true"},
                   {core(), expression_kind()}),
              0)
        << errors();
    // The end of qb_fault serves as the anchor. Its own name carries the qb_ prefix, so the later
    // search for that prefix has to start behind it.
    std::string text = generate();
    // Quillbay/c asks for qb_fault; besides its own prelude nothing else may
    // appear.
    size_t fault_end = text.find("exit(1);\n}\n\n");
    ASSERT_NE(fault_end, std::string::npos);
    ASSERT_TRUE(core()->prelude.has_value());
    // The prelude is looked for from fault_end onwards, so erasing it removes text behind the
    // anchor only and fault_end stays a valid position for the next search.
    size_t prelude = text.find(*core()->prelude, fault_end);
    ASSERT_NE(prelude, std::string::npos) << text;
    text.erase(prelude, core()->prelude->size());
    EXPECT_EQ(text.find("qb_", fault_end), std::string::npos) << text;
    // No macro may appear anywhere, so this search covers the whole text and not just the part
    // after qb_fault.
    EXPECT_EQ(text.find("QB_"), std::string::npos) << text;
}

TEST_F(CSupportTest, TriggeredHelpersAreExactlyTheOnesUsed) {
    // Every operator is applied to one type only: division to UInt8, remainder to Int. That is
    // what lets the checks below demand that the crossed pairs, qb_rem_u8 and qb_div_i64, are
    // absent.
    ASSERT_EQ(load("variable \"buf\" {\n  type = Bytes\n  size = 8\n}\n"
                   "variable \"a\" { type = Int }\nvariable \"u\" { type = UInt8 }\nvariable \"x\" { type = Float }\n",
                   {"var.u / var.u", "var.a % var.a", "int16_big(var.buf, 0) + int16_little(var.buf, 2)",
                    "int8(var.x) + int8(var.x)", "int(var.x)", "shift_right(var.u, 1)"},
                   {core(), expression_kind()}),
              0)
        << errors();
    std::string text = generate();
    // Unsigned division has no minimum-by-minus-one case; signed remainder
    // gives 0 there.
    EXPECT_NE(text.find("static inline uint8_t qb_div_u8(uint8_t qb_a, uint8_t qb_b, const char *qb_where) {\n"
                        "    if (qb_b == 0) { fflush(stdout); fprintf(stderr, \"%s: division by zero\\n\", qb_where); exit(1); }\n"
                        "    return qb_a / qb_b;\n}\n"),
              std::string::npos)
        << text;
    // In C the smallest long % -1 is undefined, because the quotient does not fit, so the test has
    // to stand before the operator. The minimum is spelled as a subtraction since
    // 9223372036854775808 is too large for a long long literal.
    EXPECT_NE(text.find("    if (qb_a == (long)(-9223372036854775807LL - 1) && qb_b == -1) return 0;\n    return qb_a % qb_b;\n"),
              std::string::npos);
    EXPECT_EQ(text.find("qb_rem_u8"), std::string::npos);
    EXPECT_EQ(text.find("qb_div_i64"), std::string::npos);
    // Converting a double that does not fit the integer type is undefined in C, so NaN and both
    // ends are sorted out before the cast. With these limits 300.0 gives 127, -200.5 gives -128,
    // NaN gives 0 and 12.9 is cut to 12.
    EXPECT_NE(text.find("static inline int8_t qb_to_i8(double qb_x) { return qb_x != qb_x ? 0 : qb_x <= -128.0 ? (int8_t)-128LL : "
                        "qb_x >= 127.0 ? (int8_t)127ULL : (int8_t)qb_x; }\n"),
              std::string::npos);
    // As a double, 9223372036854775807.0 rounds up to 2 to the power 63, the first value that no
    // longer fits. The comparison must therefore be >=, or exactly that value would reach the
    // cast.
    EXPECT_NE(text.find("qb_x <= -9223372036854775808.0 ? (long)(-9223372036854775807LL - 1) : qb_x >= 9223372036854775807.0 ? "
                        "(long)9223372036854775807ULL : (long)qb_x; }\n"),
              std::string::npos);
    // int8(var.x) is written twice in the configuration, yet the name with its parenthesis occurs
    // once: the helper is defined a single time and nothing calls it.
    EXPECT_EQ(count_of(text, "qb_to_i8("), 1u);
    for (const char *part : {"qb_bytes_need(size_t", "qb_get_i16_big(const", "qb_get_i16_little(const", "qb_shr_u8(uint8_t"})
        EXPECT_EQ(count_of(text, part), 1u) << part;
    // The configuration only reads from the buffer and only shifts right, so the writing,
    // left-shift, maximum and text helpers have no trigger.
    for (const char *part : {"qb_bytes_put", "qb_put_", "qb_shl_", "qb_max_", "qb_text_push", "qb_ftext"})
        EXPECT_EQ(text.find(part), std::string::npos) << part;
    EXPECT_EQ(c_build_and_run(text), "");
}

// Blocks are built and run by the expression harness, which declares the
// program state itself.
TEST_F(CSupportTest, EveryHelperBuildsUnusedWithAProviderThatIncludesNothing) {
    // Quillbay/c's kinds and its qb_fault, but none of its headers.
    provider *bare = &*owned_providers.emplace_back(std::make_unique<provider>(*core()));
    // The provider is a copy, so emptying its include list leaves the one core() returns as it
    // was. The list of owned pointers keeps the copy alive while the raw pointer is in use.
    bare->includes.clear();
    bare->float_text = 0;
    ASSERT_EQ(load("variable \"buf\" {\n  type = Bytes\n  size = 8\n}\n"
                   "variable \"other\" {\n  type = Bytes\n  size = 16\n}\n"
                   "variable \"path\" { type = File }\n"
                   "variable \"vp\" {\n  type = Pointer\n  to = Int\n}\n"
                   "ability \"value\" \"vbuf\" {\n  type = Bytes\n  size = 8\n}\n"
                   "ability \"put_number\" \"p\" {\n  target = ability.value.vbuf\n  at = 0\n  value = uint64(1)\n}\n"
                   "ability \"component\" \"Player\" {}\n"
                   "ability \"guard\" \"lock\" {}\n"
                   "ability \"value\" \"shared\" {\n  type = Int16\n  guarded_by = ability.guard.lock\n}\n"
                   "ability \"value\" \"hits\" {\n  type = Atomic\n  of = Int\n}\n"
                   "variable \"a\" { type = Int }\nvariable \"s\" { type = String }\nvariable \"x\" { type = Float }\n"
                   "variable \"d\" { type = Float64 }\nvariable \"w\" { type = UInt32 }\n",
                   {"var.a / 2 + var.a % 3", "var.x / var.x", "var.d / var.d", "var.w / var.w", "var.s[var.a]",
                    "value_at(var.vp)", "uint64_big(var.buf, 0)", "int32_little(var.other, 4)",
                    "uint16(var.x)", "size(var.d)", "shift_left(var.w, 2)", "shift_right(var.a, 1)", "\"${var.a}!\""},
                   {bare, expression_kind()}),
              0)
        << errors();
    std::string text = generate();
    // The head of the program runs up to the first line that opens with a block comment, and + 1
    // keeps the newline of the last include. Without such a line npos + 1 wraps to 0, and the
    // empty head fails the comparison.
    EXPECT_EQ(include_lines(text.substr(0, text.find("\n/*") + 1)),
              "#include <stdarg.h>\n#include <stddef.h>\n#include <stdint.h>\n"
              "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n");
    // Three Bytes values are declared, but with only two sizes, 8 and 16. One type is expected per
    // size, not per value.
    EXPECT_EQ(count_of(text, "typedef struct { size_t length; unsigned char data["), 2u);
    for (const char *part : {"qb_fault(", "qb_file_close(", "qb_unset_pointer(", "qb_div_f32(", "qb_div_f64(",
                             "qb_div_u32(", "qb_rem_i64(", "qb_put_u64_big(", "qb_get_u64_big(", "qb_get_i32_little(",
                             "qb_to_u16(", "qb_to_usize(", "qb_shl_u32(", "qb_shr_i64(", "qb_spawn(",
                             "qb_has_Player[", "qb_guard_", "int16_t qb_guarded_shared = 0;", "qb_atomic_hits"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    // The build shows that the six headers above are enough for all these helpers, although the
    // provider contributes none.
    EXPECT_EQ(c_build_and_run(text), "");
}

TEST_F(CSupportTest, FaultWithThreadsLocksAndEndsWithoutExitHandlers) {
    strbuf fault;
    gen_c_fault(&fault, 1);
    std::string text = fault.str();
    // The lock has to be the first statement of the body, so that two failing threads cannot mix
    // their messages.
    EXPECT_NE(text.find("{\n    (void)pthread_mutex_lock(&qb_fault_lock);\n"), std::string::npos);
    // _Exit runs no atexit handlers and need not flush open streams, so fflush(NULL) must come
    // first or buffered output could be lost.
    EXPECT_NE(text.find("    fflush(NULL); _Exit(1);\n}\n\n"), std::string::npos);
    // The generated text uses qb_fault_lock without defining it, so the test program declares the
    // mutex ahead of it. "kept" is printed without a newline and may still be buffered when the
    // fault strikes, which makes it a check on the flush.
    std::string program =
        "#include <stdarg.h>\n#include <stdio.h>\n#include <stdlib.h>\n#include <pthread.h>\n"
        "static pthread_mutex_t qb_fault_lock = PTHREAD_MUTEX_INITIALIZER;\n" +
        text + "int main(void) {\n    printf(\"kept\");\n    qb_fault(\"main.qb:2:3\", \"%s went %d\", \"x\", 4);\n}\n";
    EXPECT_EQ(c_build_and_run(program, c_expect{1, "kept", "main.qb:2:3: x went 4\n"}), "");
}

TEST_F(CSupportTest, AtomicIncludesOncePerContext) {
    ASSERT_EQ(load_unchecked({{"main.qb",
                               "ability \"value\" \"a\" {\n  type = Atomic\n  of = Int\n}\n"
                               "ability \"value\" \"b\" {\n  type = Atomic\n  of = Bool\n}\n"
                               "module \"m\" {\n  source = \"./m\"\n}\n"},
                              {"m/main.qb", "ability \"value\" \"c\" {\n  type = Atomic\n  of = UInt8\n}\n"}},
                             {}),
              0)
        << errors();
    // The test fills state_field by hand before it calls gen_atomics. The third value belongs to
    // the module, so it is looked up in the module's first instance and not in the root.
    for (value_decl *v : {value_named("a"), value_named("b"), value_named("c", ctx.modules[0].instances[0].get())})
        v->state_field = v->name;
    strbuf out;
    gen_atomics(&out, &ctx);
    // The two root values share one pair of includes and the module's value gets a pair of its
    // own. Bool starts as false, the integer types as 0.
    EXPECT_EQ(out.str(),
              "#include <stdatomic.h>\n#include <stdint.h>\n"
              "__attribute__((unused)) static _Atomic(long) qb_atomic_a = 0;\n"
              "__attribute__((unused)) static _Atomic(bool) qb_atomic_b = false;\n"
              "#include <stdatomic.h>\n#include <stdint.h>\n"
              "__attribute__((unused)) static _Atomic(uint8_t) qb_atomic_c = 0;\n");
}
