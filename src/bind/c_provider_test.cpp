/*
 * Tests that run the C provider writer and compare its output with exact expected text. One group
 * binds a stored clang dump of a small fixture header, and the other binds the zlib and SQLite
 * headers installed on the machine. The writer_run helper reads the hints, hands the declarations
 * to bind_c_write_provider and keeps the status, the ability count and the skipped lines, so a
 * test is mostly lookups through file() and block(). Successful runs are usually loaded again with
 * provider_read, which shows that the text is not only as expected but also readable as a
 * provider. Two smaller groups cover the errors for bad hints and the check on output file names.
 */
#include "bind/c_provider.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <gtest/gtest.h>

#include "base/diag.h"
#include "base/files.h"
#include "bind/library.h"
#include "bind/provider_text.h"
#include "bind/test_support.h"
#include "provider/provider.h"

namespace fs = std::filesystem;

namespace {

// clang 14's syntax dump and macro listing over tests/bind/fixture.h (which
// includes fixture_inner.h), with the probe at /fixture/qb_bind.c; trimmed
// of what the reader never looks at.
const bind_c_decls &fixture_decls() {
    // The dump is parsed on the first call and then shared by the tests, which get it by const
    // reference. If the lambda throws, the static stays uninitialised, so the next call tries
    // again and fails with the same message instead of returning empty declarations.
    static bind_c_decls decls = [] {
        std::string dir = QB_SOURCE_DIR "/tests/bind/";
        std::optional<std::string> dump = read_file(dir + "fixture.json");
        std::optional<std::string> macros = read_file(dir + "fixture.macros");
        bind_c_decls d;
        // The optionals are tested before they are dereferenced, and a nonzero status from the
        // reader counts as failure. The path given here must be the probe's path as it stands in
        // the stored dump.
        if (!dump || !macros || bind_c_read_clang(&*dump, *macros, "/fixture/qb_bind.c", &d) != 0)
            throw std::runtime_error("cannot read the stored clang outputs");
        return d;
    }();
    return decls;
}

// This machine's library through clang: the hints file, or -header=zlib.h
// -package=zlib when none.
struct on_system {
    // Null selects bind_hints_from_header for zlib; any other value is the full text of a hints
    // file.
    const char *hints;
};

// One writer run: over the fixture's declarations with a hints file made of
// the bind block's extra settings and the function blocks, or over a
// library of this machine.
struct writer_run {
    // The output folder lies inside scratch.dir, so scratch has to live as long as files are read
    // through file(). A run owns its folder, which keeps the output of one run from showing up in
    // another.
    bind_scratch scratch;
    bind_settings s;
    std::string out;
    strbuf skipped;
    // Both start at -1, which is not a status or count the writer reports. HintErrors relies on
    // this: a count that is still -1 after the run shows that the writer never set it.
    int count = -1;
    int status = -1;

