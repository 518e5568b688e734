/*
 * Builds the syntax tree of a configuration text by recursive descent, looking at one current
 * token in lx->tok. parse_text checks the encoding, resets the shared state and reads the first
 * token; parse_body then collects attributes and blocks, calling parse_value for values and itself
 * for nested blocks. Expression functions start with their first token current and leave the token
 * after their construct current. A failure is reported where it is found and passed up as null or
 * 1, which ends the whole parse. Nesting depth and unfinished lists live in variables shared by
 * all levels, so two parses must not overlap.
 */
#include "lang/parser.h"

#include <cstring>
#include <string>
#include <vector>

// Levels open right now, counted together for bodies, expressions and unary operands. An
// interpolation has its own lexer but adds to this same count, so nesting through strings is
// limited too.
int parse_depth;

namespace {

// Lists under construction, shared as stacks by every level of the
// recursion: a level pushes its entries above the ones of the levels around
// it and moves them into the arena when its list is complete.
struct scratch_stacks {
    std::vector<syntax_attr> attrs;
    std::vector<syntax_block> blocks;
    // Serves both list elements and call arguments. In [a, f(b)] the argument b sits above a and
    // is taken off before the call itself is pushed as the second element.
    std::vector<expr_node *> nodes;
    std::vector<object_item> items;
    std::vector<template_part> parts;
};
scratch_stacks scratch;

// Moves the entries from start upward into one arena array and pops them. start must be the
// stack's size when the list began, and inner lists must have been taken already. With 5 entries
// and start 3, count becomes 2 and 3 entries remain for the outer levels.
template <typename T>
T *take_from(std::vector<T> &stack, size_t start, int *count) {
    size_t n = stack.size() - start;
    *count = (int)n;
    // An empty list is a null pointer with count 0, so readers must go by the count.
    if (n == 0) return nullptr;
    T *out = (T *)syntax_alloc(n * sizeof(T));
    // Bytes are copied without running constructors, so the element types must stay plain data; a
    // member that owns memory, such as a std::string, would break here.
    memcpy((void *)out, (const void *)(stack.data() + start), n * sizeof(T));
    stack.resize(start);
    return out;
}

// Counts one nesting level for as long as it lives.
struct depth_level {
    // Stays false when the limit refuses entry, so the destructor does not take back a level that
    // was never counted.
    bool entered = false;
    ~depth_level() {
        if (entered) parse_depth--;
    }
    // 0, or 1 after reporting that the limit is reached.
    int enter(lexer *lx) {
        // Bounds the recursion and with it the call stack. One pair of parentheses costs two
        // levels, because parse_expr and parse_unary each enter once.
        if (parse_depth >= PARSE_NESTING_LIMIT) {
            diag_error(lx->file, lx->tok.loc, nullptr, "source exceeds nesting limit (%d)", PARSE_NESTING_LIMIT);
            return 1;
        }
        parse_depth++;
        entered = true;
        return 0;
    }
};

int advance(lexer *lx) {
    // Must be saved before the next token overwrites tok; parse_value takes its end line from
    // here.
    lx->last_line = loc_line(lx->tok.loc);
    return lexer_next_token(lx);
}

// Must be called before advance, which replaces the token. The copy ends in a NUL, which the digit
// loops of the number code rely on.
const char *tok_text(const lexer *lx) { return syntax_strndup(lx->tok.text, lx->tok.text_len); }

// The -1 is what ends an expression: in "a = 1 b = 2" the name b is no operator, so the first
// value stops there without a separator.
int binary_op(token_kind k) {
    switch (k) {
    case TOK_PLUS: return OP_ADD;
    case TOK_MINUS: return OP_SUB;
    case TOK_STAR: return OP_MUL;
    case TOK_SLASH: return OP_DIV;
    case TOK_PERCENT: return OP_MOD;
    case TOK_LT: return OP_LT;
    case TOK_GT: return OP_GT;
    case TOK_LE: return OP_LE;
    case TOK_GE: return OP_GE;
    case TOK_EQ: return OP_EQ;
    case TOK_NE: return OP_NE;
    case TOK_AND: return OP_AND;
    case TOK_OR: return OP_OR;
    default: return -1;
    }
}

// A whole expression with its depth check and end line, as attribute
// values, object values, list elements and interpolations take it.
expr_node *parse_value(lexer *lx) {
    expr_node *e = parse_expr(lx, 1);
    // The recursion limit alone is not enough: a chain such as a + b + c is built in parse_expr's
    // loop and deepens the tree to the left without nesting calls. Later recursive walks need the
    // finished tree bounded as well.
    if (!e || !expr_check_depth(e, 0)) return nullptr;
    // The current token already lies beyond the value and may be lines further down, so the line
    // of the last consumed token is used.
    e->end_line = lx->last_line;
    return e;
}

// Decimal digits (after an optional '-') to 64 bits; false when the value
// does not fit. Negative values must fit the signed range.
bool decimal_value(const char *text, int64_t *out) {
    bool negative = *text == '-';
    if (negative) text++;
    uint64_t v = 0;
    for (; *text; text++) {
        unsigned d = (unsigned)(*text - '0');
        // Tests before multiplying, so v never wraps. With v = 1844674407370955161 a next digit 5
        // still fits and gives UINT64_MAX, while 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    // The magnitude may be one more than INT64_MAX, so -9223372036854775808 is accepted. A
    // positive value may use all 64 bits; above INT64_MAX its stored int64_t reads as negative,
    // and only the number's text shows the real value.
    if (negative) {
        if (v > (uint64_t)INT64_MAX + 1) return false;
        *out = (int64_t)(0 - v);
    } else {
        *out = (int64_t)v;
    }
    return true;
}

// Rewrites hexadecimal and binary numbers as decimal text and keeps the written form in
// number_source. For -0b1010 the loop yields 10, number_text becomes "-10", number_source stays
// "-0b1010" and int_value is -10.
expr_node *parse_number(lexer *lx) {
    const token &t = lx->tok;
    expr_node *e = expr_new(EXPR_NUMBER, lx->file, t.loc);
    const char *text = tok_text(lx);
    e->number_text = text;
    const char *digits = text + (*text == '-');
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'b')) {
        unsigned base = digits[1] == 'x' ? 16 : 2;
        uint64_t v = 0;
        for (const char *p = digits + 2; *p; p++) {
            if (*p == '_') continue;
            // Setting bit 0x20 turns capital letters into small ones, so F and f both give 15. The
            // digits are not checked again here; the lexer has already rejected forms like 0x1g.
            unsigned d = *p <= '9' ? (unsigned)(*p - '0') : (unsigned)((*p | 0x20) - 'a' + 10);
            if (v > (UINT64_MAX - d) / base) {
                diag_error(lx->file, t.loc, nullptr, "number %s is out of range", text);
                return nullptr;
            }
            v = v * base + d;
        }
        e->number_source = text;
        // Filled from the end backwards. 24 bytes are enough for a sign, the 20 digits of the
        // largest 64-bit value and the NUL.
        char buf[24];
        char *q = buf + sizeof buf;
        *--q = '\0';
        // Runs at least once, so zero is written as "0" rather than as empty text.
        do {
            *--q = (char)('0' + v % 10);
            v /= 10;
        } while (v);
        if (*text == '-') *--q = '-';
        e->number_text = syntax_strdup(q);
    }
    // A fraction keeps its text and gets no int_value. The other numbers pass through
    // decimal_value, which also applies the signed limit to negative hexadecimal and binary ones.
    if (strchr(e->number_text, '.')) {
        e->is_fraction = 1;
    } else if (!decimal_value(e->number_text, &e->int_value)) {
        diag_error(lx->file, t.loc, nullptr, "number %s is out of range", text);
        return nullptr;
    }
    if (advance(lx)) return nullptr;
    return e;
}

