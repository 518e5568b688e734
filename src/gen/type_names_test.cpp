/*
 * Checks the C spellings of types and declarators, and the short names used in helper names,
 * against tables of expected text. The fixture loads one enum, struct, interface and alias, and
 * the rows refer to them by index or alias name. Expected texts include the trailing space or '*',
 * since callers append a name directly.
 */
#include <gtest/gtest.h>

#include "gen/test_gen.h"
#include "gen/type_names.h"

// The spelling functions need only the declarations in ctx, so the project is loaded without being
// checked and nothing is generated.
class CTypesTest : public GenTest {
protected:
    void SetUp() override {
        GenTest::SetUp();
        // Each kind is declared once, so index 0 means Color, Point or Shape depending on the type
        // code. The alias "my-count" has a hyphen to show that its C name, my_count, is used
        // instead. A failed load ends the test here, before rows could look up missing
        // declarations.
        ASSERT_EQ(load_unchecked({{"types.qb",
                          "ability \"enum\" \"Color\" { values = [red, green] }\n"
                          "ability \"struct\" \"Point\" { fields = [{ name = \"x\", type = Int }] }\n"
                          "ability \"interface\" \"Shape\" { methods = [{ name = \"area\", returns = Float }] }\n"
                          "ability \"type\" \"my-count\" { is = Int }\n"}},
                                 {}),
                  0)
            << errors();
    }
    // Sets just the four fields that choose a spelling; tests add handle text, an alias or the
    // constant flags afterwards.
    static value_decl value(type_code code, type_code target, int index, int64_t size) {
        value_decl v;
        v.code = code;
        v.target = target;
        v.index = index;
        v.size = size;
        return v;
    }
};

// For Int and Float, index -1 asks for the plain type and a ROW_ value for a fixed width. The rows
// also pin less obvious results: a const struct is still "Point ", a pointer to an enum is "void
// *", and arrays, handles, bytes and blocks give empty text because this function alone cannot
// spell them.
TEST_F(CTypesTest, TypeNamesOfEveryCode) {
    struct row {
        type_code code, target;
        int index;
        const char *name;
        int is_const;
        const char *text;
    } rows[] = {
        {TYPE_STRING, -1, -1, nullptr, 0, "const char *"},
        {TYPE_STRING, -1, -1, nullptr, 1, "const char *const "},
        {TYPE_CHAR, -1, -1, nullptr, 0, "char "},
        {TYPE_CHAR, -1, -1, nullptr, 1, "const char "},
        {TYPE_INT, -1, -1, nullptr, 0, "long "},
        {TYPE_INT, -1, -1, nullptr, 1, "const long "},
        {TYPE_BOOL, -1, -1, nullptr, 0, "bool "},
        {TYPE_BOOL, -1, -1, nullptr, 1, "const bool "},
        {TYPE_FLOAT, -1, -1, nullptr, 0, "float "},
        {TYPE_FLOAT, -1, -1, nullptr, 1, "const float "},
        {TYPE_INT, -1, ROW_INT8, nullptr, 0, "int8_t "},
        {TYPE_INT, -1, ROW_INT16, nullptr, 0, "int16_t "},
        {TYPE_INT, -1, ROW_INT32, nullptr, 1, "const int32_t "},
        {TYPE_INT, -1, ROW_UINT8, nullptr, 0, "uint8_t "},
        {TYPE_INT, -1, ROW_UINT16, nullptr, 0, "uint16_t "},
        {TYPE_INT, -1, ROW_UINT32, nullptr, 0, "uint32_t "},
        {TYPE_INT, -1, ROW_UINT64, nullptr, 0, "uint64_t "},
        {TYPE_INT, -1, ROW_SIZE, nullptr, 0, "size_t "},
        {TYPE_FLOAT, -1, ROW_FLOAT64, nullptr, 1, "const double "},
        {TYPE_POINTER, TYPE_STRING, -1, nullptr, 0, "const char **"},
        {TYPE_POINTER, TYPE_CHAR, -1, nullptr, 0, "char *"},
        {TYPE_POINTER, TYPE_INT, -1, nullptr, 0, "long *"},
        {TYPE_POINTER, TYPE_BOOL, -1, nullptr, 0, "bool *"},
        {TYPE_POINTER, TYPE_FLOAT, -1, nullptr, 0, "float *"},
        {TYPE_POINTER, TYPE_INT, ROW_UINT32, nullptr, 0, "uint32_t *"},
        {TYPE_POINTER, TYPE_FLOAT, ROW_FLOAT64, nullptr, 0, "double *"},
        {TYPE_POINTER, TYPE_STRUCT, 0, nullptr, 0, "Point *"},
        {TYPE_POINTER, TYPE_VOID, -1, nullptr, 0, "void *"},
        {TYPE_POINTER, TYPE_ENUM, 0, nullptr, 0, "void *"},
        {TYPE_ARRAY, TYPE_INT, -1, nullptr, 0, ""},
        {TYPE_FILE, -1, -1, nullptr, 0, "FILE *"},
        {TYPE_ENUM, -1, 0, nullptr, 0, "Color "},
        {TYPE_ENUM, -1, 0, nullptr, 1, "const Color "},
        {TYPE_STRUCT, -1, 0, nullptr, 1, "Point "},
        {TYPE_INTERFACE, -1, 0, nullptr, 0, "Shape "},
        {TYPE_HANDLE, -1, 0, nullptr, 0, ""},
        {TYPE_BYTES, -1, -1, nullptr, 0, ""},
        {TYPE_BLOCK, TYPE_INT, -1, nullptr, 0, ""},
        {TYPE_INT, -1, -1, "my_count", 0, "my_count "},
        {TYPE_INT, -1, -1, "my_count", 1, "const my_count "},
    };
    // The message prints the row's inputs, because the expected text alone does not tell which
    // code, target and index were used.
    for (const row &r : rows)
        EXPECT_EQ(gen_c_type_name(&ctx, r.code, r.target, r.index, r.name, r.is_const), r.text)
            << r.code << " " << r.target << " " << r.index << " " << r.is_const;
}

