/*
 * Builds run graphs from small configuration texts and compares their names, owners and edges with
 * lists written out by hand. Four tests go through build(), which checks the text first and takes
 * the run order from the check; the last loads its text unchecked and passes an order itself.
 * Nodes, names and owners refer to each other by index, so the tests turn indexes into addresses
 * or names before comparing. The comparisons are of whole vectors, so order counts as much as
 * content.
 */
#include <gtest/gtest.h>

#include "graph/test_graph.h"

namespace {

class RungraphTest : public GraphTest {
protected:
    // The names an owner mentions.
    std::vector<std::string> mentions(int owner) const {
        std::vector<std::string> out;
        // owner_mentions holds indexes into g.names. They are resolved in stored order, without
        // sorting, so a comparison also pins that order.
        for (int k : g.owner_mentions[(size_t)owner]) out.push_back(g.names[(size_t)k]);
        return out;
    }
};

TEST_F(RungraphTest, ProcessIsAlwaysNamedAndMentionedByTheMainFlow) {
    build("");
    EXPECT_EQ(g.names, std::vector<std::string>{"process"});
    ASSERT_EQ(g.owner_count, 1);
    EXPECT_EQ(mentions(0), std::vector<std::string>{"process"});
    EXPECT_TRUE(g.nodes.empty());
}

TEST_F(RungraphTest, HyphenatedWordsMentionTheirPieces) {
    build(R"(ability "value" "log" { type = Int }
ability "value" "level" { type = Int }
ability "value" "log-level" { type = Int }
ability "value" "b-c" { type = Int }
ability "print" "p" { message = "set the log-level" }
ability "print" "q" { message = "a-b-c" }
)");
    // Owners: the main flow, then the four value abilities.
    ASSERT_EQ(g.owner_count, 5);
    // Both print abilities belong to owner 0. The message of p gives log-level and its pieces log
    // and level; that of q gives b-c, found as the tail of a-b-c. The process name is there
    // without being written.
    EXPECT_EQ(mentions(0), (std::vector<std::string>{"b-c", "level", "log", "log-level", "process"}));
    EXPECT_EQ(g.node_owner[(size_t)node_of("ability.print.p")], 0);
    EXPECT_EQ(g.names[(size_t)g.node_name[(size_t)node_of("ability.value.log-level")]], "log-level");
}

TEST_F(RungraphTest, OwnersOfMembersAndDataBlocks) {
    build(R"(ability "value" "total" { type = Int }
ability "function" "f" { body = [ability.print.inner] }
ability "print" "inner" { message = "${data.value.t.current}" }
data "value" "t" { of = ability.value.total }
)");
    // Owners: 0, total, f, then the data block t.
    ASSERT_EQ(g.owner_count, 4);
    int inner = node_of("ability.print.inner");
    // A member listed in a function's body shares the function's owner, which is why inner adds
    // nothing to the count of four.
    EXPECT_EQ(g.node_owner[(size_t)inner], g.node_owner[(size_t)node_of("ability.function.f")]);
    EXPECT_EQ(g.node_owner[(size_t)node_of("data.value.t")], 3);
    // The data block's setting names total; f names its member, and the
    // member names the block t.
    EXPECT_EQ(mentions(3), std::vector<std::string>{"total"});
    // Owner 2 collects from both f and inner: f's body gives inner, and inner's message gives t.
    EXPECT_EQ(mentions(2), (std::vector<std::string>{"inner", "t"}));
}

TEST_F(RungraphTest, EdgesInTheirKindOrder) {
    build(R"(ability "value" "total" { type = Int }
ability "function" "f" { body = [ability.print.inner] }
ability "print" "inner" { message = "in" }
ability "call" "c" { function = ability.function.f }
ability "print" "last" {
  message    = "${data.value.t.current} ${data.value.t.current}"
  depends_on = [ability.call.c]
}
data "value" "t" { of = ability.value.total }
data "value" "u" { of = ability.value.total }
)",
          0);
    // Edges come grouped as next, contains, calls and depends_on, then block by block for data: a
    // block's source edge, then its reads edges. The last ability refers to t twice but gets one
    // reads edge, and u, which nobody reads, has just its source edge. Neither f nor inner is in
    // the next chain.
    std::vector<std::string> want = {
        "ability.value.total next ability.call.c",
        "ability.call.c next ability.print.last",
        "ability.function.f contains ability.print.inner",
        "ability.call.c calls ability.function.f",
        "ability.print.last depends_on ability.call.c",
        "ability.value.total source data.value.t",
        "data.value.t reads ability.print.last",
        "ability.value.total source data.value.u",
    };
    std::vector<std::string> got = lines(g, g.edges);
    // Other dependencies the checker records (the function before its
    // caller) come among the depends_on edges; keep the ones shown here.
    std::vector<std::string> kept;
    for (const std::string &l : got)
        if (l.find(" depends_on ") == std::string::npos || l == "ability.print.last depends_on ability.call.c")
            kept.push_back(l);
    EXPECT_EQ(kept, want);
}

// The source and reads rules on an unchecked configuration: references as
// written, whatever the checker would say of them.
TEST_F(RungraphTest, SourceAndReadsMatchWholeAddresses) {
    ASSERT_EQ(load_unchecked({{"main.qb", R"(ability "value" "v" { type = Int }
ability "value" "w" { type = Int }
ability "print" "field" { message = "${data.value.d.current}" }
ability "print" "bare" { message = "${data.value.d}" }
ability "print" "longer" { message = "${data.value.dd.current}" }
data "value" "d" {
  of    = ability.value.v
  again = ability.value.v + ability.value.w.x + ability.value.v
}
data "value" "dd" { of = ability.value.w.x }
)"}},
                             {core()}),
              0);
    // The five abilities are put in order by hand, which makes four next edges; the data edges
    // therefore start at index 4.
    rungraph_build(&ctx, {0, 1, 2, 3, 4}, &g, 0);
    std::vector<std::string> got = lines(g, g.edges);
    std::vector<std::string> data_edges(got.begin() + 4, got.end());
    // Block d names v three times but yields one source edge. The reference ability.value.w.x is
    // not the address of w, so w has no edge to d or dd. A bare data.value.d without a field makes
    // no reads edge, and data.value.dd.current counts for dd, not for d.
    EXPECT_EQ(data_edges, (std::vector<std::string>{"ability.value.v source data.value.d",
                                                    "data.value.d reads ability.print.field",
                                                    "data.value.dd reads ability.print.longer"}));
}

}  // namespace
