/*
 * Checks the Rust type names, State field types and starting literals produced for configuration
 * values. Most tests first run a small program through check_rust, which fills the context, and
 * then compare rows of expected text with what the generator functions return. The literal and
 * field tests look their values up by name, while the type name test passes codes and indices
 * directly. The last test follows the shared rust_error flag, which decides whether a problem is
 * still reported, so the order of its calls matters.
 */
#include <gtest/gtest.h>

#include "gen/gen_context.h"
#include "gen/rust.h"
#include "gen/test_rust.h"

namespace {

// One enum, one struct and one interface, so index 0 names Color, Pair or Shape depending on the
// type code. The field called type is a Rust keyword and makes the struct literals show the r#
// escape.
const char *const declarations = R"(ability "enum" "Color" { values = [red, green] }
ability "struct" "Pair" { fields = [{ name = "type", type = Int }, { name = "w", type = Float }] }
ability "interface" "Shape" { methods = [{ name = "area", returns = Float }] }
)";

class RustTypesTest : public RustGenTest {
protected:
    // An unknown name gives a readable text instead of a null value, so the failing row shows
    // which name was not found.
    std::string literal_of(const char *name) {
        strbuf out;
        const value_decl *v = value_named(name);
        if (!v) return "no value " + std::string(name);
        gen_rust_initial_value(&out, &ctx, v);
        return out.str();
    }
};

