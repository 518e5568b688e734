// Flowchart engine benchmark: prints the time to draw a 300-node, 600-edge
// flowchart, a 2,000-node chain and 1,500 labelled edges between two nodes,
// and the process's peak memory.
// Goals: under 200 ms, under 1 s, under 1 s; peak memory under 100 MiB.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "graph/flowchart/flowchart.h"

static std::string random_graph(int nodes, int edges) {
    std::string text = "graph TD\n";
    uint64_t state = 42;
    auto next = [&](int bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (int)((state >> 33) % (uint64_t)bound);
    };
    // A spanning chain of links from earlier to later nodes keeps every
    // node connected; the rest are random forward links.
    for (int i = 1; i < nodes; i++) text += "n" + std::to_string(next(i)) + " --> n" + std::to_string(i) + "\n";
    for (int i = nodes - 1; i < edges; i++) {
        int a = next(nodes), b = next(nodes);
        text += "n" + std::to_string(a) + " --> n" + std::to_string(b) + "\n";
    }
    return text;
}

static std::string chain(int nodes) {
    std::string text = "graph TD\n";
    for (int i = 1; i < nodes; i++) text += "n" + std::to_string(i - 1) + " --> n" + std::to_string(i) + "\n";
    return text;
}

static std::string labelled_pair(int edges) {
    std::string text = "graph TD\n";
    for (int i = 0; i < edges; i++) text += "A -->|label " + std::to_string(i) + "| B\n";
    return text;
}

static void run(const char *name, const std::string &text, double goal_ms) {
    flowchart_options options = {0, 0, 0, 0};
    auto start = std::chrono::steady_clock::now();
    strbuf out;
    char *error = nullptr;
    int rc = flowchart_render(text.data(), text.size(), &options, 0, &out, &error);
    if (rc && std::string(error) == FLOWCHART_OUTSIDE_MESSAGE) {
        free(error);
        error = nullptr;
        rc = flowchart_render(text.data(), text.size(), &options, 1, &out, &error);
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    printf("%-28s %9.1f ms (goal < %.0f ms) %s  output %llu bytes%s%s\n", name, ms, goal_ms,
           ms < goal_ms ? "ok  " : "SLOW", (unsigned long long)out.len, rc ? "  error: " : "", rc ? error : "");
    free(error);
}

int main() {
    run("300 nodes, 600 edges", random_graph(300, 600), 200);
    run("2,000-node chain", chain(2000), 1000);
    run("1,500 labels on one pair", labelled_pair(1500), 1000);
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("peak memory                  %9.1f MiB (goal < 100 MiB; engine limit: 2 GiB arena, 32 Mi canvas cells)\n",
           usage.ru_maxrss / 1024.0);
    return 0;
}
