// Provider templates: expansion, placeholders and data returns, and the
// case lists, scan formats and match patterns the placeholders write.
#pragma once

#include "base/mem.h"

struct ability_decl;
struct ability_type;
struct attribute_decl;
struct expr_node;
struct project_context;
struct provider;
struct value_decl;

// Expands a provider template for one ability (or data block): sections
// first, then placeholders. 0; 2 after a reported template error; or the
// first nonzero status of a placeholder. On failure out holds a partial
// text the caller drops.
int gen_expand_template(strbuf *out, project_context *ctx, provider *const *providers, ability_decl *ability,
                        const ability_type *type, const provider *owner, const char *template_text);
// One placeholder (the text between "{{" and "}}"). 0; 1 after a reported
// configuration error; 2 after a reported template error; or the status of
// a nested writer (handler and case lists, data returns).
int gen_placeholder(strbuf *out, project_context *ctx, provider *const *providers, ability_decl *ability,
                    const ability_type *type, const provider *owner, const char *text);
// The expression of a data block's returned value. 0, or a nonzero status.
int gen_data_returns_expr(strbuf *out, project_context *ctx, provider *const *providers, const ability_decl *scope,
                          const value_decl *value);

// The cases of a C switch: "case V:", the run list, then "break;" or a
// fall-through comment. 0, or the first nonzero status of a run list.
int c_emit_case_list(strbuf *out, project_context *ctx, provider *const *providers, const expr_node *cases,
                     const char *indent);
// The quoted scanf format of a scan text and its argument list. 0; 1 after
// refusing a target at its place; 2 after an internal error.
int c_emit_scan(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *text);
// The QbPat patterns of a scan text, separated by ", ". 0, or 2 after an
// internal error.
int gen_emit_rust_patterns(strbuf *out, project_context *ctx, const ability_decl *scope, const expr_node *text);

// The value an ability gives an attribute: its body's, else the declared
// default, else null.
const expr_node *gen_attribute_value(const ability_decl *ability, const attribute_decl *attr);

// Queries the expander asks.
// A value ability of type Pointer to Char, Int, Bool or Float that is
// neither function-local nor a data value.
int value_is_scalar_pointer(const value_decl *value);
// A bare name or the text of a one-literal template; null for anything else.
const char *expr_plain_word(const expr_node *expr);
// The text's last line (a pointer into text, after its last newline) when
// that line holds only spaces, or null. Copy it before text changes.
const char *text_last_line_indent(const char *text);
// ctx's first Rust mark table marks the ability and a context file exists.
int ability_in_module_set(const project_context *ctx, const ability_decl *ability);
