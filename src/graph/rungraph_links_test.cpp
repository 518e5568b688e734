/*
 * Builds small configurations through the GraphTest fixture and checks which links between nodes
 * the resulting graph holds. A table drives the first test: for every row it builds the graph,
 * prints its links as text, and then looks up the lines that have to be present and those that
 * have to be absent. The second test checks the per-node input flag, and that a build with links
 * turned off leaves flags, links and names unset. The fixture's graph is reused from one build to
 * the next, so each check has to follow the build it belongs to.
 */
#include <gtest/gtest.h>

#include "graph/test_graph.h"

namespace {

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class LinksTest : public GraphTest {};

// Each case: a checked configuration, links that must be there and links
// that must not.
struct LinkCase {
    // Printed with every failed expectation, since all rows run inside a single test and gtest
    // can't tell them apart.
    const char *name;
    const char *config;
    // Each entry is a whole link line, "from kind to", such as "ability.set.w shares
    // ability.print.after". Direction matters: the reversed line is a different link.
    std::vector<std::string> present;
    // May be empty, in which case the row only proves presence. Links found in neither list are
    // not checked, so a new kind of link doesn't break existing rows.
    std::vector<std::string> absent;
};

// The first two rows belong together. In a plain function list [before, w, after] the write to
// total can only reach "after", so the link to "before" must be missing. In a loop body [before,
// w] the next pass runs "before" again after the write, so that same link must exist.
const LinkCase link_cases[] = {
    {"a writer shares with the siblings after it in a function's list",
     R"(ability "function" "f" {
  locals = [{ name = "total", type = Int }]
  body   = [ability.print.before, ability.set.w, ability.print.after]
}
ability "print" "before" { message = "${total}" }
ability "set" "w" {
  target = total
  value  = 1
}
ability "print" "after" { message = "${total}" }
)",
     {"ability.set.w shares ability.print.after"},
     {"ability.set.w shares ability.print.before", "ability.print.before shares ability.set.w"}},
    {"inside a loop the writer shares with a reader listed before it",
     R"(ability "function" "f" {
  locals = [{ name = "total", type = Int }]
  body   = [ability.loop.l]
}
ability "loop" "l" {
  while = total < 3
  body  = [ability.print.before, ability.set.w]
}
ability "print" "before" { message = "${total}" }
ability "set" "w" {
  target = total
  value  = total + 1
}
)",
     {"ability.set.w shares ability.print.before"},
     {}},
    {"var. gives no read key, a bare local name does",
     R"(variable "count" {
  type    = Int
  default = 1
}
ability "function" "f" {
  locals = [{ name = "count", type = Int }]
  body   = [ability.set.w, ability.print.input, ability.print.local]
}
ability "set" "w" {
  target = count
  value  = 2
}
ability "print" "input" { message = "${var.count}" }
ability "print" "local" { message = "${count}" }
)",
     {"ability.set.w shares ability.print.local"},
     {"ability.set.w shares ability.print.input"}},
    {"self.total is one key for the methods of a class",
     R"(ability "class" "Box" {
  fields  = [{ name = "total", type = Int }]
  methods = [ability.function.box_fill, ability.function.box_size]
}
ability "function" "box_fill" { body = [ability.set.s1] }
ability "set" "s1" {
  target = self.total
  value  = 1
}
ability "function" "box_size" {
  returns = Int
  return  = self.total
}
)",
     {"ability.function.box_fill shares ability.function.box_size"},
     {"ability.function.box_size shares ability.function.box_fill"}},
    {"a reference to an enum member uses the enum's type",
     R"(ability "enum" "Color" { values = [red, green] }
ability "value" "c" {
  type    = Color
  initial = Color.red
}
)",
     {"ability.value.c uses_type ability.enum.Color"},
     {}},
    {"a return's jump reaches the siblings after its if",
     R"(ability "function" "f" {
  params = [{ name = "n", type = Int }]
  body   = [ability.print.before, ability.if.i, ability.print.after]
}
ability "print" "before" { message = "before" }
ability "if" "i" {
  condition = n > 1
  then      = [ability.return.r]
}
ability "return" "r" {}
ability "print" "after" { message = "after" }
)",
     {"ability.if.i shares ability.print.after"},
     {"ability.if.i shares ability.print.before"}},
    {"a call through an object's method that writes self writes the object",
     R"(ability "class" "Counter" {
  fields  = [{ name = "x", type = Int }]
  methods = [ability.function.counter_bump]
}
ability "function" "counter_bump" { body = [ability.set.sx] }
ability "set" "sx" {
  target = self.x
  value  = self.x + 1
}
ability "value" "obj" { type = Counter }
ability "call" "go" { function = ability.value.obj.bump }
)",
     {"ability.call.go writes ability.value.obj", "ability.call.go passes_to ability.function.counter_bump"},
     {}},
    {"two users of a component use its type and share both ways",
     R"(ability "component" "Point" { fields = [{ name = "x", type = Int }] }
ability "query" "q1" {
  with = [Point]
  body = [ability.print.p1]
}
ability "print" "p1" { message = "one" }
ability "query" "q2" {
  with = [Point]
  body = [ability.print.p2]
}
ability "print" "p2" { message = "two" }
)",
     {"ability.query.q1 uses_type ability.component.Point", "ability.query.q2 uses_type ability.component.Point",
      "ability.query.q1 shares ability.query.q2", "ability.query.q2 shares ability.query.q1"},
     {}},
};

// EXPECT is used rather than ASSERT, so one wrong link doesn't hide the remaining rows. The full
// link list is joined first and printed on failure, which shows what the graph held instead.
TEST_F(LinksTest, LinksOfCheckedConfigurations) {
    for (const LinkCase &c : link_cases) {
        build(c.config);
        std::string all;
        for (const std::string &l : lines(g, g.links)) all += l + "\n";
        for (const std::string &want : c.present) EXPECT_TRUE(has_link(want)) << c.name << ": " << want << "\n" << all;
        for (const std::string &not_want : c.absent)
            EXPECT_FALSE(has_link(not_want)) << c.name << ": " << not_want << "\n" << all;
    }
}

// The same variable and print are built twice, first with links and then with 0 as the second
// argument, so the flag's change from 1 to 0 comes from that argument alone.
TEST_F(LinksTest, InputFlags) {
    build(R"(variable "count" {
  type    = Int
  default = 1
}
ability "print" "input" { message = "${var.count}" }
ability "print" "plain" { message = "none" }
)");
    // The node number is used directly as an index, so the address must name a node of the graph
    // just built.
    EXPECT_EQ(g.nodes[(size_t)node_of("ability.print.input")].input_flag, 1);
    EXPECT_EQ(g.nodes[(size_t)node_of("ability.print.plain")].input_flag, 0);
    // Without links no flag is set.
    build(R"(variable "count" {
  type    = Int
  default = 1
}
ability "print" "input" { message = "${var.count}" }
)",
          0);
    EXPECT_EQ(g.nodes[(size_t)node_of("ability.print.input")].input_flag, 0);
    EXPECT_TRUE(g.links.empty());
    // A run of rungraph_mention_index leaves at least "process" in the names, so an empty list
    // also shows that the mention index was not built.
    EXPECT_TRUE(g.names.empty());
}

}  // namespace
