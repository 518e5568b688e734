/*
 * Turns an expression tree back into source text by walking it recursively and appending to one
 * buffer. Binary operators get parentheses by comparing precedences, whereas unary, index and
 * field nodes use rules of their own, because there the danger is that neighbouring tokens read
 * differently. Strings go through one escaping routine, and expressions embedded in a template are
 * printed to a separate buffer first so that their quotes can be escaped. The text is meant to
 * parse back to a tree that prints the same, so a change to a parenthesis rule has to keep that
 * true.
 */
#include "lang/expr_print.h"

#include <cinttypes>
#include <cstring>

void strbuf_append_qb_text(strbuf *sb, const char *text) {
    for (const char *p = text; *p; p++) {
        // Length of the run that needs no escaping, which is copied in one piece.
        size_t plain = strcspn(p, "\t\n\"\\$");
        if (plain) {
            strbuf_append(sb, p, plain);
            // The loop's own p++ supplies the last step. For "ab", a tab and "c", plain is 2, p
            // moves to 'b', and the increment lands on the tab.
            p += plain - 1;
            continue;
        }
        switch (*p) {
        case '\t': strbuf_append(sb, "\\t", 2); break;
        case '\n': strbuf_append(sb, "\\n", 2); break;
        case '"': strbuf_append(sb, "\\\"", 2); break;
        case '\\': strbuf_append(sb, "\\\\", 2); break;
        case '$':
            // Only "${" would start an embedded expression, so a lone '$' stays bare. At the end
            // of the text p[1] is the terminator, so the look-ahead stays in bounds.
            if (p[1] == '{')
                strbuf_append(sb, "\\$", 2);
            else
                strbuf_append_char(sb, '$');
            break;
        default: strbuf_append_char(sb, *p); break;
        }
    }
}

static bool expr_number_starts_with_digit(const expr_node *e) {
    // Picks the text in the same order as expr_print, so the answer matches what is really
    // printed. With neither text, an int_value of -12 gives false.
    const char *t = e->number_source ? e->number_source : e->number_text;
    return t ? (*t >= '0' && *t <= '9') : e->int_value >= 0;
}

static int operand_precedence(const expr_node *e) {
    if (e->kind == EXPR_BINARY || e->kind == EXPR_UNARY) return expr_op_precedence[e->op];
    // The right operand is wrapped even at equal precedence, so names, numbers and calls stay bare
    // only while every binary operator ranks below 8.
    return 8;
}

static bool is_operator(const expr_node *e) { return e->kind == EXPR_BINARY || e->kind == EXPR_UNARY; }

// A field access may follow only a closing bracket or parenthesis: after
// anything else the '.' would join a name or number, or not lex at all.
static bool field_needs_parens(const expr_node *e) {
    // These three kinds end in ')' or ']'. Others are wrapped, as in "(a).b" and "(f(x).a).b".
    return e->kind != EXPR_CALL && e->kind != EXPR_INDEX && e->kind != EXPR_LIST;
}

// module.NAME followed by [0] or ["key"] lexes as one reference, so a real
// index on such a reference keeps its parentheses.
static bool index_needs_parens(const expr_node *e, const expr_node *index) {
    // An index binds to the nearest operand: without parentheses, "(a + b)[0]" would index only b.
    if (is_operator(e)) return true;
    if (e->kind != EXPR_REF || strncmp(e->ref_name, "module.", 7) != 0) return false;
    // Follows left operands down to the node whose text comes right after the '['. For i + 1 that
    // is i, so "module.w[i + 1]" needs no parentheses, while 0 + i starts with a digit and does.
    const expr_node *first = index;
    while (first->kind == EXPR_BINARY || first->kind == EXPR_INDEX || first->kind == EXPR_FIELD) first = first->left;
    return first->kind == EXPR_TEMPLATE || (first->kind == EXPR_NUMBER && expr_number_starts_with_digit(first));
}

static void print_wrapped(strbuf *sb, const expr_node *e, bool wrap) {
    if (wrap) strbuf_append_char(sb, '(');
    expr_print(sb, e);
    if (wrap) strbuf_append_char(sb, ')');
}

