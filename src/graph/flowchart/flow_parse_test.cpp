/*
 * Feeds short flowchart texts to flowchart_parse_dump and compares the complete result with an
 * expected string. The helper dump folds success and failure into one string, so rows that must be
 * rejected sit in the same table as rows that must parse. The parameterized test runs once per row
 * and takes its name from that row. The limit on links in one line is tested from both sides with
 * texts built by chain: 1001 links in the table must fail, 1000 in a separate test must pass.
 * Comparison is exact, so a change to the dump format or to an error wording has to be repeated in
 * the table.
 */
#include <gtest/gtest.h>

#include <string>

#include "graph/flowchart/flow_internal.h"

namespace {

// Turns a parse into one comparable string. A nonzero return counts as failure, and then only the
// message is returned; whatever reached out is dropped. The "error: " prefix is added here, so it
// is not part of the parser's own message. An empty result is a valid success, as when a header
// has neither nodes nor a title.
std::string dump(const std::string &text) {
    strbuf out;
    char *error = nullptr;
    if (flowchart_parse_dump(text.data(), text.size(), &out, &error)) {
        // The message is copied into the string before the buffer is freed, as the caller has to
        // release it.
        std::string message = std::string("error: ") + error;
        free(error);
        return message;
    }
    return out.str();
}

struct parse_case {
    const char *name;
    std::string text;
    // One line per thing parsed: direction and title first, then nodes, links and subgraphs.
    // "given" marks a label written in brackets, and | inside a label stands for a line break. In
    // a link, style is 0 for --, 1 for -. and 2 for ==, while end is 0 for an arrow, 1 for o, 2
    // for x and 3 for none, so A--oF gives "link A F style 0 end 1". A subgraph's parent is the
    // index of the enclosing one, or -1 at the top level.
    std::string expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// parse_case. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const parse_case &c, std::ostream *os) { *os << c.name; }

class FlowParse : public ::testing::TestWithParam<parse_case> {};

TEST_P(FlowParse, Dump) {
    // The row's own name is added because the generated test name has its blanks and punctuation
    // replaced.
    EXPECT_EQ(dump(GetParam().text), GetParam().expected) << GetParam().name;
}

// Puts the whole chain on one line, since the limit counts links per line. chain(2) gives "graph
// TD", then "n0-->n1-->n2"; there is one node more than there are arrows, and zero arrows leave n0
// alone.
std::string chain(int arrows) {
    std::string s = "graph TD\nn0";
    for (int i = 1; i <= arrows; i++) s += "-->n" + std::to_string(i);
    return s + "\n";
}

// A row's position is part of its test name, so a row inserted in the middle renames the tests
// after it. Nodes are expected in the order the parser makes them, which can differ from reading
// order: "A & B --> C" lists A, C, B.
const parse_case parse_cases[] = {
    // Header and direction.
    {"bare graph", "graph\nA\n", "node A [A]\n"},
    {"semicolon after direction", "graph TD;\nA\n", "node A [A]\n"},
    {"flowchart LR", "flowchart LR\nA\n", "horizontal\nnode A [A]\n"},
    {"RL is horizontal", "graph RL\n", "horizontal\n"},
    {"BT is top-down", "graph BT\nA\n", "node A [A]\n"},
    {"lower-case direction", "graph td\n", "error: unsupported graph direction 'td'. Supported directions: TD, TB, BT, LR, RL"},
    {"third word", "graph TD extra\n", "error: unexpected tokens after the graph direction in \"graph TD extra\""},
    {"unknown type", "pie title x\n",
     "error: unexpected tokens after the graph direction in \"pie title x\""},
    {"unknown type, two words", "chart TD\n",
     "error: unsupported graph type 'chart TD'. Supported types: 'graph' or 'flowchart' with an optional direction (TD, "
     "TB, BT, LR, RL)"},
    {"header of semicolons", ";;\n",
     "error: unsupported graph type ';;'. Supported types: 'graph' or 'flowchart' with an optional direction (TD, TB, "
     "BT, LR, RL)"},
    {"empty text", "", "error: missing graph definition"},
    {"only comments", "%% nothing\n\n", "error: missing graph definition"},
    {"padding lines skipped", "paddingX=3\nPADDINGY = 12\ngraph TD\nA\n", "node A [A]\n"},
    {"padding out of range", "paddingX=99999999999999999999\ngraph TD\n",
     "error: the padding \"paddingX=99999999999999999999\" is out of range"},
    {"padding without digits is the header", "paddingX=\ngraph TD\n",
     "error: unsupported graph type 'paddingX='. Supported types: 'graph' or 'flowchart' with an optional direction "
     "(TD, TB, BT, LR, RL)"},
    {"sequence diagram", "sequenceDiagram\nA->>B: hi\n", "error: the text is a sequence diagram, not a flowchart"},
    {"sequence diagram after front matter", "---\ntitle: x\n---\n%% c\nSEQUENCEDIAGRAM\n",
     "error: the text is a sequence diagram, not a flowchart"},
    {"er diagram", "erDiagram\n", "error: the text is an entity relationship diagram, not a flowchart"},
    {"longer word is not a sequence diagram", "sequenceDiagrams\n",
     "error: unsupported graph type 'sequenceDiagrams'. Supported types: 'graph' or 'flowchart' with an optional "
     "direction (TD, TB, BT, LR, RL)"},

    // Front matter.
    {"front matter title", "---\ntitle: My chart # note\nother: 1\n---\ngraph TD\n", "title My chart\n"},
    {"quoted title keeps hash", "---\ntitle: \"a # b\"\n---\ngraph TD\n", "title a # b\n"},
    {"last title wins, empty clears", "---\ntitle: one\ntitle:\n---\ngraph TD\n", ""},
    {"title needs a blank after the colon", "---\ntitle:x\n---\ngraph TD\n", ""},
    {"indented front matter", "  ---\n  title: In\n  ---\ngraph TD\n", "title In\n"},
    {"unclosed front matter", "---\ntitle: x\ngraph TD\nA\n", "error: missing graph definition"},

    // Nodes and labels.
    {"bracket label kept when mentioned bare", "graph TD\nA[Start]\nA --> B\n",
     "node A [Start] given\nnode B [B]\nlink A B style 0 end 0\n"},
    {"later bracket label replaces", "graph TD\nA[One]\nA[Two]\n", "node A [Two] given\n"},
    {"bracket pairs", "graph TD\na[(db)]\nb{{hex}}\nc{rhombus}\nd((circle))\ne(round)\nf>flag]\n",
     "node a [db] given\nnode b [hex] given\nnode c [rhombus] given\nnode d [circle] given\nnode e [round] "
     "given\nnode f [flag] given\n"},
    {"quoted label with ampersand", "graph TD\nA[\"x & y\"] --> B\n",
     "node A [x & y] given\nnode B [B]\nlink A B style 0 end 0\n"},
    {"empty brackets", "graph TD\nA[]\n", "node A [] given\n"},
    {"line breaks in labels", "graph TD\nA[one<br>two<BR />three\\nfour]\n", "node A [one|two|three|four] given\n"},
    {"label across lines", "graph TD\nA[one\ntwo]\n", "node A [one|two] given\n"},
    {"class suffix", "graph TD\nA[x]:::hot --> B:::cold\n",
     "node A [x] given class hot\nnode B [B] class cold\nlink A B style 0 end 0\n"},
    {"malformed statement is a node", "graph TD\nthis is [odd\n", "node this is [odd [this is [odd]\n"},

    // Links.
    {"arrow kinds", "graph TD\nA-->B\nA-.->C\nA==>D\nA---E\nA--oF\nA--xG\nA<-->H\n",
     "node A [A]\nnode B [B]\nnode C [C]\nnode D [D]\nnode E [E]\nnode F [F]\nnode G [G]\nnode H [H]\n"
     "link A B style 0 end 0\nlink A C style 1 end 0\nlink A D style 2 end 0\nlink A E style 0 end 3\n"
     "link A F style 0 end 1\nlink A G style 0 end 2\nlink A H style 0 end 0 both\n"},
    {"chain", "graph TD\nA --> B --> C\n",
     "node A [A]\nnode B [B]\nnode C [C]\nlink A B style 0 end 0\nlink B C style 0 end 0\n"},
    // The labelled arrow is taken first, so the chain to its right is read
    // (and its nodes made) before A.
    {"label on the first arrow of a chain", "graph TD\nA -->|yes| B --> C\n",
     "node B [B]\nnode C [C]\nnode A [A]\nlink B C style 0 end 0\nlink A B style 0 end 0 |yes|\n"},
    {"label keeps its spaces", "graph TD\nA --> | yes | B\n", "node A [A]\nnode B [B]\nlink A B style 0 end 0 | yes |\n"},
    {"two-headed arrow with label", "graph TD\nA <-->|both| B\n",
     "node A [A]\nnode B [B]\nlink A B style 0 end 0 both |both|\n"},
    {"group on the left", "graph TD\nA & B --> C\n",
     "node A [A]\nnode C [C]\nnode B [B]\nlink A C style 0 end 0\nlink B C style 0 end 0\n"},
    {"group on the right", "graph TD\nA --> B & C\n",
     "node A [A]\nnode B [B]\nnode C [C]\nlink A B style 0 end 0\nlink A C style 0 end 0\n"},
    {"arrow inside quotes is text", "graph TD\nA[\"a --> b\"]\n", "node A [a --> b] given\n"},
    {"1001 links", chain(1001), "error: a line of the flowchart has more than 1000 links"},

    // Statements and comments.
    {"comment lines and trailing comments", "graph TD\n%% all of it\nA --> B %% the rest\n",
     "node A [A]\nnode B [B]\nlink A B style 0 end 0\n"},
    {"%% inside quotes stays", "graph TD\nA[\"50%% off\"]\n", "node A [50%% off] given\n"},
    {"semicolon-free statements split at \\n", "graph TD\\nA --> B\n",
     "node A [A]\nnode B [B]\nlink A B style 0 end 0\n"},
    {"--- ends the statements", "graph TD\nA\n---\nB\n", "node A [A]\n"},
    {"classDef accepted", "graph TD\nclassDef hot color:#cdcd00,stroke:red\nA\n", "node A [A]\n"},
    {"classDef without style", "graph TD\nclassDef hot\n", "error: Could not parse line: classDef hot"},
    {"bare classDef", "graph TD\nclassDef\n", "error: Could not parse line: classDef"},

    // Subgraphs.
    {"subgraph with title and members", "graph TD\nX\nsubgraph s1 [\"Group one\"]\nA --> X\nB\nend\nC\n",
     "node X [X]\nnode A [A]\nnode B [B]\nnode C [C]\nlink A X style 0 end 0\nsubgraph [Group one] parent -1: A B\n"},
    {"nested subgraphs", "graph TD\nsubgraph outer\nA\nsubgraph inner[In]\nB\nend\nend\n",
     "node A [A]\nnode B [B]\nsubgraph [outer] parent -1: A B\nsubgraph [In] parent 0: B\n"},
    {"end without subgraph", "graph TD\nend\nA\n", "node A [A]\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FlowParse, ::testing::ValuesIn(parse_cases),
                         [](const ::testing::TestParamInfo<parse_case> &info) {
                             std::string name;
                             // googletest accepts only letters, digits and underscores here, so
                             // other characters become underscores. The cast matters because
                             // isalnum is undefined for negative char values.
                             for (const char *p = info.param.name; *p; p++)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             // The index keeps names unique when two rows differ only in
                             // punctuation, as duplicates are refused. The row "flowchart LR" at
                             // index 2 becomes flowchart_LR_2.
                             return name + "_" + std::to_string(info.index);
                         });

// The accepted side of the limit, searched for two fragments instead of compared with a dump of
// 1001 nodes.
TEST(FlowParseLimits, ThousandLinksAccepted) {
    std::string d = dump(chain(1000));
    EXPECT_EQ(d.find("error"), std::string::npos);
    // The last link has to be there too, since a dump cut short would also contain no error.
    EXPECT_NE(d.find("link n999 n1000"), std::string::npos);
}

}  // namespace
