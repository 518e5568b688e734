/*
 * Writes a run graph in three forms: keys added to a JSON document, Mermaid text and a laneflow
 * document. Each writer goes through the nodes first and the edges second, and reads change marks
 * and affected grades by node index from the same marks struct. Nodes below ordered_count are
 * run-order items and the rest are data blocks, so the node vector must keep that order. Mermaid
 * and laneflow refer to nodes by short ids made from the index, while the JSON keys use addresses.
 * The writers only read the graph and the marks.
 */
#include "graph/graph_output.h"

#include <cjson/cJSON.h>
#include <cstring>

#include "base/mem.h"

// Assigning a fresh value releases what the members hold and leaves the view empty and ready for
// use again.
void change_view_free(change_view *view) { *view = change_view(); }

static int mark_of(const graph_marks &m, int n) { return m.change ? m.change[n] : 0; }
static int grade_of(const graph_marks &m, int n) { return m.affected ? m.affected[n] : 0; }

// With an ordered_count of 3, index 2 becomes "a3" and index 3 becomes "d1". Edges rely on getting
// the same id here as the node they point to.
static std::string node_id(const rungraph *g, int n) {
    if (n < g->ordered_count) return strprintf("a%d", n + 1);
    return strprintf("d%d", n - g->ordered_count + 1);
}

// Gives null for values other than 1 and 2; the callers then write a JSON null or leave the line
// out.
static const char *program_word(int program_change) {
    return program_change == 1 ? "update" : program_change == 2 ? "replace" : nullptr;
}

// The caller keeps the document, and the items made here, including what the range callback
// returns, become part of it. Without a view the change, affected and closing keys are left out
// altogether, rather than written as null.
void graph_json_add(cJSON *doc, const rungraph *g, const graph_marks &marks, graph_range_fn range) {
    const change_view *view = marks.view;
    cJSON *nodes = cJSON_AddArrayToObject(doc, "nodes");
    for (int n = 0; n < (int)g->nodes.size(); n++) {
        const rungraph_node &node = g->nodes[(size_t)n];
        cJSON *item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "address", node.address.c_str());
        cJSON_AddStringToObject(item, "node", node.node_word);
        cJSON_AddStringToObject(item, "kind", node.kind);
        // Order 0 means the node has no place in the run order, as with data blocks, and is
        // written as null.
        if (node.order) cJSON_AddNumberToObject(item, "order", node.order);
        else cJSON_AddNullToObject(item, "order");
        cJSON_AddItemToObject(item, "range", range(node.file, node.place));
        if (view) {
            static const char *const change_words[] = {nullptr, "create", "update", "moved"};
            int mark = mark_of(marks, n);
            if (mark >= 1 && mark <= 3) cJSON_AddStringToObject(item, "change", change_words[mark]);
            else cJSON_AddNullToObject(item, "change");
            if (view->view == 2) {
                int grade = grade_of(marks, n);
                // A created or updated node reads "direct" whatever its grade, while a moved one
                // depends on its grade alone. So mark 2 with grade 1 gives "direct", and mark 3
                // with grade 1 gives "possible".
                const char *affected = grade == 2 || mark == 1 || mark == 2 ? "direct" : grade == 1 ? "possible" : "no";
                cJSON_AddStringToObject(item, "affected", affected);
            }
        }
        cJSON_AddItemToArray(nodes, item);
    }
    cJSON *edges = cJSON_AddArrayToObject(doc, "edges");
    for (const rungraph_edge &e : g->edges) {
        cJSON *item = cJSON_CreateObject();
        // Edge ends are used as indexes without a check, so they must lie inside the node vector.
        cJSON_AddStringToObject(item, "from", g->nodes[(size_t)e.from].address.c_str());
        cJSON_AddStringToObject(item, "to", g->nodes[(size_t)e.to].address.c_str());
        cJSON_AddStringToObject(item, "type", e.kind);
        cJSON_AddItemToArray(edges, item);
    }
    if (!view) return;
    cJSON *removed = cJSON_AddArrayToObject(doc, "removed");
    for (const std::string &r : view->removed) cJSON_AddItemToArray(removed, cJSON_CreateString(r.c_str()));
    cJSON_AddStringToObject(doc, "view", view->view == 2 ? "impact" : "changed");
    if (const char *p = program_word(view->program_change)) cJSON_AddStringToObject(doc, "program", p);
    else cJSON_AddNullToObject(doc, "program");
    if (!view->environment.empty()) cJSON_AddStringToObject(doc, "environment", view->environment.c_str());
}

