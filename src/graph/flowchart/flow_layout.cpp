// Layout: blocks and edges from the parsed nodes, every block on the grid
// in ranks, and the first sizes of the grid's columns and rows.
#include <algorithm>

#include "graph/flowchart/flow_internal.h"

// Cell maps: open addressing with Fibonacci hashing; a slot is in use when
// its stamp equals the map's generation, so clearing is one increment.

static uint32_t flow_cell_hash(uint64_t key, int32_t cap) {
    // The hash keeps bits 32 and up of the product and masks them with cap - 1, so cap must be a
    // power of two. flow_cell_map_slot keeps it one by starting at 256 and doubling.
    uint64_t rotated = (key << 32) | (key >> 32);
    uint64_t product = rotated * 0x9E3779B97F4A7C15ull;
    return (uint32_t)(product >> 32) & (uint32_t)(cap - 1);
}

// Walks on from the hashed slot, wrapping at the end, until it meets the key or a slot not in use.
// Entries are never removed singly, so the first unused slot proves the key absent. The caller
// tells the two results apart by the stamp. The map must already have capacity.
static int32_t flow_cell_map_probe(const flow_cell_map *map, uint64_t key) {
    uint32_t slot = flow_cell_hash(key, map->cap);
    for (;;) {
        if (map->stamps[slot] != map->generation || map->keys[slot] == key) return (int32_t)slot;
        slot = (slot + 1) & (uint32_t)(map->cap - 1);
    }
}

// Finds the cell's value or adds it as -1, so a caller can tell a new cell from one it has filled.
// The pointer lasts only until the next call that grows the map, since growing moves the values to
// new arrays.
int32_t *flow_cell_map_slot(flowchart_engine *e, flow_cell_map *map, int32_t x, int32_t y) {
    // Keeps the count at no more than half the capacity, which keeps probe runs short. With cap
    // 256 the 128th cell still fits (2 * 127 + 2 = 256), and the next call doubles the map to 512,
    // even when its cell is already present.
    if ((int64_t)map->cap < 2 * (int64_t)map->count + 2) {
        int64_t cap = map->cap ? (int64_t)map->cap * 2 : 256;
        // A slot costs 16 bytes over the three arrays: 8 for the key, 4 for the value and 4 for
        // the stamp.
        if (cap > INT32_MAX / 2 || cap * 16 > (int64_t)FLOW_ARENA_LIMIT) flowchart_fail(e, FLOW_TOO_LARGE);
        flow_cell_map old = *map;
        map->keys = (uint64_t *)flow_alloc(e, (uint64_t)cap * 8);
        map->values = (int32_t *)flow_alloc(e, (uint64_t)cap * 4);
        map->stamps = (int32_t *)flow_alloc(e, (uint64_t)cap * 4);
        map->cap = (int32_t)cap;
        // A slot's position depends on the capacity, so each live entry is probed afresh in the
        // new arrays. Entries of earlier generations are dropped here, and the generation itself
        // carries over.
        for (int32_t i = 0; i < old.cap; i++) {
            if (old.stamps[i] != old.generation) continue;
            int32_t s = flow_cell_map_probe(map, old.keys[i]);
            map->keys[s] = old.keys[i];
            map->values[s] = old.values[i];
            map->stamps[s] = map->generation;
        }
    }
    uint64_t key = flow_cell_key(x, y);
    int32_t s = flow_cell_map_probe(map, key);
    if (map->stamps[s] != map->generation) {
        map->stamps[s] = map->generation;
        map->keys[s] = key;
        map->values[s] = -1;
        map->count++;
    }
    return &map->values[s];
}

// Looks up without inserting: null means the cell is absent. The capacity test comes first because
// a map that was never written has no arrays to probe.
const int32_t *flow_cell_map_find(const flow_cell_map *map, int32_t x, int32_t y) {
    if (!map->cap) return nullptr;
    int32_t s = flow_cell_map_probe(map, flow_cell_key(x, y));
    return map->stamps[s] == map->generation ? &map->values[s] : nullptr;
}

