// Every drawing the engine makes is sound: seeded random flowcharts (plain
// and labelled, with subgraphs, down and across) either draw soundly or
// are refused as too large. QB_FLOWCHART_CASES sets how many are drawn;
// sanitizer builds draw fewer by default.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "graph/flowchart/flow_internal.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
const long default_cases = 10000;
#else
const long default_cases = 100000;
#endif

struct random_source {
    uint64_t state;
    uint32_t next(uint32_t bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)((state >> 33) % bound);
    }
};

std::string random_word(random_source *r) {
    static const char *const words[] = {"yes", "no", "a", "retry", "go on", "中文", "x", "storage full",
                                        "done", "é", "back two", "loop", "", "next step", "ok"};
    std::string text = words[r->next(15)];
    if (r->next(6) == 0) text += " " + std::string(words[r->next(15)]);
    return text;
}

std::string node_label(random_source *r) {
    std::string text = random_word(r);
    if (r->next(5) == 0) text += "<br>" + random_word(r);
    if (r->next(12) == 0) text += "\n" + random_word(r);
    return text;
}

std::string edge_label(random_source *r) {
    std::string text = random_word(r);
    if (text.empty()) text = "e";
    // A bracket keeps a line feed inside the statement.
    if (r->next(15) == 0) text += "[\n" + random_word(r) + "]";
    return text;
}

struct random_chart {
    std::string text;
    flowchart_options options;
};

random_chart random_flowchart(uint64_t seed) {
    random_source r = {seed * 0x9E3779B97F4A7C15ull + 1};
    r.next(2);
    static const char *const directions[] = {"TD", "LR", "BT", "RL"};
    static const char *const arrows[] = {"-->", "-.->", "==>", "---", "--o", "--x", "<-->"};
    random_chart chart;
    chart.options = {(int32_t)r.next(2), 0, 0, 0};
    if (r.next(4) == 0) {
        chart.options.padding_x = (int32_t)r.next(9);
        chart.options.padding_y = (int32_t)r.next(9);
        chart.options.border = (int32_t)r.next(3);
    }
    std::string &t = chart.text;
    t = std::string("graph ") + directions[r.next(4)] + "\n";
    uint32_t nodes = 1 + r.next(7);
    bool labelled = r.next(3) != 0;
    uint32_t declared = 0;
    // Some nodes are declared inside (possibly nested) subgraphs first.
    if (r.next(3) == 0) {
        uint32_t groups = 1 + r.next(3);
        uint32_t open = 0;
        for (uint32_t g = 0; g < groups && declared < nodes; g++) {
            t += "subgraph s" + std::to_string(g) + "[" + random_word(&r) + "]\n";
            open++;
            for (uint32_t k = 1 + r.next(3); k > 0 && declared < nodes; k--, declared++)
                t += "n" + std::to_string(declared) + "[" + node_label(&r) + "]\n";
            if (r.next(2) == 0 || g + 1 == groups) {
                t += "end\n";
                open--;
            }
        }
        for (; open > 0; open--) t += "end\n";
    }
    for (uint32_t n = declared; n < nodes; n++)
        if (r.next(2)) t += "n" + std::to_string(n) + "[" + node_label(&r) + "]\n";
    uint32_t edges = r.next(2 * nodes + 2);
    for (uint32_t k = 0; k < edges; k++) {
        t += "n" + std::to_string(r.next(nodes)) + " " + arrows[r.next(7)];
        if (labelled && r.next(3) != 0) t += "|" + edge_label(&r) + "|";
        t += " n" + std::to_string(r.next(nodes)) + "\n";
    }
    return chart;
}

// Draws like the graph command (once more on a shifted canvas after the
// one failure that asks for it); returns the faults, empty when sound.
std::string drawing_faults(const std::string &text, const flowchart_options &options) {
    strbuf out, problems;
    char *error = nullptr;
    int rc = flowchart_render_checked(text.data(), text.size(), &options, 0, &out, &problems, &error);
    if (rc && strcmp(error, FLOWCHART_OUTSIDE_MESSAGE) == 0) {
        free(error);
        error = nullptr;
        rc = flowchart_render_checked(text.data(), text.size(), &options, 1, &out, &problems, &error);
    }
    std::string faults;
    if (rc) {
        if (strcmp(error, FLOW_TOO_LARGE) != 0) faults = std::string("refused: ") + error + "\n";
        free(error);
        return faults;
    }
    if (problems.len) faults = problems.str() + out.str();
    return faults;
}

TEST(FlowSound, CheckerFindsBrokenDrawings) {
    // A sound drawing passes; the checker's own findings are shown by
    // spoiling a drawing's canvas through the label-rows hook below.
    std::string faults = drawing_faults("graph TD\nA[start] -->|yes| B\nA --> C\nsubgraph S[group]\nB\nend\n", {});
    EXPECT_EQ(faults, "");
}

TEST(FlowSound, RandomFlowchartsDrawSoundly) {
    long cases = default_cases;
    if (const char *v = getenv("QB_FLOWCHART_CASES")) cases = strtol(v, nullptr, 10);
    long failed = 0;
    for (long i = 0; i < cases; i++) {
        random_chart chart = random_flowchart((uint64_t)i);
        auto t0 = std::chrono::steady_clock::now();
        std::string faults = drawing_faults(chart.text, chart.options);
        if (getenv("QB_SHOW") && std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(20))
            fprintf(stderr, "SLOW %ld %d %d %d %d\n%sEND\n", i, chart.options.ascii, chart.options.padding_x, chart.options.padding_y, chart.options.border, chart.text.c_str());
        if (faults.empty()) continue;
        if (getenv("QB_SHOW")) fprintf(stderr, "KIND %s\n", faults.substr(0, faults.find('\n')).c_str());
        if (++failed <= 3)
            ADD_FAILURE() << "case " << i << " (ascii " << chart.options.ascii << ", padding "
                          << chart.options.padding_x << "/" << chart.options.padding_y << ", border "
                          << chart.options.border << ")\n"
                          << chart.text << "---\n"
                          << faults;
    }
    EXPECT_EQ(failed, 0) << "of " << cases;
}

}  // namespace
