// Values flowing into typed places: an expression into an attribute, a
// field or a return (assign_check); object initialisers against a struct;
// the literals written as defaults, initial values and .qbvars values; the
// ${...} targets of a scan format; quoted text against a sized String.
//
// Every check answers 0 when the value is accepted, or 1 after reporting one
// error at the node, item, entry or part at fault (a called check's nonzero
// result is passed back unchanged). Nodes typed before a refusal keep their
// types. None of them appends to the context's records.
#pragma once

#include "lang/syntax.h"

struct ability_decl;
struct project_context;
struct value_decl;

// Target code meaning "any type": the value is only typed.
constexpr type_code ASSIGN_ANY = -2;

// Checks node against the target type (code, target element or Pointer
// target, row or type index; -1 for none) and types it, native C text
// allowed. name is what the value is called in messages (an attribute's or
// a field's name); reason, when not null, describes the place and follows
// "but" (e.g. `field "x" is Int8`). A mismatch names the conversion function
// where one exists: "... ; convert with int16(...)". An object given for a
// struct is checked item by item and typed as that struct; a fitted number
// literal takes the target's row. scope: as for expr_check.
int assign_check(project_context *ctx, const ability_decl *scope, expr_node *node, const char *name, type_code code,
                 type_code target, int row, const char *reason);

// The object node against root struct struct_index: known fields, each given
// once, each value a literal of its field's type (literal_matches_type). On
// success the object is typed as the struct. label names the whole in
// messages; one starting "default for" is carried into the field labels
// ("default for field "p": field "x" ...").
int struct_init_check(project_context *ctx, int struct_index, expr_node *node, const char *label);

// The literal node written as decl's initial value: word is "default value"
// (a default), "initial" (a value ability's initial) or "value" (set by a
// .qbvars file or a literal module input). Enum values must name a member
// of their enum; Array entries are checked one by one.
int initial_value_check(project_context *ctx, const value_decl &decl, expr_node *node, const char *word);

// The literal node given for decl as a struct field's default or an
// initialiser item; label names it in messages ("default for field "x"").
int literal_matches_type(project_context *ctx, const value_decl &decl, expr_node *node, const char *label);

// The list given for the Array field `field`: at most its size, each entry a
// literal of the element type.
int check_array_field_values(project_context *ctx, const value_decl &field, expr_node *list);

// 0 when node's text (the first part's; none is empty) leaves room for the
// terminating zero in decl's String size; else reports, naming the size
// needed. word starts the message ("value", "default", "initial").
int string_literal_fits(const value_decl &decl, const expr_node *node, const char *word);

// The scan format attribute: a template whose ${...} parts each name a
// writable value the scan can fill (a sized String, Char, plain Int, Float,
// or an interface, Bytes or Block value).
int scan_targets_check(project_context *ctx, const ability_decl *scope, const syntax_attr *attr);