// Capacity and arrays stay, so a map cleared and refilled often takes no new memory until it
// outgrows its largest size.
void flow_cell_map_clear(flow_cell_map *map) {
    map->generation++;
    map->count = 0;
}

// Tracks.

static void flow_tree_add(flow_track *t, int32_t index, int64_t delta) {
    // Adds the change to each tree entry whose range covers the track, stepping by the lowest set
    // bit. For index 4 of 8 tracks, entries 5, 6 and 8 change.
    for (int64_t i = (int64_t)index + 1; i <= t->count; i += i & -i) t->tree[i] += delta;
}

// Sets one track's size and keeps the total, the tree and the largest size in step with it. An
// index past the end extends the arrays, and the tracks in between get size 0 and stay unset.
void flow_set_track_size(flowchart_engine *e, flow_track *t, int32_t index, int32_t size) {
    if (index < 0) flowchart_fail(e, "the flowchart cannot be laid out: a line leaves the grid");
    if (index >= t->count) {
        // Doubling keeps repeated extension cheap, but a far index wins: from no tracks, index 4
        // gives 5.
        int64_t count = (int64_t)t->count * 2;
        if (count < (int64_t)index + 1) count = (int64_t)index + 1;
        if (count * 8 > (int64_t)FLOW_ARENA_LIMIT) flowchart_fail(e, FLOW_TOO_LARGE);
        int32_t *sizes = (int32_t *)flow_alloc(e, (uint64_t)count * 4);
        uint8_t *set = (uint8_t *)flow_alloc(e, (uint64_t)count);
        if (t->count) {
            memcpy(sizes, t->sizes, (size_t)t->count * 4);
            memcpy(set, t->set, (size_t)t->count);
        }
        t->sizes = sizes;
        t->set = set;
        t->count = (int32_t)count;
        t->tree = (int64_t *)flow_alloc(e, (uint64_t)(count + 1) * 8);
        // Rebuilds the tree in one pass: by the time entry i is reached, its smaller ranges have
        // already been added into it, so it is complete and can be passed on to the next entry
        // that covers it.
        for (int64_t i = 1; i <= count; i++) {
            t->tree[i] += sizes[i - 1];
            int64_t up = i + (i & -i);
            if (up <= count) t->tree[up] += t->tree[i];
        }
    }
    // The total is changed before the check, which is harmless because flowchart_fail does not
    // return. The limit on the total is also what lets drawing positions fit in 32 bits.
    t->total += (int64_t)size - t->sizes[index];
    if (size < 0 || t->total > FLOW_TRACK_LIMIT) flowchart_fail(e, FLOW_TOO_LARGE);
    // Must run before the new size is stored, as the change is taken from the old one.
    flow_tree_add(t, index, (int64_t)size - t->sizes[index]);
    t->sizes[index] = size;
    t->set[index] = 1;
    // Never lowered when a track shrinks, so it is an upper bound and not always the current
    // maximum.
    if (size > t->largest) t->largest = size;
}

// Tracks outside the array count as size 0. flow_rank relies on this to read ranks it has not used
// yet.
int32_t flow_track_size(const flow_track *t, int32_t index) {
    return index >= 0 && index < t->count ? t->sizes[index] : 0;
}

bool flow_track_is_set(const flow_track *t, int32_t index) {
    return index >= 0 && index < t->count && t->set[index];
}

// Only ever enlarges. Raising an unset track to 0 does nothing and leaves it unset, unlike
// flow_set_track_size, which marks it.
void flow_track_raise(flowchart_engine *e, flow_track *t, int32_t index, int32_t size) {
    if (flow_track_size(t, index) < size) flow_set_track_size(e, t, index, size);
}

// Adds tree entries while clearing the lowest set bit of the index. For index 6 that is entry 6
// (tracks 4 and 5) plus entry 4 (tracks 0 to 3). An index at or past the end gives the total, and
// 0 or less gives 0.
int64_t flow_track_before(const flow_track *t, int32_t index) {
    if (index >= t->count) return t->total;
    int64_t sum = 0;
    for (int32_t i = index; i > 0; i -= i & -i) sum += t->tree[i];
    return sum;
}

