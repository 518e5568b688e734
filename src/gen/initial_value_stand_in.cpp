// A stand-in until the expression emitter's initial values are in: the
// real definition replaces this weak one at link time.
#include "gen/c_decls.h"

__attribute__((weak)) void gen_c_initial_value(strbuf *out, project_context *, const value_decl *, const expr_node *) {
    strbuf_append_str(out, "0");
}
