#include "provider/names.h"

#include "lang/syntax.h"

int provider_label_check(const syntax_block *block) {
    const char *name = block->label1;
    if (!name || !*name) {
        diag_error(block->file, block->loc, nullptr, "name must not be empty");
        return 1;
    }
    for (const char *p = name; *p; p++) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) {
            diag_error(block->file, block->loc, nullptr, "name \"%s\" may only contain letters, digits, '_' and '-'",
                       name);
            return 1;
        }
    }
    return 0;
}
