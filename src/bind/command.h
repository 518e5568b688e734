// quillbay bind: a provider for a C library or a Rust crate.
#pragma once

// With hints_path, reads FILE.bind.qb (header and package are ignored);
// otherwise header mode with -header= and -package= (or none). Gives the
// process's exit status.
int bind_command(const char *hints_path, const char *header, const char *package);
