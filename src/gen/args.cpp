// The C command-line parsing. Not built yet.
#include "gen/args.h"

void gen_c_args(strbuf *, project_context *) {}
