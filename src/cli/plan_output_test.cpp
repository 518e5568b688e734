/*
 * Compares a plan's text and JSON forms with exact expected strings. Each row of the one test
 * fills a new plan through its build function and holds both outputs. The loop checks the text
 * twice, once from plan_text and once read back from a stream that plan_print wrote, so the two
 * cannot drift apart unnoticed. Nothing is computed from a project: the helpers build the changes
 * by hand, and a row sets counts such as p->add itself.
 */
#include "cli/plan_output.h"

#include <cjson/cJSON.h>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "base/json_ptr.h"

namespace {

// Prints without white space but keeps the order in which plan_json adds its members, so the
// expected strings fix that order too.
std::string json_form(const plan &p) {
    json_ptr object(cJSON_CreateObject());
    plan_json(object.get(), p);
    char *printed = cJSON_PrintUnformatted(object.get());
    // A failed print gives an empty string, which matches no row and so fails the comparison. The
    // text is copied because cJSON_free releases the printed buffer next.
    std::string out = printed ? printed : "";
    cJSON_free(printed);
    return out;
}

std::string printed_form(const plan &p) {
    FILE *f = tmpfile();
    // This string matches no expected text, so the row fails with the cause in view.
    if (!f) return "(no tmpfile)";
    plan_print(p, f);
    std::string out;
    // A stream open for both writing and reading must be repositioned between the two; rewind does
    // that and flushes what plan_print left in the buffer.
    rewind(f);
    char chunk[512];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    fclose(f);
    return out;
}

// The path must point at a string, since a null would not leave the optional empty. The message is
// kept as a pointer, which suits the string literals the rows pass. old_path, notes and ability
// changes stay empty until a row adds them.
plan_change change(char action, const char *address, const char *path, const char *message) {
    plan_change c;
    c.action = action;
    c.address = address;
    c.path = path;
    c.message = message;
    return c;
}

// A null file stands for an ability without a place in the sources; line and column are then
// ignored and loc is 0.
ability_change ability(char action, const char *address, const char *file, uint32_t line, uint32_t column) {
    ability_change a;
    a.action = action;
    a.address = address;
    a.file = file;
    a.loc = file ? loc_make(line, column) : 0;
    return a;
}

// Each row: one concern, its plan built by hand, the text and the JSON form.
TEST(PlanOutput, GoldenTextAndJson) {
    struct row {
        const char *name;
        std::function<void(plan *)> build;
        // Expected from both plan_text and plan_print.
        const char *text;
        const char *json;
    } rows[] = {
        {"the empty plan: one line, no summary line",
         [](plan *) {},
         "No changes. Your application matches the configuration.\n",
         R"({"summary":{"add":0,"change":0,"destroy":0},"changes":[]})"},
        {"a created program with created abilities and a created export",
         [](plan *p) {
             // The row's add count is 2, for the program and the export; the two abilities inside
             // the program are not counted.
             plan_change program = change('+', "program.app", ".quillbay/build/app", "will be created");
             program.ability_changes.push_back(ability('+', "ability.print.hello", "main.qb", 3, 1));
             // The quotes around the key stay plain in the text, but each gets a backslash in the
             // JSON, where cJSON escapes them.
             program.ability_changes.push_back(ability('+', "module.net[\"a\"].ability.value.count", "net/main.qb", 7, 5));
             // push_back copies the program, so its abilities must be added before this line;
             // later ones would not reach the plan.
             p->changes.push_back(program);
             p->changes.push_back(change('+', "export.dist", "dist/app", "will be created"));
             p->add = 2;
         },
         "  # program.app will be created\n"
         "  + program.app (.quillbay/build/app)\n"
         "      + ability.print.hello\n"
         "      + module.net[\"a\"].ability.value.count\n"
         "\n"
         "  # export.dist will be created\n"
         "  + export.dist (dist/app)\n"
         "\n"
         "Plan: 2 to add, 0 to change, 0 to destroy.\n",
         R"({"summary":{"add":2,"change":0,"destroy":0},"changes":[)"
         R"({"address":"program.app","action":"create","path":".quillbay/build/app","old_path":null,"reasons":[)"
         R"({"address":"ability.print.hello","action":"create","range":{"file":"main.qb","line":3,"column":1},"attributes":[]},)"
         R"({"address":"module.net[\"a\"].ability.value.count","action":"create","range":{"file":"net/main.qb","line":7,"column":5},"attributes":[]}],)"
         R"("notes":[]},)"
         R"({"address":"export.dist","action":"create","path":"dist/app","old_path":null,"reasons":[],"notes":[]}]})"},
        {"a replaced program with a changed, a new and a removed attribute",
         [](plan *p) {
             plan_change program = change('~', "program.app", ".quillbay/build/app", "will be replaced");
             // The same '~' is expected as "update" for this ability and as "replace" for the
             // program that holds it.
             ability_change hello = ability('~', "ability.print.hello", "main.qb", 3, 1);
             // The quotes belong to the value itself, so the text shows "hi" with them and the
             // JSON escapes them; the value true below has none.
             ability_change_add_attribute(&hello, "text", std::string("\"hi\""), std::string("\"hello\""));
             // A missing side reads (none) in the text and null in the JSON: here it is the value
             // before, in the next call the value after.
             ability_change_add_attribute(&hello, "newline", std::nullopt, std::string("true"));
             ability_change_add_attribute(&hello, "color", std::string("\"red\""), std::nullopt);
             program.ability_changes.push_back(hello);
             p->changes.push_back(program);
             // The message goes into the text alone. The JSON says "replace" with empty reasons,
             // and the words after the comma appear nowhere in it.
             p->changes.push_back(change('~', "export.dist", "dist/app", "will be replaced, because program.app changes"));
             p->change = 2;
         },
         "  # program.app will be replaced\n"
         "  ~ program.app (.quillbay/build/app)\n"
         "      ~ ability.print.hello\n"
         "          text: \"hi\" -> \"hello\"\n"
         "          newline: (none) -> true\n"
         "          color: \"red\" -> (none)\n"
         "\n"
         "  # export.dist will be replaced, because program.app changes\n"
         "  ~ export.dist (dist/app)\n"
         "\n"
         "Plan: 0 to add, 2 to change, 0 to destroy.\n",
         R"({"summary":{"add":0,"change":2,"destroy":0},"changes":[)"
         R"({"address":"program.app","action":"replace","path":".quillbay/build/app","old_path":null,"reasons":[)"
         R"({"address":"ability.print.hello","action":"update","range":{"file":"main.qb","line":3,"column":1},"attributes":[)"
         R"({"name":"text","before":"\"hi\"","after":"\"hello\""},)"
         R"({"name":"newline","before":null,"after":"true"},)"
         R"({"name":"color","before":"\"red\"","after":null}]}],"notes":[]},)"
         R"({"address":"export.dist","action":"replace","path":"dist/app","old_path":null,"reasons":[],"notes":[]}]})"},
        {"notes follow the ability changes",
         [](plan *p) {
             plan_change program = change('~', "program.app", ".quillbay/build/app", "is tainted, so must be replaced");
             program.ability_changes.push_back(ability('+', "ability.print.new", "main.qb", 9, 1));
             // Notes share the six-space indent of the abilities but carry no action sign, and
             // both forms keep the order in which they were added.
             plan_change_add_note(&program, "compile: cc -std=c99 -> cc -std=c11");
             plan_change_add_note(&program, ".quillbay/build/app is missing or was changed outside quillbay");
             p->changes.push_back(program);
             p->change = 1;
         },
         "  # program.app is tainted, so must be replaced\n"
         "  ~ program.app (.quillbay/build/app)\n"
         "      + ability.print.new\n"
         "      compile: cc -std=c99 -> cc -std=c11\n"
         "      .quillbay/build/app is missing or was changed outside quillbay\n"
         "\n"
         "Plan: 0 to add, 1 to change, 0 to destroy.\n",
         R"({"summary":{"add":0,"change":1,"destroy":0},"changes":[)"
         R"({"address":"program.app","action":"replace","path":".quillbay/build/app","old_path":null,"reasons":[)"
         R"({"address":"ability.print.new","action":"create","range":{"file":"main.qb","line":9,"column":1},"attributes":[]}],)"
         R"("notes":["compile: cc -std=c99 -> cc -std=c11",)"
         R"(".quillbay/build/app is missing or was changed outside quillbay"]}]})"},
        {"a deleted ability has no place",
         [](plan *p) {
             plan_change program = change('~', "program.app", ".quillbay/env/qa/build/app", "will be replaced");
             // The text shows no place for any ability, so the missing file is visible only in the
             // JSON, where the range is null instead of an object.
             program.ability_changes.push_back(ability('-', "ability.print.old", nullptr, 0, 0));
             p->changes.push_back(program);
             p->change = 1;
         },
         "  # program.app will be replaced\n"
         "  ~ program.app (.quillbay/env/qa/build/app)\n"
         "      - ability.print.old\n"
         "\n"
         "Plan: 0 to add, 1 to change, 0 to destroy.\n",
         R"({"summary":{"add":0,"change":1,"destroy":0},"changes":[)"
         R"({"address":"program.app","action":"replace","path":".quillbay/env/qa/build/app","old_path":null,"reasons":[)"
         R"({"address":"ability.print.old","action":"delete","range":null,"attributes":[]}],"notes":[]}]})"},
        {"a moved export shows its former path only in its note",
         [](plan *p) {
             plan_change moved = change('~', "export.dist", "release/app", "will be replaced");
             // plan_write_text does not read old_path, so dist/app reaches the text only through
             // the note added below. The JSON has it in both places.
             moved.old_path = "dist/app";
             plan_change_add_note(&moved, "path: dist/app -> release/app");
             p->changes.push_back(moved);
             p->change = 1;
         },
         "  # export.dist will be replaced\n"
         "  ~ export.dist (release/app)\n"
         "      path: dist/app -> release/app\n"
         "\n"
         "Plan: 0 to add, 1 to change, 0 to destroy.\n",
         R"({"summary":{"add":0,"change":1,"destroy":0},"changes":[)"
         R"({"address":"export.dist","action":"replace","path":"release/app","old_path":"dist/app","reasons":[],)"
         R"("notes":["path: dist/app -> release/app"]}]})"},
        {"a deleted export",
         [](plan *p) {
             // The path of the removed file stands in "path", while "old_path" stays null.
             p->changes.push_back(change('-', "export.old", "old/app", "will be destroyed"));
             p->destroy = 1;
         },
         "  # export.old will be destroyed\n"
         "  - export.old (old/app)\n"
         "\n"
         "Plan: 0 to add, 0 to change, 1 to destroy.\n",
         R"({"summary":{"add":0,"change":0,"destroy":1},"changes":[)"
         R"({"address":"export.old","action":"delete","path":"old/app","old_path":null,"reasons":[],"notes":[]}]})"},
    };
    for (const row &r : rows) {
        // All rows share the expectations below, so this name tells which one failed.
        SCOPED_TRACE(r.name);
        // The first row's build sets nothing, so the zeros it expects also fix the default counts
        // of a plan.
        plan p;
        r.build(&p);
        // EXPECT rather than ASSERT lets the other form and the remaining rows still run after a
        // mismatch.
        EXPECT_EQ(plan_text(p), r.text);
        EXPECT_EQ(printed_form(p), r.text);
        EXPECT_EQ(json_form(p), r.json);
    }
}

}  // namespace