// Descends the tree from its largest power of two, taking a step whenever the whole range still
// fits. Sizes 3, 5, 2, 4 with limit 9: entry 4 holds 14 and is refused, entry 2 holds 8 and is
// taken, entry 3 holds 2 and exceeds the 1 left, so the answer is 2. This needs sizes that are not
// negative, which flow_set_track_size enforces.
int32_t flow_track_fit(const flow_track *t, int64_t limit) {
    int32_t at = 0;
    int32_t step = 1;
    while (step <= t->count / 2) step *= 2;
    for (; step > 0 && t->count > 0; step /= 2) {
        if (at + step <= t->count && t->tree[at + step] <= limit) {
            at += step;
            limit -= t->tree[at];
        }
    }
    return at;
}

int64_t flow_track_sum(flowchart_engine *, flow_track *t) { return t->total; }

// The middle of a track in drawing space, rounded down. With origin 0 and sizes 1 and 7, track 1
// gives 0 + 1 + 3 = 4. A negative track falls on the origin itself.
static int32_t flow_track_point(flow_track *t, int32_t origin, int32_t i) {
    if (i < 0) return origin;
    return (int32_t)(origin + flow_track_before(t, i) + flow_track_size(t, i) / 2);
}

flow_cell flow_cell_to_point(flowchart_engine *e, flow_cell cell) {
    return {flow_track_point(&e->columns, e->origin_x, cell.x), flow_track_point(&e->rows, e->origin_y, cell.y)};
}

// Blocks, edges and placement.

static int32_t flow_add_block(flowchart_engine *e, int32_t node) {
    // The block shares its label lines with the node. Its number is its position in the array, and
    // the node remembers that number rather than a pointer, because pushing more blocks may move
    // the array.
    flow_block b = {};
    b.id = e->nodes[node].id;
    b.label = e->nodes[node].label;
    flow_push(e, &e->blocks, &e->block_count, &e->block_cap, b);
    e->nodes[node].block = e->block_count - 1;
    return e->block_count - 1;
}

// Puts a block at the wanted spot or, if that is taken, at the next free one 4 tracks further
// across the rank. Testing only the corner cell is enough: ranks and cross positions are multiples
// of 4 and a block covers 3 by 3 cells, so two blocks either coincide or leave at least one track
// between them.
static flow_cell flow_place_node(flowchart_engine *e, int32_t block, flow_cell at) {
    while (flow_cell_map_find(&e->node_cells, at.x, at.y)) {
        if (e->horizontal)
            at.y += 4;
        else
            at.x += 4;
        if (at.x > FLOW_TRACK_LIMIT || at.y > FLOW_TRACK_LIMIT) flowchart_fail(e, FLOW_TOO_LARGE);
    }
    // All nine cells map to the block, so a lookup at any of them finds it.
    for (int32_t dy = 0; dy < 3; dy++)
        for (int32_t dx = 0; dx < 3; dx++) *flow_cell_map_slot(e, &e->node_cells, at.x + dx, at.y + dy) = block;
    e->blocks[block].spot = at;
    e->blocks[block].placed = 1;
    return at;
}

// Ranks run along x in a horizontal chart and along y otherwise. This and the two functions below
// are the conversions that let the placement code work in rank and cross position.
static flow_cell flow_request(flowchart_engine *e, int32_t rank, int32_t cross) {
    return e->horizontal ? flow_cell{rank, cross} : flow_cell{cross, rank};
}

static int32_t flow_rank_of(flowchart_engine *e, flow_cell c) { return e->horizontal ? c.x : c.y; }
static int32_t flow_cross_of(flowchart_engine *e, flow_cell c) { return e->horizontal ? c.y : c.x; }

