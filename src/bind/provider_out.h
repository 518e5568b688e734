// Putting a bound provider in place under HOME/.quillbay/providers. The
// writer of each language fills a private staging folder beside the
// provider folder; only a writer that succeeds replaces the earlier
// provider, in one atomic swap, so a failed bind leaves it as it was.
#pragma once

#include <string>

#include "base/mem.h"
#include "bind/hints.h"

// Writes the provider's files into `folder`, appends one "Skipped %s:
// %s\n" line (name, reason) per declaration it did not bind, and sets
// *ability_count. 0, or 1 (hint error) or 2 (a file that cannot be
// written) after reporting. ctx is the caller's: the library's
// declarations.
typedef int (*bind_writer_fn)(void *ctx, const bind_settings *s, const std::string &folder, strbuf *skipped,
                              int *ability_count);

// HOME, which bind writes under: 0, or 2 after reporting that it is unset
// or empty.
int bind_home(std::string *home);

// Replaces HOME/.quillbay/providers/NS/LABEL/VERSION (NS "C" or "Crate")
// with what `write` makes, then prints the skipped lines and the summary.
// The label and version are checked as folder names first (1 after
// reporting). A null writer (its language is not available yet) is
// reported with status 1 before anything is created. The writer's non-zero
// status is given back with the earlier provider untouched; 2 after
// reporting a folder that cannot be made or swapped.
int bind_provider_write(const bind_settings *s, const char *ns, bind_writer_fn write, void *ctx);
