/*
 * Exercises the layout checks at three levels: reading ids straight from files, checking whole
 * programs, and checking the context of one module instance. Layout files are written to disk
 * before each check, because layout_read_ids opens real paths. The program cases load their text
 * with load_unchecked and then run layouts_check_all through run_linked_for_test, comparing both
 * its result and errors() with what the case expects. Both program tests take their attribute
 * declarations from layout_provider.
 */
#include "check/layouts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "check/phase_test_util.h"
#include "check/test_check.h"

namespace {

class LayoutsTest : public CheckTest {};

TEST_F(LayoutsTest, ReadsIdsInFileOrder) {
    struct Row {
        const char *content;
        int count;
        // The ids joined with commas. An empty string stands for no ids as well as for one empty
        // id, so count has to tell them apart: id="" gives count 1, an unclosed quote gives 0.
        const char *ids;
    } rows[] = {
        {"<ui>\n  <button id=\"ok\"/>\n  <label id=\"title\" text=\"x\"/>\n  <button id=\"ok\"/>\n</ui>\n", 3,
         "ok,title,ok"},
        {"<w id='single'/> <w  id=\"two blanks\"/>", 1, "two blanks"},
        {"id=\"first\" <w id=\"\"/>", 1, ""},
        {"<w xid=\"a\" id=\"b\"/>", 1, "b"},
        {"<w id=\"open", 0, ""},
        {"", 0, ""},
    };
    for (const Row &r : rows) {
        write("ui.txt", r.content);
        std::vector<std::string> ids;
        EXPECT_EQ(layout_read_ids(".", "ui.txt", &ids), r.count) << r.content;
        std::string joined;
        for (const std::string &id : ids) joined += (joined.empty() ? "" : ",") + id;
        EXPECT_EQ(joined, r.ids) << r.content;
    }

    // Relative to the folder, or absolute as given.
    write("sub/ui/main.ui", "<w id=\"a\"/>");
    // Not cleared between the calls below. layout_read_ids appends, so the final size of 2 shows
    // that the two good reads added one id each and the failed one added nothing.
    std::vector<std::string> ids;
    EXPECT_EQ(layout_read_ids("sub", "ui/main.ui", &ids), 1);
    // An absolute path is used as given, so the folder argument plays no part here.
    EXPECT_EQ(layout_read_ids("elsewhere", dir + "/sub/ui/main.ui", &ids), 1);
    EXPECT_EQ(layout_read_ids(".", "ui/main.ui", &ids), -1);
    EXPECT_EQ(ids.size(), 2u);
}

// Only regular files of at most the limit are read; anything else, a FIFO
// included, counts as missing at once.
TEST_F(LayoutsTest, UnreadablePaths) {
    // Nothing writes to this pipe, so opening it for reading would wait forever without
    // O_NONBLOCK.
    ASSERT_EQ(mkfifo("pipe.ui", 0600), 0);
    ASSERT_EQ(mkdir("folder.ui", 0700), 0);
    write("big.ui", "");
    // truncate extends the empty file with zero bytes, which gives a file one byte over the limit
    // without writing 16 MiB.
    ASSERT_EQ(truncate("big.ui", (off_t)layout_file_limit + 1), 0);
    write("edge.ui", "");
    ASSERT_EQ(truncate("edge.ui", (off_t)layout_file_limit), 0);
    std::vector<std::string> ids;
    // The empty path becomes "./", a directory. /dev/zero is absolute and has no end, so reading
    // it as a file would run up to the limit.
    for (const char *path : {"pipe.ui", "folder.ui", "big.ui", "missing.ui", "/dev/zero", ""})
        EXPECT_EQ(layout_read_ids(".", path, &ids), -1) << path;
    // Exactly the limit is still read. The result is 0 and not -1 because the zero bytes hold no
    // id marker.
    EXPECT_EQ(layout_read_ids(".", "edge.ui", &ids), 0);
    EXPECT_TRUE(ids.empty());
}

attribute_decl declared(const char *name, attribute_kind kind) {
    attribute_decl d;
    d.name = name;
    d.kind = kind;
    d.plain = kind == ATTR_STRING;
    return d;
}

// A provider with a loader (its path names the layout file, into receives
// it) and a widget, as an ability and as a data kind, whose id must be in
// the layout of the value it names.
provider *layout_provider() {
    // Built once and kept for the whole run, so the returned pointer stays valid and the cases
    // share one provider.
    static provider p = [] {
        provider made;
        made.source = "Acme/ui";
        made.lang = "C";
        ability_type loader, widget;
        loader.name = "load_layout";
        loader.attrs = {declared("path", ATTR_STRING), declared("into", ATTR_VAR_REF)};
        // ids_for sits on path and names its sibling attribute into; layout_loaded_into matches
        // that sibling's reference to find the file.
        loader.attrs[0].ids_for = "into";
        widget.name = "button";
        widget.attrs = {declared("layout", ATTR_VAR_REF), declared("id", ATTR_STRING)};
        widget.attrs[1].id_of = "layout";
        made.abilities = {loader, widget};
        // The copy is taken after id_of is set, so the data kind gets the same id check as the
        // ability and differs in its name alone.
        made.data_kinds = {widget};
        made.data_kinds[0].name = "widget";
        return made;
    }();
    return &p;
}

// ^ marks where the report lands.
TEST_F(LayoutsTest, LoadersAndWidgets) {
    static const char values[] = "ability \"value\" \"win\" { type = Int }\nability \"value\" \"other\" { type = Int }\n";
    static const char layout[] = "<ui><button id=\"ok\"/><button id=\"cancel\"/></ui>\n";
    struct Row {
        const char *text;
        const char *message;
    } rows[] = {
        {"ability \"load_layout\" \"l\" { path = \"ui/main.ui\"  into = ability.value.win }\n"
         "ability \"button\" \"b\" { layout = ability.value.win  id = \"cancel\" }\n",
         ""},
        {"ability \"load_layout\" \"l\" { path = ^\"ui/none.ui\"  into = ability.value.win }\n",
         "layout file \"ui/none.ui\" not found"},
        {"ability \"load_layout\" \"l\" { path = ^\"ui/empty.ui\"  into = ability.value.win }\n",
         "layout \"ui/empty.ui\" has no ids"},
        {"ability \"load_layout\" \"l\" { path = \"ui/main.ui\"  into = ability.value.win }\n"
         "ability \"button\" \"b\" { layout = ability.value.win  id = ^\"okk\" }\n",
         "layout \"ui/main.ui\" has no widget \"okk\" (ids: ok, cancel)"},
        {"ability \"load_layout\" \"l\" { path = \"ui/main.ui\"  into = ability.value.win }\n"
         "data \"widget\" \"d\" { layout = ability.value.win  id = ^\"okk\" }\n",
         "layout \"ui/main.ui\" has no widget \"okk\" (ids: ok, cancel)"},
        {"ability \"load_layout\" \"l\" { path = \"ui/main.ui\"  into = ability.value.win }\n"
         "ability \"button\" \"b\" { layout = ^ability.value.other  id = \"ok\" }\n",
         "layout \"other\" has no load_layout reading its file"},
        {"ability \"load_layout\" \"l\" { path = \"ui/${ability.value.other}.ui\"  into = ability.value.win }\n"
         "ability \"button\" \"b\" { layout = ability.value.win  id = \"anything\" }\n",
         ""},
        {"ability \"load_layout\" \"l\" { path = \"ui/main.ui\"  into = ability.value.win }\n"
         "ability \"load_layout\" \"l2\" { path = \"ui/side.ui\"  into = ability.value.win }\n"
         "ability \"button\" \"b\" { layout = ability.value.win  id = ^\"side\" }\n",
         "layout \"ui/main.ui\" has no widget \"side\" (ids: ok, cancel)"},
        {"ability \"load_layout\" \"l\" { path = \"ui/main.ui\"  into = ability.value.win }\n"
         "data \"value\" \"w\" { of = ability.value.win }\n"
         "ability \"button\" \"b\" { layout = data.value.w.current  id = \"ok\" }\n",
         ""},
    };
    for (const Row &r : rows) {
        std::string text = std::string(values) + r.text;
        // Gets the text by address and runs before the load, since the ^ mark is no part of the
        // program. An empty result means the row must be accepted.
        std::string expected = marked_report(&text, "main.qb", r.message);
        next_case();
        write("ui/main.ui", layout);
        write("ui/side.ui", "<w id=\"side\"/>");
        write("ui/empty.ui", "no widgets here\n");
        ASSERT_EQ(load_unchecked({{"main.qb", text}}, {layout_provider(), builtin_provider("Quillbay/c")}), 0)
            << errors();
        // The row with a data "value" block needs data.value.w.current declared with its of
        // attribute as source. widget_id_check can then follow it back to ability.value.win and so
        // to ui/main.ui.
        if (text.find("data \"value\"") != std::string::npos) add_data_value(&ctx, 0, "current", "of");
        EXPECT_EQ(run_linked_for_test(&ctx, layouts_check_all), expected.empty() ? 0 : 1) << text;
        EXPECT_EQ(errors(), expected) << text;
    }
}

// A module instance reads relative paths from its own folder.
TEST_F(LayoutsTest, ModuleInstanceFolder) {
    // The first case puts the file in the module's folder, the second in the root's, where the
    // module must not find it. The second relies on next_case having dropped the first one's
    // files.
    for (const char *where : {"screens/ui/main.ui", "ui/main.ui"}) {
        next_case();
        write(where, "<w id=\"ok\"/>");
        ASSERT_EQ(load_unchecked({{"main.qb", "module \"s\" { source = \"./screens\" }\n"},
                                  {"screens/main.qb",
                                   "ability \"value\" \"win\" { type = Int }\n"
                                   "ability \"load_layout\" \"l\" { path = \"ui/main.ui\"  into = ability.value.win }\n"}},
                                 {layout_provider()}),
                  0);
        bool in_module = where[0] == 's';
        // The instance's own context is passed, not the root ctx, so relative paths start from the
        // folder of that instance.
        EXPECT_EQ(run_linked_for_test(ctx.modules[0].instances[0].get(), layouts_check_all), in_module ? 0 : 1);
        EXPECT_EQ(errors(), in_module ? "" : "./screens/main.qb 2:36 layout file \"ui/main.ui\" not found\n");
    }
}

}  // namespace
