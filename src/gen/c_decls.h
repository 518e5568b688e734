// C declarations: the constants and variables sections, the state
// structure, static declarations, signatures, locals and initial values
// (type spellings and declarators are in type_names.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/mem.h"
#include "gen/type_names.h"
#include "lang/types.h"

struct ability_decl;
struct expr_node;
struct project_context;
struct value_decl;

// The "/* constants */" (constants = 1) or "/* variables */" section of ctx
// and, in run order, of its module instances. *printed is the caller's,
// 0 at the start of a section.
void gen_c_globals(strbuf *out, project_context *ctx, const std::vector<int> &run_order, int constants,
                   int *printed);

// Mode 0: the fields of struct qb_state; mode 1: its initialiser list.
// *count counts the items across the recursion into module instances.
void gen_c_state_struct(strbuf *out, project_context *ctx, const std::vector<int> &run_order, int mode,
                        int *count);
// "static DECL = INIT;\n" of one file-level constant, variable or parameter.
void gen_c_static_decl(strbuf *out, project_context *ctx, const value_decl *value);
// The C initial value of a value: init when given, else the type's zero.
void gen_c_initial_value(strbuf *out, project_context *ctx, const value_decl *value, const expr_node *init);
// The head of a function ability: return type, name and parameters.
void gen_c_signature(strbuf *out, project_context *ctx, const ability_decl *ability);
// Declarations of the ability's parameters and locals [from, to).
void gen_c_locals(strbuf *out, project_context *ctx, const ability_decl *ability, int from, int to,
                  const char *indentation);
// Refuses (1, after reporting) a function with a sized String local that
// can reach itself through calls, in ctx and its module instances; else 0.
int gen_refuse_recursive_buffers(project_context *ctx);
