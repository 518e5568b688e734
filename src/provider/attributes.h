// Attribute blocks of provider.qb: the kinds, the 32 settings and the small
// value readers that go with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "provider/provider.h"

struct expr_node;
struct syntax_block;

// Checks one attribute block of the ability or data kind being built and
// appends its declaration. 0, or 1 after one reported error (nothing added).
int attribute_decl_read(ability_type *type, const syntax_block *block);

// The schema type names of `of`, constants and returns. 1 with the code and
// row set; 0 with the row set to -1 and the code untouched.
int schema_type_parse(const char *word, int32_t *code, int32_t *row);

// A non-empty list of plain quoted texts, appended to names. 0; or 1 after
// reporting the message at the first bad entry (or at the value).
int read_name_list(const expr_node *value, const char *message, std::vector<std::string> *names);

// Index of the first name equal to the value (a bare word or plain quoted
// text), else -1.
int value_index_in_names(const std::vector<std::string> &names, const expr_node *value);

// 1..1000000 for such a whole number, 0 for the word auto, -1 otherwise.
int64_t value_count_or_auto(const expr_node *value);

// The kind code of a kind name, or -1.
int attribute_kind_parse(const char *word);