// Resolves the escapes of a string or native string's content; 0, or 1
// after reporting an unknown escape at the string's place.
int unescape_char(lexer *lx, source_loc loc, char c, std::string *out) {
    // Accepting '$' lets a string contain a literal "${", written as "\${".
    switch (c) {
    case '"':
    case '$':
    case '\\': out->push_back(c); return 0;
    case 'n': out->push_back('\n'); return 0;
    case 't': out->push_back('\t'); return 0;
    default:
        diag_error(lx->file, loc, nullptr, "unknown escape \"\\%c\" in string", c);
        return 1;
    }
}

void push_literal(std::string *text) {
    // Skipping empty text means "${a}${b}" becomes two expression parts with nothing between them.
    if (text->empty()) return;
    template_part p{};
    p.text = syntax_strndup(text->data(), text->size());
    scratch.parts.push_back(p);
    text->clear();
}

expr_node *parse_template(lexer *lx) {
    const token t = lx->tok;
    expr_node *e = expr_new(EXPR_TEMPLATE, lx->file, t.loc);
    // Templates nested in an interpolation push their parts above this mark and take them off
    // again before this one adds its next part.
    size_t start = scratch.parts.size();
    std::string literal;
    const char *s = t.text;
    size_t n = t.text_len;
    if (!memchr(s, '\\', n) && !memchr(s, '$', n)) {
        // Plain text: one literal part, no copy through a buffer.
        if (n) {
            // Not reached for an empty string, which has no parts at all.
            template_part *p = (template_part *)syntax_alloc(sizeof(template_part));
            p->text = syntax_strndup(s, n);
            e->parts = p;
            e->part_count = 1;
        }
        if (advance(lx)) return nullptr;
        return e;
    }
    for (size_t i = 0; i < n;) {
        char c = s[i];
        if (c == '\\') {
            if (unescape_char(lx, t.loc, s[i + 1], &literal)) return nullptr;
            i += 2;
        } else if (c == '$' && i + 1 < n && s[i + 1] == '{') {
            size_t open = i + 2, j = open;
            int depth = 1;
            // Finds the matching '}' by counting braces, so the object in "${f({a = 1})}" does not
            // end the interpolation early. An escaped character is jumped over and never counted.
            while (j < n) {
                if (s[j] == '\\') {
                    j += 2;
                    continue;
                }
                if (s[j] == '{') depth++;
                if (s[j] == '}' && --depth == 0) break;
                j++;
            }
            // The jump by two can land beyond n, hence >= and not ==.
            if (j >= n) {
                diag_error(lx->file, t.loc, nullptr, "unterminated \"${\" in string");
                return nullptr;
            }
            size_t a = open, b = j;
            while (a < b && s[a] == ' ') a++;
            while (b > a && s[b - 1] == ' ') b--;
            std::string inner;
            inner.reserve(b - a);
            // Quotes inside the outer string had to be escaped; they become plain again so that
            // the inner lexer sees m["a"] for m[\"a\"]. Other backslashes are kept for the nested
            // parse.
            for (size_t k = a; k < b; k++) {
                if (s[k] == '\\' && k + 1 < b && s[k + 1] == '"') {
                    inner.push_back('"');
                    k++;
                } else {
                    inner.push_back(s[k]);
                }
            }
            // Pending text goes first to keep the order: "a${b}c" gives text, expression, text.
            push_literal(&literal);
            // Places inside the interpolation count from the opening quote.
            lexer sub;
            // The inner lexer reads from a buffer that dies at the end of this round, which works
            // because the tree stores copies of token text. lexer_init resets the place, so line
            // and column are set after it.
            lexer_init(&sub, lx->file, inner.c_str(), inner.size(), false);
            sub.line = (int)loc_line(t.loc);
            sub.column = (int)loc_column(t.loc);
            if (lexer_next_token(&sub)) return nullptr;
            expr_node *x = parse_value(&sub);
            if (!x) return nullptr;
            // parse_value stops at the first token that cannot continue the expression; without
            // this check the b in "${a b}" would be dropped silently.
            if (sub.tok.kind != TOK_EOF) {
                diag_error(lx->file, sub.tok.loc, nullptr, "expected an operator, found %s", token_describe(&sub.tok));
                return nullptr;
            }
            template_part p{};
            p.is_expr = 1;
            p.text = syntax_strdup(inner.c_str());
            p.expr = x;
            scratch.parts.push_back(p);
            i = j + 1;
        } else {
            literal.push_back(c);
            i++;
        }
    }
    push_literal(&literal);
    e->parts = take_from(scratch.parts, start, &e->part_count);
    if (advance(lx)) return nullptr;
    return e;
}