// Any kind not listed is drawn as "reads", so a new edge kind needs its own line here and in the
// laneflow writer.
static const char *arrow_of(const char *kind) {
    if (strcmp(kind, "next") == 0) return " --> ";
    if (strcmp(kind, "contains") == 0) return " -->|contains| ";
    if (strcmp(kind, "calls") == 0) return " -. calls .-> ";
    if (strcmp(kind, "depends_on") == 0) return " -. depends on .-> ";
    if (strcmp(kind, "source") == 0) return " -->|source| ";
    return " -->|reads| ";
}

// The Mermaid class of a node: 1 changed, 2 affected, 3 possible, 4 moved.
static int mermaid_class(const graph_marks &m, int n) {
    int mark = mark_of(m, n), grade = grade_of(m, n);
    // The order of these tests is the priority: a created or updated node keeps class 1 over any
    // grade, and a grade hides a move. Mark 3 with grade 2 gives class 2.
    if (mark == 1 || mark == 2) return 1;
    if (grade == 1) return 3;
    if (grade == 2) return 2;
    if (mark == 3) return 4;
    return 0;
}

void graph_write_mermaid(strbuf *out, const rungraph *g, const graph_marks &marks) {
    strbuf_append_str(out, "flowchart TD\n");
    for (int n = 0; n < (int)g->nodes.size(); n++) {
        const char *address = g->nodes[(size_t)n].address.c_str();
        if (n < g->ordered_count) strbuf_appendf(out, "    a%d[\"%s\"]\n", n + 1, address);
        else strbuf_appendf(out, "    d%d(\"%s\")\n", n - g->ordered_count + 1, address);
    }
    for (const rungraph_edge &e : g->edges)
        strbuf_appendf(out, "    %s%s%s\n", node_id(g, e.from).c_str(), arrow_of(e.kind), node_id(g, e.to).c_str());
    const change_view *view = marks.view;
    if (!view) return;
    static const char *const class_name[] = {"", "changed", "affected", "possible", "moved"};
    static const char *const class_style[] = {
        "",
        "fill:#fde68a,stroke:#92400e,stroke-width:4px",
        "fill:#dbeafe,stroke:#1e40af,stroke-width:2px,stroke-dasharray:6 3",
        "fill:#ede9fe,stroke:#5b21b6,stroke-width:2px,stroke-dasharray:1 4",
        "fill:#f3f4f6,stroke:#4b5563,stroke-width:2px,stroke-dasharray:6 2 1 2",
    };
    // Indexed by class number, like the two tables above; slot 0 stays empty because unclassed
    // nodes are skipped.
    std::vector<std::string> members(5);
    for (int n = 0; n < (int)g->nodes.size(); n++) {
        int c = mermaid_class(marks, n);
        if (!c) continue;
        if (!members[(size_t)c].empty()) members[(size_t)c] += ",";
        members[(size_t)c] += node_id(g, n);
    }
    // Only classes with members are defined, and all definitions are written before the first
    // assignment.
    for (int c = 1; c <= 4; c++)
        if (!members[(size_t)c].empty()) strbuf_appendf(out, "    classDef %s %s\n", class_name[c], class_style[c]);
    for (int c = 1; c <= 4; c++)
        if (!members[(size_t)c].empty()) strbuf_appendf(out, "    class %s %s\n", members[(size_t)c].c_str(), class_name[c]);
    if (const char *p = program_word(view->program_change)) strbuf_appendf(out, "%%%% program: %s\n", p);
    // Removed addresses come from the state file, which may be edited by
    // hand: control bytes and '%' are escaped so they cannot end the line.
    for (const std::string &r : view->removed) {
        // This text is appended as it stands, so two percent signs are enough, where the formatted
        // line above needs four.
        strbuf_append_str(out, "%% removed: ");
        // The bytes are read as unsigned so that UTF-8 bytes from 128 up do not compare as
        // negative and get escaped. A newline, byte 10, becomes "%0A".
        for (unsigned char c : r) {
            if (c < 32 || c == 127 || c == '%') strbuf_appendf(out, "%%%02X", c);
            else strbuf_append_char(out, (char)c);
        }
        strbuf_append_char(out, '\n');
    }
}

