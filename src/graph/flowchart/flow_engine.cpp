// flowchart_render: the engine's entry, its arena and the unwinding of
// failures back to the entry.
#include <cstdlib>
#include <new>

#include "graph/flowchart/flow_internal.h"

// Header of one arena block; the payload follows it directly, and used and size count payload
// bytes only. The 16-byte alignment pads the header from 24 to 32 bytes, so the payload at b + 1
// keeps the block's own alignment.
struct alignas(16) flow_arena_block {
    flow_arena_block *next;
    uint64_t used;
    uint64_t size;
};

namespace {
// Thrown only by flowchart_fail and caught only by flowchart_render; the
// engine's records have no destructors, so nothing is skipped on the way.
struct flow_unwind {};
}  // namespace

// Does not return. The new message is formatted before the old one is freed, so an argument may
// still point into e->message. The engine owns the text until an entry function hands it to the
// caller.
void flowchart_fail(flowchart_engine *e, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char *message = xvasprintf(fmt, ap);
    va_end(ap);
    free(e->message);
    e->message = message;
    throw flow_unwind{};
}

// Hands out zeroed memory that lives until flow_free. Sizes are rounded up to a multiple of 16, so
// 20 bytes take 32 and the next pointer stays aligned.
void *flow_alloc(flowchart_engine *e, uint64_t n) {
    n = (n + 15) & ~(uint64_t)15;
    flow_arena_block *b = e->arena.blocks;
    // Only the newest block is tried; whatever is left in older ones stays unused.
    if (b && b->size - b->used >= n) {
        void *p = (char *)(b + 1) + b->used;
        b->used += n;
        return p;
    }
    // Small requests share a 64 KiB block, while a larger one gets a block of exactly its size. A
    // request of 100000 bytes fills its block at once, so the next nonzero request opens another.
    uint64_t size = n < 65536 ? 65536 : n;
    // Testing n by itself first keeps the sum from wrapping on a huge request. The total counts
    // whole blocks without their headers, not the bytes handed out.
    if (n > FLOW_ARENA_LIMIT || e->arena.total + size > FLOW_ARENA_LIMIT) flowchart_fail(e, FLOW_TOO_LARGE);
    b = (flow_arena_block *)calloc(1, sizeof(flow_arena_block) + size);
    if (!b) oom_exit();
    b->size = size;
    b->used = n;
    b->next = e->arena.blocks;
    e->arena.blocks = b;
    e->arena.total += size;
    return b + 1;
}

// The extra byte is never written: arena memory comes from calloc, so it is already the
// terminating NUL. An empty slice gives an empty string, and its pointer is not read.
char *flow_strndup(flowchart_engine *e, const char *bytes, size_t n) {
    char *s = (char *)flow_alloc(e, n + 1);
    if (n) memcpy(s, bytes, n);
    return s;
}

// Makes room for one more element once count has reached *cap: 8 of 8 becomes 16, and an empty
// array gets start, which must be positive. The old array stays in the arena, so pointers into it
// remain readable but no longer see later writes. New slots are zero.
void flow_grow_bytes(flowchart_engine *e, void **array, int32_t count, int32_t *cap, size_t elem, int32_t start) {
    if (count < *cap) return;
    uint64_t next = *cap ? (uint64_t)*cap * 2 : (uint64_t)start;
    // Capacity must still fit the int32_t it is stored in.
    if (next > INT32_MAX || next * elem > FLOW_ARENA_LIMIT) flowchart_fail(e, FLOW_TOO_LARGE);
    void *fresh = flow_alloc(e, next * elem);
    if (count) memcpy(fresh, *array, (size_t)count * elem);
    *array = fresh;
    *cap = (int32_t)next;
}

static void flow_free(flowchart_engine *e) {
    for (flow_arena_block *b = e->arena.blocks; b;) {
        // The link lives inside the block, so it is read before the block is freed.
        flow_arena_block *next = b->next;
        free(b);
        b = next;
    }
    // These are separate heap allocations outside the arena. Any that were never made are still
    // null from the engine's calloc, so this also works after an early failure.
    free(e->cells);
    free(e->search_slots);
    free(e->message);
    free(e);
}

// Runs the whole pipeline on a fresh engine; each stage reads what earlier ones left there. A
// failure in any stage leaves through flowchart_fail, so no stage returns a status.
static void flow_run(flowchart_engine *e, const char *text, size_t length, const flowchart_options *options,
                     strbuf *out, strbuf *label_rows, strbuf *problems, flow_spoil_fn spoil, void *context) {
    flow_slice rest = {text, length};
    flow_parse_front_matter(e, &rest);

    e->ascii = options->ascii != 0;
    // Zero in an option selects the default, so only nonzero values reach the range check
    // unchanged: -1 stays -1 and is refused.
    e->padding_x = options->padding_x ? options->padding_x : 5;
    e->padding_y = options->padding_y ? options->padding_y : 5;
    e->border = options->border ? options->border : 1;
    if (e->padding_x < 0 || e->padding_x > FLOW_MAX_PADDING || e->padding_y < 0 || e->padding_y > FLOW_MAX_PADDING ||
        e->border < 0 || e->border > FLOW_MAX_PADDING)
        flowchart_fail(e, "a padding is outside 0 to %d", FLOW_MAX_PADDING);

    e->node_cells.generation = 1;
    e->edge_pairs.generation = 1;
    e->search_index.generation = 1;

    flow_check_diagram_kind(e, rest);
    flow_parse(e, rest);
    flow_layout(e);
    flow_route(e);
    flow_draw(e);
    // Output is written only after drawing has finished, so a failure while parsing, laying out,
    // routing or drawing leaves out as it was.
    flow_write_output(e, out);
    if (label_rows) flow_dump_label_rows(e, label_rows);
    // Runs after the output is written and before the check, so changes it makes to the engine can
    // show up in problems but not in out.
    if (spoil) spoil(e, context);
    if (problems) flow_check_drawing(e, problems);
}