// Only escapes are resolved here. "${" has no meaning in a native string and stays as written.
expr_node *parse_native(lexer *lx) {
    const token &t = lx->tok;
    expr_node *e = expr_new(EXPR_NATIVE_STRING, lx->file, t.loc);
    e->native_prefix = "c";
    std::string text;
    for (size_t i = 0; i < t.text_len;) {
        if (t.text[i] == '\\') {
            if (unescape_char(lx, t.loc, t.text[i + 1], &text)) return nullptr;
            i += 2;
        } else {
            text.push_back(t.text[i++]);
        }
    }
    e->native_text = syntax_strndup(text.data(), text.size());
    if (advance(lx)) return nullptr;
    return e;
}

// Commas between settings are optional, and one may follow the last: {a = 1 b = 2} and {a = 1, b =
// 2,} give the same items. A repeated key is not rejected; both items are kept in source order.
expr_node *parse_object(lexer *lx) {
    expr_node *e = expr_new(EXPR_OBJECT, lx->file, lx->tok.loc);
    if (advance(lx)) return nullptr;
    size_t start = scratch.items.size();
    while (lx->tok.kind == TOK_NAME) {
        object_item item{};
        item.key = tok_text(lx);
        item.file = lx->file;
        item.loc = lx->tok.loc;
        if (advance(lx)) return nullptr;
        if (lx->tok.kind != TOK_ASSIGN) {
            diag_error(lx->file, lx->tok.loc, nullptr, "expected '=' after \"%s\", found %s", item.key,
                       token_describe(&lx->tok));
            return nullptr;
        }
        if (advance(lx)) return nullptr;
        item.value = parse_value(lx);
        if (!item.value) return nullptr;
        // Pushed only once the value is complete, because a nested object uses the same stack and
        // must have taken its own items off first.
        scratch.items.push_back(item);
        if (lx->tok.kind == TOK_COMMA && advance(lx)) return nullptr;
    }
    if (lx->tok.kind != TOK_RBRACE) {
        diag_error(lx->file, lx->tok.loc, nullptr, "expected a setting name or '}', found %s", token_describe(&lx->tok));
        return nullptr;
    }
    e->items = take_from(scratch.items, start, &e->item_count);
    if (advance(lx)) return nullptr;
    return e;
}

