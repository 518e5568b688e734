/*
 * Checks the reader that turns clang's JSON dump and macro listing into bind_c_decls, first on
 * handwritten inputs and then on the installed zlib. The stored dump and listing are read with one
 * probe path, because both name it as the includer and the list of direct headers is merged from
 * the two. A bind_scratch is created before the reader runs, and reported messages are read back
 * through it. The last test goes through bind_hints_from_header and bind_c_read_library, so it
 * needs clang, pkg-config and zlib's development files on the machine.
 */
#include "bind/clang_reader.h"

#include <algorithm>
#include <gtest/gtest.h>

#include "base/diag.h"
#include "base/process.h"
#include "bind/library.h"
#include "bind/test_support.h"

namespace {

// Must be the same text as the includedFrom entries in the dump and the line markers in the
// listing: a header counts as included directly only when its includer is this path.
const char probe[] = "/tmp/p/qb_bind.c";

TEST(BindClangCleanType, QualifiersAndBlanks) {
    // Qualifiers go only as whole words, so restrict_t keeps its name while a lone restrict is
    // dropped. A qualifier between two stars leaves one blank behind, which is why the expected
    // text is "void * *" and not "void **".
    const std::pair<const char *, const char *> rows[] = {
        {"const char *_Nonnull", "const char *"},
        {"const char * _Nonnull", "const char *"},
        {"unsigned long ( * )( int , char * )", "unsigned long (*)(int, char *)"},
        {"char *__restrict", "char *"},
        {"void *_Nullable *_Null_unspecified", "void * *"},
        {"restrict_t restrict", "restrict_t"},
        {"  int   ", "int"},
        {"", ""},
    };
    for (const auto &[in, out] : rows) EXPECT_EQ(bind_c_clean_type(in), out) << in;
}

// clang names a location's file only when it changes; ranges and nested
// declarations move the current file too.
const char dump[] = R"json({"kind": "TranslationUnitDecl", "inner": [
  {"kind": "TypedefDecl", "loc": {}, "isImplicit": true, "name": "__int128_t", "type": {"qualType": "__int128"}},
  {"kind": "FunctionDecl", "name": "open_db",
   "loc": {"offset": 1, "file": "/inc/lib.h", "line": 3, "includedFrom": {"file": "/tmp/p/qb_bind.c"}},
   "type": {"qualType": "int (const char *_Nonnull, struct db **)"},
   "inner": [{"kind": "ParmVarDecl", "name": "path", "type": {"qualType": "const char *_Nonnull"}},
             {"kind": "ParmVarDecl", "name": "", "type": {"qualType": "struct db **"}}]},
  {"kind": "FunctionDecl", "name": "open_db", "loc": {"offset": 2, "line": 9},
   "type": {"qualType": "int (const char *, struct db **)"},
   "inner": [{"kind": "ParmVarDecl", "name": "other", "type": {"qualType": "const char *"}}]},
  {"kind": "RecordDecl", "name": "s", "tagUsed": "struct",
   "loc": {"offset": 3, "file": "/inc/inner.h", "line": 1, "includedFrom": {"file": "/inc/lib.h"}}},
  {"kind": "RecordDecl", "name": "s", "tagUsed": "struct", "completeDefinition": true, "loc": {"offset": 4}},
  {"kind": "RecordDecl", "name": "db", "tagUsed": "struct", "loc": {}},
  {"kind": "RecordDecl", "name": "", "tagUsed": "union", "completeDefinition": true, "loc": {}},
  {"kind": "EnumDecl", "id": "0x10", "loc": {}, "name": "",
   "inner": [{"kind": "EnumConstantDecl", "name": "LOW"}, {"kind": "EnumConstantDecl", "name": "HIGH"}]},
  {"kind": "TypedefDecl", "id": "0x11", "loc": {}, "name": "level", "type": {"qualType": "enum level"},
   "inner": [{"kind": "ElaboratedType", "ownedTagDecl": {"id": "0x10", "kind": "EnumDecl", "name": ""}}]},
  {"kind": "EnumDecl", "id": "0x12", "name": "color",
   "loc": {"spellingLoc": {"offset": 5, "file": "/inc/lib.h"}, "expansionLoc": {"offset": 6, "file": "/inc/colors.h"}},
   "inner": [{"kind": "EnumConstantDecl", "name": "RED"}]},
  {"kind": "EnumDecl", "id": "0x13", "loc": {}, "name": "empty"},
  {"kind": "FunctionDecl", "name": "logf", "variadic": true, "loc": {},
   "type": {"qualType": "void (int, const char *, ...)"},
   "inner": [{"kind": "ParmVarDecl", "name": "level", "type": {"qualType": "int"}},
             {"kind": "ParmVarDecl", "name": "fmt", "type": {"qualType": "const char *"}}],
   "range": {"end": {"offset": 9, "file": "/inc/more.h"}}},
  {"kind": "FunctionDecl", "name": "after_range", "loc": {}, "type": {"qualType": "void (void)"}},
  {"kind": "FunctionDecl", "name": "__builtin_x", "isImplicit": true, "loc": {}, "type": {"qualType": "void (void)"}},
  {"kind": "TypedefDecl", "name": "handle_t", "type": {"qualType": "struct db *"},
   "loc": {"file": "/other/x.h", "includedFrom": {"file": "/tmp/p/qb_bind.c"}}},
  {"kind": "TypedefDecl", "name": "level", "loc": {}, "type": {"qualType": "int"}}
]})json";

