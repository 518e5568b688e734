/*
 * Checks the lexer by turning whole texts into one readable string and comparing it with the
 * expected one. lex_all runs the encoding check first, then pulls tokens until the end of file or
 * the first failure, so a case shows kinds, texts and places at once. The error table compares
 * just the part after "error ", and the last two tests cover well-formed multi-byte text and the
 * comments collected along the way.
 */
#include "lang/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/test_support.h"

namespace {

// The tokens of a text as "KIND text" words, or the first error.
std::string lex_all(const std::string &text, std::vector<comment> *comments = nullptr) {
    // Declared ahead of the encoding check because that check and the lexer both report through
    // diagnostics, and the first message is read back from here.
    diag_capture cap;
    if (source_check_encoding("t.qb", text.c_str(), text.size())) return "error " + cap.first();
    lexer lx;
    lexer_init(&lx, "t.qb", text.c_str(), text.size(), true);
    std::string out;
    for (;;) {
        // Tokens read before the failure stay in front of the message: "1.25 1." gives two numbers
        // and then the error at 1:7.
        if (lexer_next_token(&lx)) return out + "error " + cap.first();
        const token &t = lx.tok;
        out += token_kind_names[t.kind];
        if (t.text) out += "<" + std::string(t.text, t.text_len) + ">";
        out += "@" + std::to_string(loc_line(t.loc)) + ":" + std::to_string(loc_column(t.loc)) + " ";
        // The end token is appended before the loop stops, so the place where the text ends is
        // compared too.
        if (t.kind == TOK_EOF) break;
    }
    // Reached on success only; after an error the caller's vector keeps its old content.
    if (comments) *comments = lx.comments;
    return out;
}

// Several cases pin down the minus sign. After '=' or ',' it joins the digits, so "x = -5" ends in
// number<-5>; after a name or ')' it stands alone, so "a -5" gives '-' and 5. Inside a name it is
// an ordinary character, which makes "x-1" a single name.
TEST(Lexer, TokenSequences) {
    struct Case {
        const char *text;
        const char *tokens;
    } cases[] = {
        {"x = -5", "name<x>@1:1 '='@1:3 number<-5>@1:5 end of file@1:7 "},
        {"a -5", "name<a>@1:1 '-'@1:3 number<5>@1:4 end of file@1:5 "},
        {"(1)-5", "'('@1:1 number<1>@1:2 ')'@1:3 '-'@1:4 number<5>@1:5 end of file@1:6 "},
        {"- 5", "'-'@1:1 number<5>@1:3 end of file@1:4 "},
        {"x-1", "name<x-1>@1:1 end of file@1:4 "},
        {"x - 1", "name<x>@1:1 '-'@1:3 number<1>@1:5 end of file@1:6 "},
        {"f(a).b", "name<f>@1:1 '('@1:2 name<a>@1:3 ')'@1:4 '.'@1:5 name<b>@1:6 end of file@1:7 "},
        {"[0xFF_FF, -0b1010]", "'['@1:1 number<0xFF_FF>@1:2 ','@1:9 number<-0b1010>@1:11 ']'@1:18 end of file@1:19 "},
        {"1.25 1.", "number<1.25>@1:1 number<1>@1:6 error 1:7 unexpected character '.'"},
        {"var.count module.worker[0].out", "name<var.count>@1:1 name<module.worker[0].out>@1:11 end of file@1:31 "},
        {"module.net[\"eu\"].addr", "name<module.net[\"eu\"].addr>@1:1 end of file@1:22 "},
        {"module.net[k] net[0]", "name<module.net>@1:1 '['@1:11 name<k>@1:12 ']'@1:13 name<net>@1:15 '['@1:18 number<0>@1:19 ']'@1:20 end of file@1:21 "},
        {"\"a\\\"b\" c\"x\\n\"", "string<a\\\"b>@1:1 native string<x\\n>@1:8 end of file@1:14 "},
        {"c d_1 _e", "name<c>@1:1 name<d_1>@1:3 name<_e>@1:7 end of file@1:9 "},
        {"! != < <= > >= == = && ||", "'!'@1:1 '!='@1:3 '<'@1:6 '<='@1:8 '>'@1:11 '>='@1:13 '=='@1:16 '='@1:19 '&&'@1:21 '||'@1:24 end of file@1:26 "},
        {"{}[],()+*/%", "'{'@1:1 '}'@1:2 '['@1:3 ']'@1:4 ','@1:5 '('@1:6 ')'@1:7 '+'@1:8 '*'@1:9 '/'@1:10 '%'@1:11 end of file@1:12 "},
        // A tab is one column; a two-byte character counts two.
        {"\tx\n\"\xc3\xa9\" y\r\n", "name<x>@1:2 string<\xc3\xa9>@2:1 name<y>@2:6 end of file@3:1 "},
        {"a # one\n/* two\n */ b // three", "name<a>@1:1 name<b>@3:5 end of file@3:15 "},
    };
    for (const Case &c : cases) EXPECT_EQ(lex_all(c.text), c.tokens) << c.text;
}

// Unterminated strings and comments are reported where they open, not where the text runs out.
// UTF-8 failures are expected at 1:1 wherever the bad bytes are, while a NUL byte gets its own
// place. That case needs std::string with an explicit length of 10, as a plain literal would be
// cut at the NUL.
TEST(Lexer, Errors) {
    struct Case {
        std::string text;
        const char *error;
    } cases[] = {
        {"a & b", "1:3 unexpected character '&'; did you mean &&"},
        {"a | b", "1:3 unexpected character '|'; did you mean ||"},
        {"\"s\".len", "1:4 unexpected character '.'"},
        {"x = @", "1:5 unexpected character '@'"},
        {"x = \x0c", "1:5 unexpected character '\x0c'"},
        {"x = \xc3\xa9", "1:5 unexpected character '\xc3'"},
        {"x = \"abc", "1:5 unterminated string"},
        {"x = \"ab\ncd\"", "1:5 unterminated string"},
        {"x = \"ab\\", "1:5 unterminated string"},
        {"x = c\"ab", "1:5 unterminated native string"},
        {"\n  /* open\n", "2:3 unterminated comment"},
        {"0x_1", "1:1 invalid hexadecimal number 0x_1"},
        {"0x1_", "1:1 invalid hexadecimal number 0x1_"},
        {"0x", "1:1 invalid hexadecimal number 0x"},
        {"0x1g", "1:1 invalid hexadecimal number 0x1g"},
        {"0b102", "1:1 invalid binary number 0b102"},
        {"x = -0b", "1:5 invalid binary number -0b"},
        {"1e5", "1:1 invalid number"},
        {"12abc", "1:1 invalid number"},
        {"module.w[0", "1:1 unclosed \"[\" in reference"},
        {"module.w[\"a\n\"]", "1:1 unclosed \"[\" in reference"},
        {std::string("a\nb\nxxxx\0y", 10), "3:5 NUL byte is not allowed in source"},
        {"x = \"\xff\"", "1:1 source must be valid UTF-8"},
        {"x\n\n\xc3", "1:1 source must be valid UTF-8"},           // cut off
        {"\xe0\x80\x80", "1:1 source must be valid UTF-8"},        // overlong
        {"\xed\xa0\x80", "1:1 source must be valid UTF-8"},        // surrogate
        {"\xf4\x90\x80\x80", "1:1 source must be valid UTF-8"},    // above U+10FFFF
        {"\xc0\xaf", "1:1 source must be valid UTF-8"},
    };
    for (const Case &c : cases) {
        std::string got = lex_all(c.text);
        size_t at = got.find("error ");
        // Stops the test when no error came back, since the substr below needs a real position.
        ASSERT_NE(at, std::string::npos) << c.text << ": " << got;
        EXPECT_EQ(got.substr(at + 6), c.error) << c.text;
    }
}

// These sequences sit just inside the limits the error table crosses: ed 9f bf is the last code
// point before the surrogates, f4 8f bf bf the highest one and e0 a0 80 the lowest that takes
// three bytes.
TEST(Lexer, WellFormedUtf8Passes) {
    const char *texts[] = {"# \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xed\x9f\xbf \xf4\x8f\xbf\xbf\n", "\"\xe0\xa0\x80\""};
    for (const char *t : texts) EXPECT_EQ(source_check_encoding("t.qb", t, strlen(t)), 0) << t;
}

TEST(Lexer, Comments) {
    std::vector<comment> comments;
    // Trailing blanks are dropped from the recorded text but still count as columns: the line has
    // 10 characters, so the end is at column 11.
    EXPECT_EQ(lex_all("# only   \t", &comments), "end of file@1:11 ");
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(comments[0].text, "# only");
    EXPECT_EQ(comments[0].line_after, 1);

    // The carriage return must not end up in the first comment's text. For the block comment, loc
    // is where it opens (2:3) and line_after is the line where it closes (4).
    lex_all("x = 1 // tail\r\n  /* a\n b\n c */ y", &comments);
    ASSERT_EQ(comments.size(), 2u);
    EXPECT_EQ(comments[0].text, "// tail");
    EXPECT_EQ(comments[0].loc, loc_make(1, 7));
    EXPECT_EQ(comments[0].line_after, 1);
    EXPECT_EQ(comments[1].text, "/* a\n b\n c */");
    EXPECT_EQ(comments[1].loc, loc_make(2, 3));
    EXPECT_EQ(comments[1].line_after, 4);
}

}  // namespace