// An edge label breaks at its line feeds (a carriage return before one goes
// with it), so no raw line feed reaches the drawing's rows.
static void flow_split_edge_label(flowchart_engine *e, flow_edge *edge) {
    // An empty label still yields one empty line, and a trailing line feed yields a last empty
    // one. "a\r\nbc" becomes "a" and "bc" with a text_len of 2. A carriage return at the very end,
    // with no line feed after it, stays in the text.
    flow_slice rest = edge->label;
    for (;;) {
        const char *lf = (const char *)memchr(rest.p, '\n', rest.n);
        size_t n = lf ? (size_t)(lf - rest.p) : rest.n;
        flow_slice line = {rest.p, n};
        if (lf && n && line.p[n - 1] == '\r') line.n--;
        flow_push(e, &edge->text.lines, &edge->text.count, &edge->text.cap, line);
        int32_t w = text_display_width(line.p, line.n);
        if (w > edge->text.width) edge->text.width = w;
        if ((int32_t)line.n > edge->text_len) edge->text_len = (int32_t)line.n;
        if (!lf) break;
        rest = {lf + 1, rest.n - n - 1};
    }
}

// Numbers blocks in order of first mention: each node, then the targets of its links. flow_rank
// depends on this numbering for its roots and its placing order. Nodes must come in with a
// negative block number.
static void flow_build_blocks(flowchart_engine *e) {
    for (int32_t n = 0; n < e->node_count; n++) {
        if (e->nodes[n].block < 0) flow_add_block(e, n);
        for (int32_t l = 0; l < e->nodes[n].link_count; l++) {
            const flow_link &link = e->nodes[n].links[l];
            if (e->nodes[link.target].block < 0) flow_add_block(e, link.target);
            flow_edge edge = {};
            edge.from = e->nodes[n].block;
            edge.to = e->nodes[link.target].block;
            edge.label = link.label;
            flow_split_edge_label(e, &edge);
            edge.bidirectional = link.bidirectional;
            edge.line_style = link.line_style;
            edge.end_marker = link.end_marker;
            flow_push(e, &e->edges, &e->edge_count, &e->edge_cap, edge);
            // Taken only after both ends have their blocks, since adding one may move the array
            // and leave an earlier pointer dangling.
            flow_block *from = &e->blocks[edge.from];
            flow_push(e, &from->out_edges, &from->out_count, &from->out_cap, e->edge_count - 1);
        }
    }
    for (int32_t s = 0; s < e->subgraph_count; s++) {
        flow_subgraph *sg = &e->subgraphs[s];
        for (int32_t m = 0; m < sg->member_count; m++) {
            // Rewrites the member list in place from node numbers to block numbers, so this can be
            // done only once. The loop above has given each node a block by now.
            sg->members[m] = e->nodes[sg->members[m]].block;
            flow_block *b = &e->blocks[sg->members[m]];
            flow_push(e, &b->subgraphs, &b->sub_count, &b->sub_cap, s);
        }
    }
    // Compares only the lowest-numbered subgraph of each end, with -1 for none. An edge from a
    // block in no subgraph to one in subgraph 0 marks the target as entered, while an edge between
    // two blocks that both list subgraph 0 first does not.
    for (int32_t i = 0; i < e->edge_count; i++) {
        const flow_block &from = e->blocks[e->edges[i].from];
        flow_block &to = e->blocks[e->edges[i].to];
        int32_t from_first = from.sub_count ? from.subgraphs[0] : -1;
        int32_t to_first = to.sub_count ? to.subgraphs[0] : -1;
        if (from_first != to_first)
            to.entered = 1;
    }
}

