/*
 * Checks type classification, handle naming and the choice of wanted declarations against
 * hand-built data, without running clang. library() supplies the typedefs, records and enums that
 * both type tests parse against. Most cases are table rows, and the spelling or name is streamed
 * into the failure message to show which row broke. The handle test differs in that its calls
 * share one writer, so the order of its rows matters.
 */
#include "bind/c_types.h"

#include <gtest/gtest.h>

#include "lang/types.h"

namespace {

// Declarations shaped like the system's: chains of typedefs down to the
// base words, opaque and defined records, enums by typedef and by tag.
bind_c_decls library() {
    // Typedef names and targets go into two lists matched by index; add() keeps them in step.
    bind_c_decls d;
    auto add = [&](const char *name, const char *type) {
        d.typedef_names.push_back(name);
        d.typedef_types.push_back(type);
    };
    add("uint64_t", "__uint64_t");
    add("__uint64_t", "unsigned long");
    add("ssize_t", "__ssize_t");
    add("__ssize_t", "long");
    add("CURL", "void");
    // The typedef and the record share a name, as C allows. The target keeps its "struct " prefix,
    // so following it does not lead back to the typedef.
    add("sqlite3", "struct sqlite3");
    // The record is listed as defined below, so z_stream is a struct that needs hints, while
    // sqlite3 is declared without a definition and becomes a handle.
    add("z_stream", "struct z_stream_s");
    add("cb_t", "void (*)(void *)");
    add("cstr", "const char *");
    add("pp", "int **");
    add("ld", "long double");
    add("vint", "volatile int");
    // Forty links, t0 to t39, each naming the next. From t20 the base word is reached in the 22nd
    // round, within the limit of 32; from t0 it is not.
    for (int i = 0; i < 40; i++) {
        d.typedef_names.push_back("t" + std::to_string(i));
        d.typedef_types.push_back("t" + std::to_string(i + 1));
    }
    add("t40", "int");
    d.declared_records = {"sqlite3"};
    d.defined_records = {"z_stream_s"};
    // An enum known by its typedef has the same text in both fields. The next one is known by its
    // tag, so its C spelling carries "enum ".
    d.enums.push_back({"level", "level", {"LOW"}, "/inc/a.h"});
    d.enums.push_back({"color", "enum color", {"RED"}, "/inc/a.h"});
    return d;
}

// One row per rule of the parser: base words, fixed-width rows, qualifiers, typedef chains,
// handles, records and enums.
TEST(BindCParseType, Spellings) {
    struct Row {
        const char *spelling;
        int cls, code, row, depth, is_const;
        const char *name;  // handle or struct name, or the enum's index as text
    };
    // Row -1 appears both for plain long or float and for types that are no number at all; cls
    // tells the two apart. long double is the unknown class with row -2.
    const Row rows[] = {
        {"char *const", BIND_C_CHAR, 0, -1, 1, 0, ""},
        {"const char *", BIND_C_CHAR, 0, -1, 1, 1, ""},
        {"char", BIND_C_CHAR, 0, -1, 0, 0, ""},
        {"size_t", BIND_C_NUMBER, TYPE_INT, ROW_SIZE, 0, 0, ""},
        {"size_t *", BIND_C_NUMBER, TYPE_INT, ROW_SIZE, 1, 0, ""},
        {"signed char", BIND_C_NUMBER, TYPE_INT, ROW_INT8, 0, 0, ""},
        {"unsigned char", BIND_C_NUMBER, TYPE_INT, ROW_UINT8, 0, 0, ""},
        {"short", BIND_C_NUMBER, TYPE_INT, ROW_INT16, 0, 0, ""},
        {"unsigned short int", BIND_C_NUMBER, TYPE_INT, ROW_UINT16, 0, 0, ""},
        {"int", BIND_C_NUMBER, TYPE_INT, ROW_INT32, 0, 0, ""},
        {"signed", BIND_C_NUMBER, TYPE_INT, ROW_INT32, 0, 0, ""},
        {"unsigned", BIND_C_NUMBER, TYPE_INT, ROW_UINT32, 0, 0, ""},
        {"const unsigned int *const *", BIND_C_NUMBER, TYPE_INT, ROW_UINT32, 2, 1, ""},
        {"long", BIND_C_NUMBER, TYPE_INT, -1, 0, 0, ""},
        {"long long int", BIND_C_NUMBER, TYPE_INT, -1, 0, 0, ""},
        {"unsigned long long", BIND_C_NUMBER, TYPE_INT, ROW_UINT64, 0, 0, ""},
        {"float", BIND_C_NUMBER, TYPE_FLOAT, -1, 0, 0, ""},
        {"double", BIND_C_NUMBER, TYPE_FLOAT, ROW_FLOAT64, 0, 0, ""},
        {"long double", BIND_C_UNKNOWN, 0, -2, 0, 0, ""},
        {"ld", BIND_C_UNKNOWN, 0, -2, 0, 0, ""},
        {"_Bool", BIND_C_BOOL, 0, -1, 0, 0, ""},
        {"bool", BIND_C_BOOL, 0, -1, 0, 0, ""},
        {"void", BIND_C_VOID, 0, -1, 0, 0, ""},
        {"void *", BIND_C_VOID, 0, -1, 1, 0, ""},
        {"uint64_t", BIND_C_NUMBER, TYPE_INT, ROW_UINT64, 0, 0, ""},
        {"ssize_t", BIND_C_NUMBER, TYPE_INT, -1, 0, 0, ""},
        {"vint", BIND_C_NUMBER, TYPE_INT, ROW_INT32, 0, 0, ""},
        {"cstr", BIND_C_CHAR, 0, -1, 1, 1, ""},
        {"pp *", BIND_C_NUMBER, TYPE_INT, ROW_INT32, 3, 0, ""},
        {"CURL *", BIND_C_HANDLE, 0, -1, 1, 0, "CURL"},
        {"sqlite3 **", BIND_C_HANDLE, 0, -1, 2, 0, "sqlite3"},
        {"struct sqlite3 *", BIND_C_HANDLE, 0, -1, 1, 0, "struct sqlite3"},
        {"z_stream *", BIND_C_STRUCT, 0, -1, 1, 0, "z_stream"},
        {"struct unknown_s", BIND_C_STRUCT, 0, -1, 0, 0, "struct unknown_s"},
        {"union u", BIND_C_STRUCT, 0, -1, 0, 0, "union u"},
        {"level", BIND_C_ENUM, 0, -1, 0, 0, "0"},
        {"enum color *", BIND_C_ENUM, 0, -1, 1, 0, "1"},
        {"t20", BIND_C_NUMBER, TYPE_INT, ROW_INT32, 0, 0, ""},
        {"t0", BIND_C_UNKNOWN, 0, -1, 0, 0, ""},  // deeper than 32 rounds
        {"my_type", BIND_C_UNKNOWN, 0, -1, 0, 0, ""},
        {"", BIND_C_UNKNOWN, 0, -1, 0, 0, ""},
    };
    bind_c_decls d = library();
    for (const Row &r : rows) {
        // Fresh for each row, so a value left from the row before cannot make a check pass.
        bind_c_type t;
        bind_c_parse_type(&t, &d, r.spelling);
        EXPECT_EQ(t.cls, r.cls) << r.spelling;
        EXPECT_EQ(t.code, r.code) << r.spelling;
        EXPECT_EQ(t.row, r.row) << r.spelling;
        EXPECT_EQ(t.pointer_depth, r.depth) << r.spelling;
        EXPECT_EQ(t.is_const, r.is_const) << r.spelling;
        // For an enum the table's name column holds the index instead, and t.name is not compared.
        if (r.cls == BIND_C_ENUM)
            EXPECT_EQ(std::to_string(t.enum_index), r.name) << r.spelling;
        else
            EXPECT_EQ(t.name, r.name) << r.spelling;
        // No row here is a function pointer, so this text has to stay empty; the next test covers
        // the filled case.
        EXPECT_TRUE(t.fn_text.empty()) << r.spelling;
    }
}

// Uses one result object for all calls, which also shows that the parser resets it: base and row
// from the last call owe nothing to the function pointers before it.
TEST(BindCParseType, FunctionPointersAndBase) {
    bind_c_decls d = library();
    bind_c_type t;
    bind_c_parse_type(&t, &d, "void (*)(void *)");
    EXPECT_EQ(t.cls, BIND_C_FUNCTION_POINTER);
    EXPECT_EQ(t.fn_text, "void (*)(void *)");
    bind_c_parse_type(&t, &d, "cb_t");
    EXPECT_EQ(t.cls, BIND_C_FUNCTION_POINTER);
    EXPECT_EQ(t.fn_text, "void (*)(void *)");
    // base is taken in the first round, so it keeps the typedef's name although fn_text shows its
    // target.
    EXPECT_EQ(t.base, "cb_t");
    // Loses the trailing const and the star first, then the leading const and volatile, in that
    // order.
    bind_c_parse_type(&t, &d, "const volatile uint64_t *const");
    EXPECT_EQ(t.base, "uint64_t");
    EXPECT_EQ(t.row, ROW_UINT64);
}

// Covers splitting at underscores, a dropped "struct ", names already in mixed case, and a name of
// underscores alone, which falls back to Handle.
TEST(BindCHandleName, NamesAndRegistry) {
    const std::pair<const char *, const char *> rows[] = {
        {"sqlite3", "Sqlite3"},       {"sqlite3_stmt", "Sqlite3Stmt"}, {"CURL", "Curl"},
        {"struct z_stream_s", "ZStreamS"}, {"XML_PARSER_ctx", "XmlParserCtx"}, {"GtkWidget", "GtkWidget"},
        {"_private", "Private"},      {"__", "Handle"},
    };
    // Shared by all the calls below, so each row must give a language name that no earlier row has
    // taken.
    bind_c_writer w;
    for (const auto &[c_name, name] : rows) EXPECT_EQ(bind_c_handle_name(&w, c_name), name) << c_name;
    // Later uses give the registered name and keep the order of first use.
    EXPECT_EQ(bind_c_handle_name(&w, "CURL"), "Curl");
    // Eight rows were registered, and the second request for CURL added no ninth entry.
    ASSERT_EQ(w.handle_c_names.size(), 8u);
    EXPECT_EQ(w.handle_c_names[2], "CURL");
    EXPECT_EQ(w.handle_names[3], "ZStreamS");
}

// The rows go through the rules in their order of precedence: skip, then prefixes, then the header
// itself, then its folder.
TEST(BindCDeclWanted, SkipPrefixesAndHeaderFolders) {
    bind_c_decls d;
    // Full paths, as the reader would collect them; the rows' own headers are the short configured
    // names and matter just for the slash in them.
    d.headers = {"/usr/include/zlib.h", "/opt/x/include/lib/main.h"};
    struct Row {
        std::vector<std::string> headers, prefix, skip;
        const char *name, *file;
        int wanted;
    };
    // zconf_fn appears twice with one file and two answers. With zlib.h alone its folder stays
    // closed; adding lib/main.h, which has a slash, opens /usr/include/ as well.
    const Row rows[] = {
        {{"zlib.h"}, {}, {}, "deflate", "/usr/include/zlib.h", 1},
        {{"zlib.h"}, {}, {}, "zconf_fn", "/usr/include/zconf.h", 0},
        {{"zlib.h"}, {}, {"deflate"}, "deflate", "/usr/include/zlib.h", 0},
        {{"zlib.h", "lib/main.h"}, {}, {}, "extra", "/opt/x/include/lib/extra.h", 1},
        {{"zlib.h", "lib/main.h"}, {}, {}, "zconf_fn", "/usr/include/zconf.h", 1},
        {{"zlib.h", "lib/main.h"}, {}, {}, "deep", "/opt/x/include/lib/sub/deep.h", 0},
        {{"zlib.h", "lib/main.h"}, {}, {}, "other", "/opt/x/include/other.h", 0},
        {{"sqlite3.h"}, {"sqlite3_"}, {}, "sqlite3_open", "/anywhere/else.h", 1},
        {{"sqlite3.h"}, {"sqlite3_"}, {}, "open", "/usr/include/zlib.h", 0},
        {{"sqlite3.h"}, {"sqlite3_", "SQLITE_"}, {"sqlite3_trace"}, "sqlite3_trace", "/usr/include/zlib.h", 0},
        {{"sqlite3.h"}, {"sqlite3_", "SQLITE_"}, {}, "SQLITE_OK", "/x.h", 1},
    };
    for (const Row &r : rows) {
        // Built anew per row, with the declarations unchanged, so the settings alone account for a
        // different answer.
        bind_settings s;
        s.headers = r.headers;
        s.prefix = r.prefix;
        s.skip = r.skip;
        EXPECT_EQ(bind_c_decl_wanted(&d, &s, r.name, r.file), r.wanted) << r.name << " in " << r.file;
    }
}

}  // namespace
