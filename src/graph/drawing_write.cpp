/*
 * Writes the drawing model as Mermaid text, or as a text drawing for the terminal. Both outputs
 * build the same graph and model, and the terminal form feeds the Mermaid text to the flowchart
 * engine. The engine's result is then trimmed, marked labels are coloured if asked, and the
 * legend, program change and removed addresses are added when there is a view. The drawing is
 * gathered in a buffer of its own, so a failure leaves the caller's output untouched.
 */
#include <cstdlib>
#include <cstring>

#include "base/diag.h"
#include "base/utf8.h"
#include "graph/drawing.h"
#include "graph/flowchart/flowchart.h"

namespace {

// One row per mark, at the same index as in drawing_mark_chars. The class and its colour go into
// the Mermaid text, the escape sequence and the legend word into the terminal output.
struct mark_style {
    const char *mermaid_class;
    const char *class_colour;
    const char *terminal;
    const char *legend;
};

// By drawing mark, 1 to 5.
const mark_style mark_styles[DRAWING_MARK_COUNT] = {
    {"", "", "", ""},
    {"new", "#cdcd00", "\x1b[33m", "new"},
    {"changed", "#cdcd00", "\x1b[33m", "changed"},
    {"affected", "#00cdcd", "\x1b[36m", "affected"},
    {"possible", "#cd00cd", "\x1b[35m", "possibly affected"},
    {"moved", "#7f7f7f", "\x1b[2m", "moved"},
};

const char colour_reset[] = "\x1b[0m";
// Largest Mermaid text, in bytes, that is handed to the engine.
const size_t drawing_text_limit = 16777216;

void indent(strbuf *out, int levels) {
    for (int i = 0; i < levels; i++) strbuf_append_str(out, "    ");
}

// Copies one line (trailing blanks already gone), wrapping marked labels
// that stand whole on it in their mark's terminal colour.
void copy_coloured(strbuf *out, const char *line, size_t n, const drawing_model &model) {
    size_t i = 0;
    while (i < n) {
        char c = line[i];
        // A label can start only at a mark character with a blank after it and a blank or the line
        // start before it. strchr also finds the closing zero of its string, hence the extra test
        // of c.
        bool at_mark = strchr("+~!?>", c) && c && i + 1 < n && line[i + 1] == ' ' && (i == 0 || line[i - 1] == ' ');
        if (at_mark) {
            const std::string *found = nullptr;
            int found_mark = 0;
            auto try_label = [&](const std::string &label, int mark) {
                if (found || mark <= 0) return;
                size_t len = label.size();
                if (len > n - i || memcmp(line + i, label.data(), len) != 0) return;
                // The label must end at a blank or at the line end, so "+ print.x" does not match
                // the front of "+ print.xy".
                if (i + len < n && line[i + len] != ' ') return;
                found = &label;
                found_mark = mark;
            };
            // Boxes are tried before frames and the first match wins. A label that does not stand
            // whole on the line is copied without colour.
            for (const drawing_node &d : model.nodes) try_label(d.label, d.mark);
            for (const drawing_frame &f : model.frames) try_label(f.label, f.mark);
            if (found) {
                strbuf_appendf(out, "%s%s", mark_styles[found_mark].terminal, found->c_str());
                strbuf_append_str(out, colour_reset);
                i += found->size();
                continue;
            }
        }
        strbuf_append_char(out, c);
        i++;
    }
}

// The engine's drawing without trailing blanks or blank end lines.
void copy_drawing(strbuf *out, const strbuf &drawn, const drawing_model &model, int colour) {
    const char *p = drawn.c_str();
    const char *end = p + drawn.len;
    // Blank lines are only counted, and written once a line with text follows. Those at the end
    // are thus dropped while those inside the drawing stay.
    int held_blank = 0;
    while (p < end) {
        // A last line without a line feed is handled too, and gets one in the output.
        const char *nl = (const char *)memchr(p, '\n', (size_t)(end - p));
        const char *line_end = nl ? nl : end;
        size_t n = (size_t)(line_end - p);
        while (n > 0 && p[n - 1] == ' ') n--;
        if (n == 0) {
            held_blank++;
        } else {
            for (; held_blank > 0; held_blank--) strbuf_append_char(out, '\n');
            if (colour && (!model.nodes.empty() || !model.frames.empty())) copy_coloured(out, p, n, model);
            else strbuf_append(out, p, n);
            strbuf_append_char(out, '\n');
        }
        p = nl ? nl + 1 : end;
    }
}

void write_view_lines(strbuf *out, const drawing_graph &dg, const change_view &view) {
    bool any_mark = false;
    for (int m = 1; m < DRAWING_MARK_COUNT; m++) any_mark = any_mark || dg.marks_used[m];
    // The separating blank line is written only if at least one view line will follow it.
    if (any_mark || view.program_change || !view.removed.empty()) strbuf_append_char(out, '\n');
    bool wrote = false;
    for (int m = 1; m < DRAWING_MARK_COUNT; m++) {
        if (!dg.marks_used[m]) continue;
        strbuf_appendf(out, "%s%c %s", wrote ? "   " : "", drawing_mark_chars[m], mark_styles[m].legend);
        wrote = true;
    }
    if (wrote) strbuf_append_char(out, '\n');
    if (view.program_change) strbuf_appendf(out, "program: %s\n", view.program_change == 2 ? "replace" : "update");
    for (const std::string &address : view.removed) {
        strbuf_append_str(out, "removed: ");
        // Taken as unsigned char so that bytes from 128 up count as above 126 and print as two hex
        // digits. '%' is escaped as well, which keeps an escape distinct from the same characters
        // in an address.
        for (unsigned char c : address) {
            if (c < 32 || c > 126 || c == '%') strbuf_appendf(out, "%%%02X", c);
            else strbuf_append_char(out, (char)c);
        }
        strbuf_append_char(out, '\n');
    }
}

void build_both(drawing_graph *dg, drawing_model *model, project_context *root, const std::vector<int> &run_order,
                const change_view *view, const graph_options &options) {
    drawing_graph_build(dg, root, run_order, view, options);
    drawing_model_build(dg, model, dg->parent, dg->top, (int)dg->top.size());
}

}  // namespace

