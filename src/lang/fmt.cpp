/*
 * Parses a configuration text and writes it back in one layout, with its comments carried beside
 * the tree. Each body is flattened into items in source order, and fmt_body prints them, recursing
 * into blocks and object values. The printing functions share one fmt_writer, whose comment cursor
 * moves forward as comments are written and whose last_line holds a source line, not an output
 * line. Before an alignment run is printed, fmt_run walks ahead with its own cursor to find the
 * column widths, so its rules for passing comments must match those of the printing code.
 */
#include "lang/fmt.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "lang/expr_print.h"
#include "lang/parser.h"

namespace {

// next is the index of the first comment not yet written. last_line is the source line reached so
// far, and 0 means that nothing has come before in this body, which suppresses a blank line.
struct fmt_writer {
    strbuf *out;
    const std::vector<comment> *comments;
    int next;
    int last_line;
};

// An attribute or object entry has value set and block null; a block has the reverse. The pointers
// borrow from the parsed tree, so items must not be used after the arena release in fmt_source.
struct fmt_item {
    const char *text;
    const expr_node *value;
    const syntax_block *block;
    source_loc place;
    int end_line;
};

int item_line(const fmt_item &it) { return (int)loc_line(it.place); }
int comment_line(const comment &c) { return (int)loc_line(c.loc); }

// Attributes and blocks arrive in separate arrays, so their source place is what interleaves them
// again.
bool compare_line_column(const fmt_item &a, const fmt_item &b) {
    if (loc_line(a.place) != loc_line(b.place)) return loc_line(a.place) < loc_line(b.place);
    return loc_column(a.place) < loc_column(b.place);
}

void write_indent(fmt_writer *w, int depth) {
    for (int i = 0; i < depth; i++) strbuf_append(w->out, "    ", 4);
}

// Counts bytes since the last newline in the output. fmt_run measures names and values in bytes
// too, so the two results can be compared.
int current_column(const fmt_writer *w) {
    uint64_t start = w->out->len;
    while (start > 0 && w->out->data[start - 1] != '\n') start--;
    return (int)(w->out->len - start);
}

// The source layout decides: a list that closes on a later line than it opens stays spread out,
// unless it is empty.
bool is_multiline_list(const expr_node *e) {
    return e->kind == EXPR_LIST && e->element_count > 0 && loc_line(e->loc) < e->end_line;
}

bool is_one_line(const expr_node *e) {
    return !(e->kind == EXPR_OBJECT && e->item_count > 0) && !is_multiline_list(e);
}

void fmt_emit_leading_comments(fmt_writer *w, int line, int depth) {
    const std::vector<comment> &cs = *w->comments;
    while (w->next < (int)cs.size() && comment_line(cs[w->next]) < line) {
        const comment &c = cs[w->next++];
        if (w->last_line != 0 && comment_line(c) > w->last_line + 1) strbuf_append_char(w->out, '\n');
        write_indent(w, depth);
        strbuf_append(w->out, c.text.data(), c.text.size());
        strbuf_append_char(w->out, '\n');
        w->last_line = std::max(w->last_line, c.line_after);
    }
}

// Pads to column with at least one space, so column 0 gives a single space. A pending comment from
// an earlier line stops the loop at once, which keeps file order, and the newline that ends the
// item is written in either case.
void fmt_emit_trailing_comments(fmt_writer *w, int line, int column) {
    const std::vector<comment> &cs = *w->comments;
    while (w->next < (int)cs.size() && comment_line(cs[w->next]) == line) {
        const comment &c = cs[w->next++];
        int col = current_column(w);
        do {
            strbuf_append_char(w->out, ' ');
        } while (++col < column);
        strbuf_append(w->out, c.text.data(), c.text.size());
        w->last_line = std::max(w->last_line, c.line_after);
    }
    strbuf_append_char(w->out, '\n');
}

// The line an element starts on: its leftmost operand's.
int element_start_line(const expr_node *e) {
    while (e->kind == EXPR_BINARY) e = e->left;
    return (int)loc_line(e->loc);
}

void fmt_list_multiline(fmt_writer *w, const expr_node *list, int depth) {
    strbuf_append(w->out, "[\n", 2);
    // Starting from the bracket's line, not 0, lets a blank line after the opening bracket
    // survive, unlike in fmt_body.
    w->last_line = (int)loc_line(list->loc);
    for (int i = 0; i < list->element_count; i++) {
        const expr_node *e = list->elements[i];
        int start = element_start_line(e);
        fmt_emit_leading_comments(w, start, depth + 1);
        if (w->last_line != 0 && start > w->last_line + 1) strbuf_append_char(w->out, '\n');
        write_indent(w, depth + 1);
        if (is_multiline_list(e))
            fmt_list_multiline(w, e, depth + 1);
        else
            expr_print(w->out, e);
        strbuf_append_char(w->out, ',');
        w->last_line = (int)e->end_line;
        // When the next element starts on this line, a comment there is left for the last element
        // of the line: 3, 4 # end puts the comment after 4.
        if (i + 1 < list->element_count && element_start_line(list->elements[i + 1]) == w->last_line)
            strbuf_append_char(w->out, '\n');
        else
            fmt_emit_trailing_comments(w, w->last_line, 0);
    }
    // Comments above the closing bracket's line are indented like elements. One on the bracket's
    // own line stays pending for the caller to write after the bracket.
    fmt_emit_leading_comments(w, (int)list->end_line, depth + 1);
    write_indent(w, depth);
    strbuf_append_char(w->out, ']');
}

void fmt_print_body(fmt_writer *w, const syntax_body *body, int depth, int end_line);

bool has_entries(const expr_node *e) { return e->kind == EXPR_OBJECT && e->item_count > 0; }

// Where the comment cursor stands after an attribute is printed, starting
// from cursor; *trailing tells whether a comment follows it on its line and
// *last_line is the line the output has then reached (a trailing block
// comment may end lines below). Comments are written strictly in file
// order, so a comment inside a value printed on one line stays pending and
// is written before the next item.
int skip_item_comments(const fmt_writer *w, int cursor, const fmt_item &it, bool *trailing, int *last_line) {
    const std::vector<comment> &cs = *w->comments;
    int n = (int)cs.size();
    while (cursor < n && comment_line(cs[cursor]) < item_line(it)) cursor++;
    if (is_multiline_list(it.value)) {
        // The list writes every comment up to its closing bracket's line.
        while (cursor < n && comment_line(cs[cursor]) < it.end_line) cursor++;
    }
    *trailing = false;
    *last_line = it.end_line;
    // A comment left pending inside a one-line value has a smaller line and stops this loop, so a
    // tail comment behind it does not count as trailing either.
    while (cursor < n && comment_line(cs[cursor]) == it.end_line) {
        *last_line = std::max(*last_line, cs[cursor].line_after);
        cursor++;
        *trailing = true;
    }
    return cursor;
}

// Phase one for the alignment run that starts at items[i]: its end (one
// past its last attribute), name column and trailing comment column. A run
// ends at a blank line (counted after the previous attribute's trailing
// comments), at a comment written between two attributes, and after an
// attribute holding an object with entries. The comment cursor is followed
// from where the writer stands, so the run sees the comments as they will
// be written.
int fmt_run(const fmt_writer *w, const fmt_item *items, int count, int i, int depth, int *name_col,
            int *comment_col) {
    std::vector<bool> trailing;
    int cursor = w->next;
    int j = i;
    for (;;) {
        bool t = false;
        int last = 0;
        cursor = skip_item_comments(w, cursor, items[j], &t, &last);
        trailing.push_back(t);
        j++;
        // An object with entries ends the run, which is why skip_item_comments need not step over
        // the comments inside one. j == count is tested before items[j] is read.
        if (has_entries(items[j - 1].value) || j == count || items[j].block) break;
        if (item_line(items[j]) > last + 1) break;
        if (cursor < (int)w->comments->size() && comment_line((*w->comments)[cursor]) < item_line(items[j])) break;
    }
    int names = 0, comments = 0;
    for (int k = i; k < j; k++) names = std::max(names, (int)strlen(items[k].text));
    for (int k = i; k < j; k++) {
        if (!is_one_line(items[k].value) || !trailing[k - i]) continue;
        strbuf value;
        expr_print(&value, items[k].value);
        // The 4 is the three bytes of " = " and one space before the comment. At depth 0, with
        // names up to 2 bytes and a longest commented value of 12, the column is 0 + 2 + 12 + 4 =
        // 18; a line of 6 bytes then gets 12 spaces.
        comments = std::max(comments, depth * 4 + names + (int)value.len + 4);
    }
    *name_col = names;
    *comment_col = comments;
    return j;
}

void fmt_body(fmt_writer *w, const fmt_item *items, int count, int depth, int end_line) {
    // Zero keeps a blank line from being written after the opening brace.
    w->last_line = 0;
    int run_end = 0, name_col = 0, comment_col = 0;
    for (int i = 0; i < count; i++) {
        const fmt_item &it = items[i];
        // A run stops at a block, so the first attribute after one is at or past run_end and gets
        // measured afresh.
        if (!it.block && i >= run_end) run_end = fmt_run(w, items, count, i, depth, &name_col, &comment_col);
        fmt_emit_leading_comments(w, item_line(it), depth);
        if (w->last_line != 0 && item_line(it) > w->last_line + 1) strbuf_append_char(w->out, '\n');
        write_indent(w, depth);
        if (it.block) {
            const syntax_block *b = it.block;
            strbuf_append_str(w->out, b->kind);
            const char *labels[2] = {b->label1, b->label2};
            for (int k = 0; k < b->label_count; k++) {
                strbuf_append(w->out, " \"", 2);
                strbuf_append_str(w->out, labels[k]);
                strbuf_append_char(w->out, '"');
            }
            strbuf_append(w->out, " {\n", 3);
            fmt_print_body(w, b->body, depth + 1, (int)b->end_line);
            write_indent(w, depth);
            strbuf_append_char(w->out, '}');
        } else {
            size_t name_len = strlen(it.text);
            strbuf_append(w->out, it.text, name_len);
            for (size_t k = name_len; k < (size_t)name_col; k++) strbuf_append_char(w->out, ' ');
            strbuf_append(w->out, " = ", 3);
            const expr_node *v = it.value;
            if (v->kind == EXPR_OBJECT && v->item_count > 0) {
                strbuf_append(w->out, "{\n", 2);
                std::vector<fmt_item> entries(v->item_count);
                for (int k = 0; k < v->item_count; k++) {
                    const object_item &item = v->items[k];
                    entries[k] = fmt_item{item.key, item.value, nullptr, item.loc, (int)item.value->end_line};
                }
                fmt_body(w, entries.data(), v->item_count, depth + 1, (int)v->end_line);
                write_indent(w, depth);
                strbuf_append_char(w->out, '}');
            } else if (v->kind == EXPR_OBJECT) {
                strbuf_append(w->out, "{}", 2);
            } else if (is_multiline_list(v)) {
                fmt_list_multiline(w, v, depth);
            } else {
                expr_print(w->out, v);
            }
        }
        // A nested body leaves its own last_line behind, 0 when it was empty, so the item's end
        // line is set again here for the next blank-line test.
        w->last_line = it.end_line;
        fmt_emit_trailing_comments(w, it.end_line, it.block ? 0 : comment_col);
    }
    // What is left above the closing brace belongs to this body. At the top level end_line is
    // INT_MAX, so the remaining comments are all written.
    fmt_emit_leading_comments(w, end_line, depth);
}

void fmt_print_body(fmt_writer *w, const syntax_body *body, int depth, int end_line) {
    std::vector<fmt_item> items;
    items.reserve(body->attr_count + body->block_count);
    for (int i = 0; i < body->attr_count; i++) {
        const syntax_attr &a = body->attrs[i];
        items.push_back(fmt_item{a.name, a.value, nullptr, a.loc, (int)a.value->end_line});
    }
    for (int i = 0; i < body->block_count; i++) {
        const syntax_block &b = body->blocks[i];
        items.push_back(fmt_item{b.kind, nullptr, &b, b.loc, (int)b.end_line});
    }
    std::sort(items.begin(), items.end(), compare_line_column);
    fmt_body(w, items.data(), (int)items.size(), depth, end_line);
}

}  // namespace

int fmt_source(const char *file, const char *text, size_t len, strbuf *out) {
    size_t mark = syntax_arena_mark();
    std::vector<comment> comments;
    syntax_body *body = parse_source_with_comments(file, text, len, &comments);
    if (!body) {
        syntax_arena_release(mark);
        return 1;
    }
    fmt_writer w{out, &comments, 0, 0};
    fmt_print_body(&w, body, 0, INT_MAX);
    // The items point into the tree, so the release has to come after printing.
    syntax_arena_release(mark);
    return 0;
}
