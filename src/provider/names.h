// Labels of provider.qb become parts of file names (NAME.c.tmpl,
// KIND.data.c.tmpl, NAME.ATTR.handler.c.tmpl, ...) and of generated
// identifiers, so they must be configuration names: ASCII letters, digits,
// '_' and '-'. Nothing else can then climb out of the provider folder.
#pragma once

struct syntax_block;

// Checks the block's first label; 1 after reporting at the block.
int provider_label_check(const syntax_block *block);

// Header names of `includes` (and of bind's headers): at least two
// characters ending in ".h", not absolute, no "..", only letters, digits
// and "_./-".
bool provider_include_name_ok(const char *name);
