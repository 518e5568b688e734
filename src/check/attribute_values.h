// Attribute values against their declarations, by attribute kind: texts,
// write targets, lengths, expressions and expression lists, keywords,
// function references, component lists and values, ability reference
// lists. Each check types the expressions it looks at.
#pragma once

struct ability_decl;
struct attribute_decl;
struct expr_node;
struct project_context;
struct syntax_attr;
struct syntax_body;

// One attribute of an ability or data block (item) against its declaration
// (null: nothing to check). scope: the function, macro or handler-list
// owner around the item (null for data blocks and file-level abilities).
// 0, or 1 after reporting (a called check's result passed on).
int check_attribute(project_context *ctx, ability_decl *item, const ability_decl *scope, const attribute_decl *decl,
                    const syntax_attr *attr);

// Attribute values read value abilities through data blocks: the first
// ability.value.NAME read in value is reported ("read a value through a
// data block: data.value.NAME.current"). 0 or 1.
int value_ref_rule_check(const expr_node *value);

// name is no module output, does not resolve itself, and a shorter prefix
// of it (cut at a '.') resolves: a path through a declared value.
bool ref_has_declared_prefix(const project_context *ctx, const ability_decl *scope, const char *name);

// expr (an index or field step) writes one element of a Block value
// directly; only `set` may. 0 or 1.
int check_block_element_write(const project_context *ctx, const ability_decl *scope, const ability_decl *item,
                              const expr_node *expr);

// A set's value is an address the target Pointer value ability would keep
// after the function returns, pointing at storage of that function. 0 or 1.
int check_kept_address(project_context *ctx, const syntax_body *body, const ability_decl *scope,
                       const syntax_attr *value);