// Commas are optional here too, but an element extends as far as it can: [a [0]] is one element,
// the index a[0], while [a, [0]] has two.
expr_node *parse_list(lexer *lx) {
    expr_node *e = expr_new(EXPR_LIST, lx->file, lx->tok.loc);
    if (advance(lx)) return nullptr;
    size_t start = scratch.nodes.size();
    while (lx->tok.kind != TOK_RBRACKET) {
        expr_node *x = parse_value(lx);
        if (!x) return nullptr;
        scratch.nodes.push_back(x);
        if (lx->tok.kind == TOK_COMMA && advance(lx)) return nullptr;
    }
    e->elements = take_from(scratch.nodes, start, &e->element_count);
    if (advance(lx)) return nullptr;
    return e;
}

expr_node *parse_call(lexer *lx, expr_node *ref) {
    expr_node *e = expr_new(EXPR_CALL, lx->file, ref->loc);
    e->call_name = ref->ref_name;
    if (advance(lx)) return nullptr;
    size_t start = scratch.nodes.size();
    while (lx->tok.kind != TOK_RPAREN) {
        // Arguments use parse_expr, not parse_value: they get no end line, and their depth is
        // checked with the whole value around them. Unlike list elements they need a comma between
        // them, though one before ')' is accepted.
        expr_node *x = parse_expr(lx, 1);
        if (!x) return nullptr;
        scratch.nodes.push_back(x);
        if (lx->tok.kind == TOK_COMMA) {
            if (advance(lx)) return nullptr;
        } else if (lx->tok.kind != TOK_RPAREN) {
            diag_error(lx->file, lx->tok.loc, nullptr, "expected ',' or ')', found %s", token_describe(&lx->tok));
            return nullptr;
        }
    }
    e->args = take_from(scratch.nodes, start, &e->arg_count);
    if (advance(lx)) return nullptr;
    return e;
}

