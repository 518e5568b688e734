// Provider folders of the source tree read once per process, for the
// checker's tests and fuzz target (which check without installing).
#pragma once

#include <string>

struct provider;

// tests/providers/Fixture/NAME/1.0.0 as source Fixture/NAME, read with the
// template extension ext ("c" or "rs"). Null when it cannot be read.
provider *fixture_provider(const std::string &name, const char *ext);

// The newest shipped release of a built-in provider (providers/SOURCE/*),
// read for C; null while none is shipped.
provider *builtin_provider(const std::string &source);
