/*
 * Checks name lookup, descriptions, suggestions, Block element sizes and handle interning on
 * contexts built in memory, without loading a project from disk. The helpers field and add_struct
 * fill the struct list, and the index add_struct returns is what nested fields and type_byte_size
 * take. Where a child context appears, its parent pointer is what leads lookups to the root's
 * declarations.
 */
#include "project/usertypes.h"

#include "project/test_project.h"

// For an array, code is TYPE_ARRAY, target the element type, index the element's width row and
// size the element count.
static value_decl field(const char *name, type_code code, int index, type_code target = -1, int64_t size = 0) {
    value_decl f;
    f.name = name;
    f.code = code;
    f.index = index;
    f.target = target;
    f.size = size;
    return f;
}

// A struct used as a field must be added before the one holding it, since the field needs its
// index.
static int add_struct(project_context *ctx, const char *name, std::vector<value_decl> fields) {
    struct_decl s;
    s.name = name;
    s.fields = std::move(fields);
    ctx->structs.push_back(std::move(s));
    return (int)ctx->structs.size() - 1;
}

TEST(UserTypes, ParseNameFindsUserTypesBeforeBlock) {
    project_context root;
    root.type_aliases.push_back(type_alias{"Name", TYPE_STRING, "Name", nullptr, 0});
    enum_decl color;
    color.name = "Color";
    root.enums.push_back(color);
    add_struct(&root, "Point", {});
    interface_decl shape;
    shape.name = "Shape";
    root.interfaces.push_back(shape);
    project_context child;
    child.parent = &root;

    struct Case {
        const char *name;
        int found;
        type_code code;
        int index;
        const char *alias;
    } cases[] = {
        {"Int64", 1, TYPE_INT, -1, ""},   {"UInt8", 1, TYPE_INT, ROW_UINT8, ""}, {"Float64", 1, TYPE_FLOAT, ROW_FLOAT64, ""},
        {"Name", 1, TYPE_STRING, -1, "Name"}, {"Color", 1, TYPE_ENUM, 0, ""},  {"Point", 1, TYPE_STRUCT, 0, ""},
        {"Shape", 1, TYPE_INTERFACE, 0, ""},  {"Block", 1, TYPE_BLOCK, -1, ""}, {"Handle", 0, -1, -1, ""},
        {"Window", 0, -1, -1, ""},
    };
    for (const Case &c : cases) {
        type_code code, target;
        int index;
        // Starts with a wrong text, so a lookup that forgot to clear alias_name would fail even
        // for built-in and unknown names.
        std::string alias = "stale";
        // Through a module's context: lookups reach the root.
        EXPECT_EQ(type_parse_name(&child, c.name, &code, &target, &index, &alias), c.found) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(target, -1) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
        EXPECT_EQ(alias, c.alias) << c.name;
    }
    // A declared type named Block wins over the built-in one.
    add_struct(&root, "Block", {});
    type_code code, target;
    int index;
    // Passing null shows that alias_name is optional; the index is 1 because Point already holds
    // 0.
    ASSERT_EQ(type_parse_name(&root, "Block", &code, &target, &index, nullptr), 1);
    EXPECT_EQ(code, TYPE_STRUCT);
    EXPECT_EQ(index, 1);
}

TEST(UserTypes, DescribeAndSuggest) {
    project_context root;
    add_struct(&root, "Point", {});
    enum_decl color;
    color.name = "Color";
    root.enums.push_back(color);
    root.type_names.push_back("Window");
    // For a Block or Pointer the index belongs to the target type, here struct 0. An array of
    // enums is described by the general word Enum instead.
    EXPECT_EQ(type_describe(&root, TYPE_BLOCK, TYPE_STRUCT, 0), "Block of Point");
    EXPECT_EQ(type_describe(&root, TYPE_POINTER, TYPE_ENUM, 0), "Pointer to Color");
    EXPECT_EQ(type_describe(&root, TYPE_ARRAY, TYPE_ENUM, 0), "Array of Enum");
    EXPECT_EQ(type_describe(&root, TYPE_HANDLE, -1, 0), "Window");
    // Index 7 is past the only struct, so the description falls back to the general word, as it
    // does without a project.
    EXPECT_EQ(type_describe(&root, TYPE_STRUCT, -1, 7), "Struct");
    EXPECT_EQ(type_describe(nullptr, TYPE_STRUCT, -1, 0), "Struct");

    EXPECT_STREQ(type_suggest(&root, "Strng"), "String");
    EXPECT_STREQ(type_suggest(&root, "Int3"), "Int");
    EXPECT_STREQ(type_suggest(&root, "Pont"), "Point");
    EXPECT_STREQ(type_suggest(&root, "Colour"), "Color");
    EXPECT_EQ(type_suggest(&root, "Windw"), nullptr);  // handle types are not offered
}

