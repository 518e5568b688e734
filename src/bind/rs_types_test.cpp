/*
 * Checks the mapping of Rust types to language types against a small hand-built crate: each table
 * row gives a type with either the expected result or the exact refusal text. The fixture owns the
 * crate, the settings and one writer, and every mapping call of a test goes through that writer,
 * so what an early row registers is seen by the later ones. That is why the handle list and the
 * enum marks are checked after the loops. Further tests cover the generic parameters of an owner
 * type, Self of primitive types, pinned types and the snake-case names.
 */
#include "bind/rs_types.h"

#include <gtest/gtest.h>

#include "bind/rs_test_types.h"
#include "lang/types.h"

namespace {

// A null arg makes a bound whose trait takes no type argument, as for Display below.
bind_rs_bound bound(const char *trait, bind_rs_type_ptr arg) {
    bind_rs_bound b;
    b.trait_name = trait;
    b.first_arg = std::move(arg);
    return b;
}

// A crate shop with a handle, a borrowed handle, a generic struct and
// enums with and without data.
struct shop_fixture {
    // The writer keeps the addresses of the crate, the settings and the skipped buffer, so all
    // three are declared before it and are destroyed after it.
    bind_rs_crate crate;
    bind_settings settings;
    strbuf skipped;
    bind_rs_writer w;