// Wraps the operand once per suffix, so f(a).b[0] becomes an index of a field of a call. Index and
// field nodes take the place where the operand starts, not that of the bracket or dot.
expr_node *parse_postfix(lexer *lx, expr_node *e) {
    for (;;) {
        switch (lx->tok.kind) {
        case TOK_LBRACKET: {
            expr_node *x = expr_new(EXPR_INDEX, lx->file, e->loc);
            x->left = e;
            if (advance(lx)) return nullptr;
            x->right = parse_expr(lx, 1);
            if (!x->right) return nullptr;
            if (lx->tok.kind != TOK_RBRACKET) {
                diag_error(lx->file, lx->tok.loc, nullptr, "expected ']', found %s", token_describe(&lx->tok));
                return nullptr;
            }
            if (advance(lx)) return nullptr;
            e = x;
            break;
        }
        case TOK_DOT: {
            if (advance(lx)) return nullptr;
            // A name token can contain dots itself; refusing those here keeps field_name a single
            // name.
            if (lx->tok.kind != TOK_NAME || memchr(lx->tok.text, '.', lx->tok.text_len)) {
                diag_error(lx->file, lx->tok.loc, nullptr, "expected a field name after '.', found %s",
                           token_describe(&lx->tok));
                return nullptr;
            }
            expr_node *x = expr_new(EXPR_FIELD, lx->file, e->loc);
            x->left = e;
            x->field_name = tok_text(lx);
            if (advance(lx)) return nullptr;
            e = x;
            break;
        }
        case TOK_LPAREN:
            // Calling the result of a call, as in f(a)(b), is refused as well, since e is then no
            // longer a plain reference.
            if (e->kind != EXPR_REF || strchr(e->ref_name, '.')) {
                diag_error(lx->file, lx->tok.loc, nullptr, "only a function name can be called");
                return nullptr;
            }
            e = parse_call(lx, e);
            if (!e) return nullptr;
            break;
        default:
            return e;
        }
    }
}

}  // namespace

const char *token_describe(const token *tok) {
    // Shared by all calls: the text returned for a name holds only until the next name is
    // described, so one message cannot use two of them.
    static std::string text;
    if (tok->kind == TOK_NAME) {
        text = "name \"";
        text.append(tok->text, tok->text_len);
        text += "\"";
        return text.c_str();
    }
    return token_kind_names[tok->kind];
}

expr_node *parse_operand(lexer *lx) {
    const token &t = lx->tok;
    expr_node *e = nullptr;
    switch (t.kind) {
    case TOK_NAME:
        // Lengths are compared first because token text has no NUL at its end. With only these two
        // words possible, length 4 means true.
        if ((t.text_len == 4 && memcmp(t.text, "true", 4) == 0) || (t.text_len == 5 && memcmp(t.text, "false", 5) == 0)) {
            e = expr_new(EXPR_BOOL, lx->file, t.loc);
            e->bool_value = t.text_len == 4;
        } else {
            e = expr_new(EXPR_REF, lx->file, t.loc);
            e->ref_name = tok_text(lx);
        }
        if (advance(lx)) return nullptr;
        break;
    case TOK_NUMBER: e = parse_number(lx); break;
    case TOK_STRING: e = parse_template(lx); break;
    case TOK_NATIVE_STRING: e = parse_native(lx); break;
    case TOK_LBRACE: e = parse_object(lx); break;
    case TOK_LBRACKET: e = parse_list(lx); break;
    // Parentheses leave no node behind; they only restart the precedence at 1 for what they
    // enclose.
    case TOK_LPAREN:
        if (advance(lx)) return nullptr;
        e = parse_expr(lx, 1);
        if (!e) return nullptr;
        if (lx->tok.kind != TOK_RPAREN) {
            diag_error(lx->file, lx->tok.loc, nullptr, "expected ')' or an operator, found %s", token_describe(&lx->tok));
            return nullptr;
        }
        if (advance(lx)) return nullptr;
        break;
    default:
        diag_error(lx->file, t.loc, nullptr, "expected an operand, found %s", token_kind_names[t.kind]);
        return nullptr;
    }
    if (!e) return nullptr;
    return parse_postfix(lx, e);
}