// Calls rust_type_name with raw codes, which reaches combinations that a declared field would not
// pass on, such as a File or Handle that has no name of its own here and yields "()".
TEST_F(RustTypesTest, TypeNamesOfEveryCode) {
    ASSERT_EQ(check_rust({{"main.qb", declarations}}), 0) << errors();
    struct Row {
        type_code code, target;
        // Means two things: for scalars, or pointers and blocks of them, it is a ROW_ constant or
        // -1 for the default width; for enums, structs and interfaces it is the position of the
        // declaration.
        int index;
        int64_t size;
        int is_list;
        const char *text;
    } rows[] = {
        {TYPE_STRING, -1, -1, 0, 0, "String"},
        {TYPE_CHAR, -1, -1, 0, 0, "char"},
        {TYPE_INT, -1, -1, 0, 0, "i64"},
        {TYPE_BOOL, -1, -1, 0, 0, "bool"},
        {TYPE_FLOAT, -1, -1, 0, 0, "f32"},
        {TYPE_INT, -1, ROW_INT8, 0, 0, "i8"},
        {TYPE_INT, -1, ROW_UINT64, 0, 0, "u64"},
        {TYPE_INT, -1, ROW_SIZE, 0, 0, "usize"},
        {TYPE_FLOAT, -1, ROW_FLOAT64, 0, 0, "f64"},
        {TYPE_POINTER, TYPE_INT, ROW_INT8, 0, 0, "&mut i8"},
        {TYPE_POINTER, TYPE_STRUCT, 0, 0, 0, "&mut Pair"},
        {TYPE_POINTER, TYPE_VOID, -1, 0, 0, "()"},
        {TYPE_ARRAY, TYPE_INT, -1, 3, 0, "[i64; 3]"},
        {TYPE_ARRAY, TYPE_STRING, -1, 4, 1, "Vec<String>"},
        {TYPE_ARRAY, TYPE_ENUM, 0, 2, 0, "[Color; 2]"},
        {TYPE_ENUM, -1, 0, 0, 0, "Color"},
        {TYPE_STRUCT, -1, 0, 0, 0, "Pair"},
        {TYPE_INTERFACE, -1, 0, 0, 0, "&mut dyn Shape"},
        {TYPE_BYTES, -1, -1, 8, 0, "Vec<u8>"},
        {TYPE_BLOCK, TYPE_STRING, -1, 16, 0, "QbBlock<QbText<16>>"},
        {TYPE_BLOCK, TYPE_INT, ROW_UINT8, 0, 0, "QbBlock<u8>"},
        {TYPE_BLOCK, TYPE_STRUCT, 0, 0, 0, "QbBlock<Pair>"},
        {TYPE_FILE, -1, -1, 0, 0, "()"},
        {TYPE_HANDLE, -1, 0, 0, 0, "()"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(rust_type_name(&ctx, r.code, r.target, r.index, r.size, r.is_list), r.text) << r.text;
}

// Covers each literal form together with its gaps: no initial value, a partial one and an empty
// one. The variable limit has a default of 10 and an assignment of 12, so its row shows which of
// the two wins.
TEST_F(RustTypesTest, ValuesStartWithTheirInitialLiterals) {
    ASSERT_EQ(check_rust({{"main.qb", std::string(declarations) + R"(variable "limit" {
  type = Int
  default = 10
}
ability "value" "s0" { type = String }
ability "value" "s1" { type = String initial = "hi" }
ability "value" "s2" { type = String initial = "a\"b\\c\n" }
ability "value" "c0" { type = Char }
ability "value" "c1" { type = Char initial = "'" }
ability "value" "f0" { type = Float initial = 2 }
ability "value" "f1" { type = Float initial = 2.5 }
ability "value" "f2" { type = Float64 }
ability "value" "n0" { type = Int8 initial = -5 }
ability "value" "n1" { type = UInt64 initial = 18446744073709551615 }
ability "value" "b1" { type = Bool initial = true }
ability "value" "a0" { type = Array of = Int size = 3 }
ability "value" "a1" { type = Array of = String size = 2 }
ability "value" "a2" { type = Array of = Int size = 3 initial = [1] }
ability "value" "a3" { type = Array of = Bool size = 2 initial = [] }
ability "value" "l0" { type = List of = Int size = 4 initial = [1, 2] }
ability "value" "l1" { type = List of = String size = 4 }
ability "value" "p0" { type = Pair initial = { type = 3 } }
ability "value" "p1" { type = Pair }
ability "value" "e0" { type = Color }
ability "value" "e1" { type = Color initial = Color.green }
ability "value" "file" { type = File }
ability "value" "ptr" { type = Pointer to = Int }
ability "value" "raw" { type = Bytes size = 4 }
ability "value" "cells" { type = Block of = Int }
)"},
                          {"variables.qbvars", "limit = 12\n"}}),
              0)
        << errors();
    // The expected texts are C++ literals of Rust source, so escapes are doubled: the row for s2
    // stands for String::from("a\"b\\c\n") in the generated program.
    struct Row {
        const char *name, *literal;
    } rows[] = {
        {"limit", "12"},
        {"s0", "String::new()"},
        {"s1", "String::from(\"hi\")"},
        {"s2", "String::from(\"a\\\"b\\\\c\\n\")"},
        {"c0", "'\\0'"},
        {"c1", "'\\''"},
        {"f0", "2.0"},
        {"f1", "2.5"},
        {"f2", "0.0"},
        {"n0", "-5"},
        {"n1", "18446744073709551615"},
        {"b1", "true"},
        {"a0", "[0; 3]"},
        {"a1", "[String::new(), String::new()]"},
        {"a2", "[1, 0, 0]"},
        {"a3", "[false; 2]"},
        {"l0", "vec![1, 2]"},
        {"l1", "vec![]"},
        {"p0", "Pair { r#type: 3, w: 0.0 }"},
        {"p1", "Pair { r#type: 0, w: 0.0 }"},
        {"e0", "Color::red"},
        {"e1", "Color::green"},
        {"file", "None"},
        {"ptr", "None"},
        {"raw", "Vec::new()"},
        {"cells", "QbBlock::default()"},
    };
    for (const Row &r : rows) EXPECT_EQ(literal_of(r.name), r.literal) << r.name;
    // The flag would be 1 if a row had reached the unsupported branch, which writes no literal.
    EXPECT_EQ(gen_context.rust_error, 0);
}

// Compares the types of State fields, which differ from plain type names for pointers, files,
// handles and rest values.
TEST_F(RustTypesTest, StateFieldTypes) {
    ASSERT_EQ(check_rust({{"main.qb", std::string(declarations) + R"(ability "value" "ptr" { type = Pointer to = Int8 }
ability "value" "file" { type = File }
ability "value" "cells" { type = Block of = String size = 16 }
ability "value" "xs" { type = List of = Float64 size = 2 }
)"}}),
              0)
        << errors();
    // Set by hand, since rust_state_field_type copies this name into the Option of every File
    // value.
    gen_context.rust_file_type = "QbFile";
    // Rest and handle values are built directly instead of being declared. The rest value is also
    // a list of strings, and its flag is what leads to Vec::new() rather than the vec![] of an
    // ordinary list.
    value_decl rest;
    rest.code = TYPE_ARRAY;
    rest.target = TYPE_STRING;
    rest.is_list = 1;
    rest.rest = 1;
    value_decl handle;
    handle.code = TYPE_HANDLE;
    handle.handle_type = "Option<Widget>";
    // Copied from handle and then cleared, so the empty type name is the only difference and "()"
    // can come only from that.
    value_decl bare_handle = handle;
    bare_handle.handle_type.clear();
    struct Row {
        const value_decl *value;
        const char *type;
    } rows[] = {
        {value_named("ptr"), "Option<fn(&mut State) -> &mut i8>"},
        {value_named("file"), "Option<QbFile>"},
        {value_named("cells"), "QbBlock<QbText<16>>"},
        {value_named("xs"), "Vec<f64>"},
        {&rest, "Vec<String>"},
        {&handle, "Option<Widget>"},
        {&bare_handle, "()"},
    };
    for (const Row &r : rows) {
        // Stops the test on a name that was not found, because the next call reads through the
        // pointer.
        ASSERT_NE(r.value, nullptr);
        EXPECT_EQ(rust_state_field_type(&ctx, r.value), r.type) << r.type;
    }
    // Both values go into one buffer, which shows that each call appends and adds no separator:
    // Vec::new() followed by None.
    strbuf out;
    gen_rust_initial_value(&out, &ctx, &rest);
    gen_rust_initial_value(&out, &ctx, &handle);
    EXPECT_EQ(out.str(), "Vec::new()None");
    EXPECT_EQ(errors(), "");
}

// Two values have the same problem, but one message is expected, because the first report sets
// rust_error.
TEST_F(RustTypesTest, WhatRustCannotHoldIsReportedOnce) {
    ASSERT_EQ(check_rust({{"main.qb", "ability \"value\" \"any\" { type = Pointer to = Void }\n"
                                      "ability \"value\" \"other\" { type = Pointer to = Void }\n"}}),
              0)
        << errors();
    // "any" has to be asked first, as the expected message carries its name and location. The
    // second call still returns "()" but adds no message.
    EXPECT_EQ(rust_state_field_type(&ctx, value_named("any")), "()");
    EXPECT_EQ(rust_state_field_type(&ctx, value_named("other")), "()");
    EXPECT_EQ(errors(), "main.qb 1:1 \"any\" is a Pointer to Void, which cannot be built as Rust (it holds an address "
                        "of any kind); give the Pointer the kind it points to, or keep this program in C\n");
    EXPECT_EQ(gen_context.rust_error, 1);

    // A type without a literal writes nothing, and reports only while no
    // other report was made.
    diag_list.clear();
    strbuf out;
    // rust_error is still 1 from the calls above, so this unsupported type stays silent.
    gen_rust_initial_literal(&out, &ctx, TYPE_INTERFACE, -1, -1, 0, 0, nullptr);
    EXPECT_EQ(errors(), "");
    // Clearing the flag allows one more report. The Pointer call uses it up and sets the flag
    // again, so the File call after it is silent. Neither has an initialiser to take a location
    // from, hence the "- 0:0" in the message.
    gen_context.rust_error = 0;
    gen_rust_initial_literal(&out, &ctx, TYPE_POINTER, TYPE_INT, -1, 0, 0, nullptr);
    gen_rust_initial_literal(&out, &ctx, TYPE_FILE, -1, -1, 0, 0, nullptr);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(errors(), "- 0:0 this type is not supported in Rust output yet\n");
}

}  // namespace
