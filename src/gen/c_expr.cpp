// The C expression emitter. Not built yet.
#include "gen/c_expr.h"

void gen_c_expr(strbuf *, project_context *, const ability_decl *, const expr_node *) {}
