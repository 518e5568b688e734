/*
 * Reads small rustdoc JSON fixtures through bind_rs_read_crate and compares the filled crate with
 * values written out by hand. Tests fetch records by name, through item_named and fn_named, or by
 * index, and then check their fields. Except in the standard library test, which reads three files
 * into one record in a set order, each read gets a fresh crate at offset 0. The path helpers are
 * also tried on a crate built in memory, with no JSON involved.
 */
#include "bind/rs_crate.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "bind/test_support.h"

namespace {

// A fixture that cannot be read becomes empty text, which the reader refuses with 2, so the test
// fails on its status check.
std::string fixture(const std::string &name) {
    return read_file(std::string(QB_SOURCE_DIR) + "/tests/bind/rustdoc/" + name).value_or("");
}

// Reads one fixture into a fresh crate; a failed read fails the test.
bind_rs_crate read_fixture(const std::string &name) {
    // Made before the read, so that first() can give the error reported by a failed read as the
    // failure message.
    bind_scratch scratch;
    bind_rs_crate crate;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_EQ(bind_rs_read_crate(fixture(name), &crate, 0), 0) << scratch.first();
    return crate;
}

// The pointer goes into c.items, so it holds while the crate lives and its items do not move. The
// first match wins.
const bind_rs_item *item_named(const bind_rs_crate &c, const std::string &name) {
    for (const bind_rs_item &i : c.items)
        if (i.name == name) return &i;
    return nullptr;
}

// An empty owner selects free functions, since a missing owner_name is compared as empty text. The
// first match wins, so functions that share owner and name are not told apart.
const bind_rs_fn *fn_named(const bind_rs_crate &c, const std::string &owner, const std::string &name) {
    for (const bind_rs_fn &f : c.functions)
        if (f.name == name && f.owner_name.value_or("") == owner) return &f;
    return nullptr;
}

TEST(RsReadCrate, RefusedTexts) {
    struct Row {
        std::string text, error;
        int format;
    };
    // The format column is what the crate holds after the refusal: an unsupported 60 is still
    // recorded, while a missing version and the string "61" both leave 0.
    const Row rows[] = {
        {"", "rustdoc JSON could not be read", 0},
        {"{\"format_version\": ", "rustdoc JSON could not be read", 0},
        {"{\"format_version\": 60, \"index\": {}}",
         "rustdoc JSON format 60 is not supported (quillbay reads format 61); set QUILLBAY_CARGO to a nightly cargo "
         "from 2026-10",
         60},
        {"{\"index\": {}}",
         "rustdoc JSON format 0 is not supported (quillbay reads format 61); set QUILLBAY_CARGO to a nightly cargo "
         "from 2026-10",
         0},
        {"{\"format_version\": \"61\"}",
         "rustdoc JSON format 0 is not supported (quillbay reads format 61); set QUILLBAY_CARGO to a nightly cargo "
         "from 2026-10",
         0},
    };
    for (const Row &r : rows) {
        bind_scratch scratch;
        bind_rs_crate crate;
        EXPECT_EQ(bind_rs_read_crate(r.text, &crate, 0), 2) << r.text;
        EXPECT_EQ(scratch.first(), r.error);
        EXPECT_EQ(crate.format_version, r.format);
        EXPECT_TRUE(crate.items.empty());
    }
}

// Named re-exports, glob uses and items no public path reaches; an id too
// large for any table is simply not there.
TEST(RsReadCrate, PublicPaths) {
    bind_rs_crate c = read_fixture("paths.json");
    EXPECT_EQ(c.crate_name, "demo");
    EXPECT_EQ(c.crate_version, "0.3.1");
    EXPECT_EQ(c.format_version, 61);
    ASSERT_EQ(c.items.size(), 3u);
    EXPECT_EQ(item_named(c, "Hidden")->path, "demo::Hidden");
    EXPECT_EQ(item_named(c, "Unreached")->path, "demo::inner::Unreached");
    EXPECT_EQ(item_named(c, "Extra")->path, "demo::Extra");
    // The fixture is read at offset 0, so this is the id as the file has it.
    EXPECT_EQ(item_named(c, "Extra")->id, 8);
    ASSERT_EQ(c.functions.size(), 1u);
    // The field is optional, and an empty optional is unequal to text, so this also proves that
    // the path is set.
    EXPECT_EQ(c.functions[0].module_path, "demo");
}

TEST(RsReadCrate, LanguageNamesOfSharedNames) {
    // The checks below go by index, because item_named stops at the first match and could not tell
    // items of one name apart.
    bind_rs_crate c = read_fixture("names.json");
    ASSERT_EQ(c.items.size(), 3u);
    EXPECT_EQ(c.items[0].lang_name, "IoError");
    EXPECT_EQ(c.items[1].lang_name, "FmtError");
    EXPECT_EQ(c.items[2].lang_name, "Unique");
}

TEST(RsReadCrate, Enums) {
    bind_rs_crate c = read_fixture("enums.json");
    struct Row {
        const char *name;
        int data_free;
        std::vector<std::string> variants;
    };
    // An enum without variants counts as data free (Never), and one that is not data free still
    // lists its variant names (Shade).
    const Row rows[] = {
        {"Plain", 1, {"Red", "Green"}},
        {"Shade", 0, {"Red", "Grey"}},  // an id naming nothing is passed over
        {"Never", 1, {}},
    };
    for (const Row &r : rows) {
        const bind_rs_item *i = item_named(c, r.name);
        ASSERT_TRUE(i) << r.name;
        EXPECT_EQ(i->is_enum, 1);
        EXPECT_EQ(i->data_free, r.data_free) << r.name;
        EXPECT_EQ(i->variant_names, r.variants) << r.name;
    }
}

TEST(RsReadCrate, ImplMethods) {
    bind_rs_crate c = read_fixture("impls.json");
    const bind_rs_fn *get = fn_named(c, "Client", "get");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->self_kind, BIND_RS_REF_SELF);
    EXPECT_EQ(get->owner_index, 0);
    // The receiver is not among the parameters; self_kind alone records it.
    EXPECT_EQ(get->param_names, std::vector<std::string>{"key"});
    ASSERT_EQ(get->param_types[0]->kind, BIND_RS_REF);
    EXPECT_EQ(get->param_types[0]->inner->name, "str");
    ASSERT_TRUE(get->output);
    EXPECT_EQ(get->output->name, "String");
    EXPECT_EQ(get->output->item_path, "std::string::String");
    EXPECT_FALSE(get->trait_name);

