// Track sums: after any run of size changes (growth past the end, raises,
// shrinks, zero sizes), the sum before a track and the search for where a
// length runs out agree with adding the sizes up one by one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "graph/flowchart/flow_internal.h"

namespace {

int64_t plain_before(const flow_track &t, int32_t index) {
    int64_t sum = 0;
    for (int32_t i = 0; i < index && i < t.count; i++) sum += t.sizes[i];
    return sum;
}

// Runs inside a finished render, so the track lives in the engine's arena
// and goes with it.
void check_tracks(flowchart_engine *e, void *context) {
    std::string *faults = (std::string *)context;
    flow_track t = {};
    uint64_t state = 7;
    auto next = [&state](uint32_t bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (int32_t)((state >> 33) % bound);
    };
    for (int round = 0; round < 400 && faults->empty(); round++) {
        int32_t index = next(round < 200 ? 50 : 700);
        int32_t size = next(4) == 0 ? 0 : next(12);
        flow_set_track_size(e, &t, index, size);
        std::string at = "round " + std::to_string(round) + ": ";
        for (int32_t i = 0; i <= t.count + 1; i += 1 + next(5))
            if (flow_track_before(&t, i) != plain_before(t, i)) *faults += at + "sum before " + std::to_string(i) + "\n";
        if (flow_track_sum(e, &t) != plain_before(t, t.count)) *faults += at + "total\n";
        for (int k = 0; k < 8; k++) {
            int64_t limit = next((uint32_t)t.total + 3);
            int32_t fit = flow_track_fit(&t, limit);
            if (plain_before(t, fit) > limit || (fit < t.count && plain_before(t, fit + 1) <= limit))
                *faults += at + "fit " + std::to_string(fit) + " for " + std::to_string(limit) + "\n";
        }
    }
}

TEST(FlowTrack, SumsAndSearchMatchPlainAddition) {
    std::string faults;
    strbuf out, problems;
    char *error = nullptr;
    flowchart_options options = {};
    const char text[] = "graph TD\nA-->B\n";
    ASSERT_EQ(flowchart_render_checked(text, sizeof text - 1, &options, 0, &out, &problems, &error, check_tracks,
                                       &faults),
              0);
    EXPECT_EQ(faults, "");
}

}  // namespace