// Joins the lines with a bar, so lines a and b print as a|b; a label without lines prints nothing.
static void flow_dump_label(strbuf *out, const flow_label &label) {
    for (int32_t i = 0; i < label.count; i++) {
        if (i) strbuf_append_char(out, '|');
        strbuf_append(out, label.lines[i].p, label.lines[i].n);
    }
}

// Stops after parsing, without options or layout, and appends only once the parse has succeeded.
// Links are grouped by their source node, in node order, rather than listed as the text gave them.
// Slices carry a length, hence the %.*s formats.
static void flow_dump(flowchart_engine *e, const char *text, size_t length, strbuf *out) {
    flow_slice rest = {text, length};
    flow_parse_front_matter(e, &rest);
    flow_check_diagram_kind(e, rest);
    flow_parse(e, rest);
    if (e->title.n) strbuf_appendf(out, "title %.*s\n", (int)e->title.n, e->title.p);
    if (e->horizontal) strbuf_append_str(out, "horizontal\n");
    for (int32_t i = 0; i < e->node_count; i++) {
        const flow_node &n = e->nodes[i];
        strbuf_appendf(out, "node %.*s [", (int)n.id.n, n.id.p);
        flow_dump_label(out, n.label);
        strbuf_appendf(out, "]%s", n.label_given ? " given" : "");
        if (n.class_name.n) strbuf_appendf(out, " class %.*s", (int)n.class_name.n, n.class_name.p);
        strbuf_append_char(out, '\n');
    }
    for (int32_t i = 0; i < e->node_count; i++) {
        const flow_node &n = e->nodes[i];
        for (int32_t l = 0; l < n.link_count; l++) {
            const flow_link &k = n.links[l];
            const flow_slice &to = e->nodes[k.target].id;
            strbuf_appendf(out, "link %.*s %.*s style %d end %d%s", (int)n.id.n, n.id.p, (int)to.n, to.p, k.line_style,
                           k.end_marker, k.bidirectional ? " both" : "");
            if (k.label.n) strbuf_appendf(out, " |%.*s|", (int)k.label.n, k.label.p);
            strbuf_append_char(out, '\n');
        }
    }
    for (int32_t s = 0; s < e->subgraph_count; s++) {
        const flow_subgraph &sg = e->subgraphs[s];
        strbuf_append_str(out, "subgraph [");
        flow_dump_label(out, sg.title_label);
        strbuf_appendf(out, "] parent %d:", sg.parent);
        for (int32_t m = 0; m < sg.member_count; m++)
            strbuf_appendf(out, " %.*s", (int)e->nodes[sg.members[m]].id.n, e->nodes[sg.members[m]].id.p);
        strbuf_append_char(out, '\n');
    }
}

// Returns 0, or 1 with *error set to a message the caller must free. On success *error is not
// touched.
int flowchart_parse_dump(const char *text, size_t length, strbuf *out, char **error) {
    flowchart_engine *e = (flowchart_engine *)calloc(1, sizeof(flowchart_engine));
    if (!e) oom_exit();
    int result = 0;
    try {
        flow_dump(e, text, length, out);
    } catch (const flow_unwind &) {
        *error = e->message;
        // Ownership has passed to the caller; without this flow_free would free the same message.
        e->message = nullptr;
        result = 1;
    }
    flow_free(e);
    return result;
}

// Shared body of the three render entries. Each call builds and frees its own engine, so a second
// call with retry set starts from the text again and inherits nothing from the first. A null
// label_rows, problems or spoil skips that step.
static int flow_render(const char *text, size_t length, const flowchart_options *options, int retry, strbuf *out,
                       strbuf *label_rows, strbuf *problems, char **error, flow_spoil_fn spoil = nullptr,
                       void *context = nullptr) {
    flowchart_engine *e = (flowchart_engine *)calloc(1, sizeof(flowchart_engine));
    if (!e) oom_exit();
    e->retry = retry;
    int result = 0;
    try {
        flow_run(e, text, length, options, out, label_rows, problems, spoil, context);
    } catch (const flow_unwind &) {
        *error = e->message;
        e->message = nullptr;
        result = 1;
    }
    flow_free(e);
    return result;
}

int flowchart_render_label_rows(const char *text, size_t length, const flowchart_options *options, int retry,
                                strbuf *out, strbuf *label_rows, char **error) {
    return flow_render(text, length, options, retry, out, label_rows, nullptr, error);
}

// Adds the drawing check to a normal render. What it finds goes to problems and does not by itself
// change the return value.
int flowchart_render_checked(const char *text, size_t length, const flowchart_options *options, int retry,
                             strbuf *out, strbuf *problems, char **error, flow_spoil_fn spoil, void *context) {
    return flow_render(text, length, options, retry, out, nullptr, problems, error, spoil, context);
}

int flowchart_render(const char *text, size_t length, const flowchart_options *options, int retry, strbuf *out,
                     char **error) {
    return flow_render(text, length, options, retry, out, nullptr, nullptr, error);
}
