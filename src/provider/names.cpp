#include "provider/names.h"

#include "lang/syntax.h"
#include "project/context.h"

int provider_label_check(const syntax_block *block) { return name_check(block->label1, block->file, block->loc); }
