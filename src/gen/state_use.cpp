// The needs-state analysis. Not built yet.
#include "gen/state_use.h"

void gen_state_users_compute(project_context *, provider *const *) {}