void expr_print(strbuf *sb, const expr_node *e) {
    switch (e->kind) {
    case EXPR_TEMPLATE:
        strbuf_append_char(sb, '"');
        for (int i = 0; i < e->part_count; i++) {
            const template_part &p = e->parts[i];
            if (!p.is_expr) {
                strbuf_append_qb_text(sb, p.text);
                continue;
            }
            // The quotes of the embedded expression sit inside the outer string, so each gets a
            // backslash: a call argument "x" comes out as \"x\". A separate buffer keeps text
            // already in sb from being escaped again.
            strbuf inner;
            expr_print(&inner, p.expr);
            strbuf_append(sb, "${", 2);
            for (uint64_t k = 0; k < inner.len; k++) {
                if (inner.data[k] == '"') strbuf_append_char(sb, '\\');
                strbuf_append_char(sb, inner.data[k]);
            }
            strbuf_append_char(sb, '}');
        }
        strbuf_append_char(sb, '"');
        break;
    case EXPR_NUMBER:
        // The spelling from the source comes first, so 0x1F is not turned into 31. int_value is
        // used only when a node carries no text.
        if (e->number_source)
            strbuf_append_str(sb, e->number_source);
        else if (e->number_text)
            strbuf_append_str(sb, e->number_text);
        else
            strbuf_appendf(sb, "%" PRId64, e->int_value);
        break;
    case EXPR_BOOL: strbuf_append_str(sb, e->bool_value ? "true" : "false"); break;
    case EXPR_REF: strbuf_append_str(sb, e->ref_name); break;
    case EXPR_OBJECT:
        strbuf_append_char(sb, '{');
        for (int i = 0; i < e->item_count; i++) {
            // The leading space belongs to the first item and the closing " }" brings its own, so
            // an empty object prints as "{ }".
            strbuf_append_str(sb, i == 0 ? " " : ", ");
            strbuf_append_str(sb, e->items[i].key);
            strbuf_append(sb, " = ", 3);
            expr_print(sb, e->items[i].value);
        }
        strbuf_append(sb, " }", 2);
        break;
    case EXPR_LIST:
        strbuf_append_char(sb, '[');
        for (int i = 0; i < e->element_count; i++) {
            if (i) strbuf_append(sb, ", ", 2);
            expr_print(sb, e->elements[i]);
        }
        strbuf_append_char(sb, ']');
        break;
    case EXPR_BINARY: {
        int prec = expr_op_precedence[e->op];
        // An equal precedence on the left needs no parentheses, because operators group from the
        // left: (1 - 2) - 3 prints as "1 - 2 - 3".
        print_wrapped(sb, e->left, operand_precedence(e->left) < prec);
        strbuf_append_char(sb, ' ');
        strbuf_append_str(sb, expr_op_text[e->op]);
        strbuf_append_char(sb, ' ');
        // On the right an equal precedence does need them: 1 - (2 - 3) would otherwise read back
        // as (1 - 2) - 3.
        print_wrapped(sb, e->right, operand_precedence(e->right) <= prec);
        break;
    }
    case EXPR_UNARY:
        // A negative literal keeps its parentheses too: "--2" would read
        // back as a negated literal and print differently the next time.
        strbuf_append_str(sb, expr_op_text[e->op]);
        // A unary node keeps its operand in left. Any operator there is wrapped whatever its
        // precedence, which gives "!(!x)" and "-(a + b)".
        print_wrapped(sb, e->left, is_operator(e->left) || (e->left->kind == EXPR_NUMBER && !expr_number_starts_with_digit(e->left)));
        break;
    case EXPR_CALL:
        strbuf_append_str(sb, e->call_name);
        strbuf_append_char(sb, '(');
        for (int i = 0; i < e->arg_count; i++) {
            if (i) strbuf_append(sb, ", ", 2);
            expr_print(sb, e->args[i]);
        }
        strbuf_append_char(sb, ')');
        break;
    case EXPR_INDEX:
        // Only the indexed expression may need parentheses; the index itself is already enclosed
        // by the brackets.
        print_wrapped(sb, e->left, index_needs_parens(e->left, e->right));
        strbuf_append_char(sb, '[');
        expr_print(sb, e->right);
        strbuf_append_char(sb, ']');
        break;
    case EXPR_FIELD:
        print_wrapped(sb, e->left, field_needs_parens(e->left));
        strbuf_append_char(sb, '.');
        strbuf_append_str(sb, e->field_name);
        break;
    case EXPR_NATIVE_STRING:
        // Without a prefix the node prints as an ordinary quoted string.
        if (e->native_prefix) strbuf_append_str(sb, e->native_prefix);
        strbuf_append_char(sb, '"');
        strbuf_append_qb_text(sb, e->native_text);
        strbuf_append_char(sb, '"');
        break;
    }
}
