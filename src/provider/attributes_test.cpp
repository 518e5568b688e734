/*
 * Checks the attribute reader and its small value readers by parsing short source texts and
 * handing them the resulting trees. The setting tests go through read_attr, which wraps a body in
 * a one-line block, so that expected columns can be worked out from the text. Refused blocks are
 * compared by message, place and hint and must leave the ability without attributes. Accepted ones
 * are read one after another into a shared ability and looked up by position.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "lang/parser.h"
#include "lang/types.h"
#include "provider/attributes.h"
#include "provider/test_folder.h"

namespace {

// Parses `attribute "a" { BODY }` (on line 1) and reads it into a fresh
// ability type named t.
int read_attr(const std::string &body, ability_type *type, const char *label = "a") {
    // The text stays on one line, so reported columns follow from label and body. The caller owns
    // the type and may pass the same one again; attributes then pile up in call order.
    std::string text = std::string("attribute \"") + label + "\" { " + body + " }\n";
    syntax_body *tree = parse_source("provider.qb", text.c_str(), text.size());
    // -1 lies outside the 0 and 1 of attribute_decl_read, so a body that does not parse cannot
    // pass for a refused block.
    if (!tree) return -1;
    return attribute_decl_read(type, &tree->blocks[0]);
}

// One refused body and the single report it must cause. A suggestion left null is checked too: the
// report must then carry no hint.
struct attr_case {
    const char *body;
    const char *message;
    const char *at;  // where the report lands: its last occurrence in the body; null for the block
    const char *suggestion = nullptr;
};

// Has to match what read_attr writes before the body for its default label. It is 16 characters
// long, so a body starts at column 17.
const char *const block_prefix = "attribute \"a\" { ";

// Column on line 1 of the last occurrence of `at` in the body.
uint32_t column_of(const attr_case &c) {
    if (!c.at) return 1;
    std::string body = c.body;
    // The last match lets a short mark work: in `type = Expression same_as = t` the t is found at
    // offset 28, not at offset 0 in type, which gives column 16 + 28 + 1 = 45. The mark must occur
    // in the body, or the column means nothing.
    return (uint32_t)(strlen(block_prefix) + body.rfind(c.at) + 1);
}
// A block is refused as a whole: one report and no attribute added, even when some of its settings
// are fine, as whole is in `type = VarRef whole = true calls = true`.
TEST(AttributeDecl, SettingErrors) {
    // Covers a missing type, a quoted one and an unknown word. These are reported at the block,
    // hence the null places.
    const char *type_message =
        "attribute \"a\" needs type = String, VarRef, Length, Expression, AbilityList, CaseList, Keyword, Type, "
        "ParamList, AbilityRef, ExpressionList, FieldList, NameList, ComponentList, ComponentValues, BindList, "
        "AbilityRefList or SignatureList";
    // Expected for a quoted Int and for Widget on an ExpressionList, although a VarRef takes
    // Widget as a handle. A known type that does not suit, such as Pointer, gets a different text.
    const char *not_type =
        "of must be a type: String, Char, Int, Float, Bool, Pointer, File, Bytes, an exact number type such as Int32, "
        "or a handle";
    // A setting that the kind does not take is reported at its name. A bad value is usually
    // reported at the value, but required = 1 and whole = 1 are reported at the name.
    const attr_case cases[] = {
        {"", type_message, nullptr},
        {"type = \"String\"", type_message, nullptr},
        {"type = Str", type_message, nullptr},
        {"type = String requird = true", "unknown setting \"requird\" in attribute \"a\" of \"t\"", "requird", "required"},
        {"type = String colour = 1", "unknown setting \"colour\" in attribute \"a\" of \"t\"", "colour"},
        {"type = String required = 1", "required must be true or false", "required"},
        {"type = String of = Int", "of is only allowed on VarRef, Expression and ExpressionList attributes", "of"},
        {"type = Expression of = \"Int\"", not_type, "\"Int\""},
        {"type = Expression of = Pointer", "of on an Expression must be String, Char, Int, Float or Bool", "Pointer"},
        {"type = ExpressionList of = Bytes", "of on an Expression must be String, Char, Int, Float or Bool", "Bytes"},
        {"type = ExpressionList of = Widget", not_type, "Widget"},
        {"type = VarRef same_as = \"t\"", "same_as is only allowed on Expression attributes", "same_as"},
        {"type = Expression same_as = t", "same_as must name a VarRef attribute in quotes, e.g. \"target\"", "t"},
        {"type = Expression pointee = true", "pointee needs same_as", "pointee"},
        {"type = Expression same_as = \"t\" pointee = 1", "pointee must be true or false", "1"},
        {"type = String handler = true", "handler is only allowed on AbilityList attributes", "handler"},
        {"type = AbilityList event_arg = true", "event_arg is only allowed on handler attributes", "event_arg"},
        {"type = AbilityList handler = true event_arg = 2", "event_arg must be true or false", "2"},
        {"type = String whole = true", "whole = true|false is only allowed on VarRef attributes", "whole"},
        {"type = VarRef whole = 1", "whole = true|false is only allowed on VarRef attributes", "whole"},
        {"type = VarRef whole = true calls = true", "calls = true|false is only allowed on AbilityRef attributes",
         "calls"},
        {"type = AbilityRefList lists = \"class\"",
         "lists = \"function\" or \"interface\" is only allowed on AbilityRefList attributes", "lists"},
        {"type = AbilityRefList lists = \"function\" handlers_of = true",
         "handlers_of is only allowed on AbilityRef attributes", "handlers_of"},
        {"type = Expression result_of = on_close",
         "result_of must name a handler attribute in quotes, e.g. \"on_close\"", "on_close"},
        {"type = Expression result_of = \"h\" buffer = true", "buffer is only allowed on VarRef attributes", "buffer"},
        {"type = VarRef buffer = true fixed_width = true", "fixed_width is only allowed on Expression attributes",
         "fixed_width"},
        {"type = Expression width_of = \"v\"", "width_of needs position_in", "width_of"},
        {"type = Expression position_in = \"t\" width_of = v",
         "width_of must name an Expression attribute in quotes, e.g. \"value\"", "v"},
        {"type = VarRef list = true plain = true", "plain is only allowed on String attributes", "plain"},
        {"type = ExpressionList count = 0", "count must be a whole number of 1 or more", "0"},
        {"type = ExpressionList count = 99999999999", "count must be a whole number of 1 or more", "99999999999"},
        {"type = ExpressionList count = 2 max = 3", "max is only allowed on AbilityList attributes", "max"},
        {"type = AbilityList max = 1.5", "max must be a whole number of 1 or more", "1.5"},
        {"type = String for_owner = \"\"", "for_owner must name an ability in quotes, e.g. \"box\"", "\"\""},
        {"type = String declares = \"{{value}}\"", "declares is only allowed on plain String attributes", "declares"},
        {"type = String plain = true declares = \"int x;\"", "declares text must contain {{value}}", "\"int"},
        {"type = NameList map = [1]", "map must be { Name = \"C text\", ... }", "["},
        {"type = NameList map = { a = \"x\" b = 1 }", "map must be { Name = \"C text\", ... }", "b ="},
        {"type = String plain = true declares = \"{{value}}\" map = {}", "map is only allowed on NameList attributes",
         "map"},
        {"type = Expression of = Float columns_of = \"s\"",
         "columns_of is only allowed on ExpressionList and Int Expression attributes", "columns_of"},
        {"type = String fits = {}", "fits is only allowed on Keyword attributes", "fits"},
        {"type = Keyword values = [\"a\"] fits = { a = [Int] }", "fits must be { word = [\"Type\", ...], ... }", "Int"},
        {"type = Keyword values = [\"a\"] fits_column = \"x\"", "fits_column needs fits", "fits_column"},
        {"type = String ids_for = \"x\"", "ids_for is only allowed on plain String attributes", "ids_for"},
        {"type = String plain = true id_of = x", "id_of must name a VarRef attribute in quotes, e.g. \"into\"", "x"},
        {"type = ExpressionList count = 3 edges_of = [\"a\", \"b\"]",
         "edges_of is only allowed on ExpressionList attributes with count = 4", "edges_of"},
        {"type = ExpressionList count = 4 edges_of = [\"a\"]",
         "edges_of must name two attributes, e.g. [\"columns\", \"rows\"]", "["},
        {"type = String values = [\"a\"]", "values is only allowed on Keyword and NameList attributes", "values"},
        {"type = Keyword", "Keyword attribute \"a\" needs values = [...]", nullptr},
        {"type = Keyword values = []", "values must be a list of words, e.g. [\"before\", \"after\"]", "["},
        {"type = NameList values = [\"a\", b]", "values must be a list of words, e.g. [\"before\", \"after\"]", "b]"},
        {"type = String default = \"x\"", "default is only allowed on Length and Keyword attributes", "default"},
        {"type = Length default = 0", "default must be auto or a whole number from 1 to 1000000", "0"},
        {"type = Length default = 1000001", "default must be auto or a whole number from 1 to 1000000", "1000001"},
        {"type = Length default = 2.5", "default must be auto or a whole number from 1 to 1000000", "2.5"},
        {"type = Keyword values = [\"a\", \"b\"] default = c", "default must be one of the values", "c"},
    };
    for (const attr_case &c : cases) {
        // Capture and ability are new for each case, so nothing left by an earlier one can upset
        // the counts. The name t is part of the unknown setting messages.
        diag_capture diags;
        ability_type type;
        type.name = "t";
        EXPECT_EQ(read_attr(c.body, &type), 1) << c.body;
        // Has to stop the test on failure, because first() below needs a report to exist.
        ASSERT_EQ(diags.count(), 1u) << c.body;
        EXPECT_EQ(diags.message(), c.message) << c.body;
        EXPECT_EQ(diags.first().loc, loc_make(1, column_of(c))) << c.body;
        EXPECT_EQ(diags.first().hint, c.suggestion ? std::optional<std::string>(c.suggestion) : std::nullopt) << c.body;
        EXPECT_TRUE(type.attrs.empty()) << c.body;
    }
}

// The reads share one ability, so attrs[n] belongs to the n-th read counted from 0, and a read
// inserted in the middle shifts the indexes after it. The Keyword k1 is the seventh read and
// therefore attrs[6].
TEST(AttributeDecl, AcceptedSettingsAreStored) {
    diag_capture diags;
    ability_type type;
    type.name = "t";
    ASSERT_EQ(read_attr("type = Expression of = Int32", &type, "e"), 0) << diags.message();
    // Int32 is kept as the code TYPE_INT plus a row for the exact width, so both are checked.
    EXPECT_EQ(type.attrs[0].of_code, TYPE_INT);
    EXPECT_EQ(type.attrs[0].of_width, ROW_INT32);
    ASSERT_EQ(read_attr("type = VarRef of = Widget whole = true buffer = true list = true", &type, "v"), 0);
    // No handle named Widget is declared in this test, yet the read succeeds: the name is simply
    // stored.
    EXPECT_EQ(type.attrs[1].of_code, TYPE_HANDLE);
    EXPECT_EQ(type.attrs[1].of_handle, "Widget");
    EXPECT_EQ(type.attrs[1].whole + type.attrs[1].buffer + type.attrs[1].list, 3);
    ASSERT_EQ(read_attr("type = VarRef of = Pointer", &type, "p"), 0);
    // UInt8 counts as an Int Expression, which columns_of needs; the error table has Float refused
    // in its place.
    ASSERT_EQ(read_attr("type = Expression of = UInt8 columns_of = \"s\"", &type, "c"), 0);
    EXPECT_EQ(type.attrs[3].columns_of, "s");
    ASSERT_EQ(read_attr("type = Length default = auto", &type, "l1"), 0);
    // The upper end of the range; 1000001 is refused in the error table.
    ASSERT_EQ(read_attr("type = Length default = 1000000 required = true", &type, "l2"), 0);
    ASSERT_EQ(read_attr("type = Keyword values = [\"a\", \"b\"] default = b fits = { a = [\"Int\"] } fits_column = \"l1\"",
                        &type, "k1"),
              0);
    // fits_words and fits_types run in parallel: the word a at index 0 has its type list at index
    // 0 of the other.
    EXPECT_EQ(type.attrs[6].fits_words, (std::vector<std::string>{"a"}));
    EXPECT_EQ(type.attrs[6].fits_types[0], (std::vector<std::string>{"Int"}));
    // The default is quoted here and a bare word for k1; both forms match an entry of values.
    ASSERT_EQ(read_attr("type = Keyword values = [\"a\", \"b\"] default = \"b\"", &type, "k2"), 0);
    ASSERT_EQ(read_attr("type = NameList map = { A = \"a_t\" } columns_for = \"v\" values = [\"x\"]", &type, "n"), 0);
    EXPECT_EQ(type.attrs[8].map_texts, (std::vector<std::string>{"a_t"}));
    // With ids_for present the value of id_of is not even checked: 1 is no quoted name, and the
    // error table refuses the bare word x there.
    ASSERT_EQ(read_attr("type = String plain = true declares = \"int {{value}};\" ids_for = \"v\" id_of = 1", &type, "s"), 0);
    EXPECT_EQ(type.attrs[9].ids_for, "v");
    EXPECT_FALSE(type.attrs[9].id_of);  // ignored when ids_for is given
    ASSERT_EQ(read_attr("type = ExpressionList count = 4 edges_of = [\"x\", \"y\"]", &type, "x"), 0);
    EXPECT_EQ(type.attrs[10].edges_of_second, "y");
    ASSERT_EQ(read_attr("type = AbilityRefList lists = \"interface\"", &type, "r"), 0);
    ASSERT_EQ(read_attr("type = AbilityRef calls = true handlers_of = true", &type, "f"), 0);
    ASSERT_EQ(read_attr("type = String for_owner = \"box\" required = true", &type, "o"), 0);
    // The place is that of the value, not of the setting name: 16 characters of prefix, 14 of
    // `type = String ` and 12 of `for_owner = ` put the quoted text at column 43.
    EXPECT_EQ(type.attrs[13].for_owner_loc, loc_make(1, 43));
    // Nested blocks are ignored.
    ASSERT_EQ(read_attr("type = String note { x = 1 }", &type, "z"), 0);
    // Has to stand before the next read, which reports into the same capture.
    EXPECT_EQ(diags.count(), 0u);

    // z was added by the nested block read above, so a second z in the same ability is refused.
    EXPECT_EQ(read_attr("type = String", &type, "z"), 1);
    EXPECT_EQ(diags.message(), "attribute \"z\" is declared twice in ability \"t\"");
}

TEST(AttributeDecl, BlockShape) {
    diag_capture diags;
    ability_type type;
    type.name = "t";
    // Both blocks hold a valid setting and fail by their shape alone: the first has the wrong
    // keyword, the second has no label.
    std::string text = "attr \"a\" { type = String }\nattribute { type = String }\n";
    syntax_body *tree = parse_source("provider.qb", text.c_str(), text.size());
    ASSERT_NE(tree, nullptr);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(attribute_decl_read(&type, &tree->blocks[i]), 1);
        // The capture spans both rounds, so the newest report is taken from the end of the list.
        EXPECT_EQ(diag_list.back().message, "expected attribute \"<name>\" { ... } inside ability \"t\"");
        EXPECT_EQ(diag_list.back().loc, loc_make(i + 1, 1));
    }
}

TEST(SchemaTypes, NamesCodesAndRows) {
    struct type_case {
        const char *word;
        int ok;
        int32_t code, row;
    };
    // Int64 has row -1 like the plain type names, while UInt64 shares its code and is told apart
    // by row 6. The 99 expected for refused words is the start value set in the loop.
    const type_case cases[] = {
        {"String", 1, TYPE_STRING, -1}, {"Int64", 1, TYPE_INT, -1},   {"Block", 1, TYPE_BLOCK, -1},
        {"Enum", 1, TYPE_ENUM, -1},     {"UInt64", 1, TYPE_INT, 6},   {"Size", 1, TYPE_INT, 7},
        {"Float64", 1, TYPE_FLOAT, 8},  {"List", 0, 99, -1},          {"Handle", 0, 99, -1},
        {"Interface", 0, 99, -1},
    };
    for (const type_case &c : cases) {
        // The start values expose what the call writes: 99 must survive a refused word, while 5 is
        // expected in no case and so must be replaced each time.
        int32_t code = 99, row = 5;
        EXPECT_EQ(schema_type_parse(c.word, &code, &row), c.ok) << c.word;
        EXPECT_EQ(code, c.code) << c.word;
        EXPECT_EQ(row, c.row) << c.word;
    }
}

TEST(ValueReaders, CountOrAutoAndNameIndex) {
    // One value for each form the readers must tell apart. The attributes follow the order of the
    // lines, so a is index 0 and g is index 6.
    std::string text = "a = auto\nb = 7\nc = 0\nd = 2.5\ne = \"auto\"\nf = x.y\ng = \"y\"\n";
    syntax_body *t = parse_source("v.qb", text.c_str(), text.size());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(value_count_or_auto(t->attrs[0].value), 0);
    EXPECT_EQ(value_count_or_auto(t->attrs[1].value), 7);
    // A written 0 must not come back as 0, since that is the answer for auto.
    EXPECT_EQ(value_count_or_auto(t->attrs[2].value), -1);
    EXPECT_EQ(value_count_or_auto(t->attrs[3].value), -1);
    // Quoted, it is a text and no longer the word auto.
    EXPECT_EQ(value_count_or_auto(t->attrs[4].value), -1);
    std::vector<std::string> names = {"x", "y", "auto"};
    // auto has no special meaning to this reader; it is compared like any other name.
    EXPECT_EQ(value_index_in_names(names, t->attrs[0].value), 2);
    EXPECT_EQ(value_index_in_names(names, t->attrs[5].value), -1);  // dotted
    EXPECT_EQ(value_index_in_names(names, t->attrs[6].value), 1);
}

}  // namespace
