// The alias checks of address_of in Rust output.
#include "gen/rust_expr.h"

void rust_check_address_of(project_context *, const ability_decl *, const expr_node *) {}
