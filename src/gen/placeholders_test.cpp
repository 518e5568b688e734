/*
 * Compares the C text, status and errors of single placeholders with tables of expected rows. One
 * test runs the core provider over a project with threads, guards, queries and declared types; the
 * other builds a small provider to try attribute kinds with modifiers that are accepted or
 * refused. After its table, each test edits the checked program, gen_context or the schema in
 * place to reach further cases, so those steps have to stay behind the loops.
 */
#include <gtest/gtest.h>

#include "gen/test_template.h"

// Placeholders of C templates: the built-in providers' thread and lock
// names, the fixed names, and attributes by kind and modifier.
class PlaceholdersTest : public TemplateTest {
protected:
    // The position in ctx.abilities is the number that thread and guard ids are written with. It
    // is a pointer difference, so the name has to exist in the checked project.
    int index_of(const char *name) { return (int)(ability_named(name) - ctx.abilities.data()); }
};

namespace {

struct row {
    const char *ability, *placeholder, *text;
    int status = 0;
    const char *error = "";
    // Text that already stands on the line in front of the placeholder. The default is plain
    // indentation; a row that sets "x = " shows that a placeholder insists on a line of its own.
    const char *before = "    ";
};

const char builtins_project[] =
    "ability \"function\" \"work\" {\n"
    "  params = [{ name = \"k\", type = Int }, { name = \"m\", type = Int }]\n"
    "  locals = [{ name = \"t\", type = Int }]\n"
    "  returns = Int\n"
    "  body = [ability.set.w1]\n"
    "  return = t\n"
    "}\n"
    "ability \"set\" \"w1\" {\n  target = t\n  value = k + m\n}\n"
    "ability \"threads\" \"run\" { body = [ability.start.s1, ability.start.s2, ability.join.j1] }\n"
    "ability \"start\" \"s1\" { function = ability.function.work  args = [5, 6] }\n"
    "ability \"start\" \"s2\" { function = ability.function.work  args = [7, 8] }\n"
    "ability \"join\" \"j1\" { thread = ability.start.s1  result = ability.value.total }\n"
    "ability \"value\" \"total\" { type = Int }\n"
    "ability \"guard\" \"lock\" {}\n"
    "ability \"value\" \"shared\" {\n  type = Int\n  guarded_by = ability.guard.lock\n}\n"
    "ability \"locked\" \"l\" {\n  guard = ability.guard.lock\n  body = [ability.set.bump]\n}\n"
    "ability \"set\" \"bump\" {\n  target = ability.value.shared\n  value = 1\n}\n"
    "ability \"value\" \"counter\" {\n  type = Atomic\n  of = Int\n}\n"
    "ability \"atomic\" \"add\" {\n  target = ability.value.counter\n  op = add\n}\n"
    "ability \"value\" \"cells\" {\n  type = Block\n  of = Int16\n}\n"
    "ability \"allocate\" \"grow\" {\n  block = ability.value.cells\n  count = 4\n}\n"
    "ability \"value\" \"raw\" {\n  type = Bytes\n  size = 8\n}\n"
    "ability \"value\" \"w\" { type = Int16 }\n"
    "data \"value\" \"w\" { of = ability.value.w }\n"
    "ability \"put_number\" \"pn\" {\n  target = ability.value.raw\n  at = 0\n  value = data.value.w.current\n}\n"
    "ability \"enum\" \"Color\" { values = [red, green] }\n"
    "ability \"struct\" \"Rect\" {\n"
    "  fields = [{ name = \"left\", type = Int16 }, { name = \"cells\", type = Array, of = Int, size = 2 }]\n"
    "}\n"
    "ability \"interface\" \"Shape\" {\n"
    "  methods = [{ name = \"area\", returns = Float }, { name = \"grow\", params = [{ name = \"by\", type = Float }] }]\n"
    "}\n"
    "ability \"component\" \"Pos\" { fields = [{ name = \"x\", type = Int }] }\n"
    "ability \"component\" \"Tag\" {}\n"
    "ability \"function\" \"each\" { body = [ability.query.q] }\n"
    "ability \"query\" \"q\" {\n  with = [Pos, Tag]\n  without = [Tag]\n  bind = { p = Pos, here = Pos }\n"
    "  body = [ability.print.pq]\n}\n"
    "ability \"print\" \"pq\" { message = \"x\" }\n";

}  // namespace