// Must run after the node has its sublabel, since the graded case replaces that item. Created and
// updated nodes return before their sublabel is touched, and a move with no grade leaves the node
// as it was.
void laneflow_mark_change(cJSON *node, int mark, int grade) {
    if (mark == 1 || mark == 2) {
        cJSON_AddStringToObject(node, "change", mark == 1 ? "added" : "modified");
        cJSON_AddTrueToObject(node, "emphasis");
        return;
    }
    if (grade != 1 && grade != 2) return;
    cJSON_AddStringToObject(node, "change", "modified");
    if (grade == 2) cJSON_AddTrueToObject(node, "emphasis");
    cJSON *old = cJSON_GetObjectItem(node, "sublabel");
    const char *text = old && cJSON_IsString(old) ? old->valuestring : "";
    // The new label is built before the replacement, because text points into the old item, which
    // the replacement frees.
    std::string label = std::string(text) + " " + (grade == 2 ? "(affected)" : "(possible)");
    cJSON_ReplaceItemInObject(node, "sublabel", cJSON_CreateString(label.c_str()));
}

// The name in a node's address, after its kind (or after "module.").
static const char *address_name(const rungraph_node &node) {
    // The result points into the node's own address, which must begin with the word and the kind.
    // For "ability.print.a" it skips 7 + 1 + 5 + 1 = 14 characters and leaves "a"; for a module it
    // skips the 7 of "module.".
    const char *a = node.address.c_str();
    if (strcmp(node.node_word, "module") == 0) return a + 7;
    return a + strlen(node.node_word) + 1 + strlen(node.kind) + 1;
}

// A null label or variant leaves its key out.
static void add_edge(cJSON *edges, const std::string &id, const std::string &from, const std::string &to,
                     const char *label, const char *variant) {
    cJSON *e = cJSON_CreateObject();
    cJSON_AddStringToObject(e, "id", id.c_str());
    cJSON_AddStringToObject(e, "from", from.c_str());
    cJSON_AddStringToObject(e, "to", to.c_str());
    if (label) cJSON_AddStringToObject(e, "label", label);
    if (variant) cJSON_AddStringToObject(e, "variant", variant);
    cJSON_AddItemToArray(edges, e);
}

