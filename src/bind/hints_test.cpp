/*
 * Feeds hints texts to the reader and checks what it stores or where it stops. Texts that must be
 * accepted go through read_ok, which returns the filled bind_settings; refused ones go through
 * hints_run, which runs the whole bind_command and keeps its status. Both write into a
 * bind_scratch, which also hands back the first reported message. bind_hints_from_header and
 * bind_hints_folder are called directly, with no file. The refusal tables compare whole messages,
 * so new wording or a moved column in the reader has to be carried over here.
 */
#include "bind/hints.h"

#include <gtest/gtest.h>

#include "base/diag.h"
#include "bind/command.h"
#include "bind/test_support.h"
#include "lang/types.h"

namespace {

// Reads a hints text through the whole command; the reader stops it
// before any tool runs.
struct hints_run {
    // Held as a member so that it outlives the command: the tests ask it for the first message and
    // for leftovers after the run.
    bind_scratch scratch;
    int status;
    explicit hints_run(const std::string &text) {
        std::string path = scratch.write("lib.bind.qb", text);
        status = bind_command(path.c_str(), nullptr, nullptr);
    }
};

// Writes the text one folder below the scratch folder, so that the folder stored in the settings
// can be told from the scratch folder itself. The checks are EXPECT because ASSERT can't be used
// in a function that returns a value; after a failed read the caller's own checks still run on
// whatever was filled in.
bind_settings read_ok(const std::string &text) {
    bind_scratch scratch;
    bind_settings s;
    std::string path = scratch.write("sub/lib.bind.qb", text);
    EXPECT_EQ(bind_hints_read_file(path.c_str(), &s), 0) << scratch.first();
    EXPECT_EQ(s.folder, scratch.dir + "/sub");
    return s;
}

// Some keys are written twice to show the rule for repeats. header and prefix add up in the order
// written, with duplicates and empty entries kept, so "sqlite3.h" comes back both first and third;
// package is replaced, so the last one wins.
TEST(BindHints, EveryKeyIsRead) {
    bind_settings s = read_ok(
        "bind \"sqlite\" {\n"
        "  header   = \"sqlite3.h\"\n"
        "  header   = [\"sub/extra.h\", \"sqlite3.h\"]\n"
        "  package  = \"sqlite3\"\n"
        "  package  = \"sqlite3.x\"\n"
        "  version  = \"3.40.1+ds-1\"\n"
        "  prefix   = [\"sqlite3_\", \"\"]\n"
        "  skip     = [\"sqlite3_trace\"]\n"
        "  prefix   = [\"SQLITE_\"]\n"
        "}\n"
        "struct \"Wrapper\" {\n  W = Bytes\n  N = UInt16\n}\n"
        "function \"sqlite3_exec\" {\n"
        "  names        = [\"\", \"count\"]\n"
        "  returns_text = \"library\"\n"
        "  out_text     = { errmsg = \"sqlite3_free\" }\n"
        "  bytes        = [{ data = \"dest\", length = \"destLen\" }]\n"
        "  out          = [\"ppDb\"]\n"
        "  array        = [{ data = \"base\", count = \"nmemb\", size = \"\", of = Int32 }]\n"
        "  arg_names    = { callback = [\"\", \"count\", \"values\"] }\n"
        "  text         = [{ data = \"ptr\", length = [\"size\", \"nmemb\"] }, { data = \"p\", length = \"n\" }]\n"
        "  points_to    = Float64\n"
        "  then         = [\"Statement::query_map\"]\n"
        "  T            = Nothing\n"
        "  variant \"printf_int\" {\n    value = Int32\n  }\n"
        "  variant \"on_write\" {\n"
        "    value     = callback(\"\")\n"
        "    user_data = \"CURLOPT_WRITEDATA\"\n"
        "  }\n"
        "  variant \"pinned\" {\n    T = Int64\n  }\n"
        "}\n");
    EXPECT_EQ(s.name, "sqlite");
    EXPECT_EQ(loc_line(s.loc), 1u);
    EXPECT_EQ(s.headers, (std::vector<std::string>{"sqlite3.h", "sub/extra.h", "sqlite3.h"}));
    EXPECT_EQ(s.package, "sqlite3.x");
    EXPECT_EQ(s.version, "3.40.1+ds-1");
    EXPECT_EQ(s.prefix, (std::vector<std::string>{"sqlite3_", "", "SQLITE_"}));
    EXPECT_EQ(s.skip, (std::vector<std::string>{"sqlite3_trace"}));
    EXPECT_FALSE(s.crate);

    // The sizes are checked with ASSERT so that the test stops here instead of indexing past the
    // end of a short vector.
    ASSERT_EQ(s.struct_pins.size(), 1u);
    EXPECT_EQ(s.struct_pins[0].name, "Wrapper");
    ASSERT_EQ(s.struct_pins[0].pins.size(), 2u);
    EXPECT_EQ(s.struct_pins[0].pins[0].code, TYPE_BYTES);
    EXPECT_EQ(s.struct_pins[0].pins[1].code, TYPE_INT);
    // UInt16 is stored as two facts: the plain type it is based on, TYPE_INT, and its row in
    // fixed_width_types.
    EXPECT_EQ(s.struct_pins[0].pins[1].row, ROW_UINT16);

    ASSERT_EQ(s.function_hints.size(), 1u);
    const bind_function_hints &f = s.function_hints[0];
    EXPECT_EQ(f.name, "sqlite3_exec");
    EXPECT_EQ(loc_line(f.loc), 15u);
    EXPECT_EQ(f.names, (std::vector<std::string>{"", "count"}));
    EXPECT_EQ(f.returns_text, "library");
    ASSERT_EQ(f.out_text.size(), 1u);
    EXPECT_EQ(f.out_text[0].parameter, "errmsg");
    EXPECT_EQ(f.out_text[0].freer, "sqlite3_free");
    ASSERT_EQ(f.bytes.size(), 1u);
    EXPECT_EQ(f.bytes[0].length, "destLen");
    EXPECT_EQ(f.bytes[0].lengths, (std::vector<std::string>{"destLen"}));
    EXPECT_EQ(f.out, (std::vector<std::string>{"ppDb"}));
    ASSERT_EQ(f.array.size(), 1u);
    EXPECT_EQ(f.array[0].count, "nmemb");
    // An empty size is accepted and stored, while an entry without "of" is refused, as the array
    // rows of the error table show.
    EXPECT_EQ(f.array[0].size, "");
    EXPECT_EQ(f.array[0].of_row, ROW_INT32);
    ASSERT_EQ(f.arg_names.size(), 1u);
    EXPECT_EQ(f.arg_names[0].callback, "callback");
    EXPECT_EQ(f.arg_names[0].names, (std::vector<std::string>{"", "count", "values"}));
    // A list of lengths gives no single length; a single one gives both.
    ASSERT_EQ(f.text.size(), 2u);
    EXPECT_FALSE(f.text[0].length);
    EXPECT_EQ(f.text[0].lengths, (std::vector<std::string>{"size", "nmemb"}));
    EXPECT_EQ(f.text[1].length, "n");
    EXPECT_EQ(f.points_to_code, TYPE_FLOAT);
    EXPECT_EQ(f.points_to_row, ROW_FLOAT64);
    EXPECT_EQ(f.then, (std::vector<std::string>{"Statement::query_map"}));
    ASSERT_EQ(f.pins.size(), 1u);
    // Nothing is no entry of hint_types, so a pin to it has a code of its own, -2, apart from the
    // -1 found where no value type was given.
    EXPECT_EQ(f.pins[0].code, -2);
    // Only variants take a value key, so a function's own value_code keeps -1.
    EXPECT_EQ(f.value_code, -1);

    ASSERT_EQ(f.variants.size(), 3u);
    EXPECT_EQ(f.variants[0].name, "printf_int");
    EXPECT_EQ(f.variants[0].value_row, ROW_INT32);
    // callback("") counts as a value even with empty type text: it leaves value_code at -1, yet it
    // meets the condition that user_data has to stand beside a callback.
    EXPECT_EQ(f.variants[1].callback_type, "");
    EXPECT_EQ(f.variants[1].user_data, "CURLOPT_WRITEDATA");
    EXPECT_EQ(f.variants[1].value_code, -1);
    EXPECT_EQ(f.variants[2].pins[0].code, TYPE_INT);
    EXPECT_TRUE(f.variants[2].variants.empty());
}

// The crate form of the bind block. path comes back as written: it isn't joined to the hints
// file's folder, though that is "sub" here.
TEST(BindHints, CrateKeys) {
    bind_settings s = read_ok(
        "bind \"req\" {\n  crate = \"my-crate\"\n  version = \"0.12.0\"\n  path = \"../crates/x\"\n"
        "  items = [\"Client::get\"]\n  features = [\"json\", \"rt+tls\", \"a/b\"]\n}\n");
    EXPECT_EQ(s.crate, "my-crate");
    EXPECT_EQ(s.path, "../crates/x");
    EXPECT_EQ(s.items, (std::vector<std::string>{"Client::get"}));
    EXPECT_EQ(s.features, (std::vector<std::string>{"json", "rt+tls", "a/b"}));
    EXPECT_TRUE(s.headers.empty());
}

TEST(BindHints, FolderOfTheHintsFile) {
    // A bare file name gives ".", not an empty text, so that a path joined onto the folder doesn't
    // turn into one from the root.
    EXPECT_EQ(bind_hints_folder("lib.bind.qb"), ".");
    EXPECT_EQ(bind_hints_folder("a/b/lib.bind.qb"), "a/b");
    EXPECT_EQ(bind_hints_folder("/lib.bind.qb"), "/");
}

TEST(BindHints, HeaderMode) {
    struct Row {
        // An empty error marks a row that must succeed; name is compared in those rows only, since
        // the loop skips the remaining checks after a refusal.
        const char *header, *package, *name, *error;
    };
    // The name is what follows the last slash, less the ".h": "include/zlib.h" gives "zlib",
    // "sub/.h" gives an empty name and "gtk.v3.h" gives "gtk.v3", whose dot is refused. "x-y", a
    // path through ".." and an absolute path are refused as headers, whatever name they would
    // give. The last two rows break bind_package_ok, one by its leading '-', the other by its
    // space.
    const Row rows[] = {
        {"include/zlib.h", nullptr, "zlib", ""},
        {"zlib.h", "zlib", "zlib", ""},
        {"x-y", nullptr, "", "header must be a header name in quotes or a list of them"},
        {"../zlib.h", nullptr, "", "header must be a header name in quotes or a list of them"},
        {"/usr/include/zlib.h", nullptr, "", "header must be a header name in quotes or a list of them"},
        {"sub/.h", nullptr, "", "name must not be empty"},
        {"gtk.v3.h", nullptr, "", "name \"gtk.v3\" may only contain letters, digits, '_' and '-'"},
        {"zlib.h", "-lz", "", "package must be text in quotes"},
        {"zlib.h", "a b", "", "package must be text in quotes"},
    };
    for (const Row &r : rows) {
        // Made anew for each row: the expected first message changes from row to row, so none may
        // be carried over from the one before.
        bind_scratch scratch;
        bind_settings s;
        int rc = bind_hints_from_header(r.header, r.package, &s);
        EXPECT_EQ(scratch.first(), r.error) << r.header;
        if (*r.error) {
            EXPECT_EQ(rc, 1) << r.header;
            continue;
        }
        EXPECT_EQ(rc, 0) << r.header;
        EXPECT_EQ(s.name, r.name);
        EXPECT_EQ(s.headers, (std::vector<std::string>{r.header}));
        EXPECT_EQ(s.package.has_value(), r.package != nullptr);
        // No hints file exists in this mode, so the folder is the current one and there is no file
        // to name in a message.
        EXPECT_EQ(s.folder, ".");
        EXPECT_EQ(s.file, nullptr);
    }
}

// Each text stops the command with status 1 at its place, before any tool
// runs or any folder is made.
TEST(BindHints, ErrorsStopAtTheirPlace) {
    struct Row {
        // Strings rather than the plain pointers of HeaderMode: many rows build their text by
        // adding to bind_z, and a pointer into that temporary would dangle once the table is
        // built. error starts with line:column, both counted from 1.
        std::string text, error;
    };
    const std::string bind_z = "bind \"z\" {\n  header = \"z.h\"\n}\n";
    // The place tells what was wrong. A value of the wrong kind is reported at the value, so then
    // = "a" gives 5:10; a bad element of a list at the element, so names = ["a b"] gives 5:12; an
    // entry that lacks a key at its opening brace; a block that lacks something as a whole at the
    // block, as with header = [], which reads well but leaves no header. A misspelt key gets a
    // close known one in brackets, [header] for hedaer, while value in a function block gets no
    // suggestion.
    const Row rows[] = {
        // The file's shape.
        {"x = 1\nbind \"z\" {\n  header = \"z.h\"\n}\n",
         "1:1 a hints file holds a bind \"<library>\" { ... } block and function \"<name>\" { ... } blocks"},
        {"function \"f\" {\n}\n", "1:1 the hints file has no bind \"<library>\" { header = \"<name>.h\" } block"},
        {"bind \"z\" {\n  header = \"z.h\"\n}\nbind \"y\" {\n  crate = \"y\"\n}\n",
         "4:1 expected one bind \"<library>\" { ... } block and function \"<name>\" { ... } blocks"},
        {"bind \"z\" {\n  header = \"z.h\"\n}\nfunction \"a\" \"b\" {\n}\n",
         "4:1 expected one bind \"<library>\" { ... } block and function \"<name>\" { ... } blocks"},
        {"library \"z\" {\n}\n",
         "1:1 expected one bind \"<library>\" { ... } block and function \"<name>\" { ... } blocks"},
        {"bind \"z\" {\n  x = 1 +\n}\n", "3:1 expected an operand, found '}'"},
        // The bind block.
        {"bind \"z\" {\n  hedaer = \"z.h\"\n}\n", "2:3 unknown hint \"hedaer\" in bind [header]"},
        {"bind \"z\" {\n  header = []\n}\n",
         "1:1 bind \"z\" needs header = \"<name>.h\" (a C library) or crate = \"<name>\" (a Rust crate)"},
        {"bind \"z\" {\n  header = \"z.h\"\n  crate = \"z\"\n}\n",
         "1:1 bind \"z\" names both a header and a crate; a bind block reads one"},
        {"bind \"z\" {\n  header = \"z.h\"\n  function \"f\" {\n  }\n}\n",
         "3:3 bind \"z\" takes settings only; write function blocks beside it"},
        {"bind \"z\" {\n  header = 5\n}\n", "2:12 header must be a header name in quotes or a list of them"},
        {"bind \"z\" {\n  header = [\"z.h\", 3]\n}\n", "2:20 header must be a header name in quotes or a list of them"},
        {"bind \"z\" {\n  header = \"z.h\"\n  package = \"\"\n}\n", "3:13 package must be text in quotes"},
        {"bind \"z\" {\n  header = \"z.h\"\n  version = \"${v}\"\n}\n", "3:13 version must be text in quotes"},
        {"bind \"z\" {\n  header = \"z.h\"\n  prefix = \"z_\"\n}\n",
         "3:12 prefix must be a list of name beginnings, e.g. [\"sqlite3_\", \"SQLITE_\"]"},
        {"bind \"z\" {\n  header = \"z.h\"\n  skip = [1]\n}\n", "3:11 skip must be a list of names, e.g. [\"sqlite3_trace\"]"},
        {"bind \"z\" {\n  crate = \"z\"\n  items = \"a\"\n}\n", "3:11 items must be a list of paths, e.g. [\"Connection::open\"]"},
        {"bind \"z\" {\n  crate = \"z\"\n  features = \"a\"\n}\n",
         "3:14 features must be a list of cargo features, e.g. [\"bundled\"]"},
        // Names that would leave the hints file unsafely.
        {"bind \"../z\" {\n  header = \"z.h\"\n}\n", "1:1 name \"../z\" may only contain letters, digits, '_' and '-'"},
        {"bind \"\" {\n  header = \"z.h\"\n}\n", "1:1 name must not be empty"},
        {"bind \"z\" {\n  header = \"z.h\"\n  version = \"..\"\n}\n",
         "3:13 version \"..\" must be a folder name of letters, digits, '.', '_', '+' and '-', not \".\" or \"..\""},
        {"bind \"z\" {\n  header = \"z.h\"\n  version = \"1/2\"\n}\n",
         "3:13 version \"1/2\" must be a folder name of letters, digits, '.', '_', '+' and '-', not \".\" or \"..\""},
        {"bind \"z\" {\n  header = \"../z.h\"\n}\n", "2:12 header must be a header name in quotes or a list of them"},
        {"bind \"z\" {\n  header = [\"z.h\", \"\"]\n}\n", "2:20 header must be a header name in quotes or a list of them"},
        {"bind \"z\" {\n  header = \"z>\\n#include <x.h\"\n}\n",
         "2:12 header must be a header name in quotes or a list of them"},
        {"bind \"z\" {\n  header = \"z.h\"\n  package = \"--define-variable=x\"\n}\n",
         "3:13 package must be text in quotes"},
        {"bind \"z\" {\n  crate = \"-p\"\n}\n", "2:11 crate must be text in quotes"},
        {"bind \"z\" {\n  crate = \"z\"\n  features = [\"a\\\" ]\"]\n}\n",
         "3:15 features must be a list of cargo features, e.g. [\"bundled\"]"},
        {bind_z + "function \"f\" {\n  variant \"my kind\" {\n    value = Int32\n  }\n}\n",
         "5:3 expected variant \"<ability kind>\" { value = ... } inside function \"f\""},
        {bind_z + "function \"f\" {\n  names = [\"a b\"]\n}\n",
         "5:12 names must be a list of parameter names, e.g. [\"base\", \"count\"]"},
        {bind_z + "function \"f\" {\n  arg_names = { cb = [\"\", \"x.y\"] }\n}\n",
         "5:27 arg_names must be { callback = [\"\", \"count\", ...] }"},
        {bind_z + "function \"f\" {\n  returns_text = \"free(p)\"\n}\n",
         "5:18 returns_text must be \"library\" or the name of the function that frees the text"},
        {bind_z + "function \"f\" {\n  out_text = { errmsg = \"sqlite3_free;\" }\n}\n",
         "5:16 out_text must be { parameter = \"freeing function\" }, e.g. { errmsg = \"sqlite3_free\" }"},
        {bind_z + "function \"f\" {\n  variant \"v\" {\n    value = callback(\"int (*)(int); }\")\n  }\n}\n",
         "6:13 value must be a type such as String or Int64, or callback(\"<C function pointer type>\")"},
        {bind_z + "function \"f\" {\n  variant \"v\" {\n    value = callback(\"x\")\n    user_data = \"A B\"\n  }\n}\n",
         "7:17 user_data must name the option that passes the callback's data, e.g. \"CURLOPT_WRITEDATA\""},
        // Function, variant and struct blocks.
        {bind_z + "function \"f\" {\n  value = Int32\n}\n", "5:3 unknown hint \"value\" in function \"f\""},
        {bind_z + "function \"f\" {\n  variant \"v\" {\n    names = [\"a\"]\n  }\n}\n",
         "6:5 unknown hint \"names\" in variant \"v\""},
        {bind_z + "function \"f\" {\n  nmaes = [\"a\"]\n}\n", "5:3 unknown hint \"nmaes\" in function \"f\" [names]"},
        {bind_z + "function \"f\" {\n  variant \"v\" {\n    value = Int32\n    user_data = \"X\"\n  }\n}\n",
         "5:3 variant \"v\": user_data needs value = callback(\"...\")"},
        {bind_z + "function \"f\" {\n  variant \"v\" {\n  }\n}\n",
         "5:3 variant \"v\" needs value = <type>, value = callback(\"...\") or a pinned generic parameter such as T = "
         "Int64"},
        {bind_z + "function \"f\" {\n  variant \"v\" {\n    value = Int32\n    variant \"w\" {\n    }\n  }\n}\n",
         "7:5 expected variant \"<ability kind>\" { value = ... } inside variant \"v\""},
        {bind_z + "function \"f\" {\n  thing \"v\" {\n  }\n}\n",
         "5:3 expected variant \"<ability kind>\" { value = ... } inside function \"f\""},
        {bind_z + "function \"f\" {\n  T = Foo\n}\n",
         "5:7 function \"f\" pins T to a type such as String, Int64, Bytes or Nothing"},
        {bind_z + "function \"f\" {\n  bytes = \"x\"\n}\n",
         "5:11 bytes must be a list like [{ data = \"dest\", length = \"destLen\" }]"},
        {bind_z + "function \"f\" {\n  bytes = [{ data = \"d\", length = [\"a\", \"b\"] }]\n}\n",
         "5:26 bytes must be a list like [{ data = \"dest\", length = \"destLen\" }]"},
        {bind_z + "function \"f\" {\n  bytes = [{ data = \"d\" }]\n}\n",
         "5:12 bytes must be a list like [{ data = \"dest\", length = \"destLen\" }]"},
        {bind_z + "function \"f\" {\n  text = [{}]\n}\n",
         "5:11 text must be a list like [{ data = \"ptr\", length = [\"size\", \"nmemb\"] }]"},
        {bind_z + "function \"f\" {\n  text = [{ data = \"p\", size = \"n\" }]\n}\n",
         "5:25 text must be a list like [{ data = \"ptr\", length = [\"size\", \"nmemb\"] }]"},
        {bind_z + "function \"f\" {\n  array = [{ data = \"b\", count = \"n\", size = \"s\" }]\n}\n",
         "5:12 array must be a list like [{ data = \"base\", count = \"nmemb\", size = \"size\", of = Int32 }]"},
        {bind_z + "function \"f\" {\n  array = [{ data = \"b\", count = \"n\", size = \"s\", of = Foo }]\n}\n",
         "5:51 array must be a list like [{ data = \"base\", count = \"nmemb\", size = \"size\", of = Int32 }]"},
        {bind_z + "function \"f\" {\n  arg_names = [\"a\"]\n}\n", "5:15 arg_names must be { callback = [\"\", \"count\", ...] }"},
        {bind_z + "function \"f\" {\n  points_to = \"Int32\"\n}\n", "5:15 points_to must be a type such as Int32"},
        {bind_z + "function \"f\" {\n  then = \"a\"\n}\n", "5:10 then must be a list of methods, e.g. [\"Statement::query_map\"]"},
        {bind_z + "function \"f\" {\n  variant \"v\" {\n    value = 5\n  }\n}\n",
         "6:13 value must be a type such as String or Int64, or callback(\"<C function pointer type>\")"},
        {bind_z + "struct \"S\" {\n  w = Bytes\n}\n",
         "5:3 struct \"S\" pins generic parameters by their capitalised names, e.g. W = Bytes"},
        {bind_z + "struct \"S\" {\n  W = Nothing\n}\n", "5:7 struct \"S\" pins W to a type such as String, Int64 or Bytes"},
    };
    for (const Row &r : rows) {
        hints_run run(r.text);
        // Status 1 stands for wrong hints; a file that can't be read gives 2, as UnreadableFile
        // checks.
        EXPECT_EQ(run.status, 1) << r.text;
        EXPECT_EQ(run.scratch.first(), r.error) << r.text;
        // Exactly one message: reading ends at the first mistake instead of going on to report
        // what follows from it.
        EXPECT_EQ(diag_list.size(), 1u) << r.text;
        EXPECT_TRUE(run.scratch.nothing_left()) << r.text;
    }
}

// The path is inside the scratch folder but is never written, so the open fails. The message has
// no line and column, as there is no text to point into, and it ends in the system's wording for
// ENOENT.
TEST(BindHints, UnreadableFile) {
    bind_scratch scratch;
    std::string path = scratch.dir + "/missing.bind.qb";
    EXPECT_EQ(bind_command(path.c_str(), nullptr, nullptr), 2);
    EXPECT_EQ(scratch.first(), "cannot read " + path + ": No such file or directory");
    EXPECT_TRUE(scratch.nothing_left());
}

}  // namespace
