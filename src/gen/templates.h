// Provider templates: expansion, placeholders and data returns.
#pragma once

#include "base/mem.h"

struct ability_decl;
struct ability_type;
struct expr_node;
struct project_context;
struct provider;
struct value_decl;

// Expands a provider template for one ability. 0, or 2 after reporting.
int gen_expand_template(strbuf *out, project_context *ctx, provider *const *providers, ability_decl *ability,
                        const ability_type *type, const provider *owner, const char *template_text);
// The expression of a data block's returned value. 0, or a nonzero status.
int gen_data_returns_expr(strbuf *out, project_context *ctx, provider *const *providers, const ability_decl *scope,
                          const value_decl *value);

// Queries the expander asks.
// A value ability of type Pointer to Char, Int, Bool or Float that is not a
// data value.
int value_is_scalar_pointer(const value_decl *value);
// A bare name or the text of a one-literal template; null for anything else.
const char *expr_plain_word(const expr_node *expr);
// The text's last line when it holds only spaces, or null.
const char *text_last_line_indent(const char *text);
// ctx's first Rust mark table marks the ability and a context file exists.
int ability_in_module_set(const project_context *ctx, const ability_decl *ability);
