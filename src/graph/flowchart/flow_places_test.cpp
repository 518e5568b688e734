// The index a label consults for what is near: on every golden drawing, a
// window on any cell that a box, arrow head or edge label takes finds that
// thing, whatever the tracks grew to while labels settled.
#include <gtest/gtest.h>

#include <string>

#include "graph/flowchart/flow_internal.h"
#include "graph/flowchart/flow_test_inputs.h"

namespace {

// Filled through the callback's untyped context; checked counts lookups, so an empty misses can be
// told from nothing having been tried.
struct miss_report {
    std::string misses;
    int checked = 0;
};

// Asks for a window of one cell. flow_places_near takes rows before columns, hence y ahead of x,
// and it restarts the found list on every call, so the list is read at once.
bool found(flowchart_engine *e, int64_t x, int64_t y, int32_t item) {
    flow_places_near(e, y, y, x, x);
    for (int32_t f = 0; f < e->places.found_count; f++)
        if (e->places.found[f] == item) return true;
    return false;
}

void expect_found(flowchart_engine *e, miss_report *r, int64_t x, int64_t y, int32_t item) {
    r->checked++;
    if (!found(e, x, y, item))
        r->misses += "item " + std::to_string(item) + " at " + std::to_string(x) + "," + std::to_string(y) + "\n";
}

// An item number is its kind plus four times the block or edge index, the same coding the index
// uses when filing.
void check_places(flowchart_engine *e, void *context) {
    miss_report *r = (miss_report *)context;
    for (int32_t b = 0; b < e->block_count; b++) {
        const flow_block &block = e->blocks[b];
        flow_cell p = flow_cell_to_point(e, block.spot);
        // Box glyphs are relative to the block's corner, so p is added; label glyphs further down
        // are used as drawing positions directly.
        for (int32_t g = 0; g < block.box.count; g++)
            expect_found(e, r, p.x + block.box.glyphs[g].x, p.y + block.box.glyphs[g].y, FLOW_ITEM_BOX + 4 * b);
    }
    for (int32_t j = 0; j < e->edge_count; j++) {
        const flow_edge &edge = e->edges[j];
        flow_cell head;
        if (flow_edge_end_marker(e, &edge, false, &head)) expect_found(e, r, head.x, head.y, FLOW_ITEM_END + 4 * j);
        if (flow_edge_end_marker(e, &edge, true, &head)) expect_found(e, r, head.x, head.y, FLOW_ITEM_START + 4 * j);
        if (!edge.label_placed || !edge.label.n) continue;
        for (int32_t g = 0; g < edge.label_shape.count; g++)
            expect_found(e, r, edge.label_shape.glyphs[g].x, edge.label_shape.glyphs[g].y, FLOW_ITEM_LABEL + 4 * j);
    }
}

TEST(FlowPlaces, EveryCellOfEveryDrawnThingIsFoundNearIt) {
    int drawn = 0, checked = 0;
    for (const flow_test_input &input : flow_golden_inputs()) {
        miss_report report;
        strbuf out, problems;
        char *error = nullptr;
        int rc = flowchart_render_checked(input.text.data(), input.text.size(), &input.options, 0, &out, &problems,
                                          &error, check_places, &report);
        free(error);
        // Inputs that fail to render are skipped, which is why the totals are checked at the end.
        if (rc) continue;
        drawn++;
        checked += report.checked;
        EXPECT_EQ(report.misses, "") << input.name;
    }
    // Guards against passing with too little drawn or looked up.
    EXPECT_GT(drawn, 10);
    EXPECT_GT(checked, 1000);
}

}  // namespace
