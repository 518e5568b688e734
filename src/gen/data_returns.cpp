// The expressions of data template returns. Not built yet: a data value
// reads as nothing.
#include "gen/templates.h"

int gen_data_returns_expr(strbuf *, project_context *, provider *const *, const ability_decl *, const value_decl *) {
    return 0;
}
