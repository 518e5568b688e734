// Fuzz target: any valid UTF-8 text is parsed, laid out and drawn, in box
// characters and in ASCII, without crashes or leaks, and every drawing made
// the way the graph command makes it is sound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graph/flowchart/flow_internal.h"

static bool valid_utf8(const uint8_t *s, size_t n) {
    size_t i = 0;
    while (i < n) {
        uint8_t b = s[i];
        if (b < 0x80) {
            i++;
            continue;
        }
        size_t len;
        uint32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (size_t k = 1; k < len; k++) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || !valid_utf8(data + 1, size - 1)) return 0;
    // The first byte picks the options.
    flowchart_options options = {data[0] & 1, (data[0] >> 1) & 3, (data[0] >> 3) & 3, (data[0] >> 5) & 3};
    const char *text = (const char *)data + 1;
    for (int retry = 0; retry < 2; retry++) {
        strbuf out, problems;
        char *error = nullptr;
        int rc = flowchart_render_checked(text, size - 1, &options, retry, &out, &problems, &error);
        if (rc && retry == 0 && strcmp(error, FLOWCHART_OUTSIDE_MESSAGE) == 0) {
            free(error);
            continue;  // the graph command draws this one on the retry
        }
        if (rc) {
            free(error);
        } else if (problems.len) {
            fprintf(stderr, "unsound drawing:\n%s%s", problems.c_str(), out.c_str());
            abort();
        }
        if (retry == 0) break;
    }
    (void)text_display_width((const char *)data + 1, size - 1);
    return 0;
}