// The listing's own line markers find the probe's includes even where the
// dump elides them.
const char listing[] = R"mac(# 1 "/tmp/p/qb_bind.c"
# 1 "<built-in>" 1
#define __STDC__ 1
# 1 "/tmp/p/qb_bind.c" 2
# 1 "/inc/lib.h" 1
#define HEX (0x10)
#define LONGV 42UL
#define NEG -1
#define NAME "abc"
#define QUOTED "a\"b"
#define EMPTY ""
#define HUGE 18446744073709551616
#define MAXU 18446744073709551615ULL
#define NEGHUGE -9223372036854775809
#define FN(x) (x)
#define NOVALUE
#define EXPR (1 << 3)
#define FLOAT 1.5
#define OCT 010
#define HEXBAD 0x
# 1 "/inc/inner.h" 1
#define INNER 7
# 3 "/inc/lib.h" 2
# 2 "/tmp/p/qb_bind.c" 2
# 1 "/inc/elided.h" 1
#define HEX 17
)mac";

TEST(BindClangRead, StoredOutputs) {
    bind_scratch scratch;
    bind_c_decls d;
    std::string text = dump;
    ASSERT_EQ(bind_c_read_clang(&text, listing, probe, &d), 0) << scratch.first();

    // The dump holds five functions. The second open_db repeats a name and __builtin_x is
    // implicit, which leaves three.
    ASSERT_EQ(d.functions.size(), 3u);
    const bind_c_function_decl &open = d.functions[0];
    EXPECT_EQ(open.name, "open_db");
    EXPECT_EQ(open.return_type, "int");
    EXPECT_EQ(open.file, "/inc/lib.h");
    ASSERT_EQ(open.params.size(), 2u);  // the first declaration's names
    EXPECT_EQ(open.params[0].name, "path");
    EXPECT_EQ(open.params[0].type, "const char *");
    // clang writes an unnamed parameter as an empty name; the reader must turn that into no value,
    // not into an empty string.
    EXPECT_FALSE(open.params[1].name);
    EXPECT_EQ(open.params[1].type, "struct db **");
    EXPECT_EQ(d.functions[1].name, "logf");
    EXPECT_EQ(d.functions[1].variadic, 1);
    EXPECT_EQ(d.functions[1].return_type, "void");
    // logf has an empty loc, so it takes the file that was current before it: the expansionLoc of
    // color, which comes after its spellingLoc. The range inside logf itself names /inc/more.h too
    // late to count for logf.
    EXPECT_EQ(d.functions[1].file, "/inc/colors.h");
    EXPECT_EQ(d.functions[2].name, "after_range");
    // Nothing in after_range names a file; /inc/more.h carries over from the end of logf's range.
    // A reader that looked only at loc would answer /inc/colors.h here.
    EXPECT_EQ(d.functions[2].file, "/inc/more.h");

    // The implicit __int128_t is left out, and the later typedef of level to int does not replace
    // or repeat the first, so the two parallel lists keep the same length.
    EXPECT_EQ(d.typedef_names, (std::vector<std::string>{"level", "handle_t"}));
    EXPECT_EQ(d.typedef_types, (std::vector<std::string>{"enum level", "struct db *"}));
    // s is declared first and defined afterwards, so it must leave this list for defined_records.
    // The unnamed union goes into neither.
    EXPECT_EQ(d.declared_records, (std::vector<std::string>{"db"}));
    EXPECT_EQ(d.defined_records, (std::vector<std::string>{"s"}));

    // The enum named empty has no constants and is not recorded.
    ASSERT_EQ(d.enums.size(), 2u);
    // The enum has no tag of its own. Its name comes from the typedef whose ownedTagDecl carries
    // the same id, 0x10, and the spelling then has no "enum" in front.
    EXPECT_EQ(d.enums[0].name, "level");
    EXPECT_EQ(d.enums[0].c_spelling, "level");
    EXPECT_EQ(d.enums[0].constants, (std::vector<std::string>{"LOW", "HIGH"}));
    EXPECT_EQ(d.enums[0].file, "/inc/inner.h");
    EXPECT_EQ(d.enums[1].name, "color");
    EXPECT_EQ(d.enums[1].c_spelling, "enum color");
    // For a declaration made by a macro the place of use decides, not the place where the macro's
    // text was spelled.
    EXPECT_EQ(d.enums[1].file, "/inc/colors.h");

    std::vector<std::string> defines;
    for (const bind_c_define &m : d.defines)
        defines.push_back(m.name + (m.is_text ? "=\"" : "=") + m.value + (m.is_text ? "\"" : "") + " @" + m.file);
    // Parentheses and suffixes are dropped and the base is honoured: (0x10) gives 16, 42UL gives
    // 42, 010 gives 8. MAXU is the largest unsigned 64-bit number and stays; HUGE is one more and
    // NEGHUGE one below the signed minimum, so both are left out. So are the text with an escape,
    // the function-like macro, and values that are empty, an expression, a fraction or a bare 0x.
    // HEX appears twice because redefinitions are kept.
    EXPECT_EQ(defines, (std::vector<std::string>{
                           "__STDC__=1 @<built-in>", "HEX=16 @/inc/lib.h", "LONGV=42 @/inc/lib.h",
                           "NEG=-1 @/inc/lib.h", "NAME=\"abc\" @/inc/lib.h", "EMPTY=\"\" @/inc/lib.h",
                           "MAXU=18446744073709551615 @/inc/lib.h", "OCT=8 @/inc/lib.h", "INNER=7 @/inc/inner.h",
                           "HEX=17 @/inc/elided.h"}));

    // Included by the probe itself, not through another header or clang.
    EXPECT_EQ(d.headers, (std::vector<std::string>{"/inc/lib.h", "/other/x.h", "/inc/elided.h"}));
}

