// Checker-internal: the literal forms a value's type accepts, as the
// assignment and initial-value checks test and name them.
#pragma once

#include <cstring>
#include <string>

#include "lang/syntax.h"

struct project_context;
struct struct_decl;
struct value_decl;

// Quoted text without ${...}: no parts, or one literal part.
inline bool template_plain(const expr_node *node) {
    return node->kind == EXPR_TEMPLATE &&
           (node->part_count == 0 || (node->part_count == 1 && !node->parts[0].is_expr));
}

// Quoted text of exactly one byte: what a Char is written as.
inline bool template_one_byte(const expr_node *node) {
    return node->kind == EXPR_TEMPLATE && node->part_count == 1 && !node->parts[0].is_expr &&
           strlen(node->parts[0].text) == 1;
}

inline bool whole_number_literal(const expr_node *node) { return node->kind == EXPR_NUMBER && !node->is_fraction; }

// ability.value.NAME for a value ability's value, else the name in quotes.
std::string value_ref_text(const value_decl &v);

// How messages ask for a value of that type: "a String in quotes", ...,
// "a Pointer (no value allowed)"; for codes past Pointer the type itself.
std::string value_form_text(const project_context *ctx, type_code code, int index);

// 1 when node names a member of root enum `index`.
bool enum_member_of(const project_context *ctx, const expr_node *node, int index);

// Whether node is a literal of that type as defaults write them: quoted
// text, one-byte text, whole numbers, numbers, a list for an Array, a member
// for an enum, true/false for Bool and for handle, interface, Bytes and Block
// values (their way of saying "none"); Pointer, File and structs take none.
bool literal_form_matches(const project_context *ctx, type_code code, int index, const expr_node *node);

// The field an initialiser item names (the last of that name), or null
// after reporting "struct S has no field" with the closest field name.
const value_decl *struct_item_field(const struct_decl &s, const object_item &item);
