#include <string>

#include "base/diag.h"
#include "cli/build.h"

// The Cargo build takes this place.
int build_rust_program(project_context *, provider *const *, int, const std::string &, diag_context *) {
    diag_error_noloc("building Rust output is not available in this build yet");
    return 2;
}
