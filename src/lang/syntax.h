// The syntax tree of a configuration text: bodies of attributes and blocks,
// and typed expression nodes.
//
// Every node, array and text of a tree lives in the process-wide syntax
// arena and is never freed on its own: addresses stay stable for the whole
// command, so later stages may rewrite nodes in place and keep pointers to
// them. Nodes are plain data; copying a whole node is `*copy = *node`.
// New nodes and texts for a tree come from expr_new and syntax_strdup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/diag.h"
#include "lang/types.h"

struct expr_node;
struct syntax_body;

enum expr_kind : uint32_t {
    EXPR_TEMPLATE = 0,
    EXPR_NUMBER = 1,
    EXPR_BOOL = 2,
    EXPR_REF = 3,
    EXPR_OBJECT = 4,
    EXPR_LIST = 5,
    EXPR_BINARY = 6,
    EXPR_UNARY = 7,
    EXPR_CALL = 8,
    EXPR_INDEX = 9,
    EXPR_NATIVE_STRING = 10,
    EXPR_FIELD = 11,
};

enum expr_op : uint32_t {
    OP_OR = 0,
    OP_AND = 1,
    OP_EQ = 2,
    OP_NE = 3,
    OP_LT = 4,
    OP_LE = 5,
    OP_GT = 6,
    OP_GE = 7,
    OP_ADD = 8,
    OP_SUB = 9,
    OP_MUL = 10,
    OP_DIV = 11,
    OP_MOD = 12,
    OP_NEG = 13,
    OP_NOT = 14,
};
constexpr int EXPR_OP_COUNT = 15;

// "||", "&&", ..., "-" for OP_NEG, "!" for OP_NOT.
extern const char *const expr_op_text[EXPR_OP_COUNT];
// Binding strength, higher binds tighter: || 1, && 2, == != 3, < <= > >= 4,
// + - 5, * / % 6, unary 7.
extern const int expr_op_precedence[EXPR_OP_COUNT];

// One piece of a template string: literal text (escapes resolved) or an
// interpolation (its trimmed source text and its expression).
struct template_part {
    int is_expr;
    const char *text;
    expr_node *expr;  // null for a literal part
};

// One `key = value` entry of an object expression.
struct object_item {
    const char *key;
    expr_node *value;
    const char *file;
    source_loc loc;  // of the key
};

// One expression node. Fields that belong to different kinds share storage
// (the unions below): read only the fields of the node's kind, and set the
// kind's fields after changing a node's kind.
struct expr_node {
    expr_kind kind;
    expr_op op;  // binary, unary
    const char *file;
    // Operands: their token (a string or object at its opening quote or
    // brace). Unary and binary: the operator. Index, field, call: the
    // operand or called name.
    source_loc loc;

    // Number: the integer value (values above INT64_MAX keep their 64 bits).
    int64_t int_value;

    // Reference: the whole name token. A bytes(...) call stored into a
    // Bytes value: that value's reference text (its size in int_value),
    // written by the checker.
    const char *ref_name;
    union {
        const char *number_text;  // number: decimal text ("-" kept)
        const char *call_name;    // call: the called name
        const char *field_name;   // field: the field's name
        const char *native_text;  // native string: content, escapes resolved
    };
    // Number: the 0x/0b spelling as written, or null.
    const char *number_source;
    // Native string: "c" for one written in the configuration; null on
    // native nodes that later stages make.
    const char *native_prefix;
    // Native string: a mark later stages attach (such as "staged"), or null.
    const char *native_mark;

    union {
        template_part *parts;   // template
        object_item *items;     // object
        expr_node **elements;   // list
        expr_node **args;       // call
    };
    union {
        int part_count;
        int item_count;
        int element_count;
        int arg_count;
    };

    uint32_t is_fraction;  // number: the decimal text holds a '.'
    uint32_t bool_value;   // Bool: 1 for true
    // Line of the last token of an attribute value, object value, list
    // element or interpolation; 0 on other nodes.
    uint32_t end_line;

    // Binary: both operands. Unary: left is the operand. Index: the operand
    // and the index. Field: left is the operand.
    expr_node *left;
    expr_node *right;

    // Starts as -1, -1, -1; written by the checker.
    expr_type type;
    // Set by the checker on operands where a Block's String element may be
    // read directly.
    int block_text_ok;
};

struct syntax_attr {
    const char *name;
    expr_node *value;
    const char *file;
    source_loc loc;  // of the name
};

struct syntax_block {
    const char *kind;
    const char *label1;  // null when absent; text as written
    const char *label2;
    int label_count;     // 0 to 2
    syntax_body *body;   // never null
    const char *file;
    source_loc loc;      // of the kind word
    uint32_t end_line;   // line of the closing brace
};

// A parsed file or block body, each list in source order. The arrays are
// sized once when the body is parsed.
struct syntax_body {
    syntax_attr *attrs;
    int attr_count;
    syntax_block *blocks;
    int block_count;
};

// One comment as the lexer recorded it, for the formatter.
struct comment {
    std::string text;  // with its marker (#, // or /* */), trailing white space cut
    const char *file;
    source_loc loc;    // of its first character
    int line_after;    // the line the comment ends on
};

// The syntax arena. Allocations are zero-filled and 8-byte aligned.
void *syntax_alloc(size_t size);
const char *syntax_strdup(const char *text);
const char *syntax_strndup(const char *text, size_t n);
// A zero-filled node of that kind with its type set to -1, -1, -1.
expr_node *expr_new(expr_kind kind, const char *file, source_loc loc);
// An empty body.
syntax_body *syntax_body_new();

// Hands everything allocated since the mark back to the arena. Only for
// callers that own every tree made after the mark (the formatter between
// files, fuzzing, benchmarks): any pointer into those trees dangles after.
size_t syntax_arena_mark();
void syntax_arena_release(size_t mark);
// Bytes currently handed out by the arena (for benchmarks).
size_t syntax_arena_bytes();