// Goes through the nodes in order and opens or closes frames where the chain changes. The nodes of
// one frame must stand together in the model, otherwise its subgraph would be written twice; the
// depth-first expansion ensures that. A frame without nodes is never written.
void drawing_write_mermaid(const drawing_model *model, strbuf *out) {
    strbuf_append_str(out, "graph TD\n");
    std::vector<int> open;  // frames, outermost first
    // Closes from the inside out. Indenting before the pop lines each "end" up with its
    // "subgraph".
    auto close_to = [&](size_t keep) {
        while (open.size() > keep) {
            indent(out, (int)open.size());
            strbuf_append_str(out, "end\n");
            open.pop_back();
        }
    };
    bool has_mark[DRAWING_MARK_COUNT] = {};
    for (size_t i = 0; i < model->nodes.size(); i++) {
        const drawing_node &n = model->nodes[i];
        std::vector<int> chain;
        // Walks outwards from the node's frame and inserts at the front, so the chain is outermost
        // first like open.
        for (int f = n.frame; f >= 0; f = model->frames[(size_t)f].parent) chain.insert(chain.begin(), f);
        // Frames shared with the previous node stay open: going from chain 0, 2 to chain 0 closes
        // only frame 2.
        size_t common = 0;
        while (common < open.size() && common < chain.size() && open[common] == chain[common]) common++;
        close_to(common);
        for (size_t k = common; k < chain.size(); k++) {
            indent(out, (int)k + 1);
            // Numbers are the model index plus 1, so edges can name a box without a lookup.
            strbuf_appendf(out, "subgraph s%d[\"%s\"]\n", chain[k] + 1, model->frames[(size_t)chain[k]].label.c_str());
            open.push_back(chain[k]);
        }
        indent(out, (int)chain.size() + 1);
        strbuf_appendf(out, "n%zu[\"%s\"]", i + 1, n.label.c_str());
        if (n.mark > 0) {
            strbuf_appendf(out, ":::%s", mark_styles[n.mark].mermaid_class);
            has_mark[n.mark] = true;
        }
        strbuf_append_char(out, '\n');
    }
    close_to(0);
    for (const drawing_edge &e : model->edges) {
        strbuf_appendf(out, "    n%d %s", e.from + 1, e.dotted ? "-.->" : "-->");
        if (*e.label) strbuf_appendf(out, "|%s|", e.label);
        strbuf_appendf(out, " n%d\n", e.to + 1);
    }
    // Classes are defined only for marks a box carries; a frame shows its mark in the label alone.
    for (int m = 1; m < DRAWING_MARK_COUNT; m++)
        if (has_mark[m])
            strbuf_appendf(out, "    classDef %s color:%s\n", mark_styles[m].mermaid_class, mark_styles[m].class_colour);
}

int graph_write_flowchart(project_context *root, const std::vector<int> &run_order, strbuf *out,
                          const change_view *view, const graph_options &options) {
    drawing_graph dg;
    drawing_model model;
    build_both(&dg, &model, root, run_order, view, options);
    drawing_write_mermaid(&model, out);
    drawing_graph_free(&dg);
    return 0;
}

int graph_write_drawing(project_context *root, const std::vector<int> &run_order, strbuf *out,
                        const change_view *view, const graph_options &options) {
    drawing_graph dg;
    drawing_model model;
    build_both(&dg, &model, root, run_order, view, options);
    strbuf result;
    int rc = 0;
    // With no boxes the engine is not called, and view lines can still follow.
    if (model.nodes.empty()) {
        strbuf_append_str(&result, "(no abilities)\n");
    } else {
        strbuf text;
        drawing_write_mermaid(&model, &text);
        strbuf drawn;
        // Size is checked first, so an oversized text is refused without scanning it for valid
        // UTF-8.
        if (text.len > drawing_text_limit) {
            diag_error_noloc("flowchart: the text is too large to draw");
            rc = 1;
        } else if (!utf8_valid(text.c_str(), text.len)) {
            diag_error_noloc("flowchart: the text is not valid UTF-8");
            rc = 1;
        } else {
            flowchart_options fo = {options.ascii, 0, 0, 0};
            char *error = nullptr;
            rc = flowchart_render(text.c_str(), text.len, &fo, 0, &drawn, &error);
            // Only this one message leads to a second try, with the argument after the options set
            // to 1. The first message is freed before the pointer is used again.
            if (rc && error && strcmp(error, FLOWCHART_OUTSIDE_MESSAGE) == 0) {
                free(error);
                error = nullptr;
                rc = flowchart_render(text.c_str(), text.len, &fo, 1, &drawn, &error);
            }
            // The engine may fail without a message, so a general one stands in.
            if (rc) diag_error_noloc("flowchart: %s", error ? error : "the flowchart cannot be drawn");
            free(error);
        }
        if (rc == 0) copy_drawing(&result, drawn, model, options.colour);
    }
    // The caller's buffer is reached only here, after everything before has succeeded.
    if (rc == 0) {
        if (view) write_view_lines(&result, dg, *view);
        strbuf_append(out, result.c_str(), result.len);
    }
    drawing_graph_free(&dg);
    return rc;
}
