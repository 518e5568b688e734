// The Rust program writer. Not built yet: a Rust generation writes nothing.
#include "gen/rust.h"

int gen_rust_branch(project_context *, provider *const *, const std::vector<int> &, strbuf *) { return 0; }
