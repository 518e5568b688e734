#include <gtest/gtest.h>

#include "gen/test_template.h"

// Placeholders of C templates: the built-in providers' thread and lock
// names, the fixed names, and attributes by kind and modifier.
class PlaceholdersTest : public TemplateTest {
protected:
    int index_of(const char *name) { return (int)(ability_named(name) - ctx.abilities.data()); }
};

namespace {

struct row {
    const char *ability, *placeholder, *text;
    int status = 0;
    const char *error = "";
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
    std::string s1 = std::to_string(index_of("s1")), s2 = std::to_string(index_of("s2"));
    std::string guard = std::to_string(index_of("lock"));
    // Only s2 is left to join: s1 has its join in the list.
    std::string joins = "qb_thread_join(qb_handle_" + s2 + ", \"main.qb:14:1\");\n";
    const value_decl *shared = value_named("shared");
    ASSERT_NE(shared, nullptr);
    std::string guarded = "qb_guarded_" + shared->state_field;
    const enum_decl &color = ctx.enums.back();
    std::string members = color.members.at(0).c_name + ", " + color.members.at(1).c_name;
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
    // The state pointer, and NULL without state fields.
    gen_context.state_has_fields = 1;
    EXPECT_EQ(place("pq", "state").text, "qb");
    gen_context.state_has_fields = 0;
    EXPECT_EQ(place("pq", "state").text, "NULL");
}