TEST(UserTypes, BlockElementSizes) {
    project_context root;
    // 4 bytes for the Int32 plus 10 * 2 for the UInt16 array make 24.
    int small = add_struct(&root, "Small", {field("a", TYPE_INT, ROW_INT32), field("b", TYPE_ARRAY, ROW_UINT16, TYPE_INT, 10)});
    int text = add_struct(&root, "Text", {field("n", TYPE_INT, -1), field("label", TYPE_STRING, -1)});
    // Each array takes 800000 bytes. The sum passes the limit at the second field, so 1600000 is
    // returned and the third is never added.
    int big = add_struct(&root, "Big", {field("a", TYPE_ARRAY, -1, TYPE_INT, 100000), field("b", TYPE_ARRAY, -1, TYPE_INT, 100000),
                                        field("c", TYPE_ARRAY, -1, TYPE_INT, 100000)});
    // The root has no enums here: an enum field's 4 bytes come from its code alone, without
    // looking up its declaration.
    int outer = add_struct(&root, "Outer", {field("s", TYPE_STRUCT, small), field("flag", TYPE_BOOL, -1),
                                            field("e", TYPE_ENUM, 0), field("f", TYPE_FLOAT, -1)});
    // The name reported is that of the inner field, label, not of t, which holds the struct.
    int holds_text = add_struct(&root, "HoldsText", {field("t", TYPE_STRUCT, text)});
    // A huge element count must not wrap the product back under the limit.
    int huge = add_struct(&root, "Huge", {field("a", TYPE_ARRAY, -1, TYPE_INT, INT64_C(1) << 61)});
    // The first field alone is 8 * 2^60 = 2^63, already past the limit, so the sum stops before
    // the second would reach 2^64.
    int huge_sum = add_struct(&root, "HugeSum", {field("a", TYPE_ARRAY, -1, TYPE_INT, INT64_C(1) << 60),
                                                 field("b", TYPE_ARRAY, -1, TYPE_INT, INT64_C(1) << 60)});

    struct Case {
        int index;
        uint64_t want;
        const char *bad;
    } cases[] = {
        {small, 24, ""},
        {text, 0, "label"},
        {big, 1600000, ""},
        {outer, 24 + 1 + 4 + 4, ""},
        {holds_text, 0, "label"},
        {huge, TYPE_SIZE_OVERFLOW, ""},
        {huge_sum, UINT64_C(1) << 63, ""},
    };
    for (const Case &c : cases) {
        std::string bad;
        EXPECT_EQ(type_byte_size(&root, TYPE_STRUCT, c.index, 16, &bad), c.want) << root.structs[(size_t)c.index].name;
        EXPECT_EQ(bad, c.bad) << root.structs[(size_t)c.index].name;
    }
    // A null bad_field is accepted, and a bare String takes the string_size passed in.
    EXPECT_EQ(type_byte_size(&root, TYPE_STRING, -1, 16, nullptr), 16u);
    EXPECT_EQ(type_byte_size(&root, TYPE_INT, ROW_UINT64, 16, nullptr), 8u);
}

TEST(UserTypes, HandleInternAndDeclFind) {
    project_context root;
    project_context child;
    child.parent = &root;
    const char *window = "Window";
    // Interned through the child, yet stored in the root: the next new name, added through the
    // root, gets index 1.
    EXPECT_EQ(handle_type_intern(&child, window), 0);
    EXPECT_EQ(handle_type_intern(&root, "Font"), 1);
    EXPECT_EQ(handle_type_intern(&child, "Window"), 0);
    // Compares addresses, not text: the list keeps the very pointer that was first given.
    EXPECT_EQ(root.type_names[0], window);

    ability_decl print, point, color;
    // Stands ahead of the struct with the same name, so finding index 1 proves that the kind is
    // checked too.
    print.kind = "print";
    print.name = "Point";
    point.kind = "struct";
    point.name = "Point";
    color.kind = "enum";
    color.name = "Color";
    root.abilities = {print, point, color};
    EXPECT_EQ(type_decl_find(&root, "Point"), 1);
    EXPECT_EQ(type_decl_find(&root, "Color"), 2);
    EXPECT_EQ(type_decl_find(&root, "Missing"), -1);
}
