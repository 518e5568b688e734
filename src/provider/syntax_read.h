// Reading plain values out of provider.qb's syntax tree.
#pragma once

#include <cstdint>
#include <string>

#include "base/diag.h"

struct expr_node;
struct syntax_attr;
struct syntax_body;

// The text of a string of exactly one literal piece, else null.
const char *expr_plain_text(const expr_node *e);
// The name of a reference without a dot, else null.
const char *expr_bare_word(const expr_node *e);
// 1 for true or false (the value in *out), else 0.
int expr_bool(const expr_node *e, int *out);
// 1 for a number without a fraction (its value in *out), else 0.
int expr_whole_number(const expr_node *e, int64_t *out);
// A number, or a minus in front of one: 1 with the number node and whether
// it was written negative; else 0.
int expr_signed_number(const expr_node *e, const expr_node **number, int *negative);
// The decimal text of a constant's value as the schema shows it: the
// number's decimal text with "-" when written negative, or the String text.
std::string constant_value_text(const expr_node *e);

const char *expr_file_of(const expr_node *e);
source_loc expr_loc_of(const expr_node *e);
