/*
 * Checks change_view_fill on small hand-built plans and states. The helpers at the top build
 * changes, a plan around "program.app", a recorded state and a provider with writing kinds, and
 * the tests combine them, mostly in tables of rows. Each test looks at one part of the view:
 * moves, module instances, removals, notes, or the program change itself. Row names are printed on
 * failure to show which case broke.
 */
#include "cli/graph_view.h"

#include <gtest/gtest.h>

#include "provider/provider.h"

namespace {

ability_change change(char action, const std::string &address,
                      std::vector<attribute_change> attributes = {}) {
    ability_change c;
    c.action = action;
    c.address = address;
    c.attributes = std::move(attributes);
    return c;
}

attribute_change attr(const std::string &name, std::optional<std::string> before, std::optional<std::string> after) {
    return attribute_change{name, std::move(before), std::move(after)};
}

// Spells the attribute name out because the constant in graph_view.cpp is static; the two texts
// must stay equal, or these changes would count as modified.
attribute_change run_order(int before, int after) {
    return attr("(run order)", std::to_string(before), std::to_string(after));
}

plan program_plan(std::vector<ability_change> changes, std::vector<std::string> notes = {}) {
    plan p;
    // A second plan entry with a removal of its own. If change_view_fill read entries other than
    // "program.app", "ability.print.ignored" would show up in the results.
    plan_change exported;
    exported.address = "export.bin";
    exported.ability_changes.push_back(change('-', "ability.print.ignored"));
    p.changes.push_back(exported);
    plan_change c;
    c.action = '~';
    c.address = "program.app";
    c.ability_changes = std::move(changes);
    c.notes = std::move(notes);
    // The program change goes in last, and the ProgramChange test relies on that when it edits
    // changes.back().
    p.changes.push_back(c);
    return p;
}

tracked_state recorded(std::vector<state_ability> abilities) {
    tracked_state s;
    // Marks the program as recorded, so views filled from this state have no_program at 0.
    s.has_program = 1;
    s.abilities = std::move(abilities);
    return s;
}

// A provider whose "set" writes through target and whose "call" calls.
provider writer_kinds() {
    provider p;
    ability_type set;
    set.name = "set";
    attribute_decl target;
    target.name = "target";
    target.kind = ATTR_VAR_REF;
    attribute_decl value;
    value.name = "value";
    // An expression is neither a variable reference nor a call, so names in value are only read
    // and must not be touched.
    value.kind = ATTR_EXPRESSION;
    set.attrs = {target, value};
    ability_type call;
    call.name = "call";
    attribute_decl function;
    function.name = "function";
    function.kind = ATTR_ABILITY_REF;
    // The kind alone would not make function a write; this flag does, for values starting with
    // "ability.value.".
    function.calls = 1;
    call.attrs = {function};
    p.abilities = {set, call};
    return p;
}

TEST(ChangeView, RunOrderOnlyChangesAreMovedAndReorderedWhenTheyCross) {
    struct Row {
        const char *name;
        int a_old, a_new, b_old, b_new;
        bool reordered;
    } rows[] = {
        {"both shift down, keeping their order", 1, 2, 3, 4, false},
        {"they cross", 1, 4, 3, 2, true},
    };
    for (const Row &r : rows) {
        // Item c moves from 1 to 9 and would cross b, which goes from 3 to 2 in the second row,
        // but it lies in another module and so is never listed as reordered. Item d has a run
        // order attribute too, yet its message changes as well, which makes it modified rather
        // than moved.
        plan p = program_plan({change('~', "ability.print.a", {run_order(r.a_old, r.a_new)}),
                               change('~', "ability.print.b", {run_order(r.b_old, r.b_new)}),
                               change('~', "module.m.ability.print.c", {run_order(1, 9)}),
                               change('~', "ability.print.d", {run_order(5, 5), attr("message", "x", "y")})});
        change_view v;
        change_view_fill(&v, 1, "default", p, recorded({}), {});
        EXPECT_EQ(v.moved, (std::vector<std::string>{"ability.print.a", "ability.print.b", "module.m.ability.print.c"}))
            << r.name;
        EXPECT_EQ(v.modified, std::vector<std::string>{"ability.print.d"}) << r.name;
        std::vector<std::string> want;
        // In the crossing row a goes from 1 to 4 and b from 3 to 2. Each is compared with the
        // other in turn, so both are listed, in plan order.
        if (r.reordered) want = {"ability.print.a", "ability.print.b"};
        EXPECT_EQ(v.reordered, want) << r.name;
        // A moved item changes no text worth searching.
        EXPECT_EQ(v.old_texts, std::vector<std::string>{"x"}) << r.name;
    }
}

TEST(ChangeView, RemovedAbilityInsideAModuleInstanceTouchesItsModule) {
    // Both creations are in modules, but only "module.calc" has recorded abilities, so q becomes
    // modified and r becomes added.
    plan p = program_plan({change('-', "module.calc[1].ability.print.p"),
                           change('+', "module.calc[1].ability.print.q"), change('+', "module.new.ability.print.r")});
    tracked_state s = recorded({{"module.calc[0].ability.print.p", "f", "", {}},
                                {"module.calc[1].ability.print.p", "f", "", {{"message", "hi"}}}});
    change_view v;
    change_view_fill(&v, 2, "default", p, s, {});
    EXPECT_EQ(v.removed, std::vector<std::string>{"module.calc[1].ability.print.p"});
    // The index is cut off: the touched name is the module block, not the instance, and it appears
    // once.
    EXPECT_EQ(v.touched, std::vector<std::string>{"module.calc"});
    // A creation inside a recorded instance updates the module block.
    EXPECT_EQ(v.modified, std::vector<std::string>{"module.calc[1].ability.print.q"});
    EXPECT_EQ(v.added, std::vector<std::string>{"module.new.ability.print.r"});
    // The removal gives its address first and then its recorded setting values, here "hi".
    EXPECT_EQ(v.old_texts, (std::vector<std::string>{"module.calc[1].ability.print.p", "hi"}));
    // Stays 0 although no old value mentions p, because removals inside modules skip that check.
    EXPECT_EQ(v.flow_touched, 0);
}

TEST(ChangeView, RemovedAbilitiesAndWhatTheyWrote) {
    provider kinds = writer_kinds();
    // The value of w names "ability.value.other" and the message of p names "module.calc.out".
    // Neither may appear in touched, the first because value is only read, the second because the
    // provider declares no print kind.
    tracked_state s = recorded({
        {"ability.set.w", "f", "", {{"target", "ability.value.total"}, {"value", "ability.value.other + 1"}}},
        {"ability.call.c", "f", "", {{"function", "ability.value.obj.grow"}}},
        {"ability.print.p", "f", "", {{"message", "module.calc.out"}}},
    });
    struct Row {
        const char *name;
        std::vector<ability_change> changes;
        std::vector<std::string> touched;
        int flow_touched;
    } rows[] = {
        {"a removed writer touches its target, not what it reads",
         {change('-', "ability.set.w")},
         {"ability.value.total"},
         1},
        {"a removed call through an object touches the object",
         {change('-', "ability.call.c")},
         {"ability.value.obj"},
         1},
        {"a print writes nothing; a mention in an old value keeps the flow",
         {change('-', "ability.print.p"), change('~', "ability.print.q", {attr("message", "after ability.print.p", "x")})},
         {},
         0},
    };
    for (const Row &r : rows) {
        change_view v;
        // An empty old-value search sets flow_touched in the first two rows. In the last, the old
        // message of q contains "ability.print.p", which keeps it at 0.
        change_view_fill(&v, 2, "default", program_plan(r.changes), s, {&kinds});
        EXPECT_EQ(v.touched, r.touched) << r.name;
        EXPECT_EQ(v.flow_touched, r.flow_touched) << r.name;
    }
}

TEST(ChangeView, NotesSayInputsChanged) {
    struct Row {
        const char *note;
        int want;
    } rows[] = {
        {"compile: cc -O2 -> cc -O3", 1},
        {"providers: Quillbay/c 2.3.0 -> 2.4.0", 1},
        {"main.c was changed outside quillbay", 1},
        {"the program was never built", 0},
    };
    for (const Row &r : rows) {
        change_view v;
        // The first two notes match by their prefix, while the third matches a phrase in the
        // middle of the text. The last matches neither, so the flag stays 0.
        change_view_fill(&v, 2, "default", program_plan({}, {r.note}), recorded({}), {});
        EXPECT_EQ(v.inputs_changed, r.want) << r.note;
    }
}

TEST(ChangeView, ProgramChange) {
    struct Row {
        const char *name;
        char action;
        bool ability_changes, tainted;
        int want;
    } rows[] = {
        {"a rebuild without ability changes updates the program", '~', false, false, 1},
        {"ability changes leave the program unmarked", '~', true, false, 0},
        {"a tainted state replaces it", '~', true, true, 2},
        {"a creation is no program change", '+', false, false, 0},
    };
    for (const Row &r : rows) {
        // One creation is enough to make the list of ability changes non-empty, which separates
        // result 0 from result 1 in an untainted state.
        plan p = program_plan(r.ability_changes ? std::vector<ability_change>{change('+', "ability.print.p")}
                                                : std::vector<ability_change>{});
        // The last entry is "program.app". With '+' the program change is left unset, even though
        // the list is empty as in the first row.
        p.changes.back().action = r.action;
        tracked_state s = recorded({});
        s.tainted = r.tainted;
        change_view v;
        change_view_fill(&v, 2, "staging", p, s, {});
        EXPECT_EQ(v.program_change, r.want) << r.name;
        EXPECT_EQ(v.environment, "staging");
        EXPECT_EQ(v.no_program, 0);
    }
    change_view v;
    // An empty plan has no program change, so the function returns early; no_program is still set,
    // because it comes from the state alone.
    change_view_fill(&v, 1, "default", plan(), tracked_state(), {});
    EXPECT_EQ(v.no_program, 1);
    EXPECT_EQ(v.program_change, 0);
}

}  // namespace
