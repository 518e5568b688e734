// Parameters, locals and result types of functions, macros and interface
// methods, and the text that names a function's parameter types.
#pragma once

#include <string>

struct ability_decl;
struct project_context;
struct syntax_attr;

// Reads a ParamList attribute (a list of { name = "a", type = Int } objects)
// into the ability's params and locals: as parameters when parameters is 1
// (counted in param_count), else as locals (which may carry a String size).
// 0, or 1 after reporting.
int decl_read_params_locals(project_context *ctx, ability_decl *ability, const syntax_attr *attr, int parameters);

// The Type attribute `returns` of a function or macro: writes the result
// type (-1, -1 for Void). Value abilities are not checked here. 0 or 1.
int function_check_returns(project_context *ctx, ability_decl *ability, const syntax_attr *attr);

// "(Int, String)": the parameter types of a function; a method's self, its
// first parameter, is left out.
std::string function_signature_text(const project_context *ctx, const ability_decl *function);
