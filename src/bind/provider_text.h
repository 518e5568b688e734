// Pieces of a provider folder that both binders write: attribute blocks,
// quoted texts of provider.qb, and the paths of the files they put in the
// folder.
#pragma once

#include <string>

#include "base/mem.h"

// Appends one attribute block (eight spaces in) of ability or data blocks:
// keys_values alternates keys and values, n is their number (even, at least
// 2); the keys are aligned to the longest one.
void bind_write_attribute_block(strbuf *sb, const char *name, const char *const *keys_values, int n);

// Appends text as the inside of a quoted string of the configuration
// language: '"', '\' and '$' escaped, so nothing in it is read as an
// interpolation; a line feed or tab as \n or \t, so the string stays on its
// line.
void bind_append_quoted(strbuf *sb, const std::string &text);

// FOLDER/NAME in *path. A name holding "/", "..", NUL or a control byte
// could reach outside the folder or confuse a reader: reported, and false.
bool bind_provider_path(const std::string &folder, const std::string &name, std::string *path);

// Writes FOLDER/NAME atomically. 0, or 2 after reporting.
int bind_provider_file(const std::string &folder, const std::string &name, const std::string &text);
