/*
 * Checks diag_map_line against transcripts in the styles of GCC, Clang and Cargo, and against
 * lines that are cut or hold stray bytes. Each test gives expect_transcript a list of rows, a line
 * and the origin expected after it, and all rows of a test go through one diag_context. A row's
 * result can therefore depend on the rows before it, because an origin is not repeated within a
 * message. The map is written by hand, so no program is generated here.
 */
#include <gtest/gtest.h>

#include "cli/diag_map.h"

namespace {

// These are whole results, compared byte for byte with what origin_text builds, leading blanks
// included. O_ABSOLUTE has no place after the name because its file starts with a slash.
const char O_AROUND[] = "  from no ability: code Quillbay writes around the abilities";
const char O_HELLO[] = "  from ability.print.hello (main.qb:3:1)";
const char O_PROVIDER[] = "  from no ability: support code of provider Test/p";
const char O_NATIVE[] = "  from ability.print.hello (main.qb:3:1), native expression at main.qb:4:13";
const char O_ABSOLUTE[] = "  from module.m.ability.print.x";
const char O_ESCAPED[] = "  from ability.print.w\\x1B[31m (d\\xC3\\xA9\\x5Cj.qb:1:2)";

gen_span origin(char kind, const char *name, const char *file, source_loc loc) {
    gen_span s;
    s.kind = kind;
    s.name = name;
    s.file = file;
    s.loc = loc;
    return s;
}

// Seven generated lines: around, ability, provider text, ability with a
// native expression at columns 10-19, an ability and a native expression of
// a file given by an absolute path, an ability with unprintable bytes in its
// name and file, and the first ability again.
std::unique_ptr<source_map> hand_map() {
    auto map = std::make_unique<source_map>();
    map->origins = {
        origin('a', "ability.print.hello", "main.qb", loc_make(3, 1)),
        origin('p', "Test/p", nullptr, 0),
        origin('n', "", "main.qb", loc_make(4, 13)),
        origin('a', "module.m.ability.print.x", "/abs/conf.qb", loc_make(2, 1)),
        origin('a', "ability.print.w\x1b[31m", "d\xc3\xa9\\j.qb", loc_make(1, 2)),
        origin('n', "", "/abs/conf.qb", loc_make(5, 5)),
    };
    map->line_origins = {-1, 0, 1, 0, 3, 4, 0};
    map->native_spans = {{3, 10, 20, 2}, {4, 1, 30, 5}, {5, 1, 0, 2}};
    return map;
}

struct row {
    std::string line;
    const char *origin;  // null: nothing printed
};

// Feeds the lines in order to one context, as one compiler run does.
void expect_transcript(const char *given, const char *short_name, const std::vector<row> &rows) {
    diag_context ctx;
    ctx.map = hand_map();
    // Keeps the hand-made map. With 0 here, the first line that names the file would try a build,
    // which fails without a text and would replace the map with null.
    ctx.map_tried = 1;
    ctx.given_name = given;
    ctx.short_name = short_name;
    // When given is itself absolute, as in the Cargo test, this joins two full paths and matches
    // no row there; the short name does the work.
    ctx.absolute_name = std::string("/tmp/x/") + given;
    for (size_t i = 0; i < rows.size(); i++) {
        const std::string &line = rows[i].line;
        std::optional<std::string> got = diag_map_line(&ctx, line.data(), line.size());
        std::string shown = line.size() > 100 ? "..." + line.substr(line.size() - 100) : line;
        if (rows[i].origin)
            EXPECT_EQ(got.value_or("(none)"), rows[i].origin) << "row " << i << ": " << shown;
        else
            EXPECT_FALSE(got) << "row " << i << ": " << shown << "\ngave " << *got;
    }
}

}  // namespace

