/*
 * Turns source text into tokens, one per call. After lexer_init, each lexer_next_token skips
 * blanks and comments, records the place and picks a scanner by the first byte; the result is in
 * lx->tok and is overwritten by the next call. Token text points into the source, so the source
 * must outlive it. The previous token's kind is kept because it decides how '-' and '.' are read.
 * Some scans read text[len], which must be a NUL. Functions that can fail return 1 after reporting
 * the error.
 */
#include "lang/lexer.h"

#include "base/utf8.h"

#include <cstring>

// Position is the only link between a name and its token_kind, so the order must follow the enum.
// A missing entry would still compile and leave a null pointer at the end.
const char *const token_kind_names[TOKEN_KIND_COUNT] = {
    "end of file", "name", "number", "string", "'{'",  "'}'",  "'['",  "']'",  "'='",  "','",
    "'('",         "')'",  "'+'",    "'-'",    "'*'",  "'/'",  "'%'",  "'!'",  "'<'",  "'>'",
    "'<='",        "'>='", "'=='",   "'!='",   "'&&'", "'||'", "native string",   "'.'",
};

bool is_name_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// Unlike name_continues this leaves out '-' and '.', so a number ends before a minus: 1-2 is read
// as three tokens.
bool is_name_char(int c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// Bytes that continue a name: letters, digits, '_', '-' and '.'.
static const struct name_table {
    // Indexed by unsigned byte value. The entry for NUL must stay false, since lex_name relies on
    // it to stop at the end of the text.
    bool in[256];
    constexpr name_table() : in() {
        for (int c = 0; c < 256; c++)
            in[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    }
} name_continues;

static bool is_digit(int c) { return c >= '0' && c <= '9'; }
static bool is_hex_digit(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void lexer_init(lexer *lx, const char *file, const char *text, size_t len, bool keep_comments) {
    lx->text = text;
    lx->len = len;
    lx->file = file;
    lx->pos = 0;
    lx->line = 1;
    lx->column = 1;
    // TOK_EOF does not end an operand, so a '-' before a digit at the very start is read as a
    // sign.
    lx->prev_kind = TOK_EOF;
    lx->keep_comments = keep_comments;
    lx->comments.clear();
    lx->tok = token{};
    lx->last_line = 0;
}

// Looks for a NUL first, because the scanners take one for the end of the text. Line and column
// are worked out once a NUL is found, counting bytes; the UTF-8 check is used as a plain yes or
// no, so its error is placed at 1:1.
int source_check_encoding(const char *file, const char *text, size_t len) {
    const unsigned char *s = (const unsigned char *)text;
    const void *nul = memchr(s, 0, len);
    if (nul) {
        size_t at = (const unsigned char *)nul - s;
        uint32_t line = 1, column = 1;
        for (size_t i = 0; i < at; i++) {
            if (s[i] == '\n') {
                line++;
                column = 1;
            } else {
                column++;
            }
        }
        diag_error(file, loc_make(line, column), nullptr, "NUL byte is not allowed in source");
        return 1;
    }
    if (!utf8_valid(text, len)) {
        diag_error(file, loc_make(1, 1), nullptr, "source must be valid UTF-8");
        return 1;
    }
    return 0;
}

// The text runs from start to the current position with trailing blanks cut, which also drops the
// '\r' of a CRLF line. strchr matches the terminating NUL too, hence the separate test against it.
// line_after is the line where the comment ends, which lies below loc for a block comment over
// several lines.
void lexer_add_comment(lexer *lx, const char *file, source_loc loc, uint64_t start) {
    if (!lx->keep_comments) return;
    uint64_t end = lx->pos;
    while (end > start && strchr(" \t\n\v\f\r", lx->text[end - 1]) && lx->text[end - 1] != '\0') end--;
    comment c;
    c.text.assign(lx->text + start, end - start);
    c.file = file;
    c.loc = loc;
    c.line_after = lx->line;
    lx->comments.push_back(std::move(c));
}

// Answers NUL past the end, so callers can look ahead without a length test.
static char peek(const lexer *lx, uint64_t ahead) {
    uint64_t at = lx->pos + ahead;
    return at < lx->len ? lx->text[at] : '\0';
}

// Skips blanks and comments; 1 after reporting an unterminated comment.
static int skip_space(lexer *lx) {
    for (;;) {
        if (lx->pos >= lx->len) return 0;
        char c = lx->text[lx->pos];
        if (c == ' ' || c == '\t' || c == '\r') {
            uint64_t start = lx->pos;
            do {
                // Reads text[len] when blanks end the text; the NUL there stops the loop.
                c = lx->text[++lx->pos];
            } while (c == ' ' || c == '\t' || c == '\r');
            lx->column += (int)(lx->pos - start);
        } else if (c == '\n') {
            lx->pos++;
            lx->line++;
            lx->column = 1;
        } else if (c == '#' || (c == '/' && peek(lx, 1) == '/')) {
            uint64_t start = lx->pos;
            source_loc loc = loc_make(lx->line, lx->column);
            const void *nl = memchr(lx->text + lx->pos, '\n', lx->len - lx->pos);
            uint64_t end = nl ? (uint64_t)((const char *)nl - lx->text) : lx->len;
            lx->column += (int)(end - lx->pos);
            // Stops on the newline without taking it, so the next round counts the line and
            // line_after stays the comment's own line.
            lx->pos = end;
            lexer_add_comment(lx, lx->file, loc, start);
        } else if (c == '/' && peek(lx, 1) == '*') {
            uint64_t start = lx->pos;
            source_loc loc = loc_make(lx->line, lx->column);
            lx->pos += 2;
            lx->column += 2;
            for (;;) {
                if (lx->pos >= lx->len) {
                    diag_error(lx->file, loc, nullptr, "unterminated comment");
                    return 1;
                }
                char d = lx->text[lx->pos];
                if (d == '*' && peek(lx, 1) == '/') {
                    lx->pos += 2;
                    lx->column += 2;
                    break;
                }
                lx->pos++;
                if (d == '\n') {
                    lx->line++;
                    lx->column = 1;
                } else {
                    lx->column++;
                }
            }
            lexer_add_comment(lx, lx->file, loc, start);
        } else {
            return 0;
        }
    }
}

// After one of these a '-' is an operator, not a sign: 1 -2 gives three tokens, while -2 after '='
// is one number.
static bool ends_operand(token_kind k) {
    return k == TOK_NAME || k == TOK_NUMBER || k == TOK_STRING || k == TOK_RBRACKET || k == TOK_RPAREN ||
           k == TOK_NATIVE_STRING;
}

// Scans a quoted text from the opening quote at pos; the token's text is
// the content between the quotes.
static int lex_quoted(lexer *lx, uint64_t quote, const char *unterminated) {
    token *t = &lx->tok;
    uint64_t i = quote + 1;
    for (;;) {
        char c = i < lx->len ? lx->text[i] : '\0';
        if (c == '\0' || c == '\n') {
            diag_error(lx->file, t->loc, nullptr, "%s", unterminated);
            return 1;
        }
        if (c == '"') break;
        // A backslash takes the next byte with it, so an escaped quote does not close the text and
        // an escaped backslash does not escape what follows. Nothing is decoded: "a\"b" has a
        // token text of 4 bytes.
        if (c == '\\') {
            char d = i + 1 < lx->len ? lx->text[i + 1] : '\0';
            if (d == '\0' || d == '\n') {
                diag_error(lx->file, t->loc, nullptr, "%s", unterminated);
                return 1;
            }
            i += 2;
        } else {
            i++;
        }
    }
    t->text = lx->text + quote + 1;
    t->text_len = i - quote - 1;
    lx->column += (int)(i + 1 - lx->pos);
    lx->pos = i + 1;
    return 0;
}

static int lex_number(lexer *lx) {
    token *t = &lx->tok;
    uint64_t start = lx->pos;
    uint64_t i = start;
    if (lx->text[i] == '-') i++;
    char p = i + 1 < lx->len ? lx->text[i + 1] : '\0';
    if (lx->text[i] == '0' && (p == 'x' || p == 'b')) {
        bool hex = p == 'x';
        i += 2;
        uint64_t digits = i;
        bool bad = false;
        // Takes the whole run of name characters before judging it, so the error shows the full
        // literal.
        while (i < lx->len && is_name_char((unsigned char)lx->text[i])) {
            char c = lx->text[i];
            if (c != '_' && !(hex ? is_hex_digit(c) : (c == '0' || c == '1'))) bad = true;
            i++;
        }
        // Needs at least one digit, and '_' may not come first or last: 0xFF_FF passes, while 0x,
        // 0x_F and 0xF_ do not.
        if (i == digits || lx->text[digits] == '_' || lx->text[i - 1] == '_') bad = true;
        if (bad) {
            diag_error(lx->file, t->loc, nullptr, "invalid %s number %.*s", hex ? "hexadecimal" : "binary",
                       (int)(i - start), lx->text + start);
            return 1;
        }
    } else {
        while (i < lx->len && is_digit(lx->text[i])) i++;
        // A dot belongs to the number only when a digit follows it.
        if (i + 1 < lx->len && lx->text[i] == '.' && is_digit(lx->text[i + 1])) {
            i++;
            while (i < lx->len && is_digit(lx->text[i])) i++;
        }
        // Catches 12ab and also 1_000, as '_' is accepted only in the prefixed forms.
        if (i < lx->len && is_name_char((unsigned char)lx->text[i])) {
            diag_error(lx->file, t->loc, nullptr, "invalid number");
            return 1;
        }
    }
    t->kind = TOK_NUMBER;
    t->text = lx->text + start;
    t->text_len = i - start;
    lx->column += (int)(i - start);
    lx->pos = i;
    return 0;
}

static int lex_name(lexer *lx) {
    token *t = &lx->tok;
    uint64_t start = lx->pos;
    uint64_t i = start + 1;
    for (;;) {
        // The text ends in a NUL byte, which stops the scan.
        while (name_continues.in[(unsigned char)lx->text[i]]) i++;
        char c = i < lx->len ? lx->text[i] : '\0';
        // module.NAME[0] and module.NAME["key"] keep their instance key.
        if (c == '[' && i - start >= 7 && memcmp(lx->text + start, "module.", 7) == 0) {
            // A digit or a quote after '[' keeps the bracket in the name: module.net["eu"].addr is
            // one token, while in module.net[i] the name ends before the bracket.
            char d = i + 1 < lx->len ? lx->text[i + 1] : '\0';
            if (is_digit(d) || d == '"') {
                uint64_t j = i + 1;
                while (j < lx->len && lx->text[j] != ']' && lx->text[j] != '\n') j++;
                if (j >= lx->len || lx->text[j] != ']') {
                    diag_error(lx->file, t->loc, nullptr, "unclosed \"[\" in reference");
                    return 1;
                }
                i = j + 1;
                // Goes back to the table scan to pick up what follows the bracket, such as .addr.
                continue;
            }
        }
        break;
    }
    t->kind = TOK_NAME;
    t->text = lx->text + start;
    t->text_len = i - start;
    lx->column += (int)(i - start);
    lx->pos = i;
    return 0;
}

static void lex_fixed(lexer *lx, token_kind kind, int n) {
    lx->tok.kind = kind;
    lx->pos += n;
    lx->column += n;
}

int lexer_next_token(lexer *lx) {
    if (skip_space(lx)) return 1;
    token *t = &lx->tok;
    t->file = lx->file;
    t->loc = loc_make(lx->line, lx->column);
    t->text = nullptr;
    t->text_len = 0;
    t->prefix = nullptr;
    char c = lx->pos < lx->len ? lx->text[lx->pos] : '\0';
    char n = peek(lx, 1);
    switch (c) {
    case '\0':
        // The position does not advance, so further calls give TOK_EOF again.
        t->kind = TOK_EOF;
        break;
    case '!':
        lex_fixed(lx, n == '=' ? TOK_NE : TOK_NOT, n == '=' ? 2 : 1);
        break;
    case '<':
        lex_fixed(lx, n == '=' ? TOK_LE : TOK_LT, n == '=' ? 2 : 1);
        break;
    case '>':
        lex_fixed(lx, n == '=' ? TOK_GE : TOK_GT, n == '=' ? 2 : 1);
        break;
    case '=':
        lex_fixed(lx, n == '=' ? TOK_EQ : TOK_ASSIGN, n == '=' ? 2 : 1);
        break;
    case '&':
    case '|':
        if (n != c) {
            diag_error(lx->file, t->loc, nullptr, "unexpected character '%c'; did you mean %c%c", c, c, c);
            return 1;
        }
        lex_fixed(lx, c == '&' ? TOK_AND : TOK_OR, 2);
        break;
    case '{': lex_fixed(lx, TOK_LBRACE, 1); break;
    case '}': lex_fixed(lx, TOK_RBRACE, 1); break;
    case '[': lex_fixed(lx, TOK_LBRACKET, 1); break;
    case ']': lex_fixed(lx, TOK_RBRACKET, 1); break;
    case ',': lex_fixed(lx, TOK_COMMA, 1); break;
    case '(': lex_fixed(lx, TOK_LPAREN, 1); break;
    case ')': lex_fixed(lx, TOK_RPAREN, 1); break;
    case '+': lex_fixed(lx, TOK_PLUS, 1); break;
    case '*': lex_fixed(lx, TOK_STAR, 1); break;
    case '/': lex_fixed(lx, TOK_SLASH, 1); break;
    case '%': lex_fixed(lx, TOK_PERCENT, 1); break;
    case '"':
        t->kind = TOK_STRING;
        if (lex_quoted(lx, lx->pos, "unterminated string")) return 1;
        break;
    case '-':
        if (!ends_operand(lx->prev_kind) && is_digit(n)) {
            if (lex_number(lx)) return 1;
        } else {
            lex_fixed(lx, TOK_MINUS, 1);
        }
        break;
    case '.':
        // Names hold their own dots, so a separate dot is accepted just after ')' or ']', as in
        // f(x, y)[i].name.
        if (lx->prev_kind != TOK_RPAREN && lx->prev_kind != TOK_RBRACKET) {
            diag_error(lx->file, t->loc, nullptr, "unexpected character '%c'", c);
            return 1;
        }
        lex_fixed(lx, TOK_DOT, 1);
        break;
    default:
        if (is_digit(c)) {
            if (lex_number(lx)) return 1;
        } else if (c == 'c' && n == '"') {
            t->kind = TOK_NATIVE_STRING;
            t->prefix = "c";
            // Steps over the prefix first, because lex_quoted counts the column from pos and needs
            // it to be on the quote.
            lx->pos++;
            lx->column++;
            if (lex_quoted(lx, lx->pos, "unterminated native string")) return 1;
        } else if (is_name_start((unsigned char)c)) {
            if (lex_name(lx)) return 1;
        } else {
            diag_error(lx->file, t->loc, nullptr, "unexpected character '%c'", c);
            return 1;
        }
        break;
    }
    lx->prev_kind = t->kind;
    return 0;
}
