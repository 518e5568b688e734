/*
 * Guards texts from provider.qb before use: one check hands a block's first label to name_check,
 * the other scans a header name and accepts "gtk/gtk.h" but not "../x.h".
 */
#include "provider/names.h"

#include <cstring>

#include "lang/syntax.h"
#include "project/context.h"

int provider_label_check(const syntax_block *block) { return name_check(block->label1, block->file, block->loc); }

bool provider_include_name_ok(const char *s) {
    size_t n = strlen(s);
    if (n < 2 || strcmp(s + n - 2, ".h") != 0 || s[0] == '/' || strstr(s, "..")) return false;
    for (const char *c = s; *c; c++) {
        bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_' ||
                  *c == '.' || *c == '/' || *c == '-';
        if (!ok) return false;
    }
    return true;
}
