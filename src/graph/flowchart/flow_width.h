// The display width table and its lookup, shared by the width function and
// the canvas text writer.
#pragma once

#include <cstdint>

enum flow_grapheme_class {
    GB_OTHER = 0,
    GB_CR = 1,
    GB_CONTROL = 2,
    GB_EXTEND = 3,
    GB_EXTENDED_PICTOGRAPHIC = 4,
    GB_L = 5,
    GB_LF = 6,
    GB_LV = 7,
    GB_LVT = 8,
    GB_PREPEND = 9,
    GB_REGIONAL_INDICATOR = 10,
    GB_SPACING_MARK = 11,
    GB_T = 12,
    GB_V = 13,
    GB_ZWJ = 14,
};

// Width in columns and grapheme break class of one code point.
void flow_width_lookup(uint32_t cp, int32_t *width, int32_t *cls);
const uint32_t *flow_width_table_data();
int32_t flow_width_table_size();