    EXPECT_FALSE(fn_named(c, "Client", "secret")) << "a private inherent method is not read";
    const bind_rs_fn *flush = fn_named(c, "Client", "flush");
    ASSERT_TRUE(flush) << "a trait impl's method is read whatever its visibility";
    EXPECT_EQ(flush->trait_name, "Write");
    EXPECT_EQ(flush->trait_path, "std::io::Write");
    EXPECT_EQ(flush->self_kind, BIND_RS_MUT_SELF);
    int flushes = 0;
    // Counted by hand, because fn_named would stop at the first flush and hide a second one.
    for (const bind_rs_fn &f : c.functions) flushes += f.name == "flush";
    EXPECT_EQ(flushes, 1) << "the blanket impl is passed over";

    const bind_rs_fn *boxed = fn_named(c, "Client", "boxed");
    ASSERT_TRUE(boxed);
    EXPECT_EQ(boxed->self_kind, BIND_RS_VALUE_SELF);
    EXPECT_EQ(boxed->is_unsafe, 1);
    EXPECT_EQ(boxed->is_async, 1);

    // This method is taken from the trait, not from the impl's own text; bind_rs_function looks at
    // provided_only to decide whether it can bind it.
    const bind_rs_fn *provided = fn_named(c, "Client", "write_all");
    ASSERT_TRUE(provided);
    EXPECT_EQ(provided->provided_only, 1);
    EXPECT_EQ(provided->trait_path, "std::io::Write");
    EXPECT_EQ(c.items[0].trait_names, std::vector<std::string>{"Write"});

    const bind_rs_item *wrap = item_named(c, "Wrap");
    // Lifetimes are counted apart from type parameters, so param_names lists T alone.
    EXPECT_EQ(wrap->lifetime_count, 1);
    EXPECT_EQ(wrap->param_names, std::vector<std::string>{"T"});
    const bind_rs_fn *wget = fn_named(c, "Wrap", "get");
    ASSERT_TRUE(wget);
    ASSERT_EQ(wget->generics.size(), 2u);
    // The owner's parameter T comes before U, and both are found in the one generics list.
    EXPECT_EQ(wget->generics[0].name, "T");
    EXPECT_EQ(wget->generics[1].name, "U");
    ASSERT_EQ(wget->generics[1].bounds.size(), 1u);
    EXPECT_EQ(wget->generics[1].bounds[0].trait_name, "AsRef");
    EXPECT_EQ(wget->generics[1].bounds[0].first_arg->name, "str");
    EXPECT_EQ(wget->generics[1].is_static, 1) << "from the where clause";
    // Patterns are kept as written. The binder later turns the underscore into arg1, by position,
    // because nothing is left of it once its leading underscores are cut.
    EXPECT_EQ(wget->param_names, (std::vector<std::string>{"_", "(a, b)"}));
    EXPECT_EQ(wget->param_types[1]->kind, BIND_RS_TUPLE);
    EXPECT_EQ(wget->param_types[1]->args.size(), 2u);
}

