/*
 * Checks the type tables and helpers mostly by tables of cases: built-in names to code and index,
 * types to message texts, articles, sizes and row limits. A small namer function takes the place
 * of the project's declarations, so no configuration has to be loaded.
 */
#include "lang/types.h"

#include <gtest/gtest.h>

TEST(TypeParseBuiltin, Names) {
    // Handle and Block have display names, yet type_parse_builtin does not answer for them; int
    // shows that case matters. Rows with found = false leave code and index unchecked.
    struct Case {
        const char *name;
        bool found;
        type_code code;
        int index;
    } cases[] = {
        {"String", true, TYPE_STRING, -1},   {"Int", true, TYPE_INT, -1},       {"Int64", true, TYPE_INT, -1},
        {"Int8", true, TYPE_INT, ROW_INT8},  {"UInt8", true, TYPE_INT, ROW_UINT8}, {"Size", true, TYPE_INT, ROW_SIZE},
        {"Float64", true, TYPE_FLOAT, ROW_FLOAT64}, {"Bytes", true, TYPE_BYTES, -1}, {"File", true, TYPE_FILE, -1},
        {"Handle", false, -1, -1},          {"Block", false, -1, -1},          {"int", false, -1, -1},
    };
    for (const Case &c : cases) {
        // Set anew for each row, so that a result left by the row before cannot pass for this
        // one's.
        type_code code = -1;
        int index = -1;
        EXPECT_EQ(type_parse_builtin(c.name, &code, &index), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(code, c.code) << c.name;
            EXPECT_EQ(index, c.index) << c.name;
        }
    }
}

// Knows one struct, one enum and one handle type. Window has index 1 rather than 0, so a lookup
// that lost the index would miss it.
static const char *namer(const void *, type_code code, int index) {
    if (code == TYPE_STRUCT && index == 0) return "Point";
    if (code == TYPE_ENUM && index == 0) return "Color";
    if (code == TYPE_HANDLE && index == 1) return "Window";
    return nullptr;
}

TEST(TypeDescribe, Table) {
    // Array of Enum uses index 0, which the namer knows as Color, and so pins the rule that enum
    // elements keep the generic name. The codes 14, 20 and 30 lie past the last one, 13.
    struct Case {
        type_code code, target;
        int index;
        const char *want;
    } cases[] = {
        {-1, -1, -1, "nothing"},
        {14, -1, -1, "unknown"},
        {TYPE_INT, -1, -1, "Int"},
        {TYPE_INT, -1, ROW_UINT32, "UInt32"},
        {TYPE_FLOAT, -1, ROW_FLOAT64, "Float64"},
        {TYPE_STRUCT, -1, 0, "Point"},
        {TYPE_STRUCT, -1, -1, "Struct"},
        {TYPE_ENUM, -1, 0, "Color"},
        {TYPE_HANDLE, -1, 1, "Window"},
        {TYPE_POINTER, -1, -1, "Pointer to Void"},
        {TYPE_POINTER, TYPE_INT, ROW_INT16, "Pointer to Int16"},
        {TYPE_POINTER, TYPE_STRUCT, 0, "Pointer to Point"},
        {TYPE_POINTER, TYPE_CHAR, -1, "Pointer to Char"},
        {TYPE_POINTER, 20, -1, "Pointer to unknown"},
        {TYPE_ARRAY, TYPE_INT, ROW_UINT8, "Array of UInt8"},
        {TYPE_ARRAY, TYPE_ENUM, 0, "Array of Enum"},
        {TYPE_ARRAY, TYPE_STRUCT, 0, "Array of Point"},
        {TYPE_ARRAY, 30, -1, "Array of unknown"},
        {TYPE_BLOCK, TYPE_STRUCT, 0, "Block of Point"},
        {TYPE_BLOCK, TYPE_STRING, -1, "Block of String"},
        {TYPE_BYTES, -1, -1, "Bytes"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(type_describe_with(namer, nullptr, c.code, c.target, c.index), c.want) << c.want;
    // Without a namer the code's display name stands in.
    EXPECT_EQ(type_describe_with(nullptr, nullptr, TYPE_STRUCT, -1, 0), "Struct");
}

TEST(TypeArticle, Table) {
    // UInt8 is the exception to the vowel rule, and array in lower case shows that case does not
    // matter.
    struct Case {
        const char *name, *want;
    } cases[] = {{"Int", "an"}, {"UInt8", "a"}, {"Float", "a"}, {"Enum", "an"}, {"array", "an"}, {"Window", "a"}};
    for (const Case &c : cases) EXPECT_STREQ(type_article(c.name), c.want) << c.name;
}

TEST(TypeSizes, ScalarsAndSaturation) {
    // The string size is the caller's and comes back unchanged, while number types give their bits
    // divided by 8.
    EXPECT_EQ(type_scalar_size(TYPE_STRING, -1, 32), 32u);
    EXPECT_EQ(type_scalar_size(TYPE_INT, -1, 0), 8u);
    EXPECT_EQ(type_scalar_size(TYPE_FLOAT, -1, 0), 4u);
    EXPECT_EQ(type_scalar_size(TYPE_INT, ROW_UINT16, 0), 2u);
    EXPECT_EQ(type_scalar_size(TYPE_FLOAT, ROW_FLOAT64, 0), 8u);
    EXPECT_EQ(type_scalar_size(TYPE_ENUM, 0, 0), 4u);
    EXPECT_EQ(type_scalar_size(TYPE_BOOL, -1, 0), 1u);
    EXPECT_EQ(type_scalar_size(TYPE_CHAR, -1, 0), 1u);

    // This sum reaches the maximum exactly and equals the marker without overflowing; the next one
    // goes past it by one.
    EXPECT_EQ(type_size_add(UINT64_MAX - 1, 1), UINT64_MAX);
    EXPECT_EQ(type_size_add(UINT64_MAX - 1, 2), TYPE_SIZE_OVERFLOW);
    // 2^32 times 2^31 is 2^63 and still fits; 2^32 times 2^32 is 2^64, one bit too many.
    EXPECT_EQ(type_size_mul(1ull << 32, 1ull << 31), 1ull << 63);
    EXPECT_EQ(type_size_mul(1ull << 32, 1ull << 32), TYPE_SIZE_OVERFLOW);
    EXPECT_EQ(type_size_mul(0, UINT64_MAX), 0u);
}

TEST(FixedWidthRows, Limits) {
    EXPECT_EQ(fixed_width_types[ROW_INT32].min, -2147483648LL);
    EXPECT_EQ(fixed_width_types[ROW_UINT64].max, UINT64_MAX);
    EXPECT_EQ(type_row(TYPE_INT, -1), &plain_int_type);
    EXPECT_EQ(type_row(TYPE_FLOAT, -1), &plain_float_type);
    EXPECT_EQ(type_row(TYPE_BOOL, -1), nullptr);
    // 9 is FIXED_WIDTH_COUNT, the first index after the last row.
    EXPECT_EQ(type_row(TYPE_INT, 9), nullptr);
}
