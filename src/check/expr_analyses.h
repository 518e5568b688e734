// Questions asked of a whole expression: walks over its tree, depth first,
// in one order (the ${...} parts of a text, object values, list entries,
// left then right operand, the base then the index of an index, the
// operand of a unary or field node, call arguments). They report nothing.
#pragma once

struct expr_node;

// The first reference that reads a value ability directly (its text starts
// "ability.value."). The argument of address_of is a place, not a read:
// only the index expressions along it are searched.
const expr_node *expr_find_value_ref(const expr_node *expr);
