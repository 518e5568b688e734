/*
 * Pins down the exact behaviour callers of the allocation and text helpers can rely on: buffer
 * growth and ownership, the escaped form of chosen bytes, which names gain the "qv_" prefix, and
 * copies that contain zero bytes. The escaper and identifier tests are tables of input and
 * expected output, and print the failing row's input. Text taken out of a strbuf or returned by an
 * x-function is freed by the test itself.
 */
#include "base/mem.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

// Growth doubles the space needed, not the old capacity, so the exact figures below follow from
// the lengths.
TEST(Strbuf, EmptyAppendAllocatesAndGrowsByDoubling) {
    strbuf sb;
    strbuf_append_str(&sb, "");
    ASSERT_NE(sb.data, nullptr);
    EXPECT_STREQ(sb.data, "");
    EXPECT_EQ(sb.len, 0u);
    // An empty append still needs one byte for the NUL, and twice 1 is 2.
    EXPECT_EQ(sb.cap, 2u);
    strbuf_append_str(&sb, "abc");
    // Three letters and the NUL need 4 bytes, more than the 2 at hand, so cap becomes 8.
    EXPECT_EQ(sb.cap, 8u);
    EXPECT_STREQ(sb.data, "abc");
}

// The formatted text is five bytes, but the %c puts a zero byte third, and only the two letters
// before it are appended.
TEST(Strbuf, AppendfStopsAtEmbeddedNul) {
    strbuf sb;
    strbuf_appendf(&sb, "ab%cde", 0);
    EXPECT_EQ(sb.len, 2u);
    EXPECT_STREQ(sb.c_str(), "ab");
}

// Released text is always heap memory, even from a buffer that never had storage, so both results
// go to free.
TEST(Strbuf, ReleaseHandsOverTextAndEmpties) {
    strbuf sb;
    char *empty = strbuf_release(&sb);
    EXPECT_STREQ(empty, "");
    free(empty);
    strbuf_append_str(&sb, "x");
    char *p = strbuf_release(&sb);
    EXPECT_STREQ(p, "x");
    EXPECT_EQ(sb.data, nullptr);
    free(p);
}

// The two languages differ for the question mark, which only C escapes, and for control bytes:
// octal in C, \0 or braced hex in Rust. Byte 200 passes through both unchanged.
TEST(Escapers, CAndRustForms) {
    struct Row { int byte; const char *c; const char *rust; };
    const Row rows[] = {
        {'\t', "\\t", "\\t"},     {'\n', "\\n", "\\n"},       {'\r', "\\r", "\\r"},
        {'?', "\\?", "?"},        {'\\', "\\\\", "\\\\"},     {'"', "\\\"", "\\\""},
        {0, "\\000", "\\0"},      {1, "\\001", "\\u{1}"},    {27, "\\033", "\\u{1b}"},
        {127, "\\177", "\\u{7f}"}, {200, "\xc8", "\xc8"},     {'a', "a", "a"},
    };
    for (const Row &r : rows) {
        // Fresh buffers for each row keep one row's output out of the next.
        strbuf c, rust;
        strbuf_append_c_escaped(&c, (unsigned char)r.byte, '"');
        strbuf_append_rust_escaped(&rust, (unsigned char)r.byte, '"');
        EXPECT_STREQ(c.c_str(), r.c) << "byte " << r.byte;
        EXPECT_STREQ(rust.c_str(), r.rust) << "byte " << r.byte;
    }
}

// A double quote is escaped inside a string and a single quote inside a character literal, because
// each writer passes its own delimiter to the escaper.
TEST(Escapers, CLiterals) {
    strbuf s;
    strbuf_append_c_string(&s, "a\"b?c\n");
    EXPECT_STREQ(s.c_str(), "\"a\\\"b\\?c\\n\"");
    strbuf q;
    strbuf_append_c_char(&q, '\'');
    EXPECT_STREQ(q.c_str(), "'\\''");
    strbuf one;
    strbuf_append_c_char(&one, 1);
    EXPECT_STREQ(one.c_str(), "'\\001'");
}