// Binds tighter than binary operators and looser than suffixes: -a[0] negates the element. In
// "!!a" each sign recurses and costs a level.
expr_node *parse_unary(lexer *lx) {
    depth_level level;
    if (level.enter(lx)) return nullptr;
    if (lx->tok.kind == TOK_MINUS || lx->tok.kind == TOK_NOT) {
        expr_node *e = expr_new(EXPR_UNARY, lx->file, lx->tok.loc);
        e->op = lx->tok.kind == TOK_MINUS ? OP_NEG : OP_NOT;
        if (advance(lx)) return nullptr;
        e->left = parse_unary(lx);
        return e->left ? e : nullptr;
    }
    return parse_operand(lx);
}

// Precedence climbing: takes operators ranked at least min_precedence and leaves weaker ones to
// the caller.
expr_node *parse_expr(lexer *lx, int min_precedence) {
    depth_level level;
    if (level.enter(lx)) return nullptr;
    expr_node *e = parse_unary(lx);
    if (!e) return nullptr;
    for (;;) {
        int op = binary_op(lx->tok.kind);
        if (op < 0 || expr_op_precedence[op] < min_precedence) return e;
        expr_node *b = expr_new(EXPR_BINARY, lx->file, lx->tok.loc);
        b->op = (expr_op)op;
        b->left = e;
        if (advance(lx)) return nullptr;
        // The + 1 makes equal operators group to the left. In a - b - c the inner call returns
        // just b at the second minus, and the loop then wraps (a - b) as the left side.
        b->right = parse_expr(lx, expr_op_precedence[op] + 1);
        if (!b->right) return nullptr;
        e = b;
    }
}

// Returns 1 when the tree is fine and 0 after reporting, the reverse of the parse functions that
// return int. The root is at depth 0, so a path may hold PARSE_NESTING_LIMIT nodes, and stopping
// there also bounds this recursion.
int expr_check_depth(const expr_node *e, int depth) {
    // Text parts of a template have no expression and count as fine.
    if (!e) return 1;
    if (depth >= PARSE_NESTING_LIMIT) {
        diag_error(e->file, e->loc, nullptr, "expression exceeds nesting limit (%d)", PARSE_NESTING_LIMIT);
        return 0;
    }
    switch (e->kind) {
    case EXPR_BINARY:
    case EXPR_INDEX:
        return expr_check_depth(e->left, depth + 1) && expr_check_depth(e->right, depth + 1);
    case EXPR_UNARY:
    case EXPR_FIELD:
        return expr_check_depth(e->left, depth + 1);
    case EXPR_TEMPLATE:
        for (int i = 0; i < e->part_count; i++)
            if (!expr_check_depth(e->parts[i].expr, depth + 1)) return 0;
        return 1;
    case EXPR_CALL:
        for (int i = 0; i < e->arg_count; i++)
            if (!expr_check_depth(e->args[i], depth + 1)) return 0;
        return 1;
    case EXPR_LIST:
        for (int i = 0; i < e->element_count; i++)
            if (!expr_check_depth(e->elements[i], depth + 1)) return 0;
        return 1;
    case EXPR_OBJECT:
        for (int i = 0; i < e->item_count; i++)
            if (!expr_check_depth(e->items[i].value, depth + 1)) return 0;
        return 1;
    default:
        return 1;
    }
}

