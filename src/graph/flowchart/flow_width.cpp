// Display width of UTF-8 text: extended grapheme clusters (UAX #29 without
// the Indic conjunct rule), one width per cluster.
#include "graph/flowchart/flow_internal.h"
#include "graph/flowchart/flow_width.h"

#include "graph/flowchart/width_table.inc"

const uint32_t *flow_width_table_data() { return flow_width_table; }
int32_t flow_width_table_size() { return FLOW_WIDTH_TABLE_SIZE; }

// Decodes the code point at i, which must be below n, and returns its length in bytes. A stray
// continuation byte or a sequence cut off by the end yields the byte itself with length 1, so
// loops over the text always advance.
size_t flow_utf8_decode(const char *text, size_t n, size_t i, uint32_t *cp) {
    const unsigned char *s = (const unsigned char *)text;
    unsigned char b = s[i];
    size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (len == 1 || i + len > n) {
        *cp = b;
        return 1;
    }
    // The mask keeps the payload bits of the lead byte. For E4 B8 AD it leaves 4, then 0x138, then
    // 0x4E2D.
    uint32_t c = b & (0x7F >> len);
    for (size_t k = 1; k < len; k++) c = (c << 6) | (s[i + k] & 0x3F);
    *cp = c > 0x10FFFF ? 0xFFFD : c;
    return len;
}

void flow_width_lookup(uint32_t cp, int32_t *width, int32_t *cls) {
    if (cp >= 0x20 && cp <= 0x7E) {
        *width = 1;
        *cls = GB_OTHER;
        return;
    }
    // Syllables come in blocks of 28 that start with the one without a final consonant: 0xAC00 is
    // LV, 0xAC01 is LVT.
    if (cp >= 0xAC00 && cp <= 0xD7A3) {
        *width = 2;
        *cls = (cp - 0xAC00) % 28 == 0 ? GB_LV : GB_LVT;
        return;
    }
    // Finds the last range that starts at or below cp; the first entry must start at 0. Rounding
    // mid up matters: with lo 3 and hi 4, a mid of 3 would set lo to 3 forever.
    int32_t lo = 0, hi = FLOW_WIDTH_TABLE_SIZE - 1;
    while (lo < hi) {
        int32_t mid = (lo + hi + 1) / 2;
        if (cp < (flow_width_table[mid] & 0x1FFFFF))
            hi = mid - 1;
        else
            lo = mid;
    }
    // An entry packs the range start in bits 0 to 20, the width in bits 21 and 22 and the class
    // above them.
    uint32_t entry = flow_width_table[lo];
    *width = (int32_t)((entry >> 21) & 3);
    *cls = (int32_t)(entry >> 23);
}

int32_t flow_codepoint_width(uint32_t cp) {
    int32_t w, c;
    flow_width_lookup(cp, &w, &c);
    return w;
}

bool flow_is_white_space(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Length of the White_Space code point ending at byte `end` (0 when none).
static size_t flow_white_space_before(const char *s, size_t end) {
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && ((unsigned char)s[start] & 0xC0) == 0x80) start--;
    uint32_t cp;
    size_t got = flow_utf8_decode(s, end, start, &cp);
    // The decoded length must reach exactly to `end`, otherwise the bytes stepped over do not form
    // one code point.
    return got == end - start && flow_is_white_space(cp) ? got : 0;
}

// Returns a view into the same bytes. Text of nothing but white space gives an empty slice, as the
// backward loop stops at i.
flow_slice flow_trim(flow_slice s) {
    size_t i = 0;
    while (i < s.n) {
        uint32_t cp;
        size_t len = flow_utf8_decode(s.p, s.n, i, &cp);
        if (!flow_is_white_space(cp)) break;
        i += len;
    }
    size_t end = s.n;
    while (end > i) {
        size_t len = flow_white_space_before(s.p, end);
        if (!len) break;
        end -= len;
    }
    return {s.p + i, end - i};
}

// Whether a cluster break falls between the previous code point and the
// next one, given the state carried along the text.
struct flow_cluster_state {
    int32_t prev;            // class of the previous code point, -1 at the start
    int32_t last_non_extend; // class of the last code point that is not Extend
    int32_t before_zwj;      // that class as it stood when the last ZWJ came
    int32_t ri_run;          // regional indicators directly before
};

// The first rule that matches decides, so their order matters: CR LF must stay joined before the
// control rules split, and those must come before the Extend rule, so that a mark after a control
// starts a new cluster.
static bool flow_is_break(const flow_cluster_state *st, int32_t n) {
    int32_t p = st->prev;
    if (p == GB_OTHER && n == GB_OTHER) return true;
    if (p == GB_CR && n == GB_LF) return false;
    if (n == GB_CONTROL || n == GB_CR || n == GB_LF) return true;
    if (p == GB_CONTROL || p == GB_CR || p == GB_LF) return true;
    if (p == GB_L && (n == GB_L || n == GB_V || n == GB_LV || n == GB_LVT)) return false;
    if ((p == GB_LV || p == GB_V) && (n == GB_V || n == GB_T)) return false;
    if ((p == GB_LVT || p == GB_T) && n == GB_T) return false;
    if (n == GB_EXTEND || n == GB_ZWJ || n == GB_SPACING_MARK || p == GB_PREPEND) return false;
    if (n == GB_EXTENDED_PICTOGRAPHIC && p == GB_ZWJ && st->before_zwj == GB_EXTENDED_PICTOGRAPHIC) return false;
    // The run counts the previous indicator too: after one the next joins it as a pair, after two
    // a new cluster begins.
    if (p == GB_REGIONAL_INDICATOR && n == GB_REGIONAL_INDICATOR) return st->ri_run % 2 == 0;
    return true;
}

int32_t text_display_width(const char *text, size_t length) {
    int32_t total = 0;
    int32_t cluster_width = 0;
    flow_cluster_state st = {-1, -1, -1, 0};
    size_t i = 0;
    while (i < length) {
        uint32_t cp;
        i += flow_utf8_decode(text, length, i, &cp);
        int32_t w, cls;
        flow_width_lookup(cp, &w, &cls);
        if (st.prev < 0 || flow_is_break(&st, cls)) {
            total += cluster_width;
            cluster_width = 0;
        }
        // A cluster is as wide as its first code point of non-zero width, so a family of three
        // joined emoji takes 2 columns, not 6.
        if (cluster_width == 0) cluster_width = w;
        // Must run before the next line, which would replace the class in front of the joiner with
        // that of the joiner itself.
        if (cls == GB_ZWJ) st.before_zwj = st.last_non_extend;
        if (cls != GB_EXTEND) st.last_non_extend = cls;
        st.ri_run = cls == GB_REGIONAL_INDICATOR ? st.ri_run + 1 : 0;
        st.prev = cls;
    }
    return total + cluster_width;
}