void graph_write_laneflow(strbuf *out, const rungraph *g, const graph_marks &marks) {
    cJSON *doc = cJSON_CreateObject();
    cJSON_AddNumberToObject(doc, "schema_version", 2);
    cJSON_AddStringToObject(doc, "diagram_type", "workflow");
    cJSON *meta = cJSON_AddObjectToObject(doc, "meta");
    cJSON_AddStringToObject(meta, "title", "Quillbay run order");
    int total = (int)g->nodes.size();
    // Six nodes to a lane, rounded up, with one lane kept for an empty graph. 13 nodes give (13 +
    // 5) / 6 = 3 lanes.
    int lane_count = total == 0 ? 1 : (total + 5) / 6;
    cJSON *lanes = cJSON_AddArrayToObject(doc, "lanes");
    for (int k = 1; k <= lane_count; k++) {
        cJSON *lane = cJSON_CreateObject();
        cJSON_AddStringToObject(lane, "id", strprintf("steps-%d", k).c_str());
        // Lane k covers positions 6k-5 to 6k, cut off at the total. With 13 nodes lane 2 reads
        // "Steps 7-12" and lane 3, holding one node, reads "Step 13".
        int first = 6 * k - 5, last = 6 * k < total ? 6 * k : total;
        std::string label = total == 0       ? std::string("Steps")
                            : first == last ? strprintf("Step %d", first)
                                            : strprintf("Steps %d-%d", first, last);
        cJSON_AddStringToObject(lane, "label", label.c_str());
        cJSON_AddItemToArray(lanes, lane);
    }
    cJSON *nodes = cJSON_AddArrayToObject(doc, "nodes");
    for (int n = 0; n < total; n++) {
        const rungraph_node &node = g->nodes[(size_t)n];
        bool data = n >= g->ordered_count;
        cJSON *item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "id", node_id(g, n).c_str());
        // Must agree with the lane ranges above: index 7, the eighth node, lands in "steps-2" at
        // column 1.
        cJSON_AddStringToObject(item, "lane", strprintf("steps-%d", n / 6 + 1).c_str());
        cJSON_AddNumberToObject(item, "col", n % 6);
        cJSON_AddStringToObject(item, "type", data ? "database" : "backend");
        if (data) cJSON_AddStringToObject(item, "tag", "data");
        cJSON_AddStringToObject(item, "label", address_name(node));
        std::string sublabel = strcmp(node.node_word, "module") == 0 ? std::string("module")
                                                                     : std::string(node.node_word) + "." + node.kind;
        cJSON_AddStringToObject(item, "sublabel", sublabel.c_str());
        laneflow_mark_change(item, mark_of(marks, n), grade_of(marks, n));
        cJSON_AddItemToArray(nodes, item);
    }
    cJSON *edges = cJSON_AddArrayToObject(doc, "edges");
    int run = 0;
    for (const rungraph_edge &e : g->edges) {
        std::string from = node_id(g, e.from), to = node_id(g, e.to);
        // Positions and data block numbers, counted from 1.
        int f = e.from < g->ordered_count ? e.from + 1 : e.from - g->ordered_count + 1;
        // With an ordered_count of 3, a "reads" edge from index 3 to index 1 gives 1 and 2, so its
        // id is "read-1-2".
        int t = e.to < g->ordered_count ? e.to + 1 : e.to - g->ordered_count + 1;
        // Only "next" edges are numbered by a running count; the other ids are built from their
        // two ends.
        if (strcmp(e.kind, "next") == 0) add_edge(edges, strprintf("run-%d", ++run), from, to, nullptr, nullptr);
        else if (strcmp(e.kind, "contains") == 0) add_edge(edges, strprintf("in-%d-%d", f, t), from, to, "contains", nullptr);
        else if (strcmp(e.kind, "calls") == 0) add_edge(edges, strprintf("calls-%d-%d", f, t), from, to, "calls", "dashed");
        else if (strcmp(e.kind, "depends_on") == 0)
            add_edge(edges, strprintf("dep-%d-%d", f, t), from, to, "depends on", "dashed");
        else if (strcmp(e.kind, "source") == 0) add_edge(edges, strprintf("src-%d-%d", f, t), from, to, "source", nullptr);
        else add_edge(edges, strprintf("read-%d-%d", f, t), from, to, "reads", nullptr);
    }
    char *text = cJSON_Print(doc);
    // Printing a document built in memory gives null only when memory runs out.
    if (!text) oom_exit();
    strbuf_append_str(out, text);
    strbuf_append_char(out, '\n');
    // The printed text is a separate allocation from the document, so both are released, the text
    // with cJSON's own free.
    cJSON_free(text);
    cJSON_Delete(doc);
}
