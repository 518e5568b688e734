#include "install/https_url.h"

#include <cstring>

int is_plain_https_url(const char *text) {
    if (!text) return 0;
    size_t n = strlen(text);
    if (n > 2048 || strncmp(text, "https://", 8) != 0) return 0;
    const char *rest = text + 8;
    if (*rest == '\0' || *rest == '/' || *rest == ':') return 0;
    for (const char *p = rest; *p; p++) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("./_%~:-", c);
        if (!ok) return 0;
    }
    return 1;
}