// The standard library: three files, their ids apart, the first file's name
// and version kept, and a type of one file found among another's items.
TEST(RsReadCrate, StandardLibraryFiles) {
    bind_scratch scratch;
    bind_rs_crate c;
    // The order matters: the first file gives the crate its name and version. The offsets lie
    // 100000000 apart, so File (2 in std) and Vec (2 in alloc) stay distinct as 2 and 200000002.
    ASSERT_EQ(bind_rs_read_crate(fixture("std/std.json"), &c, 0), 0);
    ASSERT_EQ(bind_rs_read_crate(fixture("std/core.json"), &c, 100000000), 0);
    ASSERT_EQ(bind_rs_read_crate(fixture("std/alloc.json"), &c, 200000000), 0);
    EXPECT_EQ(c.crate_name, "std");
    EXPECT_EQ(c.crate_version, "1.97.0");
    EXPECT_EQ(item_named(c, "File")->id, 2);
    EXPECT_EQ(item_named(c, "i32")->id, 100000003);
    EXPECT_EQ(item_named(c, "i32")->is_primitive, 1);
    const bind_rs_item *vec = item_named(c, "Vec");
    ASSERT_TRUE(vec);
    EXPECT_EQ(vec->id, 200000002);
    // An item keeps the path of the crate that defines it, while item_path in a type has the std
    // form; the lookup has to bridge the two.
    EXPECT_EQ(vec->path, "alloc::vec::Vec");
    const bind_rs_fn *take = fn_named(c, "", "take");
    ASSERT_TRUE(take);
    EXPECT_EQ(take->module_path, "core::mem");
    EXPECT_EQ(take->param_types[0]->item_path, "std::iter::Iterator");
    EXPECT_EQ(take->param_types[0]->id, 100000005);
    EXPECT_EQ(take->output->item_path, "std::vec::Vec");
    // Found by its standard path: core's id for it names no item here.
    EXPECT_EQ(bind_rs_find_item(&c, take->output.get()), vec);
    // Without id and item_path only the plain name is left, so this tries the lookup by name.
    bind_rs_type by_name = *take->output;
    by_name.id = -1;
    by_name.item_path.reset();
    EXPECT_EQ(bind_rs_find_item(&c, &by_name), vec);
}

TEST(RsPaths, StdPathAndHintMatching) {
    struct StdRow {
        const char *in, *out;
    };
    // Inner modules are dropped down to the first one, as in alloc::vec::into_iter::IntoIter. A
    // path with no module between crate and name is left alone.
    const StdRow std_rows[] = {
        {"core::option::Option", "std::option::Option"},
        {"alloc::vec::into_iter::IntoIter", "std::vec::IntoIter"},
        {"core::Option", "core::Option"},
        {"mycrate::a::B", "mycrate::a::B"},
    };
    for (const StdRow &r : std_rows) EXPECT_EQ(bind_rs_std_path(r.in), r.out) << r.in;

    bind_rs_crate c;
    c.items.push_back({});
    c.items[0].name = "Client";
    c.items[0].path = "mycrate::Client";
    bind_rs_fn method;
    method.name = "get";
    method.owner_name = "Client";
    method.owner_index = 0;
    bind_rs_fn free;
    free.name = "get";
    free.module_path = "mycrate::net";
    // With no owner item there is no full path to compare, so only Owner::name matches.
    bind_rs_fn foreign = method;
    foreign.owner_index = -1;
    foreign.owner_name = "Other";
    struct Row {
        const char *hint;
        const bind_rs_fn *fn;
        bool match;
    };
    // A hint matches whole segments counted from the end: net::get fits and et::get does not. A
    // method needs its owner in the hint, so a bare get fits the free function alone.
    const Row rows[] = {
        {"Client::get", &method, true},    {"mycrate::Client::get", &method, true},
        {"get", &method, false},           {"ient::get", &method, false},
        {"Client::put", &method, false},   {"get", &free, true},
        {"net::get", &free, true},         {"mycrate::net::get", &free, true},
        {"et::get", &free, false},         {"Other::get", &foreign, true},
        {"x::Other::get", &foreign, false},
    };
    for (const Row &r : rows) EXPECT_EQ(bind_rs_path_matches(&c, r.hint, r.fn), r.match) << r.hint;
}

}  // namespace
