// The `needs` setting of provider.qb: the lowest quillbay version a provider
// works with. It is found by a textual prescan before provider.qb is parsed,
// so a provider written for a later version is refused clearly even when
// the rest of its file uses syntax this version does not know.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/diag.h"

struct syntax_body;

// This program's version, the one `needs` is compared with.
extern const char *const quillbay_version;

// 1 when the version text is later than quillbay_version (both N.N.N).
int needs_is_later(const char *needs);

// First position at or after pos that is neither a blank nor inside a
// comment (#, // to the end of the line; /* to */ or to the end).
size_t source_skip_blanks(const char *text, size_t len, size_t pos);
// 1 when the word needs stands at pos, not followed by a name character.
int text_is_needs_keyword(const char *text, size_t len, size_t pos);

// Prescans and parses the text of a provider.qb. Gives the needs text (or
// none), the place of the word needs, and the parsed tree (none after an
// error, and none when needs is later than this version: the caller then
// reports). 0, or 1 after a reported error.
int provider_scan_needs(const char *path, const char *text, size_t len, std::optional<std::string> *needs,
                        source_loc *needs_loc, syntax_body **tree);

// 1 after reporting: in the body's settings, needs anywhere but first (or
// first when first_allowed is 0), and needs in any nested block.
int needs_first_check(const syntax_body *body, int first_allowed);

// For the installer: reads FOLDER/provider.qb (a regular file, links not
// followed) and prescans it. 0 with the needs text (none when the provider
// names none) and the place of the word needs in FOLDER/provider.qb; 1 after
// a reported error in the file; 2 after reporting "cannot read %s: %s".
// Comparing the text with this version is left to the caller.
int provider_folder_needs(const std::string &folder, std::optional<std::string> *needs, std::string *file,
                          source_loc *needs_loc);