    // The settings go inside the bind block and the functions after it, so settings must end with
    // a newline when not empty.
    explicit writer_run(const std::string &functions, const std::string &settings = "",
                        const bind_c_decls &decls = fixture_decls()) {
        std::string hints = scratch.write("fixture.bind.qb", "bind \"fixture\" {\n  header = \"fixture.h\"\n  version = \"1\"\n" +
                                                                 settings + "}\n" + functions);
        // A hints file that does not parse throws, because there is nothing to test then. A
        // failure of the writer itself does not throw: write() stores its status, and the test
        // decides whether that status was expected.
        if (bind_hints_read_file(hints.c_str(), &s) != 0) throw std::runtime_error("hints: " + scratch.first());
        write(decls);
    }
    explicit writer_run(on_system library) {
        // A nonzero rc stops the run before clang is asked for declarations, since the settings in
        // s would not be usable.
        int rc = library.hints ? bind_hints_read_file(scratch.write("x.bind.qb", library.hints).c_str(), &s)
                               : bind_hints_from_header("zlib.h", "zlib", &s);
        bind_c_decls decls;
        if (rc || bind_c_read_library(&s, &decls)) throw std::runtime_error(scratch.first());
        write(decls);
    }
    // The declarations are needed only during this call. The library constructor passes a local
    // that is gone afterwards, while the settings, status, count, skipped text and files remain
    // for the test.
    void write(const bind_c_decls &decls) {
        out = scratch.dir + "/out";
        fs::create_directories(out);
        status = bind_c_write_provider(&decls, &s, out, &skipped, &count);
    }
    // A file that does not exist reads as <missing>, so a test can expect absence with the same
    // comparison it uses for content. An empty file gives an empty string and stays
    // distinguishable.
    std::string file(const std::string &name) const { return read_file(out + "/" + name).value_or("<missing>"); }
    // The ability or data block of provider.qb, from its first line to its
    // closing brace.
    std::string block(const std::string &word, const std::string &name) const {
        // Abilities and data kinds sit four spaces deep in provider.qb, and the search text
        // includes that indent, the quotes and the brace, so a name that merely begins with the
        // wanted one does not match.
        std::string qb = file("provider.qb");
        size_t start = qb.find("    " + word + " \"" + name + "\" {\n");
        if (start == std::string::npos) return "<no " + word + " " + name + ">";
        // The closing brace is found by its indent: a newline, four spaces, the brace and a
        // newline, 7 characters in all, which are included in the result. Braces of attributes are
        // indented by eight spaces and do not match. A block without attributes works too, because
        // the newline ending its first line begins the match.
        return qb.substr(start, qb.find("\n    }\n", start) + 7 - start);
    }
};

// Reads the written folder back as an installed provider would be.
int read_back(const std::string &folder, provider *p) {
    // template_ext is not local to this function: it is set before provider_read runs and keeps
    // its value afterwards. The written templates are named with the same extension, as in
    // db_open.c.tmpl.
    template_ext = "c";
    return provider_read(folder, "C/fixture", "1", p);
}

// Builds the expected text of an attribute block, with the equals signs aligned to the longest
// key. For type, of and required the width is 8, so type is followed by four spaces of padding and
// of by six. With type and of alone the width is 4, and of gets two.
std::string attr(const char *name, std::vector<std::pair<const char *, const char *>> kv) {
    size_t width = 0;
    for (const auto &[k, v] : kv) width = std::max(width, strlen(k));
    std::string t = std::string("        attribute \"") + name + "\" {\n";
    for (const auto &[k, v] : kv) t += "            " + std::string(k) + std::string(width - strlen(k), ' ') + " = " + v + "\n";
    return t + "        }\n";
}

// An empty attrs gives the opening line directly followed by the closing brace, which is the
// expected form for a function with neither parameters nor a result.
std::string ability(const char *name, const std::string &attrs) {
    return std::string("    ability \"") + name + "\" {\n" + attrs + "    }\n";
}

// Start of a call whose return value is optional: the assignment appears only when the program
// sets result, otherwise the value is dropped. This is a plain char pointer, so the tables wrap it
// or the literal after it in std::string; two char pointers cannot be joined with +.
const char *const set_result = "{{#set result}}{{result}} = {{/set}}";

// Without hints: what each function of the fixture becomes.
TEST(BindCWriter, FixtureWithoutHints) {
    writer_run r("");
    ASSERT_EQ(r.status, 0) << r.scratch.first();
    // The whole text is compared, so one more skipped function, a changed reason or a different
    // order fails here. Where a hint could bind the function, the reason names it. The use_upper
    // line is a clash of names instead: SQLITE3 and sqlite3 both turn into the handle name
    // Sqlite3, and the one met first keeps it.
    EXPECT_EQ(r.skipped.str(),
              "Skipped dup_text: returns char * (text the caller frees); add returns_text = \"<freeing function>\" or "
              "\"library\"\n"
              "Skipped logv: is variadic; add variant hints\n"
              "Skipped use_upper: type SQLITE3 gives the handle name Sqlite3, already used for sqlite3\n"
              "Skipped draw: parameter p is struct point; structs need hints\n"
              "Skipped move: parameter p points to struct point; structs need hints\n"
              "Skipped make: returns struct point\n"
              "Skipped raw: parameter p is void *\n"
              "Skipped lonely: parameter p is void *\n"
              "Skipped messages: parameter out is char ** (text the library allocates); add out_text = { out = "
              "\"<freeing function>\" }\n"
              "Skipped run_query: parameter errmsg is char ** (text the library allocates); add out_text = { errmsg = "
              "\"<freeing function>\" }\n"
              "Skipped copy_out: callback write passes char * as argument 1; add text = [{ data = ..., length = ... }]\n"
              "Skipped each_value: callback visit passes const void * as argument 1; add points_to = <type>\n"
              "Skipped each_plain: callback visit passes user data, but each_plain has no void * parameter for it\n"
              "Skipped pick: callback chooser returns char *\n"
              "Skipped setopt: is variadic; add variant hints\n");
    // Functions that were bound, without the skipped ones. HandlesEnumsAndConstants finds the same
    // 18 abilities when it reads provider.qb back, so a change to the fixture header has to update
    // both numbers.
    EXPECT_EQ(r.count, 18);

    // Templates that need locals are wrapped in braces, so the same ability can be used twice in
    // one C function without its locals clashing. String arguments are formatted into a heap copy
    // that is freed after the call. In squeeze, qb_destLen goes in as the capacity and comes back
    // as the length: a 64-byte data array offers 63 bytes, and the value left by the call becomes
    // the target's length. get_count likewise copies its target in before the call and back out
    // after it.
    const std::pair<const char *, std::string> templates[] = {
        {"db_open", "{ char *qb_filename = qb_text_format({{filename+\"\"}}); " + std::string(set_result) +
                        "db_open(qb_filename, &{{target}}); free(qb_filename); }\n"},
        {"db_close", set_result + std::string("db_close({{d}});\n")},
        {"squeeze", "{ uLongf qb_destLen = sizeof {{target}}.data - 1; " + std::string(set_result) +
                        "squeeze((Bytef *){{target}}.data, &qb_destLen, (const Bytef *){{source}}.data, "
                        "(uLong){{source}}.length); {{target}}.length = qb_destLen; }\n"},
        // The name rule leaves const char * alone: len is a value of its own.
        {"text_len", "{ char *qb_text = qb_text_format({{text+\"\"}}); " + std::string(set_result) +
                         "text_len(qb_text, {{len}}); free(qb_text); }\n"},
        {"version_text", "{ const char *qb_text = version_text();{{#set result}} snprintf({{result}}, sizeof "
                         "{{result}}, \"%s\", qb_text ? qb_text : \"\");{{/set}} }\n"},
        // The parameter text keeps its local; the result takes another.
        {"translate", "{ char *qb_text = qb_text_format({{text+\"\"}}); const char *qb_result_text = translate(qb_text);"
                      "{{#set result}} snprintf({{result}}, sizeof {{result}}, \"%s\", qb_result_text ? qb_result_text : "
                      "\"\");{{/set}} free(qb_text); }\n"},
        {"get_count", "{ int qb_target = {{target}}; " + std::string(set_result) +
                          "get_count(&qb_target); {{target}} = qb_target; }\n"},
        {"names", set_result + std::string("names({{ptr}}, {{ptr_2}}, {{count_arg}}, {{result_arg}});\n")},
        {"set_mode", "set_mode({{m}});\n"},
        {"bump", "bump();\n"},
        {"at_exit_do", "{ qb_at_exit_do_fn_state = {{state}}; at_exit_do({{#set fn}}{{fn+handler}}{{/set}}{{^set "
                       "fn}}NULL{{/set}}); }\n"},
        {"on_row", set_result + std::string("on_row({{#set row}}{{row+handler}}{{/set}}{{^set row}}NULL{{/set}}, "
                                            "{{state}});\n")},
    };
    for (const auto &[name, text] : templates) EXPECT_EQ(r.file(std::string(name) + ".c.tmpl"), text) << name;

    const std::vector<std::pair<const char *, const char *>> required_string = {
        {"type", "Expression"}, {"of", "String"}, {"required", "true"}};
    // The attributes follow the parameters, with the return value last. db_open's pointer to a
    // handle becomes target, a required variable of type Db. The result is not marked required,
    // which is why the template guards its assignment with a set section.
    EXPECT_EQ(r.block("ability", "db_open"),
              ability("db_open", attr("filename", required_string) +
                                     attr("target", {{"type", "VarRef"}, {"of", "Db"}, {"required", "true"}}) +
                                     attr("result", {{"type", "VarRef"}, {"of", "Int32"}})));
    const std::vector<std::pair<const char *, const char *>> int32 = {
        {"type", "Expression"}, {"of", "Int32"}, {"required", "true"}};
    // Attribute names within an ability must differ. Two parameters that would both be ptr become
    // ptr and ptr_2, and result_arg leaves the name result free for the return value.
    EXPECT_EQ(r.block("ability", "names"),
              ability("names", attr("ptr", int32) + attr("ptr_2", int32) + attr("count_arg", int32) +
                                   attr("result_arg", int32) + attr("result", {{"type", "VarRef"}, {"of", "Int32"}})));
    // The template writes with snprintf and sizeof on the result. That gives the room available
    // only for an array, not for a pointer, so the attribute is marked as a buffer.
    EXPECT_EQ(r.block("ability", "version_text"),
              ability("version_text", attr("result", {{"type", "VarRef"}, {"of", "String"}, {"buffer", "true"}})));
    EXPECT_EQ(r.block("ability", "bump"), ability("bump", ""));
    EXPECT_EQ(r.block("ability", "get_level"),
              ability("get_level", attr("result", {{"type", "VarRef"}, {"of", "level"}})));

    // A callback without user data keeps the program state in a variable
    // of its own; one whose only argument is the user data has no data kind.
    EXPECT_EQ(r.file("at_exit_do.fn.handler.c.tmpl"),
              "static void {{name}}(void) {\n{{#state}}\n    struct qb_state *qb = qb_at_exit_do_fn_state;\n    "
              "(void)qb;\n{{/state}}\n    {{body}}\n}\n");
    // The variable's name joins the ability and the attribute, and three files have to agree on
    // it: the support file defines it, the call template assigns it before at_exit_do runs, and
    // the handler reads the program state from it.
    EXPECT_EQ(r.file("at_exit_do.support.c"),
              "static void *qb_at_exit_do_fn_state; /* the program state for the callback, which has no user data */\n");
    EXPECT_EQ(r.block("data", "at_exit_do_fn"), "<no data at_exit_do_fn>");
    // Arguments without a name are numbered from 1. The void * argument carries the program state,
    // and the casts to void keep unused arguments from causing warnings. The callback returns int,
    // so the body is followed by a return of the handler's result, which the ability takes through
    // its row_result attribute.
    EXPECT_EQ(r.file("on_row.row.handler.c.tmpl"),
              "static int {{name}}(void *qb_arg1, stmt *qb_arg2) {\n    (void)qb_arg1;\n    (void)qb_arg2;\n"
              "{{#state}}\n    struct qb_state *qb = qb_arg1;\n    (void)qb;\n{{/state}}\n    {{body}}\n"
              "    return {{result}};\n}\n");
    // The numbering does not close up: qb_arg1 is the user data and is left out, so the first
    // value an ability can read is still called arg2.
    EXPECT_EQ(r.file("on_row_row.data.c.tmpl"), "{{#returns arg2}}qb_arg2{{/returns}}");
    EXPECT_EQ(r.block("data", "on_row_row"),
              "    data \"on_row_row\" {\n" +
                  attr("of", {{"type", "AbilityRef"}, {"required", "true"}, {"handlers_of", "true"}}) +
                  "        returns \"arg2\" {\n            type = Stmt\n        }\n    }\n");
    EXPECT_EQ(r.block("ability", "on_row"),
              ability("on_row", attr("row", {{"type", "AbilityList"}, {"handler", "true"}}) +
                                    attr("row_result", {{"type", "Expression"}, {"of", "Int32"}, {"result_of", "\"row\""}}) +
                                    attr("result", {{"type", "VarRef"}, {"of", "Int32"}})));

    // Skipped functions leave no file behind; String values bring the
    // formatting helper.
    for (const char *name : {"dup_text.c.tmpl", "run_query.c.tmpl", "run_query.callback.handler.c.tmpl", "copy_out.c.tmpl"})
        EXPECT_EQ(r.file(name), "<missing>") << name;
    // The helper is expected where a String argument is formatted, as with db_open's filename.
    // db_close takes just a handle and gets no support file at all.
    EXPECT_NE(r.file("db_open.support.c").find("static char *qb_text_format(const char *fmt, ...) {"), std::string::npos);
    EXPECT_EQ(r.file("db_close.support.c"), "<missing>");
}

// The head of provider.qb: handles in order of first use (none from
// skipped functions: lonely's cursor and enum unused_inner stay out), enums
// used or wanted, and each wanted #define once.
TEST(BindCWriter, HandlesEnumsAndConstants) {
    writer_run r("");
    ASSERT_EQ(r.status, 0) << r.scratch.first();
    std::string qb = r.file("provider.qb");
    // Everything before the first ability is compared, which fixes the order as handles, enums,
    // constants. The integer constants sit on the edges of their types: 2147483647 and -2147483648
    // are the last values that fit Int32, 2147483648 is one too large and becomes Int, and
    // 18446744073709551615 does not fit a signed 64-bit number and becomes UInt64. The dollar sign
    // in GREETING is escaped so that its text is not taken for an interpolation.
    EXPECT_EQ(qb.substr(0, qb.find("    ability ")),
              "provider \"fixture\" {\n"
              "    lang     = \"C\"\n"
              "    includes = [\"fixture.h\", \"stdarg.h\", \"stdio.h\", \"stdlib.h\", \"string.h\"]\n\n"
              "    handle \"Db\" {\n        c = \"db *\"\n    }\n\n"
              "    handle \"Sqlite3\" {\n        c = \"sqlite3 *\"\n    }\n\n"
              "    handle \"Stmt\" {\n        c = \"stmt *\"\n    }\n\n"
              // mode lies in a header the probe does not include: written
              // because set_mode takes it.
              "    enum \"mode\" {\n        c      = \"enum mode\"\n        values = [MODE_FAST, MODE_SAFE]\n    }\n\n"
              "    enum \"level\" {\n        c      = \"level\"\n        values = [LEVEL_LOW, LEVEL_HIGH]\n    }\n\n"
              "    constant \"LIMIT_32\" {\n        type  = Int32\n        value = 2147483647\n    }\n\n"
              "    constant \"OVER_32\" {\n        type  = Int\n        value = 2147483648\n    }\n\n"
              "    constant \"LOW_32\" {\n        type  = Int32\n        value = -2147483648\n    }\n\n"
              "    constant \"ALL_BITS\" {\n        type  = UInt64\n        value = 18446744073709551615\n    }\n\n"
              "    constant \"GREETING\" {\n        type  = String\n        value = \"cost \\${price}\"\n    }\n\n"
              "    constant \"LEVEL\" {\n        type  = Int32\n        value = 2\n    }\n\n");
    // The last 8 characters are the closing brace of the final ability, four spaces deep, and that
    // of the provider. No blank line may stand between them, although the blocks before the
    // abilities are separated by one.
    EXPECT_EQ(qb.substr(qb.size() - 8), "    }\n}\n");

    provider p;
    ASSERT_EQ(read_back(r.out, &p), 0) << r.scratch.first();
    EXPECT_EQ(p.abilities.size(), 18u);
    ASSERT_EQ(p.constants.size(), 6u);
    // Constants keep the order of the file, so index 4 is the fifth, after LIMIT_32, OVER_32,
    // LOW_32 and ALL_BITS.
    EXPECT_EQ(p.constants[4].name, "GREETING");
    EXPECT_EQ(p.constants[4].code, 0);
    // on_row gives the one data kind. at_exit_do also takes a callback, but its handler receives
    // no value that an ability could read.
    ASSERT_EQ(p.data_kinds.size(), 1u);
    EXPECT_EQ(p.data_kinds[0].returns.at(0).handle, "Stmt");
}

// An empty provider ends right after its header lines. Quoted texts are
// escaped: a hints folder named like an interpolation reads back as it is.
TEST(BindCWriter, EmptyProviderTrailingLines) {
    struct Row {
        std::string settings;
        std::string local_folder;  // the hints file's folder holds the header: its name
        std::string head;
    };
    const Row rows[] = {
        {"", "", ""},
        {"  package = \"fixture\"\n", "", "    packages = [\"fixture\"]\n"},
        {"", "inc", "    cflags   = [\"-I<DIR>/inc\"]\n"},
        {"", "a\"b${c}\\\nd", "    cflags   = [\"-I<DIR>/a\\\"b\\${c}\\\\\\nd\"]\n"},
    };
    for (const Row &row : rows) {
        bind_scratch outer;
        // The expected -I flag is compared as text and built from this path, so symbolic links in
        // the temporary folder's path are resolved first.
        std::string dir = fs::canonical(outer.dir).string();
        std::string hints_dir = row.local_folder.empty() ? "" : row.local_folder + "/";
        // A header beside the hints file is what brings the -I flag. The rows without a local
        // folder create no header and expect no cflags line.
        if (!hints_dir.empty()) outer.write(hints_dir + "fixture.h", "");
        // Empty declarations leave just the header lines to be written. The four standard includes
        // are expected even so, without a function that would use them.
        bind_c_decls none;
        bind_settings s;
        std::string hints = outer.write(hints_dir + "x.bind.qb", "bind \"fixture\" {\n  header = \"fixture.h\"\n  version = \"1\"\n" +
                                                                     row.settings + "}\n");
        ASSERT_EQ(bind_hints_read_file(hints.c_str(), &s), 0);
        strbuf skipped;
        int count = -1;
        ASSERT_EQ(bind_c_write_provider(&none, &s, dir, &skipped, &count), 0) << outer.first();
        std::string head = row.head;
        // Replaces the five characters of <DIR> with the folder of this run, which is not known
        // when the table is built. The folder's name is inserted without escaping, so the
        // comparison relies on the temporary path having no character that provider.qb would
        // escape.
        if (size_t at = head.find("<DIR>"); at != std::string::npos) head.replace(at, 5, dir);
        // read_file gives an optional, and an empty one is unequal to any string, so a file that
        // was not written fails here.
        EXPECT_EQ(read_file(dir + "/provider.qb"),
                  "provider \"fixture\" {\n    lang     = \"C\"\n    includes = [\"fixture.h\", \"stdarg.h\", \"stdio.h\", "
                  "\"stdlib.h\", \"string.h\"]\n" + head + "}\n");
        EXPECT_EQ(count, 0);
        EXPECT_EQ(skipped.str(), "");
        provider p;
        ASSERT_EQ(read_back(dir, &p), 0) << outer.first();
        if (!hints_dir.empty()) {
            // Reading back must undo the escaping. The last row's folder name holds a quote, a
            // dollar sign with a brace, a backslash and a newline, and has to return as one flag
            // with exactly those characters.
            EXPECT_EQ(p.cflags, std::vector<std::string>{"-I" + dir + "/" + row.local_folder});
        }
    }
}

// Hints that change what a function becomes.
TEST(BindCWriter, HintedFunctions) {
    // The files of a row may hold <missing> as their text, which asserts that the file was not
    // written. The skipped field defaults to empty: the hinted function must then be bound without
    // a Skipped line.
    struct Row {
        const char *what;
        std::string hints, settings;
        std::vector<std::pair<std::string, std::string>> files;  // file name, exact text
        std::string skipped = "";  // the Skipped lines of the hinted functions
    };
    // Common end of the templates that return text from a local named qb_text. A null pointer is
    // copied as an empty string, and snprintf cuts text that is too long for the result. In the
    // rows that name a freeing function, the copy has to come before that call, because the text
    // is gone afterwards.
    const std::string text_out = "{{#set result}} snprintf({{result}}, sizeof {{result}}, \"%s\", qb_text ? qb_text : \"\");{{/set}}";
    // In the set_writer row the callback's text has no terminator, so it is copied with the
    // product of both lengths: size 1 and nmemb 5 copy 5 bytes and add the closing zero. The
    // handler stores its result before it frees the copy, since the result expression may still
    // read the text. That local is why an argument may not be named result, and ptr_text is
    // refused for the same reason. The second setopt call in that row passes the program state
    // through OPT_WRITEDATA.
    const Row rows[] = {
        {"returns_text library: nothing freed",
         "function \"dup_text\" {\n  returns_text = \"library\"\n}\n", "",
         {{"dup_text.c.tmpl", "{ char *qb_s = qb_text_format({{s+\"\"}}); char *qb_text = dup_text(qb_s);" + text_out +
                                  " free(qb_s); }\n"}}},
        {"returns_text names the freer",
         "function \"dup_text\" {\n  returns_text = \"free_text\"\n}\n", "",
         {{"dup_text.c.tmpl", "{ char *qb_s = qb_text_format({{s+\"\"}}); char *qb_text = dup_text(qb_s);" + text_out +
                                  " free_text(qb_text); free(qb_s); }\n"}}},
        {"returns_text frees a const text without a warning",
         "function \"version_text\" {\n  returns_text = \"free_text\"\n}\n", "",
         {{"version_text.c.tmpl", "{ const char *qb_text = version_text();" + text_out + " free_text((void *)qb_text); }\n"}}},
        {"out text kept by the library",
         "function \"messages\" {\n  out_text = { out = \"library\" }\n}\n", "",
         {{"messages.c.tmpl", "{ char *qb_out = NULL; " + std::string(set_result) +
                                  "messages(&qb_out);{{#set out}} snprintf({{out}}, sizeof {{out}}, \"%s\", qb_out ? "
                                  "qb_out : \"\");{{/set}} }\n"}}},
        {"array",
         "function \"sum\" {\n  array = [{ data = \"items\", count = \"nitems\", size = \"width\", of = Int32 }]\n}\n", "",
         {{"sum.c.tmpl", set_result + std::string("sum({{items}}, (size_t){{items}}_length, sizeof {{items}}[0]);\n")}}},
        {"array without a size parameter",
         "function \"sum\" {\n  array = [{ data = \"items\", count = \"nitems\", size = \"\", of = Int32 }]\n}\n", "",
         {{"sum.c.tmpl", set_result + std::string("sum({{items}}, (size_t){{items}}_length, {{width}});\n")}}},
        {"bytes hint pairs a length the name rule would not",
         "function \"text_len\" {\n  bytes = [{ data = \"text\", length = \"len\" }]\n}\n",
         "", {{"text_len.c.tmpl", set_result + std::string("text_len((const char *){{text}}.data, (size_t){{text}}.length);\n")}}},
        {"names by position, an empty one keeps the derived name",
         "function \"names\" {\n  names = [\"\", \"base\", \"\", \"total\"]\n}\n", "",
         {{"names.c.tmpl", set_result + std::string("names({{ptr}}, {{base}}, {{count_arg}}, {{total}});\n")}}},
        {"variants: value casts and a String value",
         "function \"setopt\" {\n"
         "  variant \"set_limit\" {\n    value = Int32\n  }\n"
         "  variant \"set_flag\" {\n    value = Bool\n  }\n"
         "  variant \"set_big\" {\n    value = Int\n  }\n"
         "  variant \"set_name\" {\n    value = String\n  }\n}\n",
         "",
         {{"set_limit.c.tmpl", set_result + std::string("setopt({{d}}, {{option}}, (int32_t){{value}});\n")},
          {"set_flag.c.tmpl", set_result + std::string("setopt({{d}}, {{option}}, (int){{value}});\n")},
          {"set_big.c.tmpl", set_result + std::string("setopt({{d}}, {{option}}, (long){{value}});\n")},
          {"set_name.c.tmpl", "{ char *qb_value = qb_text_format({{value+\"\"}}); " + std::string(set_result) +
                                  "setopt({{d}}, {{option}}, qb_value); free(qb_value); }\n"}}},
        {"variants stop at the first that is skipped",
         "function \"logv\" {\n"
         "  variant \"log_odd\" {\n    value = callback(\"long double\")\n  }\n"
         "  variant \"log_int\" {\n    value = Int32\n  }\n}\n",
         "", {{"log_odd.c.tmpl", "<missing>"}, {"log_int.c.tmpl", "<missing>"}},
         "Skipped logv: parameter value is the variadic value\n"},
        {"skip loses to a hint", "function \"skipped_fn\" {\n}\n", "  skip = [\"skipped_fn\", \"bump\"]\n",
         {{"skipped_fn.c.tmpl", set_result + std::string("skipped_fn({{x}});\n")}, {"bump.c.tmpl", "<missing>"}}},
        {"a variant's callback with its user data through an option",
         "function \"setopt\" {\n  variant \"set_writer\" {\n"
         "    value = callback(\"size_t (*)(char *, size_t, size_t, void *)\")\n    user_data = \"OPT_WRITEDATA\"\n"
         "    arg_names = { value = [\"ptr\", \"size\", \"nmemb\", \"\"] }\n"
         "    text = [{ data = \"ptr\", length = [\"size\", \"nmemb\"] }]\n  }\n}\n",
         "",
         {{"set_writer.c.tmpl", "{ " + std::string(set_result) +
                                    "setopt({{d}}, {{option}}, {{#set value}}{{value+handler}}{{/set}}{{^set "
                                    "value}}NULL{{/set}}); setopt({{d}}, OPT_WRITEDATA, {{state}}); }\n"},
          {"set_writer.value.handler.c.tmpl",
           "static size_t {{name}}(char *qb_ptr, size_t qb_size, size_t qb_nmemb, void *qb_arg4) {\n"
           "    char *qb_ptr_text = qb_text_copy(qb_ptr, qb_size * qb_nmemb);\n"
           "    (void)qb_ptr;\n    (void)qb_size;\n    (void)qb_nmemb;\n    (void)qb_arg4;\n"
           "{{#state}}\n    struct qb_state *qb = qb_arg4;\n    (void)qb;\n{{/state}}\n    {{body}}\n"
           "    size_t qb_result = {{result}};\n    free(qb_ptr_text);\n    return qb_result;\n}\n"},
          {"set_writer_value.data.c.tmpl",
           "{{#returns ptr}}qb_ptr_text{{/returns}}{{#returns size}}qb_size{{/returns}}{{#returns "
           "nmemb}}qb_nmemb{{/returns}}"},
          {"set_writer.support.c",
           "#ifndef QB_TEXT_COPY\n#define QB_TEXT_COPY\nstatic inline char *qb_text_copy(const char *p, size_t n) {\n"
           "    char *t = malloc(n + 1);\n    if (!t) abort();\n    memcpy(t, p, n);\n    t[n] = '\\0';\n"
           "    return t;\n}\n#endif\n"}}},
        {"points_to reads the const void * argument",
         "function \"each_value\" {\n  points_to = Int32\n}\n", "",
         {{"each_value_visit.data.c.tmpl", "{{#returns arg1}}(*(const int32_t *)qb_arg1){{/returns}}"},
          {"each_value.c.tmpl", set_result + std::string("each_value({{#set visit}}{{visit+handler}}{{/set}}{{^set "
                                                         "visit}}NULL{{/set}}, {{state}});\n")}}},
        {"a text length that is no argument",
         "function \"copy_out\" {\n  text = [{ data = \"arg1\", length = [\"arg2\", \"len\"] }]\n}\n", "",
         {{"copy_out.c.tmpl", "<missing>"}},
         "Skipped copy_out: text hint names len, which is no argument of callback write\n"},
        {"a hinted name that repeats a derived one", "function \"two\" {\n  names = [\"\", \"a\"]\n}\n", "",
         {{"two.c.tmpl", "<missing>"}}, "Skipped two: two attributes are named a; rename one with names\n"},
        {"a variant labelled like a bound function leaves its template alone",
         "function \"logv\" {\n  variant \"two\" {\n    value = Int32\n  }\n}\n", "",
         {{"two.c.tmpl", set_result + std::string("two({{a}}, {{b}});\n")}},
         "Skipped logv: the ability name two is already used\n"},
        {"arg_names of the wrong length",
         "function \"copy_out\" {\n  arg_names = { write = [\"ptr\", \"\"] }\n}\n", "", {},
         "Skipped copy_out: arg_names for write lists 2 names, but the callback takes 4 arguments\n"},
        {"user data on an argument that is no void *",
         "function \"copy_out\" {\n  arg_names = { write = [\"\", \"size\", \"nmemb\", \"data\"] }\n}\n", "", {},
         "Skipped copy_out: arg_names for write marks argument 1 as user data, but it is char *\n"},
        // The handler's parameters are qb_NAME beside its own locals.
        {"an argument named like the handler's result local",
         "function \"copy_out\" {\n  arg_names = { write = [\"ptr\", \"result\", \"nmemb\", \"\"] }\n"
         "  text = [{ data = \"ptr\", length = [\"nmemb\"] }]\n}\n",
         "", {{"copy_out.c.tmpl", "<missing>"}},
         "Skipped copy_out: arg_names for write names an argument result, but the handler keeps its own qb_result; "
         "choose another name\n"},
        {"an argument named like a copied text's local",
         "function \"copy_out\" {\n  arg_names = { write = [\"ptr\", \"ptr_text\", \"nmemb\", \"\"] }\n"
         "  text = [{ data = \"ptr\", length = [\"nmemb\"] }]\n}\n",
         "", {{"copy_out.c.tmpl", "<missing>"}},
         "Skipped copy_out: arg_names for write names an argument ptr_text, but the handler keeps its own "
         "qb_ptr_text; choose another name\n"},
        {"an argument name given twice",
         "function \"copy_out\" {\n  arg_names = { write = [\"n\", \"n\", \"nmemb\", \"\"] }\n}\n", "", {},
         "Skipped copy_out: arg_names for write names two arguments n\n"},
    };
    for (const Row &row : rows) {
        // A fresh run for each row, so files of an earlier row cannot satisfy a later one. A hint
        // that leads to a skipped function is not an error, and the status stays 0.
        writer_run r(row.hints, row.settings);
        ASSERT_EQ(r.status, 0) << row.what << ": " << r.scratch.first();
        for (const auto &[name, text] : row.files) EXPECT_EQ(r.file(name), text) << row.what << ": " << name;
        // Only the lines of hinted functions differ from the run without hints.
        std::string lines;
        std::string all = r.skipped.str();
        for (size_t at = 0, end; at < all.size(); at = end + 1) {
            // The search relies on each line ending with a newline. end is the position of that
            // newline, and the next line starts one behind it.
            end = all.find('\n', at);
            std::string line = all.substr(at, end + 1 - at);
            // The word Skipped and its space take 8 characters, and the name runs from there to
            // the colon. In "Skipped two: ..." the colon is at position 11, which gives a name of
            // 3 characters.
            std::string fn = line.substr(8, line.find(':') - 8);
            // The name is looked up with its quotes, as it stands in the hints, so a function
            // whose name is merely part of a hinted one is not counted. Lines of functions without
            // hints are already covered by FixtureWithoutHints.
            if (row.hints.find("\"" + fn + "\"") != std::string::npos) lines += line;
        }
        EXPECT_EQ(lines, row.skipped) << row.what;
        provider p;
        // The provider has to load even when the row's function was skipped; the other functions
        // of the fixture are still in it.
        EXPECT_EQ(read_back(r.out, &p), 0) << row.what << ": " << r.scratch.first();
    }
}

// sqlite3_exec's shape: the callback's first argument carries the state
// through the function's unnamed void *; count, values and columns reach
// the abilities through a data kind.
TEST(BindCWriter, ExecCallback) {
    // The empty first name marks the user data argument, and out_text names the function that
    // frees the message. Without that second hint run_query is skipped, as FixtureWithoutHints
    // shows.
    writer_run r("function \"run_query\" {\n  out_text = { errmsg = \"free_message\" }\n"
                 "  arg_names = { callback = [\"\", \"count\", \"values\", \"columns\"] }\n}\n");
    ASSERT_EQ(r.status, 0) << r.scratch.first();
    // The address of qb_errmsg is passed whether or not the program sets errmsg, so the call to
    // free_message stands outside the set section and the message is freed in both cases. The
    // pointer starts as NULL, so a call that leaves it alone yields an empty text. The copy into
    // errmsg comes before the message is freed.
    EXPECT_EQ(r.file("run_query.c.tmpl"),
              "{ char *qb_sql = qb_text_format({{sql+\"\"}}); char *qb_errmsg = NULL; " + std::string(set_result) +
                  "run_query({{d}}, qb_sql, {{#set callback}}{{callback+handler}}{{/set}}{{^set callback}}NULL{{/set}}, "
                  "{{state}}, &qb_errmsg); free(qb_sql);{{#set errmsg}} snprintf({{errmsg}}, sizeof {{errmsg}}, \"%s\", "
                  "qb_errmsg ? qb_errmsg : \"\");{{/set}} free_message(qb_errmsg); }\n");
    // Both char ** arguments become lists, and a list needs a local called NAME_length beside it.
    // Here the int argument supplies both: with qb_count at 3, qb_values_length and
    // qb_columns_length are 3 as well. The array hint uses the same naming when it passes
    // {{items}}_length.
    EXPECT_EQ(r.file("run_query.callback.handler.c.tmpl"),
              "static int {{name}}(void *qb_arg1, int qb_count, char **qb_values, char **qb_columns) {\n"
              "    long qb_values_length = qb_count;\n    long qb_columns_length = qb_count;\n"
              "    (void)qb_arg1;\n    (void)qb_count;\n    (void)qb_values;\n    (void)qb_values_length;\n"
              "    (void)qb_columns;\n    (void)qb_columns_length;\n"
              "{{#state}}\n    struct qb_state *qb = qb_arg1;\n    (void)qb;\n{{/state}}\n    {{body}}\n"
              "    return {{result}};\n}\n");
    EXPECT_EQ(r.file("run_query_callback.data.c.tmpl"),
              "{{#returns count}}qb_count{{/returns}}{{#returns values}}qb_values{{/returns}}{{#returns "
              "columns}}qb_columns{{/returns}}");
    EXPECT_EQ(r.block("data", "run_query_callback"),
              "    data \"run_query_callback\" {\n" +
                  attr("of", {{"type", "AbilityRef"}, {"required", "true"}, {"handlers_of", "true"}}) +
                  "        returns \"count\" {\n            type = Int32\n        }\n"
                  "        returns \"values\" {\n            type = List\n            of   = String\n        }\n"
                  "        returns \"columns\" {\n            type = List\n            of   = String\n        }\n    }\n");
    // The attributes do not follow the C parameters here: errmsg is the last parameter but comes
    // before callback. Sqlite3Exec depends on this order when it takes the handler from index 3.
    EXPECT_EQ(r.block("ability", "run_query"),
              ability("run_query",
                      attr("d", {{"type", "Expression"}, {"of", "Db"}, {"required", "true"}}) +
                          attr("sql", {{"type", "Expression"}, {"of", "String"}, {"required", "true"}}) +
                          attr("errmsg", {{"type", "VarRef"}, {"of", "String"}, {"buffer", "true"}}) +
                          attr("callback", {{"type", "AbilityList"}, {"handler", "true"}}) +
                          attr("callback_result", {{"type", "Expression"}, {"of", "Int32"}, {"result_of", "\"callback\""}}) +
                          attr("result", {{"type", "VarRef"}, {"of", "Int32"}})));
    provider p;
    ASSERT_EQ(read_back(r.out, &p), 0) << r.scratch.first();

    // Without arg_names the arguments are arg1 to arg4, the first (a
    // void *) carrying the state.
    writer_run plain("function \"run_query\" {\n  out_text = { errmsg = \"library\" }\n}\n");
    ASSERT_EQ(plain.status, 0) << plain.scratch.first();
    EXPECT_EQ(plain.file("run_query_callback.data.c.tmpl"),
              "{{#returns arg2}}qb_arg2{{/returns}}{{#returns arg3}}qb_arg3{{/returns}}{{#returns arg4}}qb_arg4{{/returns}}");
    // With no name marked as user data, the void * argument is chosen by its type, so the state
    // arrives in qb_arg1 just as in the run with names.
    EXPECT_NE(plain.file("run_query.callback.handler.c.tmpl").find("struct qb_state *qb = qb_arg1;"), std::string::npos);
}

// Hint errors: status 1 at the hint, nothing more written.
TEST(BindCWriter, HintErrors) {
    struct Row {
        std::string hints;
        // Runs the row over empty declarations instead of the fixture's. The error for an unknown
        // function must be the same when the header declares no function at all.
        bool no_functions;
        std::string error;
    };
    const Row rows[] = {
        {"function \"missing\" {\n}\n", false, "5:1 hint names function \"missing\", which fixture.h does not declare"},
        {"function \"missing\" {\n}\n", true, "5:1 hint names function \"missing\", which fixture.h does not declare"},
        {"function \"two\" {\n  out = [\"c\"]\n}\n", false, "5:1 hint names parameter \"c\" of two, which has a, b"},
        {"function \"no_params\" {\n  out = [\"x\"]\n}\n", false,
         "5:1 hint names parameter \"x\" of no_params, which has none"},
        {"function \"squeeze\" {\n  bytes = [{ data = \"dest\", length = \"size\" }]\n}\n", false,
         "5:1 hint names parameter \"size\" of squeeze, which has dest, destLen, source, sourceLen"},
        {"function \"setopt\" {\n  variant \"set_x\" {\n    value = Int32\n    arg_names = { cb = [] }\n  }\n}\n", false,
         "6:3 hint names parameter \"cb\" of set_x, which has d, option, value"},
        {"function \"bump\" {\n  returns_text = \"library\"\n}\n", false, "5:1 returns_text: bump does not return text"},
        {"function \"get_count\" {\n  returns_text = \"free\"\n}\n", false,
         "5:1 returns_text: get_count does not return text"},
    };
    for (const Row &row : rows) {
        bind_c_decls none;
        writer_run r(row.hints, "", row.no_functions ? none : fixture_decls());
        EXPECT_EQ(r.status, 1) << row.hints;
        EXPECT_EQ(r.scratch.first(), row.error);
        // The count was never set and provider.qb was not written, so a hint error leaves no
        // provider that could be loaded by mistake.
        EXPECT_EQ(r.count, -1);
        EXPECT_EQ(r.file("provider.qb"), "<missing>");
    }
}

// The libraries of this machine, through clang, written and read back.
TEST(BindCSystem, Zlib) {
    // Null hints take the settings from the header and package names alone. If the library cannot
    // be read on this machine, the constructor throws and the test fails rather than being passed
    // over.
    writer_run z(on_system{nullptr});
    ASSERT_EQ(z.status, 0) << z.scratch.first();
    std::string skipped = z.skipped.str();
    // The full list depends on the installed zlib, so the test looks for single lines here, unlike
    // the fixture tests, which compare the whole text.
    for (const char *line : {"Skipped deflate: parameter strm points to z_streamp; structs need hints\n",
                             "Skipped gzprintf: is variadic; add variant hints\n", "Skipped gzopen: returns gzFile\n"})
        EXPECT_NE(skipped.find(line), std::string::npos) << line;
    // A pointer and its length become one Bytes value: buf supplies both arguments, cast to the
    // types that the header names.
    EXPECT_EQ(z.file("adler32.c.tmpl"), set_result + std::string("adler32({{adler}}, (const Bytef *){{buf}}.data, "
                                                                  "(uInt){{buf}}.length);\n"));
    EXPECT_EQ(z.file("zlibVersion.c.tmpl"),
              "{ const char *qb_text = zlibVersion();{{#set result}} snprintf({{result}}, sizeof {{result}}, \"%s\", "
              "qb_text ? qb_text : \"\");{{/set}} }\n");
    // The same shape as squeeze in the fixture: qb_destLen goes in as the room in target, less one
    // byte, and comes back as the length written.
    EXPECT_EQ(z.file("compress.c.tmpl"),
              "{ uLongf qb_destLen = sizeof {{target}}.data - 1; " + std::string(set_result) +
                  "compress((Bytef *){{target}}.data, &qb_destLen, (const Bytef *){{source}}.data, "
                  "(uLong){{source}}.length); {{target}}.length = qb_destLen; }\n");
    std::string qb = z.file("provider.qb");
    // Compares the lines up to the first blank one. The package given with the header appears in
    // packages.
    EXPECT_EQ(qb.substr(0, qb.find("\n\n")),
              "provider \"zlib\" {\n    lang     = \"C\"\n    includes = [\"zlib.h\", \"stdarg.h\", \"stdio.h\", "
              "\"stdlib.h\", \"string.h\"]\n    packages = [\"zlib\"]");
    const std::string adler = "    ability \"adler32\" {\n" +
                              attr("adler", {{"type", "Expression"}, {"of", "UInt64"}, {"required", "true"}}) +
                              attr("buf", {{"type", "VarRef"}, {"of", "Bytes"}, {"required", "true"}}) +
                              attr("result", {{"type", "VarRef"}, {"of", "UInt64"}}) + "    }\n";
    EXPECT_NE(qb.find(adler), std::string::npos);

    provider p;
    ASSERT_EQ(read_back(z.out, &p), 0) << z.scratch.first();
    // The number of functions varies with the installed zlib, so the abilities read back are
    // compared with the writer's own count and not with a fixed number.
    EXPECT_EQ((int)p.abilities.size(), z.count);
    // Returns a pointer into p.constants, or null when the name is not there. It stays valid as
    // long as that vector is not changed.
    auto constant = [&](const char *name) -> const provider_constant * {
        for (const provider_constant &c : p.constants)
            if (c.name == name) return &c;
        return nullptr;
    };
    // Stops the test when a constant is absent, because the lines below dereference these pointers
    // without another check.
    ASSERT_TRUE(constant("ZLIB_VERSION") && constant("ZLIB_VERNUM") && constant("Z_STREAM_ERROR"));
    EXPECT_EQ(constant("ZLIB_VERSION")->code, 0);
    EXPECT_EQ(constant("ZLIB_VERNUM")->width, 2);  // Int32
    EXPECT_EQ(constant("Z_STREAM_ERROR")->width, 2);
}

// sqlite3_open gives the handle; sqlite3_exec's callback the handler, the
// data kind and its template.
TEST(BindCSystem, Sqlite3Exec) {
    // The prefixes select functions and constants by the start of their names. sqlite3_exec
    // matches none of them and is bound because it has a function block.
    writer_run q(on_system{"bind \"sqlite\" {\n  header = \"sqlite3.h\"\n  package = \"sqlite3\"\n"
                  "  prefix = [\"sqlite3_open\", \"sqlite3_close\", \"SQLITE_OK\"]\n}\n"
                  "function \"sqlite3_exec\" {\n  out_text = { errmsg = \"sqlite3_free\" }\n"
                  "  arg_names = { callback = [\"\", \"count\", \"values\", \"columns\"] }\n}\n"});
    ASSERT_EQ(q.status, 0) << q.scratch.first();
    provider p;
    ASSERT_EQ(read_back(q.out, &p), 0) << q.scratch.first();
    // The functions that take or return a database share one handle, so a single entry is expected
    // however many of them are bound.
    ASSERT_EQ(p.handles.size(), 1u);
    EXPECT_EQ(p.handles[0].name, "Sqlite3");
    EXPECT_EQ(p.handles[0].type_text, "sqlite3 *");
    const ability_type *open = provider_find_ability(&p, "sqlite3_open");
    ASSERT_TRUE(open);
    // The order is filename, target, result. The second is the parameter through which
    // sqlite3_open hands back the database, and its type refers to the handle above.
    ASSERT_EQ(open->attrs.size(), 3u);
    EXPECT_EQ(open->attrs[1].name, "target");
    EXPECT_EQ(open->attrs[1].of_handle, "Sqlite3");
    const ability_type *exec = provider_find_ability(&p, "sqlite3_exec");
    ASSERT_TRUE(exec);
    // Index 3 is the callback: the database, the SQL text and errmsg come first. at() throws if
    // there are fewer attributes, where [] would read past the end.
    EXPECT_NE(exec->attrs.at(3).handler_template->find("struct qb_state *qb = qb_arg1;"), std::string::npos);
    const ability_type *rows = provider_find_data_kind(&p, "sqlite3_exec_callback");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->returns.size(), 3u);
    EXPECT_EQ(rows->returns[0].name, "count");
    // The char ** argument arrives as a list, whose length comes from the count argument, as in
    // ExecCallback.
    EXPECT_EQ(rows->returns[1].list, 1);
    EXPECT_EQ(rows->returns[2].name, "columns");
    EXPECT_EQ(rows->main_template, "{{#returns count}}qb_count{{/returns}}{{#returns values}}qb_values{{/returns}}"
                                   "{{#returns columns}}qb_columns{{/returns}}");
}