TEST_F(PlaceholdersTest, BuiltinProviderForms) {
    ASSERT_EQ(check({{"main.qb", builtins_project}}, {core()}), 0) << errors();
    // The rows below keep only raw pointers, so these strings and the ones built after them must
    // stay unchanged until the loop has run.
    std::string s1 = std::to_string(index_of("s1")), s2 = std::to_string(index_of("s2"));
    std::string guard = std::to_string(index_of("lock"));
    // Only s2 is left to join: s1 has its join in the list.
    std::string joins = "qb_thread_join(qb_handle_" + s2 + ", \"main.qb:14:1\");\n";
    value_decl *shared = value_named("shared");
    ASSERT_NE(shared, nullptr);
    std::string guarded = "qb_guarded_" + shared->state_field;
    // Color is taken as the last enum in ctx, so an enum declared after it in the project would be
    // picked up here instead.
    const enum_decl &color = ctx.enums.back();
    std::string members = color.members.at(0).c_name + ", " + color.members.at(1).c_name;
    // A join has no number of its own: j1 writes the index of s1, the start it waits for. The
    // guarded value is written with a qb_guarded_ name, and the atomic ability writes its counter
    // bare. In the query the tests index with qb_e, while +clear indexes with qb_n. Both names
    // bound to Pos become pointers to the same element, each assigned on its own line.
    row rows[] = {
        {"run", "implicit_joins", joins.c_str()},
        {"s1", "worker_id", s1.c_str()},
        {"j1", "worker_id", s1.c_str()},
        {"l", "guard_id", guard.c_str()},
        {"add", "atomic_type", "long "},
        {"bump", "target", guarded.c_str()},
        {"add", "target", "qb_atomic_counter"},
        {"grow", "block+element", "i16"},
        {"pn", "target+capacity", "8"},
        {"pn", "value+kind", "i16"},
        {"work", "paramnames", "ql_k, ql_m"},
        {"work", "returns", "long"},
        {"work", "self", "qf_work"},
        {"Color", "values", members.c_str()},
        {"Color", "values+names", "\"red\", \"green\""},
        {"Color", "values+count", "2"},
        {"Rect", "fields", "int16_t left;\n    long cells[2];"},
        {"Shape", "methods", "float (*area)(void *self);\n    void (*grow)(void *self, float ql_by);"},
        {"q", "with+has", "qb_has_Pos[qb_e] && qb_has_Tag[qb_e]"},
        {"q", "without+any", "qb_has_Tag[qb_e]"},
        {"q", "with+clear", "qb_has_Pos[qb_n] = 0; qb_has_Tag[qb_n] = 0;"},
        {"q", "bind", "ql_p = &qb_Pos[qb_e];\n    ql_here = &qb_Pos[qb_e];"},
        // Thread names are the built-in providers' only; a C start has no
        // worker_call_args.
        {"s1", "worker_call_args", "", 2,
         "- 0:0 provider Quillbay/c: template start.c.tmpl uses unknown attribute \"worker_call_args\"\n"},
        {"s1", "worker_id+x", "", 2,
         "- 0:0 provider Quillbay/c: template start.c.tmpl uses unknown attribute \"worker_id\"\n"},
    };
    for (const row &r : rows) {
        expansion e = place(r.ability, r.placeholder, r.before);
        EXPECT_EQ(e.status, r.status) << r.placeholder << " " << e.errors;
        EXPECT_EQ(e.text, r.text) << r.ability << " " << r.placeholder;
        EXPECT_EQ(e.errors, r.error) << r.placeholder;
    }
    // An atomic value read by any other kind is loaded.
    shared->guard_ref = 0;
    // Together with the line above, this turns the checked value from guarded into atomic without
    // a second project. bump is a set, so its target is wrapped in atomic_load, where the atomic
    // ability add got the bare name.
    shared->is_atomic = 1;
    EXPECT_EQ(place("bump", "target").text, "atomic_load(&qb_atomic_" + shared->state_field + ")");
    // Printed configuration text goes inside quotes: escaped, always.
    ability_named("pn")->file = "we\"ird\\.qb";
    // The result joins the ability's position, a bar and the target's address. The quote and the
    // backslash in the file name each gain a backslash, which keeps the whole text inside one C
    // string literal.
    EXPECT_EQ(place("pn", "target+source").text, "we\\\"ird\\\\.qb:52:1|ability.value.raw");
    // The state pointer, and NULL without state fields.
    gen_context.state_has_fields = 1;
    EXPECT_EQ(place("pq", "state").text, "qb");
    gen_context.state_has_fields = 0;
    EXPECT_EQ(place("pq", "state").text, "NULL");
}

