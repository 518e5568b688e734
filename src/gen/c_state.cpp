// The state structure, static declarations, signatures and initial values.
// Not built yet.
#include "gen/c_decls.h"

void gen_c_state_struct(strbuf *, project_context *, const std::vector<int> &, int, int *) {}
void gen_c_static_decl(strbuf *, project_context *, const value_decl *) {}
void gen_c_signature(strbuf *, project_context *, const ability_decl *) {}
