// Names, references and scopes: what a reference text names, the messages
// for names that name nothing, method receivers and call targets, the
// function around an ability and where an addressed value lives.
//
// A reference is a dotted text: a bare name (a parameter or local of the
// enclosing function), var.NAME, const.NAME, param.NAME, ability.value.NAME,
// data.KIND.NAME.ATTRIBUTE, ability.KIND.NAME, module.NAME[KEY].OUTPUT,
// ENUM.VALUE, each maybe followed by .FIELD steps through struct values.
//
// Lookups report nothing and answer null. They return pointers into the
// context's vectors: use them before the checker appends to that list again.
#pragma once

#include <string>

#include "base/diag.h"

struct ability_decl;
struct expr_node;
struct output_decl;
struct project_context;
struct value_decl;

// The value a reference names: a bare name among the scope's parameters and
// locals (scope: a function, a macro or a handler-list owner; may be null),
// ability.value.NAME first among the scope's in-function locals, anything
// else through decl_lookup.
value_decl *scope_lookup(const project_context *ctx, const ability_decl *scope, const char *name);

// The value a prefixed reference names in ctx. Only const. (provider
// constants) and ENUM.VALUE reach the root; data values need the whole
// data.KIND.NAME.ATTRIBUTE.
value_decl *decl_lookup(const project_context *ctx, const char *text);

// module.NAME[KEY].OUTPUT: the instance and its output. 0, or 1 when it does
// not resolve, after reporting at (file, loc) when report is 1. Hidden
// outputs (names holding '#') resolve but are never suggested.
int module_output_resolve(const project_context *ctx, const char *text, const char *file, source_loc loc, int report,
                          project_context **instance, output_decl **output);

// Index of the ability whose address "ability.KIND.NAME" is text, else -1.
int ability_index_by_address(const project_context *ctx, const char *text);

// The function or macro around an ability (a function or macro is its own),
// or the owner of the handler list that holds it; null at file level. The
// walk takes at most ability count + 1 steps, so a ring of parents (refused
// only later) ends with null.
ability_decl *enclosing_function(const project_context *ctx, const ability_decl *ability);

// The longest proper prefix of name, ending just before a '.', that
// scope_lookup resolves; its length goes to *prefix_len. Only prefixes shaped
// like a reference are tried (a bare name, var./const./param.NAME, ENUM.X,
// ability.value.NAME, data.K.N.R, module.NAME[KEY].OUTPUT), so a name with
// thousands of dots costs a handful of lookups. Null when none resolves.
value_decl *scope_lookup_prefix(const project_context *ctx, const ability_decl *scope, const char *name,
                                size_t *prefix_len);

// Where an addressed value lives.
enum address_place {
    PLACE_BLOCK = 0,               // a Block value
    PLACE_STATE = 1,               // program state: file level, or a component binding
    PLACE_LOCAL = 2,               // a local of the scope, or an in-function value ability
    PLACE_PARAM = 3,               // a parameter of the scope
    PLACE_VIA_PARAM_POINTER = 4,   // through a Pointer parameter
    PLACE_VIA_LOCAL_POINTER = 5,   // through a local Pointer
    PLACE_VIA_STATE_POINTER = 6,   // through a file-level Pointer
};

struct address_target {
    value_decl *decl = nullptr;
    std::string text;    // the base reference, or its longest resolving prefix
    int text_owned = 0;  // 1 when text is a prefix of the base reference
    int place = PLACE_STATE;
    int component_bound = 0;  // the value is a component binding
};

// 1 with *target filled when the base of expr (through index and field
// steps) names a value; 0 with *target cleared otherwise.
int classify_address_target(const project_context *ctx, const ability_decl *scope, const expr_node *expr,
                            address_target *target);

// The value name finally reads: a data value whose data expression is a
// reference is followed to what that reads, at most 64 steps; null when a
// link is not a reference.
value_decl *decl_follow_data(const project_context *ctx, const ability_decl *scope, const char *name);

// Reads directly or through data blocks. Each answers a reference text (name
// itself, or one met inside a data block; pointers into syntax trees) or
// null. Within one call a data block already walked without a finding is not
// walked again, so shared and cyclic block graphs take linear time.
//
// A local of a handler list other than handler_scope_current.
const char *ref_foreign_handler_local(const project_context *ctx, const ability_decl *scope, const char *name);
// A value ability that lives in a function (only that function may use it).
const char *ref_foreign_local(const project_context *ctx, const ability_decl *scope, const char *name);
// The first reference through which name reads the value of a value ability
// declared outside functions.
const char *data_changing_source(const project_context *ctx, const ability_decl *scope, const char *name);

typedef const char *(*data_read_fn)(const project_context *ctx, const ability_decl *scope, const char *name);
struct data_read_record {
    const project_context *ctx;
    const ability_decl *scope;
    data_read_fn fn;
    const char *result;  // null until the first finding
};
// A dotted_ref_callback: applies the record's function to name until one
// answers a text, and keeps that first answer.
void visit_once_callback(const char *name, void *record);

// Types the EXPR_REF node, or turns a dotted name through a struct value into
// a chain of field accesses in place (the node keeps its address). whole_ok 1
// lets an Array, a rest parameter or a Block be used whole. 0, or 1 after
// reporting at the node.
int expr_check_name(project_context *ctx, const ability_decl *scope, expr_node *node, int whole_ok);

// A reference written as an attribute's target. 0 with *decl set (null for a
// module output without a value), 1 after reporting at (file, loc).
int ref_resolve(const project_context *ctx, const ability_decl *scope, const char *name, const char *file,
                source_loc loc, value_decl **decl);

// Reports why the data. reference text names nothing. Always reports.
void data_ref_report(const project_context *ctx, const char *text, const char *file, source_loc loc);

// A method reference OBJECT.METHOD, OBJECT looked up from the enclosing
// function of scope: 1 for a struct or class method (*method its function
// ability in the root, *receiver a new typed expression: the Pointer object
// itself, or address_of(OBJECT) for a struct value), 2 for an interface
// method (*method the interface method's function). 0 when text is no
// method reference, and when typing the receiver fails (after its report).
int member_resolve(project_context *ctx, const ability_decl *scope, const char *text, expr_node **receiver,
                   ability_decl **method);

// The function or macro a call node names: a method (with *receiver), or
// ability.function.NAME / ability.macro.NAME. Null otherwise.
ability_decl *call_target_resolve(project_context *ctx, const ability_decl *scope, const expr_node *call,
                                  expr_node **receiver);