// Places roots on the first rank, then goes through the blocks by number and puts their unplaced
// targets one rank, 4 tracks, further on.
static void flow_rank(flowchart_engine *e) {
    int32_t n = e->block_count;
    uint8_t *visited = (uint8_t *)flow_alloc(e, (uint64_t)n + 1);
    int32_t *roots = (int32_t *)flow_alloc(e, (uint64_t)n * 4 + 4);
    int32_t root_count = 0;
    // A block is a root when no lower-numbered block links to it. In a cycle A to B to A, A is the
    // root because it is reached first, so a chart with blocks has at least one root.
    for (int32_t b = 0; b < n; b++) {
        if (!visited[b]) roots[root_count++] = b;
        visited[b] = 1;
        for (int32_t k = 0; k < e->blocks[b].out_count; k++) visited[e->edges[e->blocks[b].out_edges[k]].to] = 1;
    }
    bool free_root = false, grouped_root_with_edges = false;
    for (int32_t r = 0; r < root_count; r++) {
        const flow_block &b = e->blocks[roots[r]];
        if (!b.sub_count) free_root = true;
        if (b.sub_count && b.out_count) grouped_root_with_edges = true;
    }
    // In a horizontal chart that has both a root outside the subgraphs and a grouped root with
    // edges, the grouped roots start at rank 4 and the others stay at rank 0.
    bool two_pass = e->horizontal && free_root && grouped_root_with_edges;

    // Used as a table and not as real tracks: index is the rank, size is the cross position to try
    // next there. Its total is still held to FLOW_TRACK_LIMIT.
    flow_track next = {};
    for (int32_t r = 0; r < root_count; r++) {
        if (two_pass && e->blocks[roots[r]].sub_count) continue;
        int32_t cross = flow_track_size(&next, 0);
        flow_place_node(e, roots[r], flow_request(e, 0, cross));
        flow_set_track_size(e, &next, 0, cross + 4);
    }
    if (two_pass) {
        for (int32_t r = 0; r < root_count; r++) {
            if (!e->blocks[roots[r]].sub_count) continue;
            int32_t cross = flow_track_size(&next, 4);
            flow_place_node(e, roots[r], flow_request(e, 4, cross));
            flow_set_track_size(e, &next, 4, cross + 4);
        }
    }
    // A block that is not a root has an edge from a lower-numbered block, so it was placed before
    // its own turn comes.
    for (int32_t b = 0; b < n; b++) {
        if (!e->blocks[b].placed) flowchart_fail(e, "the flowchart cannot be laid out: a node has no place");
        int64_t rank64 = (int64_t)flow_rank_of(e, e->blocks[b].spot) + 4;
        if (rank64 > FLOW_TRACK_LIMIT) flowchart_fail(e, FLOW_TOO_LARGE);
        int32_t r = (int32_t)rank64;
        // Read once, so all targets of this block start from the same position and flow_place_node
        // moves them apart. With s at 0, three plain targets on an empty rank land on 0, 4 and 8.
        int32_t s = flow_track_size(&next, r);
        for (int32_t k = 0; k < e->blocks[b].out_count; k++) {
            int32_t t = e->edges[e->blocks[b].out_edges[k]].to;
            const flow_block &target = e->blocks[t];
            // The first source to reach a target decides its place. Later edges, including those
            // that lead back, do not move it.
            if (target.placed) continue;
            int32_t cross = s;
            bool found = false;
            // A grouped target starts from the cross position of a member already placed, trying
            // its highest-numbered subgraph first, so that members tend to line up across ranks.
            for (int32_t g = target.sub_count - 1; g >= 0 && !found; g--) {
                const flow_subgraph &sg = e->subgraphs[target.subgraphs[g]];
                for (int32_t m = 0; m < sg.member_count; m++) {
                    int32_t other = sg.members[m];
                    if (other != t && e->blocks[other].placed) {
                        cross = flow_cross_of(e, e->blocks[other].spot);
                        found = true;
                        break;
                    }
                }
            }
            flow_cell placed = flow_place_node(e, t, flow_request(e, r, cross));
            // Uses where the block really went, which may be further than asked. The stored
            // position is only a place to start from, and flow_place_node settles any clash.
            int32_t after = flow_cross_of(e, placed) + 4;
            flow_set_track_size(e, &next, r, s + 4 > after ? s + 4 : after);
        }
    }
}

