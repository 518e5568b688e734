// The C adapter source of a Rust build. Not built yet: no run needs an
// adapter.
#include "gen/gen_context.h"
#include "gen/program.h"

const char *gen_adapter_source() { return nullptr; }
