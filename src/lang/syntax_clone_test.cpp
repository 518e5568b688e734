/*
 * Clones parsed trees and checks two promises: nodes and arrays are separate while texts are
 * shared, and rewriting a clone leaves its original alone. The first is tested by walking both
 * trees in step and comparing addresses as well as values, the second by editing a clone and
 * printing both trees.
 */
#include "lang/syntax_clone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lang/expr_print.h"
#include "lang/test_support.h"

namespace {

// Walks both trees side by side: every node, array and record must be a
// separate copy holding the same values, and every text the same pointer.
void clone_expect_same_tree(const expr_node *a, const expr_node *b);

// Compares addresses, not characters, since a duplicated text would break the sharing. number_text
// shares its storage with call_name, field_name and native_text, so this one comparison serves
// those kinds too.
void clone_expect_same_texts(const expr_node *a, const expr_node *b) {
    EXPECT_EQ(a->file, b->file);
    EXPECT_EQ(a->ref_name, b->ref_name);
    EXPECT_EQ(a->number_text, b->number_text);
    EXPECT_EQ(a->number_source, b->number_source);
    EXPECT_EQ(a->native_prefix, b->native_prefix);
}

void clone_expect_same_tree(const expr_node *a, const expr_node *b) {
    // A missing child must be missing on both sides; if just one is null, the comparison fails and
    // the walk stops before reading through it.
    if (!a || !b) {
        EXPECT_EQ(a, b);
        return;
    }
    ASSERT_NE(a, b);
    EXPECT_EQ(a->kind, b->kind);
    EXPECT_EQ(a->op, b->op);
    EXPECT_EQ(a->loc, b->loc);
    EXPECT_EQ(a->int_value, b->int_value);
    EXPECT_EQ(a->end_line, b->end_line);
    clone_expect_same_texts(a, b);
    switch (a->kind) {
    case EXPR_TEMPLATE:
        ASSERT_EQ(a->part_count, b->part_count);
        // Empty arrays are cloned as null and may be null in the original too, so differing
        // addresses are required only when there is something to hold.
        if (a->part_count) {
            EXPECT_NE(a->parts, b->parts);
        }
        for (int i = 0; i < a->part_count; i++) {
            EXPECT_EQ(a->parts[i].is_expr, b->parts[i].is_expr);
            EXPECT_EQ(a->parts[i].text, b->parts[i].text);
            clone_expect_same_tree(a->parts[i].expr, b->parts[i].expr);
        }
        break;
    case EXPR_OBJECT:
        ASSERT_EQ(a->item_count, b->item_count);
        if (a->item_count) {
            EXPECT_NE(a->items, b->items);
        }
        for (int i = 0; i < a->item_count; i++) {
            EXPECT_EQ(a->items[i].key, b->items[i].key);
            EXPECT_EQ(a->items[i].loc, b->items[i].loc);
            clone_expect_same_tree(a->items[i].value, b->items[i].value);
        }
        break;
    // Lists and calls take one branch because elements and args, and likewise their counts, are
    // members of the same unions.
    case EXPR_LIST:
    case EXPR_CALL:
        ASSERT_EQ(a->element_count, b->element_count);
        if (a->element_count) {
            EXPECT_NE(a->elements, b->elements);
        }
        for (int i = 0; i < a->element_count; i++) clone_expect_same_tree(a->elements[i], b->elements[i]);
        break;
    default:
        break;
    }
    clone_expect_same_tree(a->left, b->left);
    clone_expect_same_tree(a->right, b->right);
}

// Applies the same rule to bodies: separate arrays, equal values, shared names and labels. It
// recurses through nested blocks, whose body is never null.
void clone_expect_same_body(const syntax_body *a, const syntax_body *b) {
    ASSERT_NE(a, b);
    ASSERT_EQ(a->attr_count, b->attr_count);
    ASSERT_EQ(a->block_count, b->block_count);
    if (a->attr_count) {
        EXPECT_NE(a->attrs, b->attrs);
    }
    if (a->block_count) {
        EXPECT_NE(a->blocks, b->blocks);
    }
    for (int i = 0; i < a->attr_count; i++) {
        EXPECT_EQ(a->attrs[i].name, b->attrs[i].name);
        EXPECT_EQ(a->attrs[i].loc, b->attrs[i].loc);
        clone_expect_same_tree(a->attrs[i].value, b->attrs[i].value);
    }
    for (int i = 0; i < a->block_count; i++) {
        const syntax_block &x = a->blocks[i], &y = b->blocks[i];
        EXPECT_EQ(x.kind, y.kind);
        EXPECT_EQ(x.label1, y.label1);
        EXPECT_EQ(x.label2, y.label2);
        EXPECT_EQ(x.label_count, y.label_count);
        EXPECT_EQ(x.loc, y.loc);
        EXPECT_EQ(x.end_line, y.end_line);
        clone_expect_same_body(x.body, y.body);
    }
}

std::string clone_printed(const expr_node *e) {
    strbuf sb;
    expr_print(&sb, e);
    return sb.str();
}

// The text mixes operators, calls, objects, templates, indexes, fields and native strings so that
// each branch of the clone has work to do. The last block has an empty body, which exercises the
// arrays with no entries.
TEST(SyntaxClone, EveryKindIsCopiedWithItsTextsShared) {
    syntax_body *b = parse_text(
        "a = [var.a + f(count.index, -x), { k = \"t ${param.p} u\", n = 0x1F }, g.h[i.j].f, !true, 1.5]\n"
        "ability \"print\" \"p\" {\n"
        "  message = \"line ${var.n}\"\n"
        "  body = [{ deep = c\"native\" }]\n"
        "  nested \"x\" { v = 2 }\n"
        "}\n"
        "empty {}\n");
    ASSERT_NE(b, nullptr);
    syntax_body *c = syntax_body_clone(b);
    clone_expect_same_body(b, c);
    EXPECT_EQ(syntax_body_clone(nullptr), nullptr);
    EXPECT_EQ(expr_clone(nullptr), nullptr);
}

// Edits go to c alone, through pointers taken from it, and b is printed only afterwards, so any
// node or array still shared would show up in b's text.
TEST(SyntaxClone, RewritingTheCopyLeavesTheOriginal) {
    syntax_body *b = parse_text("v = f(var.a.b, [1, \"${x.y}\"])\n");
    ASSERT_NE(b, nullptr);
    syntax_body *c = syntax_body_clone(b);
    // The kinds of rewrite later stages make: a reference's name, a call's
    // name, a list reordered, a node turned into another kind.
    expr_node *call = c->attrs[0].value;
    call->call_name = "address_of";
    call->args[0]->ref_name = syntax_strdup("var.a");
    expr_node *list = call->args[1];
    // The list [1, "${x.y}"] becomes ["${x.y}", 1]. The indexes below refer to this new order:
    // element 1 is the former number, turned into true, and element 0 is the template.
    std::swap(list->elements[0], list->elements[1]);
    list->elements[1]->kind = EXPR_BOOL;
    list->elements[1]->bool_value = 1;
    // Only the interpolation's expression is renamed; its stored source text stays "x.y". The
    // expected "${z}" therefore also shows that printing follows the expression.
    list->elements[0]->parts[0].expr->ref_name = "z";
    EXPECT_EQ(clone_printed(b->attrs[0].value), "f(var.a.b, [1, \"${x.y}\"])");
    EXPECT_EQ(clone_printed(c->attrs[0].value), "address_of(var.a, [\"${z}\", true])");
}

}  // namespace