// The size counts only in the last row: a String has no short name of its own, so size 16 gives
// "t16". The other rows pass 0 and are named by their code and index.
TEST_F(CTypesTest, ShortTypeNames) {
    struct row {
        type_code code;
        int index;
        int64_t size;
        const char *text;
    } rows[] = {
        {TYPE_INT, ROW_UINT8, 0, "u8"},  {TYPE_INT, ROW_SIZE, 0, "usize"}, {TYPE_FLOAT, ROW_FLOAT64, 0, "f64"},
        {TYPE_CHAR, -1, 0, "char"},      {TYPE_INT, -1, 0, "i64"},         {TYPE_BOOL, -1, 0, "bool"},
        {TYPE_FLOAT, -1, 0, "f32"},      {TYPE_ENUM, 0, 0, "EColor"},      {TYPE_STRUCT, 0, 0, "SPoint"},
        {TYPE_STRING, -1, 16, "t16"},
    };
    for (const row &r : rows) EXPECT_EQ(gen_type_code_name(&ctx, r.code, r.index, r.size), r.text) << r.text;
}

// Covers the ways a declarator is formed: a length after the name for arrays and sized strings,
// and type plus name for the rest. A String of size 40 becomes a char array, while size 0 stays a
// pointer.
TEST_F(CTypesTest, ValueTypesAndDeclarators) {
    // This handle text already ends in '*', so no space is added before the name.
    value_decl handle = value(TYPE_HANDLE, -1, 0, 0);
    handle.handle_type = "struct tally_counter *";
    // "int" ends in a letter, so a space must be added; without it the result would be "intqv_x".
    value_decl plain_handle = value(TYPE_HANDLE, -1, 0, 0);
    plain_handle.handle_type = "int";
    // Alias and constant together show that const goes in front of the alias's C name.
    value_decl aliased = value(TYPE_INT, -1, -1, 0);
    aliased.alias_name = "my-count";
    aliased.is_constant = 1;
    // With both flags set, the parameter flag cancels const, so the expected text is plain "long
    // qv_x".
    value_decl const_param = value(TYPE_INT, -1, -1, 0);
    const_param.is_constant = 1;
    const_param.is_parameter = 1;
    // For a constant string the pointer itself is const, so a second const follows the '*'.
    value_decl const_text = value(TYPE_STRING, -1, -1, 0);
    const_text.is_constant = 1;
    struct row {
        value_decl v;
        const char *declarator;
    } rows[] = {
        {value(TYPE_STRING, -1, -1, 40), "char qv_x[40]"},
        {value(TYPE_ARRAY, TYPE_INT, -1, 10), "long qv_x[10]"},
        {value(TYPE_ARRAY, TYPE_INT, ROW_INT8, 4), "int8_t qv_x[4]"},
        {value(TYPE_ARRAY, TYPE_STRING, -1, 3), "const char *qv_x[3]"},
        {value(TYPE_ARRAY, TYPE_STRUCT, 0, 2), "Point qv_x[2]"},
        {value(TYPE_STRING, -1, -1, 0), "const char *qv_x"},
        {const_text, "const char *const qv_x"},
        {value(TYPE_POINTER, TYPE_INT, -1, 0), "long *qv_x"},
        {value(TYPE_BYTES, -1, -1, 64), "qb_bytes_64 qv_x"},
        {value(TYPE_BLOCK, TYPE_STRING, -1, 16), "qb_block_t16 qv_x"},
        {value(TYPE_BLOCK, TYPE_INT, ROW_INT16, 0), "qb_block_i16 qv_x"},
        {value(TYPE_BLOCK, TYPE_STRUCT, 0, 0), "qb_block_SPoint qv_x"},
        {handle, "struct tally_counter *qv_x"},
        {plain_handle, "int qv_x"},
        {aliased, "const my_count qv_x"},
        {const_param, "long qv_x"},
        {value(TYPE_ENUM, -1, 0, 0), "Color qv_x"},
    };
    // The name qv_x is the same in each row, so differences in the text come from the value alone.
    for (const row &r : rows) EXPECT_EQ(gen_c_declarator(&ctx, &r.v, "qv_x"), r.declarator);
}
