// Stand-ins for writers still being written on another branch, so the
// template engine links and its own tests run. Delete each one as its real
// definition arrives.
#include "gen/c_decls.h"

void gen_c_locals(strbuf *, project_context *, const ability_decl *, int, int, const char *) {}
