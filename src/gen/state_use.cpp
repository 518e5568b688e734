// The needs-state analysis. Not built yet.
#include "gen/state_use.h"

void gen_state_users_compute(project_context *, provider *const *) {}
int gen_symbol_is_marked(const project_context *, const ability_decl *) { return 0; }
int gen_ref_is_value_output(project_context *, const ability_decl *, const expr_node *) { return 0; }