// Sibling subgraphs (same parent) whose member spots overlap on both axes:
// no gap track lies between them, so nothing could pull their frames apart.
static bool flow_siblings_interleave(flowchart_engine *e) {
    int32_t count = e->subgraph_count;
    flow_cell *lo = (flow_cell *)flow_alloc(e, (uint64_t)count * sizeof(flow_cell) + 1);
    flow_cell *hi = (flow_cell *)flow_alloc(e, (uint64_t)count * sizeof(flow_cell) + 1);
    for (int32_t s = 0; s < count; s++) {
        const flow_subgraph &sg = e->subgraphs[s];
        // Reversed bounds, so the first member sets both. A subgraph without members keeps them
        // and is skipped below.
        lo[s] = {INT32_MAX, INT32_MAX};
        hi[s] = {INT32_MIN, INT32_MIN};
        for (int32_t m = 0; m < sg.member_count; m++) {
            flow_cell c = e->blocks[sg.members[m]].spot;
            lo[s] = {std::min(lo[s].x, c.x), std::min(lo[s].y, c.y)};
            hi[s] = {std::max(hi[s].x, c.x), std::max(hi[s].y, c.y)};
        }
    }
    for (int32_t i = 0; i < count; i++) {
        if (!e->subgraphs[i].member_count) continue;
        for (int32_t j = i + 1; j < count; j++) {
            if (!e->subgraphs[j].member_count || e->subgraphs[j].parent != e->subgraphs[i].parent) continue;
            // A gap on one axis is enough to keep two siblings apart. Comparing spots alone works
            // because differing spots are at least 4 tracks apart and blocks are 3 wide. Equal
            // positions count as overlap: x ranges 0..4 and 4..8 interleave if their y ranges also
            // meet.
            if (hi[i].x < lo[j].x || hi[j].x < lo[i].x || hi[i].y < lo[j].y || hi[j].y < lo[i].y) continue;
            return true;
        }
    }
    return false;
}

struct flow_band_item {
    int32_t owner;  // 0 for the drawing itself, s + 1 for subgraph s
    int32_t key;    // smallest cross position among its blocks
    int32_t sub;    // the subgraph it stands for, -1 for the owner's own blocks
};

