/*
 * Tests the map from lines of the generated C program back to the abilities and native expressions
 * they came from. A marked copy of the program carries the origins in three marker bytes that the
 * program itself does not use; walking it beside the plain text yields an origin for each line and
 * the native spans. The first tests feed short literals to the marker choice and the walk, while
 * the fixture tests generate real programs, build the map and pass compiler messages through it.
 * There the map is built on first need and kept in the diagnostic context.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/files.h"
#include "cli/diag_map.h"
#include "cli/diag_run.h"
#include "cli/test_stderr.h"
#include "gen/test_gen.h"

namespace {

// The three bytes in the order the walk expects: the first opens a region and is followed by a
// kind letter and an index, the second ends that header, the third closes the region. So
// "\x01p2\x02int x;\x03" marks "int x;" as coming from origins[2].
const char M[] = "\x01\x02\x03";

gen_span origin(char kind) {
    gen_span s;
    s.kind = kind;
    s.name = kind == 'n' ? "" : "x";
    return s;
}

}  // namespace

// Bytes 9 to 13 are passed over, as they are spacing, which leaves 26 candidates: 1 to 8 and 14 to
// 31. With 23 of them used by the text exactly three remain; with 24 only two, and the call fails.
TEST(SourceMapMarkers, LowestThreeFreeBytesOutsideTheSpacingOnes) {
    struct row {
        std::string text;
        const char *markers;  // null: none free enough
    } rows[] = {
        {"plain text\n\t\r\f\v", "\x01\x02\x03"},
        {"\x01\x02\x04", "\x03\x05\x06"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08", "\x0e\x0f\x10"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c", "\x1d\x1e\x1f"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d", nullptr},
    };
    for (const row &r : rows) {
        char markers[3] = {};
        int rc = source_map_markers(r.text.data(), r.text.size(), markers);
        if (r.markers) {
            ASSERT_EQ(rc, 0) << r.text.size();
            // The array has no terminating NUL, so the length is given explicitly.
            EXPECT_EQ(std::string(markers, 3), r.markers);
        } else {
            EXPECT_EQ(rc, -1);
        }
    }
}

TEST(SourceMapWalk, LinesTakeTheOriginOfTheirFirstVisibleByte) {
    // Origins: 0 an ability, 1 a native expression, 2 provider text, 3 an
    // ability whose line starts in a native expression, 4 that expression,
    // 5 a native expression spanning a line feed, 6 one after a byte
    // outside printable ASCII.
    std::string compiled =
        "int x;\n  \nvoid f(void) {\n    g(h(1));\n    y = 2;\n    z(a,\n b); s(\"\xc3\xa9\", c);\n}\nlast";
    // The literals are split after many escapes because a hex escape takes every hex digit that
    // follows: "\x01a0" would be one escape, not marker 1 followed by a0.
    std::string marked = std::string() +
        "\x01p2\x02int x;\x03\n  \n\x01" "a0\x02void f(void) {\n    g(\x01n1\x02h(1)\x03);\n"
        "    \x01" "a3\x02\x01n4\x02y\x03 = 2;\x03\n    z(\x01n5\x02" "a,\n b\x03); s(\"\xc3\xa9\", \x01n6\x02" "c\x03);\n}\x03\nlast";
    source_map map;
    map.origins = {origin('a'), origin('n'), origin('p'), origin('a'), origin('n'), origin('n'), origin('n')};
    ASSERT_EQ(source_map_walk(marked.data(), marked.size(), compiled.data(), compiled.size(), M, &map), 0);
    // A line belongs to the enclosing ability even when its first visible byte is in a native
    // expression: the fifth line starts in origin 4 but is given 3. Blank lines and text outside
    // all regions get -1.
    EXPECT_EQ(map.line_origins, (std::vector<int>{2, -1, 0, 0, 3, 0, 0, 0, -1}));
    ASSERT_EQ(map.native_spans.size(), 4u);
    struct {
        int line, start, end, origin;
    } spans[] = {{3, 7, 11, 1}, {4, 5, 6, 4}, {5, 7, 0, 5}, {6, 14, 0, 6}};
    for (size_t i = 0; i < 4; i++) {
        const native_span &n = map.native_spans[i];
        EXPECT_EQ(n.line, spans[i].line) << i;
        EXPECT_EQ(n.start, spans[i].start) << i;
        EXPECT_EQ(n.end, spans[i].end) << i;
        EXPECT_EQ(n.origin, spans[i].origin) << i;
    }
}

TEST(SourceMapWalk, BlankLastLineAndNoLastLine) {
    struct row {
        const char *compiled, *marked;
        std::vector<int> lines;
    } rows[] = {
        {"a\n", "\x01" "a0\x02" "a\x03\n", {0}},
        {"a\n  ", "\x01" "a0\x02" "a\n  \x03", {0, -1}},
        {"", "", {}},
    };
    for (const row &r : rows) {
        source_map map;
        map.origins = {origin('a')};
        ASSERT_EQ(source_map_walk(r.marked, strlen(r.marked), r.compiled, strlen(r.compiled), M, &map), 0) << r.marked;
        EXPECT_EQ(map.line_origins, r.lines) << r.marked;
    }
}

TEST(SourceMapWalk, MalformedOrMismatchedMarkingGivesNoMap) {
    // The plain text is "abc" throughout and there are two origins, so 2 is the first index out of
    // range. 4294967296 is 2 to the power of 32: held in 32 bits it would wrap to 0 and pass for a
    // valid index.
    struct row {
        const char *what, *marked;
    } rows[] = {
        {"another byte", "\x01" "a0\x02" "abd\x03"},
        {"shorter", "\x01" "a0\x02" "ab\x03"},
        {"longer", "\x01" "a0\x02" "abcd\x03"},
        {"unclosed", "\x01" "a0\x02" "abc"},
        {"closed twice", "\x01" "a0\x02" "abc\x03\x03"},
        {"no digits", "\x01" "a\x02" "abc\x03"},
        {"index past the origins", "\x01" "a2\x02" "abc\x03"},
        {"index past 32 bits", "\x01" "a4294967296\x02" "abc\x03"},
        {"marker 2 missing", "\x01" "a0" "abc\x03"},
        {"ends after marker 1", "abc\x01"},
        {"ends after the kind", "abc\x01" "a"},
        {"ends in the digits", "abc\x01" "a0"},
        {"stray marker 2", "a\x02" "bc"},
    };
    for (const row &r : rows) {
        source_map map;
        map.origins = {origin('a'), origin('n')};
        EXPECT_EQ(source_map_walk(r.marked, strlen(r.marked), "abc", 3, M, &map), -1) << r.what;
    }
}

// Fixture that turns the project checked by the test into the context the mapping code takes.
// prepare must come after a successful check, since it takes pointers to the providers and run
// order found there.
class SourceMapTest : public GenTest {
protected:
    std::string text;
    diag_context dctx;

    void prepare(const std::string &generated) {
        // Copied into the member first, because the context keeps a raw pointer and length into
        // it; changing text afterwards would leave them out of date.
        text = generated;
        dctx.project = &ctx;
        dctx.providers = ctx.providers.data();
        dctx.run_order = ctx.root_run_order ? ctx.root_run_order : &ctx.run_order;
        dctx.text = text.data();
        dctx.length = text.size();
    }
};

// Counts lines as the map does: "a\n" is one, "a\nb" two, and empty text none.
static size_t line_count(const std::string &text) {
    size_t n = (size_t)std::count(text.begin(), text.end(), '\n');
    return !text.empty() && text.back() != '\n' ? n + 1 : n;
}

// The marked regeneration must be the same program as the normal one.
TEST_F(SourceMapTest, MarkedRegenerationMatchesTheProgram) {
    struct row {
        const char *what;
        std::map<std::string, std::string> files;
        const char *prelude;
    } rows[] = {
        {"nothing", {}, nullptr},
        {"a prelude", {}, "int qa(void);\n"},
        {"parameters and variables",
         {{"main.qb",
           "parameter \"n\" {\n  type    = Int\n  default = 1\n}\nvariable \"b\" { type = Bool }\n"
           "variable \"f\" { type = File }\n"}},
         nullptr},
    };
    for (const row &r : rows) {
        next_case();
        provider *p = bare_provider("Test/p", {});
        if (r.prelude) p->prelude = r.prelude;
        ASSERT_EQ(check(r.files, {p}), 0) << r.what << "\n" << errors();
        prepare(generate());
        // The map must be obtainable with and without native expressions recorded, and cover every
        // line of the program both times.
        for (int native : {1, 0}) {
            std::unique_ptr<source_map> map = source_map_build(&dctx, native);
            ASSERT_TRUE(map) << r.what << ", native " << native;
            EXPECT_EQ(map->line_origins.size(), line_count(text)) << r.what;
        }
        // The marked regeneration uses the shared generator state. Left switched on, it would put
        // markers into the next normal program.
        EXPECT_FALSE(gen_context.span_list) << r.what;
        EXPECT_EQ(gen_context.span_native, 0) << r.what;
    }
}

TEST_F(SourceMapTest, TwentyFourCandidateBytesInTheProgramLeaveNoMarkers) {
    std::string bytes = "\x01\x02\x03\x04\x05\x06\x07\x08\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d";
    // The 26 candidate bytes leave three free when 23 are in the prelude and two when 24 are, so
    // the map exists in the first case only.
    for (size_t held : {23, 24}) {
        next_case();
        provider *p = bare_provider("Test/p", {});
        p->prelude = "/* " + bytes.substr(0, held) + " */\n";
        ASSERT_EQ(check({}, {p}), 0) << errors();
        prepare(generate());
        EXPECT_EQ(source_map_build(&dctx, 1) != nullptr, held == 23) << held;
    }
}