namespace {

// name has a declares attribute and label has none, which decides whether +ident can work. gadget
// must stay the first ability, since the span check at the end of the test reaches it as
// abilities[0].
const char gadget_provider[] =
    "provider \"Test/p\" {\n  lang = \"C\"\n"
    "  ability \"gadget\" {\n"
    "    attribute \"label\"  { type = String }\n"
    "    attribute \"name\"   { type = String  plain = true  declares = \"int {{value}};\" }\n"
    "    attribute \"size\"   { type = Length }\n"
    "    attribute \"mode\"   { type = Keyword  values = [\"fast\", \"slow\"] }\n"
    "    attribute \"target\" { type = VarRef }\n"
    "    attribute \"amount\" { type = Expression }\n"
    "    attribute \"body\"   { type = AbilityList }\n"
    "    attribute \"on_tap\" { type = AbilityList  handler = true }\n"
    "    attribute \"area\"   { type = ExpressionList  count = 4 }\n"
    "    attribute \"picks\"  { type = NameList  map = { red = \"RED\", blue = \"BLUE\" } }\n"
    "    attribute \"refs\"   { type = AbilityRefList }\n"
    "  }\n"
    "  ability \"tick\" { }\n}\n";

// Positions expected later are counted here: g starts at 5:1, its target value at 10:12 and its
// amount value at 11:12. The other gadgets each serve a few cases: auto has a size without a
// number, odd a pick that the map lacks, and num an amount that is one plain expression.
const char gadget_project[] =
    "ability \"value\" \"x\" { type = Int }\n"
    "data \"value\" \"x\" { of = ability.value.x }\n"
    "ability \"tick\" \"t1\" { }\n"
    "ability \"tick\" \"t2\" { }\n"
    "ability \"gadget\" \"g\" {\n"
    "  label  = \"hi\"\n"
    "  name   = \"counter\"\n"
    "  size   = 4\n"
    "  mode   = fast\n"
    "  target = ability.value.x\n"
    "  amount = \"${data.value.x.current} and more\"\n"
    "  body   = [ability.tick.t1]\n"
    "  on_tap = [ability.tick.t2]\n"
    "  area   = [1, 4, 2, 7]\n"
    "  picks  = [red, blue]\n"
    "}\n"
    "ability \"gadget\" \"auto\" { size = auto }\n"
    "ability \"gadget\" \"odd\" {\n  name  = \"fine\"\n  picks = [green]\n}\n"
    "ability \"gadget\" \"num\" { amount = data.value.x.current }\n";

}  // namespace