TEST(DiagMapLine, GccMessages) {
    expect_transcript(
        "build/main.c", "main.c",
        {
            {"\x1b[01m\x1b[Kbuild/main.c:\x1b[m\x1b[K In function \xe2\x80\x98\x1b[01m\x1b[Kmain\x1b[m\x1b[K\xe2\x80\x99:",
             nullptr},
            {"\x1b[01m\x1b[Kbuild/main.c:2:9:\x1b[m\x1b[K \x1b[01;31m\x1b[Kerror: \x1b[m\x1b[K\xe2\x80\x98y\xe2\x80\x99 "
             "undeclared (first use in this function)",
             O_HELLO},
            {"    2 |     x = \x1b[01;31m\x1b[Ky\x1b[m\x1b[K + 1;", nullptr},
            {"      |         \x1b[01;31m\x1b[K^\x1b[m\x1b[K", nullptr},
            // A note about the same origin does not repeat it; a new error does.
            {"\x1b[01m\x1b[Kbuild/main.c:2:9:\x1b[m\x1b[K \x1b[01;36m\x1b[Knote: \x1b[m\x1b[Keach undeclared identifier",
             nullptr},
            {"build/main.c:2:14: error: second error", O_HELLO},
            {"build/main.c:2:14: warning: and a warning", O_HELLO},
            {"build/main.c:1:1: error: around the abilities", O_AROUND},
            {"build/main.c:3:5: error: in a support text", O_PROVIDER},
            {"build/main.c:4:10: error: first column of the native expression", O_NATIVE},
            {"build/main.c:4:20: error: just past it", O_HELLO},
            {"build/main.c:4:12: error: inside it again", O_NATIVE},
            {"build/main.c:4:1234567890: error: a ten-digit column counts as 0", O_HELLO},
            {"/tmp/x/build/main.c:5:3: error: absolute configuration files are left out", O_ABSOLUTE},
            {"main.c:6:1: error: the short name", O_ESCAPED},
            {"build/main.c:6:1: error: an unusable native span", O_ESCAPED},
            {"In file included from build/main.c:7:", O_HELLO},
            {"                 from build/main.c:1,", O_AROUND},
            {"build/hdr.h:1:65: error: a provider header", nullptr},
            {"build/main.c:0:1: error: line 0", nullptr},
            {"build/main.c:8:1: error: past the end", nullptr},
            {"build/main.c:1234567890:1: error: ten digits", nullptr},
            {"build/main.c.orig:2:1: error: another file", nullptr},
            {"xbuild/main.c:2:1: error: another file", nullptr},
            {"build/main.c: error: no line", nullptr},
        });
}

// Here the colour codes enclose the whole place, and quoted source lines have no bar in front. The
// last row holds two hyperlink sequences, one ended by ESC backslash and one by BEL, and both must
// vanish for the name to stand at the start of the text.
TEST(DiagMapLine, ClangMessages) {
    expect_transcript(
        "build/main.c", "main.c",
        {
            {"\x1b[1mbuild/main.c:4:15: \x1b[0m\x1b[0;1;31merror: \x1b[0m\x1b[1muse of undeclared identifier "
             "'y'\x1b[0m",
             O_NATIVE},
            {"    x = y + 1;", nullptr},
            {"\x1b[0;1;32m        ^", nullptr},
            {"\x1b[1mbuild/main.c:4:15: \x1b[0m\x1b[0;1;30mnote: \x1b[0msame place", nullptr},
            {"main.c:4:15: note: a note by the short name", nullptr},
            {"\x1b[0m1 error generated.", nullptr},
            {"In file included from build/main.c:1:", O_AROUND},
            {"build/hdr.h:1:12: note: 'f' declared here", nullptr},
            {"build/main.c:2:28: error: too few arguments to function call, expected 2, have 1", O_HELLO},
            {"int main(void) { return f(1); }", nullptr},
            {"build/main.c:2:28: warning: a new warning repeats the origin", O_HELLO},
            // A hyperlink sequence around the name.
            {"\x1b]8;;file:///tmp/x/build/main.c\x1b\\build/main.c:1:1\x1b]8;;\a: error: linked", O_AROUND},
        });
}

TEST(DiagMapLine, CargoMessages) {
    expect_transcript("/tmp/x/rust/src/main.rs", "src/main.rs",
                      {
                          {"error[E0425]: cannot find value `y` in this scope", nullptr},
                          {" --> src/main.rs:2:9", O_HELLO},
                          {"  |", nullptr},
                          {"2 |     let x = y;", nullptr},
                          {"  ::: src/main.rs:3:1", O_PROVIDER},
                          {"warning: unused variable", nullptr},
                          {"  --> src/main.rs:3:1", O_PROVIDER},
                      });
}

TEST(DiagMapLine, CutLinesAndStrayBytes) {
    // The name, a colon and one digit take 14 bytes, so the first row's copy is full right after
    // the 2 of 23. The second row has two blanks fewer and fills up after the 1 of column 10. The
    // fourth is 4093 bytes long and fits, so its line number can be used. Leading blanks count
    // because they are removed only after the copy is made.
    std::string spaces(4096 - 14, ' ');
    expect_transcript("build/main.c", "main.c",
                      {
                          // The 4096-byte copy ends inside the line number or the column.
                          {spaces + "build/main.c:2" + "3:1: error: cut", nullptr},
                          {spaces.substr(2) + "build/main.c:2:1" + "0: error: cut", nullptr},
                          {std::string("build/main.c:2\0:1: error", 24), nullptr},
                          {spaces.substr(4) + "build/main.c:2:", O_HELLO},
                          {"\x1b", nullptr},
                          {"\x1b" "build/main.c:1:1: error: a lone escape byte", O_AROUND},
                          {"build/main.c:2:1: error: escape at the end\x1b", O_HELLO},
                      });
}
