// Binding one function or method of a crate (with the methods a `then`
// hint chains to it) as an ability of the provider: its attributes, the
// handler and data templates of its closures, and its call template.
#pragma once

#include <string>

#include "bind/rs_types.h"

// 0 both when the ability was written and when the function is refused
// (then *reason is set and the provider text is unchanged); 1 after
// reporting a `then` entry that names nothing.
int bind_rs_function(bind_rs_writer *w, const bind_rs_fn *fn, const bind_function_hints *hint,
                     const bind_function_hints *variant, std::string *reason);

// The assignment of the unpacked result qb_v to {{target}}.
std::string bind_rs_assign_template(int kind, int borrowed);