TEST_F(PlaceholdersTest, AttributesByKindAndModifier) {
    provider *p = provider_from("Test/p", {{"provider.qb", gadget_provider},
                                           {"gadget.c.tmpl", ""},
                                           {"tick.c.tmpl", ""},
                                           {"handler.c.tmpl", ""}});
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(check({{"main.qb", gadget_project}}, {core(), p}), 0) << errors();
    // The checker lets only names through; the writer holds the line too.
    attr_value("odd", "name")->parts[0].text = "x; int y";
    // Ends in a space for messages that go on with a word. Where a colon follows instead, the
    // table cuts that space off with substr.
    const std::string pre = "- 0:0 provider Test/p: template gadget.c.tmpl ";
    auto bad = [&](const char *placeholder) { return pre + "has an invalid placeholder {{" + placeholder + "}}\n"; };
    std::string auto_size = pre + "uses {{size}} where size can be auto; put it inside {{^auto size}}\n";
    std::string auto_more = pre + "uses {{size+1}} where size can be auto; put it inside {{^auto size}}\n";
    std::string not_alone = pre + "must put {{body}} alone on its line, inside {{#set body}} if it is optional\n";
    // The rows choose these messages by index and keep pointers into them, so a new entry belongs
    // at the end, and the array must outlive the loop.
    std::string rows_errors[] = {
        pre.substr(0, pre.size() - 1) + ": {{label+ident}} needs a declares attribute\n",
        bad("name+ident"),
        bad("size+x"),
        bad("size+"),
        pre + "uses unknown attribute \"nothing\"\n",
        pre.substr(0, pre.size() - 1) + ": {{on_tap}} is a handler; use {{on_tap+handler}}\n",
        pre.substr(0, pre.size() - 1) + ": {{area+span}} needs an edges_of attribute\n",
        bad("picks+map"),
        bad("picks"),
        bad("mode+x"),
        bad("ability+x"),
        bad("address"),
        bad("signature"),
        bad("call"),
        bad("context"),
        bad("paramnames"),
        bad("amount+type"),
        bad("target+deref"),
    };
    // A number after the plus is added to a Length, so size 4 with +1 gives 5; with size = auto
    // there is nothing to add to and both forms fail. body fails for g because code stands before
    // it, and for auto because that gadget sets no body. refs is declared but unset, so it writes
    // nothing with status 0 even under a made-up modifier, while an undeclared attribute is an
    // error. green has no entry in the map, so odd cannot write picks+map.
    row rows[] = {
        {"g", "name+ident", "counter"},
        {"g", "label+ident", "", 2, rows_errors[0].c_str()},
        {"odd", "name+ident", "", 2, rows_errors[1].c_str()},
        {"g", "size", "4"},
        {"g", "size+1", "5"},
        {"g", "size+x", "", 2, rows_errors[2].c_str()},
        {"g", "size+", "", 2, rows_errors[3].c_str()},
        {"auto", "size", "", 2, auto_size.c_str()},
        {"auto", "size+1", "", 2, auto_more.c_str()},
        {"g", "mode", "fast"},
        {"g", "mode+x", "", 2, rows_errors[9].c_str()},
        {"g", "nothing", "", 2, rows_errors[4].c_str()},
        {"g", "body", "", 2, not_alone.c_str(), "x = "},
        {"auto", "body", "", 2, not_alone.c_str()},
        {"g", "on_tap", "", 2, rows_errors[5].c_str()},
        {"g", "on_tap+handler", "qb_g_on_tap"},
        {"g", "target", "qb->x"},
        {"g", "target+source", "ability.value.x"},
        {"g", "target+location", "\"main.qb:10:12\""},
        {"g", "area+span", "", 2, rows_errors[6].c_str()},
        {"g", "picks+map", "RED, BLUE"},
        {"odd", "picks+map", "", 2, rows_errors[7].c_str()},
        {"g", "picks+count", "2"},
        {"g", "picks", "", 2, rows_errors[8].c_str()},
        {"g", "refs+anything", ""},
        {"num", "amount+ctype", "long "},
        {"num", "amount+kind", "i64"},
        {"g", "ability", "ability.gadget.g"},
        {"g", "ability+x", "", 2, rows_errors[10].c_str()},
        {"g", "location", "\"main.qb:5:1\""},
        {"g", "self", "g"},
        {"g", "address", "", 2, rows_errors[11].c_str()},
        {"g", "signature", "", 2, rows_errors[12].c_str()},
        {"g", "call", "", 2, rows_errors[13].c_str()},
        {"g", "context", "", 2, rows_errors[14].c_str()},
        {"g", "paramnames", "", 2, rows_errors[15].c_str()},
        // Rust forms are refused in C.
        {"num", "amount+type", "", 2, rows_errors[16].c_str()},
        {"g", "target+deref", "", 2, rows_errors[17].c_str()},
    };
    for (const row &r : rows) {
        expansion e = place(r.ability, r.placeholder, r.before);
        EXPECT_EQ(e.status, r.status) << r.ability << " " << r.placeholder << " " << e.errors;
        EXPECT_EQ(e.text, r.text) << r.ability << " " << r.placeholder;
        EXPECT_EQ(e.errors, r.error) << r.ability << " " << r.placeholder;
    }

    // Text with ${...} cannot be pasted as one C value: reported at the value.
    expansion e = place("g", "amount");
    // Status 1 goes with a problem in the project, reported at the value's own position; the
    // status 2 rows above name the template and carry 0:0. The amount of num holds a single
    // expression and is accepted.
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.errors, "main.qb 11:12 attribute \"amount\" of gadget cannot hold text with ${...} in C (Test/p "
                        "pastes it as one C value); set the text into a sized String value and give that value's "
                        "data read\n");

    // span: the edges a, b, c, d become a, c, b - a, d - c.
    const_cast<attribute_decl *>(schema_find_attribute(&p->abilities[0], "area"))->edges_of_first = "columns";
    // Traced with 1, 4, 2, 7: the starts are 1 and 2, and the lengths are 4 - 1 = 3 and 7 - 2 = 5.
    // The same placeholder was refused in the table because the schema named no edges_of attribute
    // yet.
    EXPECT_EQ(place("g", "area+span").text, "1, 2, 3, 5");
}