// Covers each reason for a prefix, from keywords to a leading digit or underscore. "qbx" stays as
// it is because only the whole word "qb" and the "qb_" prefix are reserved. The two bytes of the
// accented letter give two underscores.
TEST(MakeIdentifier, ReservedNamesAndBytes) {
    const char *rows[][2] = {
        {"int", "qv_int"},   {"main", "qv_main"},      {"Main", "Main"},
        {"2x", "qv_2x"},     {"_a", "qv__a"},          {"qb_state", "qv_qb_state"},
        {"my-var.x", "my_var_x"}, {"qb", "qv_qb"},     {"NULL", "qv_NULL"},
        {"typeof_unqual", "qv_typeof_unqual"}, {"qbx", "qbx"}, {"caf\xc3\xa9", "caf__"},
        {"a b", "a_b"},
    };
    for (auto &r : rows) EXPECT_EQ(make_identifier(r[0]), r[1]) << r[0];
    EXPECT_EQ(make_identifier(""), "");
}

// Names a header of the generated program declares (macros, types,
// functions, struct members), names the generated code fixes for itself and
// the generated code's own spellings are renamed; ordinary words are not.
TEST(MakeIdentifier, NamesTheGeneratedProgramTakes) {
    // "QbFile" is caught by the capital after "Qb", while "Qbert" has a small letter there and
    // passes. Names such as "EOF" or "data" match no rule in make_identifier itself, so they rely
    // on identifier_is_taken.
    const char *rows[][2] = {
        {"EOF", "qv_EOF"},         {"SEEK_SET", "qv_SEEK_SET"}, {"SIZE_MAX", "qv_SIZE_MAX"},
        {"errno", "qv_errno"},     {"INFINITY", "qv_INFINITY"}, {"NAN", "qv_NAN"},
        {"FILE", "qv_FILE"},       {"size_t", "qv_size_t"},     {"printf", "qv_printf"},
        {"pthread_t", "qv_pthread_t"}, {"tm_sec", "qv_tm_sec"}, {"argc", "qv_argc"},
        {"data", "qv_data"},       {"result", "qv_result"},     {"String", "qv_String"},
        {"QbFile", "qv_QbFile"},   {"QbPat", "qv_QbPat"},       {"QB_LOC", "qv_QB_LOC"},
        {"Qbert", "Qbert"},        {"size", "size"},            {"count", "count"},
        {"total", "total"},        {"eof", "eof"},              {"Vec", "Vec"},
    };
    for (auto &r : rows) EXPECT_EQ(make_identifier(r[0]), r[1]) << r[0];
}

// After "arg_" there must be at least one digit and nothing else, and case matters: "s" is a
// member, "S" is not.
TEST(MakeIdentifier, MembersOnlyADefineCanMeet) {
    struct Row {
        const char *name;
        bool member;
    } rows[] = {
        {"v", true},     {"s", true},      {"self", true},  {"arg_0", true}, {"arg_12", true},
        {"arg_", false}, {"arg_x", false}, {"arg", false},  {"vv", false},   {"S", false},
        {"Self", false}, {"args_1", false}, {"arg_1a", false},
    };
    for (const Row &r : rows) EXPECT_EQ(identifier_is_member(r.name), r.member) << r.name;
}

TEST(Alloc, StrndupCopiesEmbeddedNul) {
    char *p = xstrndup("a\0b", 3);
    // memcmp over four bytes checks the inner zero, the letter after it and the added terminator;
    // a string compare would stop at the first zero.
    EXPECT_EQ(memcmp(p, "a\0b\0", 4), 0);
    free(p);
    char *q = xasprintf("%s-%d", "x", 42);
    EXPECT_STREQ(q, "x-42");
    free(q);
    EXPECT_EQ(strprintf("%05d", 7), "00007");
}
