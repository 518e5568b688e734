/*
 * Checks display widths from two sides. Named strings go through text_display_width, which
 * exercises decoding, cluster breaks and width lookup together. The table tests then call the
 * lookup for single code points and read the packed entries directly, to confirm the order and
 * layout that the binary search depends on.
 */
#include <gtest/gtest.h>

#include <string>

#include "graph/flowchart/flowchart.h"
#include "graph/flowchart/flow_width.h"

namespace {

struct width_case {
    const char *name;
    std::string text;
    int32_t width;
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const width_case &c, std::ostream *os) { *os << c.name; }

class DisplayWidth : public ::testing::TestWithParam<width_case> {};

TEST_P(DisplayWidth, Columns) {
    const width_case &c = GetParam();
    EXPECT_EQ(text_display_width(c.text.data(), c.text.size()), c.width) << c.name;
}

// Some literals are split, as in "\xd8\x80" "a", because a hex escape would otherwise take the
// following letter as another digit. Widths add up by cluster: in the non-pictograph case the
// letter and the joiner make 1 column and the emoji starts a new cluster of 2, giving 3.
const width_case width_cases[] = {
    {"empty", "", 0},
    {"ascii", "Hello, world", 12},
    {"tab is zero", "\t", 0},
    {"CR LF is one zero-width cluster", "a\r\nb", 2},
    {"combining acute joins its letter", "e\xcc\x81", 1},
    {"several combining marks", "a\xcc\x81\xcc\xa7x", 2},
    {"lone combining mark", "\xcc\x81", 0},
    {"Hebrew accent counts one alone", "\xd6\x91", 1},
    {"Hebrew accent after a letter", "\xd7\x90\xd6\x91", 1},
    {"soft hyphen", "\xc2\xad", 0},
    {"CJK ideograph", "\xe4\xb8\xad", 2},
    {"CJK text", "\xe4\xb8\xad\xe6\x96\x87" "ab", 6},
    {"fullwidth letter", "\xef\xbc\xa1", 2},
    {"Hangul syllable", "\xed\x95\x9c", 2},
    {"Hangul syllables", "\xed\x95\x9c\xea\xb8\x80", 4},
    {"decomposed Hangul L V T is one cluster", "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab", 2},
    {"emoji", "\xf0\x9f\x98\x80", 2},
    {"family joined by ZWJ", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7", 2},
    {"ZWJ after a non-pictograph does not join", "a\xe2\x80\x8d\xf0\x9f\x98\x80", 3},
    {"heart with emoji variation selector", "\xe2\x9d\xa4\xef\xb8\x8f", 1},
    {"skin tone modifier joins", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 2},
    {"two regional indicators pair", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", 1},
    {"three regional indicators", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xab", 2},
    {"four regional indicators", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xab\xf0\x9f\x87\xb7", 2},
    {"prepend joins the next", "\xd8\x80" "a", 1},
    {"watch is wide", "\xe2\x8c\x9a", 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, DisplayWidth, ::testing::ValuesIn(width_cases));

TEST(WidthTable, TellingRows) {
    struct row {
        uint32_t cp;
        int32_t width, cls;
    };
    const row rows[] = {
        {0x0000, 0, GB_CONTROL}, {0x000A, 0, GB_LF},     {0x000D, 0, GB_CR},
        {0x0020, 1, GB_OTHER},   {0x007F, 0, GB_CONTROL}, {0x00A9, 1, GB_EXTENDED_PICTOGRAPHIC},
        {0x00AD, 0, GB_CONTROL}, {0x0300, 0, GB_EXTEND}, {0x0591, 1, GB_EXTEND},
        {0x0600, 1, GB_PREPEND}, {0x1100, 2, GB_L},      {0x1160, 1, GB_V},
        {0x11A8, 1, GB_T},       {0x200D, 0, GB_ZWJ},    {0x231A, 2, GB_EXTENDED_PICTOGRAPHIC},
        {0x2329, 2, GB_OTHER},   {0x1F1E6, 1, GB_REGIONAL_INDICATOR}, {0xE0020, 1, GB_EXTEND},
        {0xE1000, 1, GB_OTHER},  {0x10FFFF, 1, GB_OTHER},
    };
    for (const row &r : rows) {
        int32_t width, cls;
        flow_width_lookup(r.cp, &width, &cls);
        EXPECT_EQ(width, r.width) << std::hex << r.cp;
        EXPECT_EQ(cls, r.cls) << std::hex << r.cp;
    }
    // The rows above are range starts: the table holds each of them.
    const uint32_t *table = flow_width_table_data();
    int32_t size = flow_width_table_size();
    for (const row &r : rows) {
        // Neither has to be a range start: 0x20 is answered by the ASCII shortcut before the table
        // is searched, and 0x10FFFF falls in the last range, which starts at 0xE1000.
        if (r.cp == 0x20 || r.cp == 0x10FFFF) continue;
        bool found = false;
        for (int32_t i = 0; i < size && !found; i++) found = (table[i] & 0x1FFFFF) == r.cp;
        EXPECT_TRUE(found) << std::hex << r.cp;
    }
}

TEST(WidthTable, SortedMergedAndWithoutHangulSyllableClasses) {
    const uint32_t *table = flow_width_table_data();
    int32_t size = flow_width_table_size();
    ASSERT_GT(size, 0);
    // The search has no answer for a code point below the first entry, so the table must begin at
    // 0.
    EXPECT_EQ(table[0] & 0x1FFFFF, 0u);
    EXPECT_EQ(table[size - 1] & 0x1FFFFF, 0xE1000u);
    for (int32_t i = 0; i < size; i++) {
        uint32_t cls = table[i] >> 23, width = (table[i] >> 21) & 3;
        EXPECT_LE(width, 2u);
        EXPECT_LE(cls, (uint32_t)GB_ZWJ);
        // The lookup computes both syllable classes before it reaches the table, so an entry with
        // either class could only be a mistake in the table.
        EXPECT_NE(cls, (uint32_t)GB_LV);
        EXPECT_NE(cls, (uint32_t)GB_LVT);
        if (i == 0) continue;
        // Strictly rising starts are what the binary search needs; a duplicate would hide one of
        // the two entries.
        EXPECT_LT(table[i - 1] & 0x1FFFFF, table[i] & 0x1FFFFF);
        // The shift drops the start and compares width and class together. Neighbours that agree
        // in both belong in one range.
        EXPECT_NE(table[i - 1] >> 21, table[i] >> 21) << "unmerged neighbours at " << i;
    }
}

TEST(WidthTable, HangulSyllablesAreComputed) {
    int32_t width, cls;
    flow_width_lookup(0xAC00, &width, &cls);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(cls, GB_LV);
    // One past the start of a block of 28 already has a final consonant. The last syllable,
    // 0xD7A3, is at offset 11171, which leaves 27 modulo 28, so it is LVT as well.
    flow_width_lookup(0xAC01, &width, &cls);
    EXPECT_EQ(cls, GB_LVT);
    flow_width_lookup(0xD7A3, &width, &cls);
    EXPECT_EQ(cls, GB_LVT);
}

}  // namespace
