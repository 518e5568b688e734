// Every drawing keeps its texts readable: each node label line and each edge
// label shows whole on the row it was stamped on, over the golden cases and
// the fuzz seeds. Blank cells of a label are transparent, so they may show
// whatever lies beneath.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/test_support.h"
#include "graph/flowchart/flow_internal.h"
#include "graph/flowchart/flow_test_inputs.h"

namespace {

namespace fs = std::filesystem;

// UTF-8 text as canvas cells: a visible code point with the zero-width code
// points after it, then an empty cell per extra column of a wide one.
std::vector<std::string> cells_of(const std::string &text) {
    std::vector<std::string> cells;
    int32_t pending = 0;  // empty cells owed by the last wide character
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        unsigned char b = (unsigned char)text[i];
        if (b >= 0xF0)
            n = 4;
        else if (b >= 0xE0)
            n = 3;
        else if (b >= 0xC0)
            n = 2;
        std::string cp = text.substr(i, n);
        i += n;
        int32_t w = text_display_width(cp.data(), cp.size());
        if (w == 0) {
            if (!cells.empty()) cells.back() += cp;  // drawn onto the cell before it
            continue;
        }
        cells.insert(cells.end(), pending, std::string());
        cells.push_back(cp);
        pending = w - 1;
    }
    cells.insert(cells.end(), pending, std::string());
    return cells;
}

bool shows_whole(const std::string &row, const std::string &label) {
    std::vector<std::string> have = cells_of(row), want = cells_of(label);
    if (want.empty()) return true;
    for (size_t start = 0; start + want.size() <= have.size(); start++) {
        size_t k = 0;
        while (k < want.size() && (want[k] == " " || want[k] == have[start + k])) k++;
        if (k == want.size()) return true;
    }
    return false;
}

// Draws `text` like the graph command (retrying once on a shifted drawing)
// and checks every label on its row. Returns the failures, one per line;
// a text that cannot be drawn has none.
std::string unreadable_labels(const std::string &text, flowchart_options options) {
    strbuf out, rows;
    char *error = nullptr;
    int rc = flowchart_render_label_rows(text.data(), text.size(), &options, 0, &out, &rows, &error);
    if (rc && strcmp(error, FLOWCHART_OUTSIDE_MESSAGE) == 0) {
        free(error);
        error = nullptr;
        rc = flowchart_render_label_rows(text.data(), text.size(), &options, 1, &out, &rows, &error);
    }
    free(error);
    if (rc) return "";
    std::vector<std::string> lines;
    std::istringstream drawing(out.str());
    for (std::string line; std::getline(drawing, line);) lines.push_back(line);
    std::string failures;
    std::istringstream placed(rows.str());
    for (std::string entry; std::getline(placed, entry);) {
        size_t tab = entry.find('\t');
        size_t row = std::stoul(entry.substr(0, tab));
        std::string label = entry.substr(tab + 1);
        if (row >= lines.size() || !shows_whole(lines[row], label))
            failures += "\"" + label + "\" on row " + std::to_string(row) + "\n";
    }
    if (!failures.empty()) failures += out.str();
    return failures;
}

TEST(FlowLabels, CellsMatchWithBlanksTransparent) {
    struct match_case {
        const char *row, *label;
        bool whole;
    };
    const match_case cases[] = {
        {"│ a┄much┄longer┄label storage │", "a much longer label", true},
        {"│       a much┄longer┄labelorage │", "storage", false},
        {"  backkthree  ", "back two", false},
        {"──中文─", "中文", true},
        {"a─b", "a b", true},
        {"a中b", "a b", false},  // a wide character under the blank pushes the rest aside
        {"a\u0301b", "a\u0301b", true},
        {"ab", "a\u0301b", false},
    };
    for (const match_case &c : cases) EXPECT_EQ(shows_whole(c.row, c.label), c.whole) << c.row << " / " << c.label;
}

TEST(FlowLabels, CrowdedLabelsReadWhole) {
    const char *const texts[] = {
        // Five labels on one straight line, across and down.
        "graph LR\nA -->|one| B\nA -->|two| B\nA -->|three| B\nA -->|four| B\nA -->|five| B\n",
        "graph TD\nA -->|one| B\nA -->|two| B\nA -->|three| B\nA -->|four| B\nA -->|five| B\n",
        // Loops on one node share their sides.
        "graph TD\nA -->|one| A\nA -->|two| A\nA -->|three| A\nA -->|four| A\n",
        // Two-headed arrows keep two characters at each end.
        "graph LR\nA <-->|both ways| B\nA <-->|and back| B\nB -->|return| A\nB <-->|again| A\n",
        // The last label widens a gap that the first two span unevenly,
        // which pushes "no" onto "yes" after both were placed.
        "graph LR\nN0\nN1\nN2\nN3[storage full]\nN4\nN0 --- N0\nN1 ==>|yes| N2\nN4 --- N0\nN1 --o|no| N2\n"
        "N4 ---|back two| N2\n",
    };
    for (const char *text : texts) {
        for (int32_t ascii = 0; ascii < 2; ascii++) {
            std::string unreadable = unreadable_labels(text, {ascii, 0, 0, 0});
            EXPECT_TRUE(unreadable.empty()) << text << unreadable;
        }
    }
}

TEST(FlowLabels, GoldenCasesAndFuzzSeedsReadWhole) {
    std::vector<flow_test_input> goldens = flow_golden_inputs(), seeds = flow_seed_inputs();
    EXPECT_FALSE(goldens.empty());
    EXPECT_FALSE(seeds.empty());
    for (const std::vector<flow_test_input> *inputs : {&goldens, &seeds})
        for (const flow_test_input &input : *inputs) {
            std::string unreadable = unreadable_labels(input.text, input.options);
            EXPECT_TRUE(unreadable.empty()) << input.name << "\n" << unreadable;
        }
}

}  // namespace