// Places every block again, each rank keeping its blocks' order, so that
// every subgraph holds a band of cross positions of its own: a band is its
// own blocks' slots (as many as it has on its fullest rank) next to the
// bands of its child subgraphs, siblings side by side in the order of their
// first cross positions. Sibling frames then always have a gap between
// them.
static void flow_place_in_bands(flowchart_engine *e) {
    int32_t n = e->block_count, owners = e->subgraph_count + 1;
    int32_t *owner_of = (int32_t *)flow_alloc(e, (uint64_t)n * 4 + 4);
    int32_t *order = (int32_t *)flow_alloc(e, (uint64_t)n * 4 + 4);
    for (int32_t b = 0; b < n; b++) {
        const flow_block &block = e->blocks[b];
        // The owner is the highest-numbered subgraph that lists the block, so a block takes a slot
        // in one band only.
        owner_of[b] = block.sub_count ? block.subgraphs[block.sub_count - 1] + 1 : 0;
        order[b] = b;
    }
    // Brings the blocks of one owner and rank together in their old cross order. Both run counts
    // below depend on that.
    std::sort(order, order + n, [&](int32_t a, int32_t b) {
        if (owner_of[a] != owner_of[b]) return owner_of[a] < owner_of[b];
        int32_t ra = flow_rank_of(e, e->blocks[a].spot), rb = flow_rank_of(e, e->blocks[b].spot);
        if (ra != rb) return ra < rb;
        return flow_cross_of(e, e->blocks[a].spot) < flow_cross_of(e, e->blocks[b].spot);
    });

    // Widths in slots: own blocks on the fullest rank, then the children's.
    int64_t *own = (int64_t *)flow_alloc(e, (uint64_t)owners * 8);
    int64_t *width = (int64_t *)flow_alloc(e, (uint64_t)owners * 8);
    int32_t *own_key = (int32_t *)flow_alloc(e, (uint64_t)owners * 4);
    for (int32_t o = 0; o < owners; o++) own_key[o] = INT32_MAX;
    for (int32_t i = 0, run = 0; i < n; i++) {
        int32_t b = order[i];
        bool same = i > 0 && owner_of[order[i - 1]] == owner_of[b] &&
                    flow_rank_of(e, e->blocks[order[i - 1]].spot) == flow_rank_of(e, e->blocks[b].spot);
        run = same ? run + 1 : 1;
        // Blocks of one owner on ranks 0, 0 and 4 form runs of 2 and 1, so the owner needs 2
        // slots.
        own[owner_of[b]] = std::max(own[owner_of[b]], (int64_t)run);
        own_key[owner_of[b]] = std::min(own_key[owner_of[b]], flow_cross_of(e, e->blocks[b].spot));
    }
    for (int32_t o = 0; o < owners; o++) width[o] = own[o];
    // Goes from the last subgraph to the first, so a child's width is complete before its parent
    // takes it in. This needs parents numbered below their children. A parent of -1 adds to entry
    // 0, the drawing itself.
    for (int32_t s = e->subgraph_count - 1; s >= 0; s--)
        if (e->subgraphs[s].member_count) width[e->subgraphs[s].parent + 1] += width[s + 1];

    // An owner has at most one item for its own blocks and a subgraph at most one for its band, so
    // twice the owners is enough.
    flow_band_item *items = (flow_band_item *)flow_alloc(e, (uint64_t)owners * 2 * sizeof(flow_band_item));
    int32_t item_count = 0;
    for (int32_t o = 0; o < owners; o++)
        if (own[o]) items[item_count++] = {o, own_key[o], -1};
    for (int32_t s = 0; s < e->subgraph_count; s++) {
        const flow_subgraph &sg = e->subgraphs[s];
        if (!sg.member_count) continue;
        int32_t key = INT32_MAX;
        for (int32_t m = 0; m < sg.member_count; m++)
            key = std::min(key, flow_cross_of(e, e->blocks[sg.members[m]].spot));
        items[item_count++] = {sg.parent + 1, key, s};
    }
    // Within an owner, its own slots and its children's bands are ordered together by first cross
    // position. On a tie its own slots come first, as their sub is -1.
    std::sort(items, items + item_count, [](const flow_band_item &a, const flow_band_item &b) {
        if (a.owner != b.owner) return a.owner < b.owner;
        if (a.key != b.key) return a.key < b.key;
        return a.sub < b.sub;
    });
    // A parent's items come before its children's, so its start is known.
    int64_t *start = (int64_t *)flow_alloc(e, (uint64_t)owners * 8);
    int64_t *own_start = (int64_t *)flow_alloc(e, (uint64_t)owners * 8);
    int64_t cursor = 0;
    for (int32_t i = 0; i < item_count; i++) {
        const flow_band_item &item = items[i];
        // A new owner begins laying out at the start of its own band, which its parent's items
        // have set. The drawing itself begins at 0.
        if (i == 0 || items[i - 1].owner != item.owner) cursor = start[item.owner];
        if (item.sub < 0) {
            own_start[item.owner] = cursor;
            cursor += own[item.owner];
        } else {
            start[item.sub + 1] = cursor;
            cursor += width[item.sub + 1];
        }
    }

    // The cells of the first placement must go, or lookups would still find blocks at their old
    // spots.
    flow_cell_map_clear(&e->node_cells);
    for (int32_t i = 0, run = 0; i < n; i++) {
        int32_t b = order[i];
        // The previous block has already been moved, but only across its rank, so comparing ranks
        // still works.
        bool same = i > 0 && owner_of[order[i - 1]] == owner_of[b] &&
                    flow_rank_of(e, e->blocks[order[i - 1]].spot) == flow_rank_of(e, e->blocks[b].spot);
        run = same ? run + 1 : 0;
        // A slot is 4 tracks, 3 for the block and 1 for the gap. The second block of a rank in a
        // band whose own slots start at 3 lands on 4 * (3 + 1) = 16.
        int64_t cross = 4 * (own_start[owner_of[b]] + run);
        if (cross > FLOW_TRACK_LIMIT) flowchart_fail(e, FLOW_TOO_LARGE);
        flow_cell spot = flow_request(e, flow_rank_of(e, e->blocks[b].spot), (int32_t)cross);
        e->blocks[b].spot = spot;
        for (int32_t dy = 0; dy < 3; dy++)
            for (int32_t dx = 0; dx < 3; dx++) *flow_cell_map_slot(e, &e->node_cells, spot.x + dx, spot.y + dy) = b;
    }
}