// Reads entries until `end` is the current token and leaves it unconsumed, so the caller can still
// take the line of the closing brace. Repeated names are kept without complaint.
int parse_body(lexer *lx, syntax_body *body, token_kind end) {
    depth_level level;
    if (level.enter(lx)) return 1;
    size_t attr_start = scratch.attrs.size();
    size_t block_start = scratch.blocks.size();
    while (lx->tok.kind != end) {
        if (lx->tok.kind != TOK_NAME) {
            diag_error(lx->file, lx->tok.loc, nullptr, "expected %s, found %s",
                       end == TOK_EOF ? "a block or attribute name" : "a block or attribute name, or '}'",
                       token_describe(&lx->tok));
            return 1;
        }
        // Attribute or block is not known yet; the token after the name decides. Name and place
        // are saved now because advance overwrites them.
        const char *name = tok_text(lx);
        source_loc loc = lx->tok.loc;
        if (advance(lx)) return 1;
        if (lx->tok.kind == TOK_ASSIGN) {
            if (advance(lx)) return 1;
            syntax_attr a{};
            a.name = name;
            a.file = lx->file;
            a.loc = loc;
            a.value = parse_value(lx);
            if (!a.value) return 1;
            scratch.attrs.push_back(a);
            continue;
        }
        syntax_block b{};
        b.kind = name;
        b.file = lx->file;
        b.loc = loc;
        // Labels are stored as written between the quotes: escapes and "${" are not resolved.
        while (lx->tok.kind == TOK_STRING) {
            if (b.label_count == 2) {
                diag_error(lx->file, lx->tok.loc, nullptr, "block \"%s\" has more than two labels", name);
                return 1;
            }
            (b.label_count == 0 ? b.label1 : b.label2) = tok_text(lx);
            b.label_count++;
            if (advance(lx)) return 1;
        }
        if (lx->tok.kind != TOK_LBRACE) {
            diag_error(lx->file, lx->tok.loc, nullptr, "expected %s after \"%s\", found %s",
                       b.label_count == 0 ? "'=' or '{'" : "'{'", name, token_describe(&lx->tok));
            return 1;
        }
        if (advance(lx)) return 1;
        b.body = syntax_body_new();
        if (parse_body(lx, b.body, TOK_RBRACE)) return 1;
        // Read before advance, while '}' is still the current token.
        b.end_line = loc_line(lx->tok.loc);
        if (advance(lx)) return 1;
        scratch.blocks.push_back(b);
    }
    // Attributes and blocks end up in separate arrays, so their order relative to each other
    // survives only in their places.
    body->attrs = take_from(scratch.attrs, attr_start, &body->attr_count);
    body->blocks = take_from(scratch.blocks, block_start, &body->block_count);
    return 0;
}

static syntax_body *parse_text(const char *file, const char *text, size_t len, std::vector<comment> *comments) {
    if (source_check_encoding(file, text, len)) return nullptr;
    // A failed parse returns without emptying the stacks, so leftovers are dropped here before the
    // next one starts.
    scratch.attrs.clear();
    scratch.blocks.clear();
    scratch.nodes.clear();
    scratch.items.clear();
    scratch.parts.clear();
    parse_depth = 0;
    lexer lx;
    // Nodes keep this file pointer, so the name is copied and the caller's string need not outlive
    // the call.
    lexer_init(&lx, syntax_strdup(file), text, len, comments != nullptr);
    syntax_body *body = syntax_body_new();
    // The first token must be read before parse_body looks at it. Ending at TOK_EOF makes a stray
    // '}' at the top level an error.
    if (lexer_next_token(&lx) || parse_body(&lx, body, TOK_EOF)) return nullptr;
    if (comments) *comments = std::move(lx.comments);
    return body;
}

syntax_body *parse_source(const char *file, const char *text, size_t len) {
    return parse_text(file, text, len, nullptr);
}

// The comments are handed over only on success; after a failure the caller's vector is unchanged.
// A null vector turns recording off, as in parse_source.
syntax_body *parse_source_with_comments(const char *file, const char *text, size_t len,
                                        std::vector<comment> *comments) {
    return parse_text(file, text, len, comments);
}
