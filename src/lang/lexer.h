// Splits a configuration text into tokens, one at a time, and records every
// comment with its place for the formatter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/diag.h"
#include "lang/syntax.h"

enum token_kind : uint32_t {
    TOK_EOF = 0,
    TOK_NAME = 1,
    TOK_NUMBER = 2,
    TOK_STRING = 3,
    TOK_LBRACE = 4,
    TOK_RBRACE = 5,
    TOK_LBRACKET = 6,
    TOK_RBRACKET = 7,
    TOK_ASSIGN = 8,
    TOK_COMMA = 9,
    TOK_LPAREN = 10,
    TOK_RPAREN = 11,
    TOK_PLUS = 12,
    TOK_MINUS = 13,
    TOK_STAR = 14,
    TOK_SLASH = 15,
    TOK_PERCENT = 16,
    TOK_NOT = 17,
    TOK_LT = 18,
    TOK_GT = 19,
    TOK_LE = 20,
    TOK_GE = 21,
    TOK_EQ = 22,
    TOK_NE = 23,
    TOK_AND = 24,
    TOK_OR = 25,
    TOK_NATIVE_STRING = 26,
    TOK_DOT = 27,
};
constexpr int TOKEN_KIND_COUNT = 28;

// How parser messages name each kind: "end of file", "name", "'{'", ...
extern const char *const token_kind_names[TOKEN_KIND_COUNT];

// The current token. Its text points into the source (not NUL-terminated):
// the name, the number as written, or a string's content between the
// quotes with its backslash sequences still in it.
struct token {
    token_kind kind = TOK_EOF;
    const char *text = nullptr;
    size_t text_len = 0;
    const char *prefix = nullptr;  // "c" for a native string
    const char *file = nullptr;
    source_loc loc = 0;
};

struct lexer {
    const char *text = nullptr;  // NUL-terminated; the end is at `len`
    size_t len = 0;
    const char *file = nullptr;
    uint64_t pos = 0;
    int line = 1;
    int column = 1;
    token_kind prev_kind = TOK_EOF;
    bool keep_comments = false;  // record comments (the formatter asks)
    std::vector<comment> comments;
    token tok;
    uint32_t last_line = 0;  // line of the last token the parser consumed
};

// Sets up a lexer at line 1, column 1 over text[0..len) (text[len] must be
// a NUL byte).
void lexer_init(lexer *lx, const char *file, const char *text, size_t len, bool keep_comments);

// 0, or 1 after reporting a NUL byte or ill-formed UTF-8.
int source_check_encoding(const char *file, const char *text, size_t len);
// Fills lx->tok with the next token: 0, or 1 after reporting.
int lexer_next_token(lexer *lx);
// Records the comment from byte offset start up to the current position.
void lexer_add_comment(lexer *lx, const char *file, source_loc loc, uint64_t start);

bool is_name_start(int c);
bool is_name_char(int c);