TEST(BindClangRead, DumpMustBeJson) {
    const std::string *none = nullptr;
    std::string broken = "{\"inner\": [";
    std::string empty_object = "{}";
    // The cast gives both elements one pointer type; without it the braced list would mix const
    // and non-const pointers and would not compile.
    for (const std::string *text : {none, (const std::string *)&broken}) {
        bind_scratch scratch;
        bind_c_decls d;
        EXPECT_EQ(bind_c_read_clang(text, "", probe, &d), 2);
        EXPECT_EQ(scratch.first(), "cannot read clang's syntax dump (not JSON)");
    }
    bind_scratch scratch;
    bind_c_decls d;
    // An object without "inner" is valid JSON with no declarations, so the run succeeds. The macro
    // listing is still read, even though no line marker comes before the define.
    ASSERT_EQ(bind_c_read_clang(&empty_object, "#define A 1\n", probe, &d), 0);
    EXPECT_TRUE(d.functions.empty());
    EXPECT_EQ(d.defines.size(), 1u);
}

// The whole C branch on the system's zlib, with the version from pkg-config.
TEST(BindClangRead, SystemZlib) {
    bind_scratch scratch;
    bind_settings s;
    ASSERT_EQ(bind_hints_from_header("zlib.h", "zlib", &s), 0);
    bind_c_decls d;
    ASSERT_EQ(bind_c_read_library(&s, &d), 0) << scratch.first();
    // The temporary files made for the clang run must be gone by the time the library has been
    // read.
    EXPECT_TRUE(scratch.nothing_left());

    std::optional<std::string> version = run_capture_stdout({"pkg-config", "--modversion", "zlib"});
    ASSERT_TRUE(version);
    // Cuts the line end that pkg-config prints: for "1.2.13\n" the last other character is at 5,
    // so 6 characters stay. With nothing but line ends, npos + 1 wraps to 0 and the text becomes
    // empty.
    version->resize(version->find_last_not_of("\n") + 1);
    EXPECT_EQ(s.version, *version);
    // zlib.h includes zconf.h itself, but only the header named by the probe may be listed.
    EXPECT_EQ(d.headers, (std::vector<std::string>{"/usr/include/zlib.h"}));

    // The pointer leads into d.functions and is null for an unknown name, so callers assert it
    // before they use it.
    auto function = [&](const char *name) -> const bind_c_function_decl * {
        for (const bind_c_function_decl &f : d.functions)
            if (f.name == name) return &f;
        return nullptr;
    };
    const bind_c_function_decl *compress = function("compress");
    ASSERT_TRUE(compress);
    EXPECT_EQ(compress->return_type, "int");
    EXPECT_EQ(compress->file, "/usr/include/zlib.h");
    std::vector<std::string> params;
    for (const bind_c_param &p : compress->params) params.push_back(p.name.value_or("?") + ":" + p.type);
    EXPECT_EQ(params, (std::vector<std::string>{"dest:Bytef *", "destLen:uLongf *", "source:const Bytef *",
                                                "sourceLen:uLong"}));
    ASSERT_TRUE(function("gzprintf"));
    EXPECT_EQ(function("gzprintf")->variadic, 1);
    ASSERT_TRUE(function("zlibVersion"));
    EXPECT_EQ(function("zlibVersion")->return_type, "const char *");
    // A (void) list declares no parameters; it must not show up as one parameter of type void.
    EXPECT_TRUE(function("zlibVersion")->params.empty());

    // Relies on the two typedef lists being parallel. "(none)" is no C type, so a missing name
    // cannot match an expected spelling.
    auto typedef_of = [&](const char *name) {
        for (size_t i = 0; i < d.typedef_names.size(); i++)
            if (d.typedef_names[i] == name) return d.typedef_types[i];
        return std::string("(none)");
    };
    EXPECT_EQ(typedef_of("z_stream"), "struct z_stream_s");
    EXPECT_EQ(typedef_of("gzFile"), "struct gzFile_s *");
    auto has = [](const std::vector<std::string> &list, const char *name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    // zlib.h only ever declares internal_state. gzFile_s is first declared through the gzFile
    // typedef and defined further down, so it must end up among the defined records alone.
    EXPECT_TRUE(has(d.declared_records, "internal_state"));
    EXPECT_TRUE(has(d.defined_records, "gzFile_s"));
    EXPECT_FALSE(has(d.declared_records, "gzFile_s"));

    auto define = [&](const char *name) -> const bind_c_define * {
        for (const bind_c_define &m : d.defines)
            if (m.name == name) return &m;
        return nullptr;
    };
    ASSERT_TRUE(define("ZLIB_VERSION"));
    EXPECT_EQ(define("ZLIB_VERSION")->is_text, 1);
    EXPECT_EQ(define("ZLIB_VERSION")->value, *version);
    ASSERT_TRUE(define("Z_STREAM_ERROR"));
    // The header writes this value in parentheses, so it also checks a negative number inside
    // them.
    EXPECT_EQ(define("Z_STREAM_ERROR")->value, "-2");
    EXPECT_EQ(define("Z_STREAM_ERROR")->file, "/usr/include/zlib.h");
    EXPECT_FALSE(define("deflateInit")) << "function-like macros are passed over";
}

}  // namespace