    shop_fixture() {
        auto add = [&](const char *name, const char *item_path, int id) -> bind_rs_item & {
            return add_item(crate, name, item_path, id);
        };
        // The ids run from 1 in the order of adding, so the item with id n is crate.items[n - 1].
        // The owner_index and enum_used indices in the tests count from 0 and depend on this
        // order.
        add("Client", "shop::Client", 1);
        add("Reader", "shop::Reader", 2).lifetime_count = 1;
        add("Cache", "shop::Cache", 3).param_names = {"K", "V"};
        bind_rs_item &colour = add("Colour", "shop::Colour", 4);
        colour.is_enum = colour.data_free = 1;
        add("Shape", "shop::Shape", 5).is_enum = 1;
        // Two items with different paths share one language name on purpose, so that the second
        // one mapped meets a name that is already taken.
        add("Kind", "shop::a::error::Kind", 6).lang_name = "ErrorKind";
        add("Kind", "shop::b::error::Kind", 7).lang_name = "ErrorKind";
        // Pins both parameters of Cache, which is what lets the table expect shop::Cache<String,
        // i64>. Row -1 asks for the plain Int, written i64 in Rust.
        settings.struct_pins.push_back({"Cache", nullptr, 0, {{"K", TYPE_STRING, -1}, {"V", TYPE_INT, -1}}});
        // Runs after the items are added, because enum_used has its slots counted from the items
        // of the crate.
        bind_rs_writer_init(&w, &crate, &settings, "/p", &skipped);
    }
    // Takes the id, not the index: id 3 reads items[2] and gives the path shop::Cache.
    bind_rs_type_ptr item_type(int id) { return bind_rs_make_path(crate.items[id - 1].path, id); }
};

// Every row uses the same function, variant and writer, so a new row that maps a struct for the
// first time also changes the handle list expected at the end.
TEST(RsMapType, Table) {
    shop_fixture f;
    bind_rs_fn fn;
    fn.name = "f";
    // The other parameters start as copies of this one, and each then replaces both its name and
    // its bounds. The one named F ends up with no bounds at all.
    bind_rs_generic_param p;
    p.name = "P";
    p.bounds.push_back(bound("AsRef", bind_rs_make_path("std::path::Path", -1)));
    bind_rs_generic_param s = p;
    s.name = "S";
    s.bounds = {bound("Into", bind_rs_make_path("String", -1))};
    bind_rs_generic_param b = p;
    b.name = "B";
    b.bounds = {bound("AsRef", slice(prim("u8")))};
    bind_rs_generic_param d = p;
    d.name = "D";
    d.bounds = {bound("Display", nullptr)};
    bind_rs_generic_param free = p;
    free.name = "F";
    free.bounds.clear();
    fn.generics = {p, s, b, d, free};
    bind_function_hints variant;
    // T and W are not among fn.generics, so their rows can map only through these pins, while Q is
    // in neither place and must be refused. Code -2 pins T to Nothing, and W gets the sized row
    // that gives UInt16 and u16.
    variant.pins = {{"T", -2, -1}, {"W", TYPE_INT, ROW_UINT16}};

    struct Row {
        const char *what;
        bind_rs_type_ptr type;
        int kind;
        const char *lang, *rust;
        int borrowed, conversion;
        const char *reason;  // null: mapped
    };
    // Order matters here: "first ErrorKind" has to come before "second ErrorKind", which is
    // refused for the name the first one took. The rust text does not always show a borrow: &str
    // keeps its ampersand, but &i32 is expected as i32 with borrowed set to 1.
    const Row rows[] = {
        {"&str", ref(prim("str")), BIND_RS_STRING, "String", "&str", 1, 0, nullptr},
        {"String", bind_rs_make_path("String", 9), BIND_RS_STRING, "String", "String", 0, 0, nullptr},
        {"Vec<u8>", bind_rs_make_path("Vec", -1, {prim("u8")}), BIND_RS_BYTES, "Bytes", "Vec<u8>", 0, 0, nullptr},
        {"&[u8]", ref(slice(prim("u8"))), BIND_RS_BYTES, "Bytes", "&[u8]", 1, 0, nullptr},
        {"Vec<String>", bind_rs_make_path("Vec", -1, {bind_rs_make_path("String", -1)}), BIND_RS_LIST, "String",
         "Vec<String>", 0, 0, nullptr},
        {"Vec<Client>", bind_rs_make_path("Vec", -1, {f.item_type(1)}), 0, "", "", 0, 0,
         "Vec of Client is not supported"},
        {"&mut i32", ref(prim("i32"), 1), 0, "", "", 0, 0, "a &mut Int32 parameter is not supported"},
        {"&i32", ref(prim("i32")), BIND_RS_SCALAR, "Int32", "i32", 1, 0, nullptr},
        {"i64", prim("i64"), BIND_RS_SCALAR, "Int", "i64", 0, 0, nullptr},
        {"u64", prim("u64"), BIND_RS_SCALAR, "UInt64", "u64", 0, 0, nullptr},
        {"i128", prim("i128"), 0, "", "", 0, 0, "i128 values are not supported"},
        {"AsRef<Path>", generic("P"), BIND_RS_STRING, "String", "String", 0, BIND_RS_AS_REF, nullptr},
        {"Into<String>", generic("S"), BIND_RS_STRING, "String", "String", 0, BIND_RS_INTO, nullptr},
        {"AsRef<[u8]>", generic("B"), BIND_RS_BYTES, "Bytes", "Vec<u8>", 0, BIND_RS_AS_REF, nullptr},
        {"Display", generic("D"), 0, "", "", 0, 0, "generic parameter D (bound Display); add a variant pinning it"},
        {"unbounded", generic("F"), 0, "", "", 0, 0, "generic parameter F; add a variant pinning it"},
        {"unknown generic", generic("Q"), 0, "", "", 0, 0, "generic parameter Q; add a variant pinning it"},
        {"pinned Nothing", generic("T"), BIND_RS_NOTHING, "", "()", 0, BIND_RS_UNIT_PIN, nullptr},
        {"pinned UInt16", generic("W"), BIND_RS_SCALAR, "UInt16", "u16", 0, 0, nullptr},
        {"()", tuple({}), BIND_RS_NOTHING, "", "", 0, 0, nullptr},
        {"(i32, i32)", tuple({prim("i32"), prim("i32")}), 0, "", "", 0, 0, "these types are not supported"},
        {"[u8]", slice(prim("u8")), 0, "", "", 0, 0, "these types are not supported"},
        {"dyn", bind_rs_make_type(BIND_RS_OTHER, "dyn_trait"), 0, "", "", 0, 0,
         "trait object types are not supported"},
        {"array", bind_rs_make_type(BIND_RS_OTHER, "array"), 0, "", "", 0, 0, "array types are not supported"},
        {"impl", bind_rs_make_type(BIND_RS_IMPL, ""), 0, "", "", 0, 0, "impl Trait types are not supported"},
        {"unknown path", bind_rs_make_path("other::Thing", 99), 0, "", "", 0, 0, "type Thing is not supported"},
        {"Client", f.item_type(1), BIND_RS_HANDLE, "Client", "shop::Client", 0, 0, nullptr},
        {"&Client", ref(f.item_type(1)), BIND_RS_HANDLE, "Client", "shop::Client", 1, 0, nullptr},
        {"Reader", f.item_type(2), BIND_RS_BORROWED_HANDLE, "Reader", "shop::Reader<'_>", 0, 0, nullptr},
        {"Cache", f.item_type(3), BIND_RS_HANDLE, "Cache", "shop::Cache<String, i64>", 0, 0, nullptr},
        {"Colour", f.item_type(4), BIND_RS_ENUM, "Colour", "shop::Colour", 0, 0, nullptr},
        {"Shape", f.item_type(5), 0, "", "", 0, 0, "enum Shape has variants with data"},
        {"&mut Colour", ref(f.item_type(4), 1), 0, "", "", 0, 0, "a &mut Colour parameter is not supported"},
        {"first ErrorKind", f.item_type(6), BIND_RS_HANDLE, "ErrorKind", "shop::a::error::Kind", 0, 0, nullptr},
        {"second ErrorKind", f.item_type(7), 0, "", "", 0, 0,
         "type shop::b::error::Kind has the language name ErrorKind of shop::a::error::Kind"},
    };
    for (const Row &r : rows) {
        // A fresh result for each row, so a field the mapping leaves alone shows its default and
        // not the value of the row before.
        bind_rs_mapped_type m;
        std::string reason;
        int ok = bind_rs_map_type(&f.w, &fn, &variant, r.type.get(), &m, &reason);
        EXPECT_EQ(ok, r.reason ? 0 : 1) << r.what << ": " << reason;
        // For a refused row only the reason is compared; the kind and texts in such rows are
        // fillers and are not checked.
        if (r.reason) {
            EXPECT_EQ(reason, r.reason) << r.what;
            continue;
        }
        EXPECT_EQ(m.kind, r.kind) << r.what;
        EXPECT_EQ(m.lang_type, r.lang) << r.what;
        EXPECT_EQ(m.rust_text, r.rust) << r.what;
        EXPECT_EQ(m.borrowed, r.borrowed) << r.what;
        EXPECT_EQ(m.conversion, r.conversion) << r.what;
    }
    // Each struct registered once, in first use; enums marked as used.
    std::vector<std::string> handles;
    // Name and Rust type are joined so that one comparison covers both, along with the order and
    // the number of handles.
    for (const bind_rs_handle &h : f.w.handles) handles.push_back(h.name + " " + h.rust_type);
    // Client and &Client both map to the Client handle, yet it is listed once, and the refused
    // second ErrorKind adds no entry. The owned structs are held in an Option, while Reader, which
    // has a lifetime, is held directly.
    EXPECT_EQ(handles, (std::vector<std::string>{"Client Option<shop::Client>", "Reader shop::Reader<'_>",
                                                 "Cache Option<shop::Cache<String, i64>>",
                                                 "ErrorKind Option<shop::a::error::Kind>"}));
    // Index 3 is Colour (id 4), which was mapped. Index 4 is Shape (id 5), whose refusal must
    // leave its mark at 0.
    EXPECT_EQ(f.w.enum_used[3], 1);
    EXPECT_EQ(f.w.enum_used[4], 0);
}

// Generic parameters of the owner: Self, struct pins, and the refusal that
// names the struct hint to add.
TEST(RsMapType, OwnerGenerics) {
    shop_fixture f;
    bind_rs_fn m;
    m.name = "get";
    m.owner_name = "Cache";
    // Index 2 is Cache, the item with id 3.
    m.owner_index = 2;
    struct Row {
        const char *g;
        const char *lang;
        const char *reason;
    };
    // The writer holds a pointer to these settings, so a change made after its initialisation
    // still counts in the calls below. Only the pin of K is left.
    f.settings.struct_pins[0].pins.pop_back();  // V no longer pinned
    const Row rows[] = {
        {"K", "String", nullptr},
        {"V", "", "type Cache has generic parameter V; add struct \"Cache\" { V = <type> }"},
        {"Self", "", "type Cache has generic parameter V; add struct \"Cache\" { V = <type> }"},
    };
    for (const Row &r : rows) {
        bind_rs_mapped_type out;
        std::string reason;
        // The variant is null, so the struct pins are the only source for K and V. Self needs both
        // parameters and is therefore refused for V, with the same text as V itself.
        EXPECT_EQ(bind_rs_map_type(&f.w, &m, nullptr, generic(r.g).get(), &out, &reason), r.reason ? 0 : 1) << r.g;
        EXPECT_EQ(r.reason ? reason : out.lang_type, r.reason ? r.reason : r.lang) << r.g;
    }
    // K maps to a String, which needs no handle, and the refused Self must not leave a partly
    // built one behind.
    EXPECT_TRUE(f.w.handles.empty());
}

TEST(RsMapType, PrimitiveSelfAndPins) {
    shop_fixture f;
    bind_rs_fn m;
    bind_rs_item owner;
    owner.is_primitive = 1;
    struct Row {
        const char *owner;
        int kind;
        const char *rust;
    };
    bind_function_hints variant;
    // Needed by the slice row, where the element type comes from the pin of T: ROW_INT32 gives
    // Vec<i32>. The str and u8 rows get their results with the same pin present.
    variant.pins = {{"T", TYPE_INT, ROW_INT32}};
    const Row rows[] = {{"str", BIND_RS_STRING, "&str"}, {"slice", BIND_RS_LIST, "Vec<i32>"}, {"u8", 1, "u8"}};
    for (const Row &r : rows) {
        owner.name = r.owner;
        bind_rs_mapped_type out;
        std::string reason;
        ASSERT_EQ(bind_rs_map_primitive_self(&f.w, &m, &variant, &owner, &out, &reason), 1) << reason;
        EXPECT_EQ(out.kind, r.kind);
        EXPECT_EQ(out.rust_text, r.rust);
    }
    struct Pin {
        int code, row;
        const char *lang, *rust;
    };
    // Row -1 selects the plain type, so Int gives i64 and Float gives f32, while a named row such
    // as ROW_FLOAT64 selects the sized type, here f64.
    const Pin pins[] = {{TYPE_BYTES, -1, "Bytes", "Vec<u8>"}, {TYPE_STRING, -1, "String", "String"},
                        {TYPE_INT, ROW_SIZE, "Size", "usize"}, {TYPE_FLOAT, ROW_FLOAT64, "Float64", "f64"},
                        {TYPE_BOOL, -1, "Bool", "bool"},       {TYPE_CHAR, -1, "Char", "char"},
                        {TYPE_FLOAT, -1, "Float", "f32"},      {TYPE_INT, -1, "Int", "i64"}};
    for (const Pin &p : pins) {
        bind_rs_mapped_type out;
        bind_rs_pin_type(p.code, p.row, &out);
        EXPECT_EQ(out.lang_type, p.lang);
        EXPECT_EQ(out.rust_text, p.rust);
    }
}

// Each capital is split off on its own, so URLParser gives u_r_l_parser and not url_parser. No
// underscore is added at the start or after an existing one, which keeps Foo_Bar at foo_bar.
TEST(RsNames, CamelToSnake) {
    const char *const rows[][2] = {{"WebClient", "web_client"}, {"URLParser", "u_r_l_parser"},
                                   {"Foo_Bar", "foo_bar"},       {"", ""},
                                   {"IoError", "io_error"},     {"x", "x"}};
    for (const auto &r : rows) EXPECT_EQ(camel_to_snake(r[0]), r[1]) << r[0];
}

}  // namespace
