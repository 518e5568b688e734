// Handler functions of the abilities of a context. Not built yet.
#include "gen/abilities.h"

int gen_ability_bodies(strbuf *, project_context *, provider *const *, int) { return 0; }