TEST_F(SourceMapTest, MismatchedTextMapsNothingButLinesAreStillCopied) {
    ASSERT_EQ(check({}, {}), 0) << errors();
    std::string generated = generate();
    // Changing one byte after generation keeps the length but makes the regenerated program
    // differ, so no map may be built from it.
    generated[generated.size() - 2] = ';';
    prepare(generated);
    EXPECT_FALSE(source_map_build(&dctx, 1));

    // The last line has no line feed on purpose: it too must be copied through, without one being
    // added.
    std::string messages = "main.c:1:1: error: one\nmain.c:2:1: note: two\nlast";
    ASSERT_EQ(write_file_atomic("messages", messages), 0);
    // Start values that the expectations below exclude, so a call that sets neither is noticed. rc
    // tells whether the command could be run, status is its own exit code.
    int status = -1, rc = -2;
    std::string err = stderr_captured("err", [&] {
        rc = run_with_diagnostics({"sh", "-c", "cat messages >&2; exit 1"}, &status, &dctx, "main.c", "main.c");
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, messages);
    // The attempt is recorded although it failed, so the second message line does not start
    // another regeneration.
    EXPECT_EQ(dctx.map_tried, 1);
}

TEST_F(SourceMapTest, MapIsBuiltOnceAndOnlyForTheGeneratedFile) {
    ASSERT_EQ(check({}, {}), 0) << errors();
    prepare(generate());
    dctx.given_name = "build/main.c";
    dctx.short_name = "main.c";
    // Names a file other than given_name, so the line must be passed over before any map is built.
    const char *other = "build/hdr.h:1:1: error: elsewhere";
    EXPECT_FALSE(diag_map_line(&dctx, other, strlen(other)));
    EXPECT_EQ(dctx.map_tried, 0);
    const char *line = "build/main.c:3:1: error: here";
    EXPECT_EQ(diag_map_line(&dctx, line, strlen(line)).value_or("(none)"),
              "  from no ability: code Quillbay writes around the abilities");
    ASSERT_EQ(dctx.map_tried, 1);
    const source_map *built = dctx.map.get();
    ASSERT_TRUE(built);
    // The second lookup must give the same pointer, which shows that the stored map was reused.
    EXPECT_TRUE(diag_map_line(&dctx, line, strlen(line)));
    EXPECT_EQ(dctx.map.get(), built);
}

TEST_F(SourceMapTest, RealCompilersPointBackIntoANativeExpression) {
    ASSERT_EQ(check({{"main.qb", "ability \"value\" \"n\" {\n  type = Int\n}\n"
                                 "ability \"set\" \"broken\" {\n  target = ability.value.n\n  value  = c\"no_such_name + 1\"\n}\n"}},
                    {core()}),
              0)
        << errors();
    prepare(generate());
    ASSERT_EQ(mkdir_parents("build"), 0);
    ASSERT_EQ(write_file_atomic("build/main.c", text), 0);
    const std::string origin = "  from ability.set.broken (main.qb:4:1), native expression at main.qb:6:12";
    for (const char *compiler : {"gcc", "clang"})
        for (const char *colour : {"-fdiagnostics-color=never", "-fdiagnostics-color=always"}) {
            std::string what = std::string(compiler) + " " + colour;
            // Forgets the previous run's map, so each compiler and colour setting goes through the
            // whole path, building included.
            dctx.map.reset();
            dctx.map_tried = 0;
            int status = -1, rc = -2;
            std::string err = stderr_captured("err", [&] {
                rc = run_with_diagnostics({compiler, "-std=c11", colour, "-c", "build/main.c", "-o", "build/main.o"},
                                          &status, &dctx, "build/main.c", "main.c");
            });
            EXPECT_EQ(rc, 0) << what;
            EXPECT_NE(status, 0) << what;
            // Searches for the words alone, as colour codes may surround them when colour is
            // forced on.
            size_t error = err.find("error: ");
            ASSERT_NE(error, std::string::npos) << what << "\n" << err;
            size_t end = err.find('\n', error);
            ASSERT_NE(end, std::string::npos) << what << "\n" << err;
            EXPECT_NE(err.substr(error, end - error).find("no_such_name"), std::string::npos) << what << "\n" << err;
            // The origin must be the very next line after the error, ahead of the source excerpt,
            // and the check after this one makes sure that later lines of the same output do not
            // repeat it.
            EXPECT_EQ(err.substr(end + 1, origin.size() + 1), origin + "\n") << what << "\n" << err;
            EXPECT_EQ(err.find(origin, end + 1 + origin.size()), std::string::npos) << what << "\n" << err;
        }
}