static void flow_size_tracks(flowchart_engine *e) {
    int64_t max_x = -1, max_sum = 0;
    for (int32_t b = 0; b < e->block_count; b++) {
        flow_cell s = e->blocks[b].spot;
        if (s.x > max_x) max_x = s.x;
        if ((int64_t)s.x + s.y > max_sum) max_sum = (int64_t)s.x + s.y;
    }
    // Grows with the square of the grid's extent: a largest coordinate sum of 8 gives 64 * 40 * 40
    // = 102400. The limits on spots keep the product well inside 64 bits.
    e->route_budget = 64 * (max_sum + 32) * (max_sum + 32);
    // One past the last column the rightmost block covers, so the marks below stay inside the
    // array.
    e->node_column_count = (int32_t)(max_x + 3);
    e->node_columns = (uint8_t *)flow_alloc(e, (uint64_t)e->node_column_count + 1);
    for (int32_t b = 0; b < e->block_count; b++)
        for (int32_t k = 0; k < 3; k++) e->node_columns[e->blocks[b].spot.x + k] = 1;
    int64_t max_y = -1;
    for (int32_t b = 0; b < e->block_count; b++)
        if (e->blocks[b].spot.y > max_y) max_y = e->blocks[b].spot.y;
    e->node_row_count = (int32_t)(max_y + 3);
    e->node_rows = (uint8_t *)flow_alloc(e, (uint64_t)e->node_row_count + 1);
    for (int32_t b = 0; b < e->block_count; b++)
        for (int32_t k = 0; k < 3; k++) e->node_rows[e->blocks[b].spot.y + k] = 1;

    for (int32_t b = 0; b < e->block_count; b++) {
        const flow_block &block = e->blocks[b];
        int32_t x = block.spot.x, y = block.spot.y;
        int32_t w = block.label.width, n = block.label.count;
        // Label lines have an empty row between them: 1 line takes 1 row, 3 lines take 5.
        int32_t label_height = n ? 2 * n - 1 : 0;
        flow_track_raise(e, &e->columns, x, 1);
        // The middle track holds the label and the border space on both sides. Raising lets the
        // widest label in a shared column decide its width.
        flow_track_raise(e, &e->columns, x + 1, w + 2 * e->border);
        flow_track_raise(e, &e->columns, x + 2, 1);
        flow_track_raise(e, &e->rows, y, 1);
        flow_track_raise(e, &e->rows, y + 1, label_height + 2 * e->border);
        flow_track_raise(e, &e->rows, y + 2, 1);
        // The track before a block is a gap that no block covers, and each block beside it sets
        // the same padding. Setting rather than raising marks the column as set even when the
        // padding is 0.
        if (x > 0) flow_set_track_size(e, &e->columns, x - 1, e->padding_x);
        if (y > 0) {
            // An entered block gets 4 extra rows above it unless another entered member of its
            // first subgraph stands higher. With padding_y 5 the gap becomes 9. Members tied for
            // the top row all ask for the extra, and raising keeps the largest request for the
            // row.
            int32_t extra = 0;
            if (block.sub_count && block.entered) {
                extra = 4;
                const flow_subgraph &sg = e->subgraphs[block.subgraphs[0]];
                for (int32_t m = 0; m < sg.member_count; m++) {
                    const flow_block &other = e->blocks[sg.members[m]];
                    if (sg.members[m] != b && other.placed && other.entered && other.spot.y < y) {
                        extra = 0;
                        break;
                    }
                }
            }
            flow_track_raise(e, &e->rows, y - 1, e->padding_y + extra);
        }
    }
}

void flow_layout(flowchart_engine *e) {
   
    flow_build_blocks(e);
    flow_rank(e);
    // Needs the spots from flow_rank and may replace them, so tracks are sized only afterwards,
    // from the final spots. A lone subgraph has no sibling to clash with.
    if (e->subgraph_count > 1 && flow_siblings_interleave(e)) flow_place_in_bands(e);
    flow_size_tracks(e);
}