TEST(BindProviderPath, OnlyPlainNamesJoin) {
    bind_scratch scratch;
    std::string path;
    EXPECT_TRUE(bind_provider_path("/p", "adler32.c.tmpl", &path));
    EXPECT_EQ(path, "/p/adler32.c.tmpl");
    // Names that could leave the folder or are not plain text are refused: an empty one, those
    // with a slash, those with two dots in a row even inside a word, and those with control
    // characters. The name with a zero byte is given an explicit length of 5; without it the
    // string would end at nul, which is an ordinary name.
    for (std::string bad : std::vector<std::string>{"", "../x.c.tmpl", "a/b.c.tmpl", "a..b", "tab\there", std::string("nul\0x", 5), "del\x7f"}) {
        // first() gives the earliest message, so the messages are cleared before each name.
        // Otherwise one left from a previous name could satisfy the check below.
        diag_reset();
        EXPECT_FALSE(bind_provider_path("/p", bad, &path)) << bad;
        EXPECT_NE(scratch.first().find("not a plain file name"), std::string::npos) << bad;
    }
    // A folder that cannot take the file: status 2 and the path named.
    diag_reset();
    // The subfolder none is not created by the test, so the name passes the check and opening the
    // file is what fails. Status 2 is the value the writer documents for a file it cannot write.
    EXPECT_EQ(bind_provider_file(scratch.dir + "/none", "x.c.tmpl", "x"), 2);
    EXPECT_EQ(scratch.first(), "cannot write " + scratch.dir + "/none/x.c.tmpl: No such file or directory");
}

}  // namespace
