// Mermaid flowchart text into nodes, links and subgraphs. Every slice kept
// points into the caller's text; nothing is copied.
#include "graph/flowchart/flow_internal.h"

// Splits flowchart source into statements and fills the engine's node, link and subgraph tables
// from them. flow_parse_front_matter narrows the caller's text, so it has to run before
// flow_parse, which would otherwise stop at an opening "---" line and find no graph. flow_parse
// cuts the statements, skips leading padding lines, reads the header and hands the rest in order
// to flow_statement, with one shared stack of open subgraphs. Link lines are split recursively,
// first at arrows and then at "&", down to single node references. flow_intern_node merges those
// by id, so an id used on several lines stays one node.
static flow_slice flow_sub(flow_slice s, size_t from, size_t to) { return {s.p + from, to - from}; }

static bool flow_starts_with(flow_slice s, const char *lit) {
    size_t n = strlen(lit);
    return s.n >= n && memcmp(s.p, lit, n) == 0;
}

// Folds ASCII capitals in the text but not in `lit`, so `lit` has to be given in lower case or it
// cannot match.
static bool flow_starts_with_nocase(flow_slice s, const char *lit) {
    size_t n = strlen(lit);
    if (s.n < n) return false;
    for (size_t i = 0; i < n; i++) {
        char c = s.p[i];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != lit[i]) return false;
    }
    return true;
}

// An empty slice counts as blank. That is how the missing left side of "-->B" becomes an empty
// group instead of a node with an empty id.
static bool flow_all_ws_bytes(flow_slice s) {
    for (size_t i = 0; i < s.n; i++)
        if (!flow_is_ws_byte(s.p[i])) return false;
    return true;
}

// The next line of `s` from `pos` (without its line feed); returns false at
// the end of the text.
static bool flow_next_line(flow_slice s, size_t *pos, flow_slice *line) {
    if (*pos >= s.n) return false;
    const char *nl = (const char *)memchr(s.p + *pos, '\n', s.n - *pos);
    // A carriage return before the line feed stays in the line, so callers have to trim it
    // themselves.
    size_t end = nl ? (size_t)(nl - s.p) : s.n;
    *line = flow_sub(s, *pos, end);
    *pos = nl ? end + 1 : s.n;
    return true;
}

// Returns s.n when `c` is absent, so callers test for "not found" by comparing with the length.
static size_t flow_index_of(flow_slice s, char c) {
    const char *p = (const char *)memchr(s.p, c, s.n);
    return p ? (size_t)(p - s.p) : s.n;
}

// The block counts only if the first non-blank line is "---" and a later "---" has the same bytes
// of indentation. Title and text are changed together at that closing line; if it is missing, both
// the engine and the caller's text stay as they were.
void flow_parse_front_matter(flowchart_engine *e, flow_slice *text) {
    flow_slice s = *text;
    size_t pos = 0;
    flow_slice line;
    bool found = false;
    while (flow_next_line(s, &pos, &line)) {
        flow_slice t = flow_trim(line);
        if (t.n == 0) continue;
        found = flow_slice_eq(t, "---");
        break;
    }
    if (!found) return;
    // `line` still holds the opening "---" line here because the loop above broke out on it; its
    // leading bytes become the indentation that later lines must repeat.
    size_t indent = flow_index_of(line, '-');
    const char *indent_bytes = line.p;
    flow_slice title = {s.p, 0};
    while (flow_next_line(s, &pos, &line)) {
        flow_slice t = flow_trim(line);
        if (flow_slice_eq(t, "---") && flow_index_of(line, '-') == indent && memcmp(line.p, indent_bytes, indent) == 0) {
            e->title = title;
            *text = flow_sub(s, pos, s.n);
            return;
        }
        // Trims the right end only, since the leading bytes are compared with the opening
        // indentation next.
        while (line.n && (line.p[line.n - 1] == ' ' || line.p[line.n - 1] == '\t' || line.p[line.n - 1] == '\r' ||
                          line.p[line.n - 1] == '\0'))
            line.n--;
        if (line.n < indent + 6 || memcmp(line.p, indent_bytes, indent) != 0 ||
            memcmp(line.p + indent, "title:", 6) != 0)
            continue;
        flow_slice value = flow_sub(line, indent + 6, line.n);
        // A blank must follow the colon: "title:Foo" is passed over, while "title: Foo" and an
        // empty "title:" are accepted.
        if (value.n && value.p[0] != ' ' && value.p[0] != '\t') continue;
        value = flow_trim(value);
        // In an unquoted value " #" starts a comment, so "title: Plan #2" gives "Plan". A value
        // that opens with a quote skips this step and keeps its "#".
        if (value.n && value.p[0] != '"' && value.p[0] != '\'') {
            for (size_t i = 0; i + 1 < value.n; i++) {
                if (value.p[i] == ' ' && value.p[i + 1] == '#') {
                    value.n = i;
                    break;
                }
            }
            value = flow_trim(value);
        }
        while (value.n && (value.p[0] == '"' || value.p[0] == '\'')) value = flow_sub(value, 1, value.n);
        while (value.n && (value.p[value.n - 1] == '"' || value.p[value.n - 1] == '\'')) value.n--;
        // With several title lines the last one wins.
        title = value;
    }
}

// Judges just the first line that is neither blank nor a "%%" comment, then returns, so a later
// line that happens to start with one of these words is not rejected.
void flow_check_diagram_kind(flowchart_engine *e, flow_slice s) {
    size_t pos = 0;
    flow_slice line;
    while (flow_next_line(s, &pos, &line)) {
        flow_slice t = flow_trim(line);
        if (t.n == 0 || flow_starts_with(t, "%%")) continue;
        // 15 is the length of the keyword; the byte after it must be a blank or the end of the
        // line, so a longer word with the same beginning passes.
        if (flow_starts_with_nocase(t, "sequencediagram") &&
            (t.n == 15 || t.p[15] == ' ' || t.p[15] == '\t'))
            flowchart_fail(e, "the text is %s, not a flowchart", "a sequence diagram");
        if (flow_starts_with_nocase(t, "erdiagram") && (t.n == 9 || t.p[9] == ' '))
            flowchart_fail(e, "the text is %s, not a flowchart", "an entity relationship diagram");
        return;
    }
}

// Breaks a label at a line feed, at a backslash followed by "n", and at a <br> tag in either case.
// "a<br/>bcd" gives the lines "a" and "bcd", and the width is that of the wider one. The final
// push runs even for empty text, so a split label has at least one line; flow_intern_node relies
// on that to tell a new node by its label count of 0.
void flow_split_label_lines(flowchart_engine *e, flow_slice text, flow_label *label) {
    *label = {};
    size_t start = 0, i = 0;
    auto push = [&](size_t end) {
        flow_slice line = flow_sub(text, start, end);
        flow_push(e, &label->lines, &label->count, &label->cap, line);
        int32_t w = text_display_width(line.p, line.n);
        if (w > label->width) label->width = w;
    };
    while (i < text.n) {
        char c = text.p[i];
        if (c == '\n') {
            push(i);
            start = i = i + 1;
            continue;
        }
        if (c == '\\' && i + 1 < text.n && text.p[i + 1] == 'n') {
            push(i);
            start = i = i + 2;
            continue;
        }
        if (c == '<' && i + 3 < text.n && (text.p[i + 1] == 'b' || text.p[i + 1] == 'B') &&
            (text.p[i + 2] == 'r' || text.p[i + 2] == 'R')) {
            // Blanks may stand between "br" and the slash, but ">" must follow the slash directly.
            // Anything else leaves the "<" as ordinary label text.
            size_t j = i + 3;
            while (j < text.n && flow_is_ws_byte(text.p[j])) j++;
            if (j < text.n && text.p[j] == '/') j++;
            if (j < text.n && text.p[j] == '>') {
                push(i);
                start = i = j + 1;
                continue;
            }
        }
        i++;
    }
    push(text.n);
}

// Node table.

static uint32_t flow_fnv1a(flow_slice s) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < s.n; i++) {
        h ^= (unsigned char)s.p[i];
        h *= 16777619u;
    }
    return h;
}

// Linear probing over a table whose entries are node index + 1, with 0 meaning free. The mask
// needs a power-of-two size, and the loop ends only because flow_intern_node keeps free slots in
// the table. Returns the slot of `id`, or the free slot where it belongs.
static int32_t *flow_node_slot(flowchart_engine *e, flow_slice id) {
    uint32_t mask = (uint32_t)e->node_index_size - 1;
    uint32_t slot = flow_fnv1a(id) & mask;
    for (;;) {
        int32_t *p = &e->node_index[slot];
        if (*p == 0) return p;
        const flow_slice &other = e->nodes[*p - 1].id;
        if (other.n == id.n && memcmp(other.p, id.p, id.n) == 0) return p;
        slot = (slot + 1) & mask;
    }
}

static int32_t flow_intern_node(flowchart_engine *e, const flow_node_ref *ref) {
    // Growing happens before the lookup, once the table is half full: 64 slots are doubled when 32
    // nodes exist. A slot pointer taken earlier would point into the old table.
    if (!e->node_index || 2 * (int64_t)e->node_count >= e->node_index_size) {
        int64_t size = e->node_index ? (int64_t)e->node_index_size * 2 : 64;
        if (size * 4 > (int64_t)FLOW_ARENA_LIMIT) flowchart_fail(e, FLOW_TOO_LARGE);
        e->node_index = (int32_t *)flow_alloc(e, (uint64_t)size * 4);
        e->node_index_size = (int32_t)size;
        // Rehashes the existing nodes into the new table. This depends on flow_alloc returning
        // zeroed memory, since 0 marks a free slot.
        for (int32_t i = 0; i < e->node_count; i++) *flow_node_slot(e, e->nodes[i].id) = i + 1;
    }
    int32_t *slot = flow_node_slot(e, ref->id);
    if (*slot == 0) {
        flow_node node = {};
        node.id = ref->id;
        node.block = -1;
        flow_push(e, &e->nodes, &e->node_count, &e->node_cap, node);
        *slot = e->node_count;
    }
    // Looked up after the push, which receives the address of e->nodes and may replace the array.
    flow_node *node = &e->nodes[*slot - 1];
    // An explicit label replaces whatever is there, while a bare id only labels a new node. After
    // "A-->B" and "A[Start]" node A shows "Start", and a later plain "A" does not undo that.
    if (ref->label_given || node->label.count == 0) {
        node->label = ref->label;
        node->label_given = ref->label_given;
    }
    if (ref->class_name.n) node->class_name = ref->class_name;
    return *slot - 1;
}

// Node references.

static const char *const flow_brackets[][2] = {{"[(", ")]"}, {"{{", "}}"}, {"{", "}"},   {"[", "]"},
                                                {"([", "])"}, {"((", "))"}, {"(", ")"}, {">", "]"}};

static void flow_parse_node_ref(flowchart_engine *e, flow_slice s, flow_node_ref *ref) {
    *ref = {};
    s = flow_trim(s);
    // The last ":::" outside double quotes starts the class name.
    bool quoted = false;
    // Counts the backslashes directly before the current byte; a quote after an odd number of them
    // is escaped and does not open or close a string.
    size_t backslashes = 0;
    size_t class_at = s.n;
    for (size_t i = 0; i < s.n; i++) {
        char c = s.p[i];
        if (c == '"' && backslashes % 2 == 0) quoted = !quoted;
        backslashes = c == '\\' ? backslashes + 1 : 0;
        if (!quoted && c == ':' && i + 2 < s.n && s.p[i + 1] == ':' && s.p[i + 2] == ':') {
            class_at = i;
            i += 2;
            backslashes = 0;
        }
    }
    if (class_at < s.n) {
        // "A[x]:::hot" leaves "A[x]" to be matched against the brackets and gives the class name
        // "hot".
        ref->class_name = flow_trim(flow_sub(s, class_at + 3, s.n));
        s = flow_trim(flow_sub(s, 0, class_at));
    }
    // Order matters where one opening contains another. "A[(x)]" must meet "[(" before "[", which
    // would also match and give the label "(x)" instead of "x"; "([" stands before "(" for the
    // same reason.
    for (const auto &pair : flow_brackets) {
        size_t open_len = strlen(pair[0]), close_len = strlen(pair[1]);
        const char *open = (const char *)memmem(s.p, s.n, pair[0], open_len);
        // A shape needs an id in front of it, so "[x]" on its own falls through and becomes a
        // plain id.
        if (!open || open == s.p) continue;
        size_t open_at = (size_t)(open - s.p);
        if (s.n < close_len || memcmp(s.p + s.n - close_len, pair[1], close_len) != 0) continue;
        size_t close_at = s.n - close_len;
        if (close_at < open_at + open_len) continue;
        flow_slice inner = flow_trim(flow_sub(s, open_at + open_len, close_at));
        bool ok = true;
        bool q = false;
        for (size_t i = 0; i < inner.n && ok; i++) {
            char c = inner.p[i];
            if (c == '"') q = !q;
            // Tests single bytes of the closing token, so a lone ")" also rules out the "(("
            // shape. Such a byte is accepted only within quotes that close later: A["x ] y"] is
            // one label, whereas A[x ] y] fails this pair.
            if (memchr(pair[1], c, close_len)) {
                bool later_quote = memchr(inner.p + i + 1, '"', inner.n - i - 1) != nullptr;
                if (!(q && later_quote)) ok = false;
            }
        }
        if (!ok) continue;
        if (inner.n > 1 && inner.p[0] == '"' && inner.p[inner.n - 1] == '"') inner = flow_sub(inner, 1, inner.n - 1);
        ref->id = flow_trim(flow_sub(s, 0, open_at));
        flow_split_label_lines(e, inner, &ref->label);
        ref->label_given = 1;
        return;
    }
    // Without a matching shape the whole text serves as both id and label, and label_given stays 0
    // so that a later explicit label can take over.
    ref->id = s;
    flow_split_label_lines(e, s, &ref->label);
    ref->label_given = 0;
}

// Link chains.

struct flow_arrow {
    const char *text;
    int32_t line_style, end_marker;
};
static const flow_arrow flow_arrow_table[] = {{"-->", 0, 0}, {"-.->", 1, 0}, {"==>", 2, 0},
                                               {"---", 0, 3}, {"--o", 0, 1}, {"--x", 0, 2}};
// Kept out of the table because the search runs from the right and would meet the "-->" inside
// "<-->" first. Its address is also how flow_parse_link_chain recognises a bidirectional link.
static const flow_arrow flow_two_headed = {"<-->", 0, 0};

static void flow_group_add(flowchart_engine *e, flow_group *g, const flow_node_ref &ref) {
    flow_push(e, &g->refs, &g->count, &g->cap, ref);
}

static int flow_parse_link_chain(flowchart_engine *e, flow_slice s, int32_t depth, flow_group *first,
                                 flow_group *out);

// Parses one side of an arrow or of "&": a chain, else one node reference.
static void flow_parse_side(flowchart_engine *e, flow_slice s, int32_t depth, flow_group *first, flow_group *out) {
    // A result of 0 means there was neither an arrow nor an "&" group, so the text is a single
    // reference that serves as both ends of the side.
    if (flow_parse_link_chain(e, s, depth, first, out)) return;
    flow_node_ref ref;
    flow_parse_node_ref(e, s, &ref);
    *out = {};
    flow_group_add(e, out, ref);
    *first = *out;
}

// Accepts "classDef name style", where the style is the part after the last blank and consists of
// comma-separated "key:value" items with both halves filled. The caller has already checked the
// keyword and the blank after it.
static bool flow_valid_class_def(flow_slice s) {
    size_t last_ws = s.n;
    for (size_t i = s.n; i > 0; i--) {
        if (flow_is_ws_byte(s.p[i - 1])) {
            last_ws = i - 1;
            break;
        }
    }
    if (last_ws == s.n) return false;
    flow_slice style = flow_sub(s, last_ws + 1, s.n);
    size_t run_start = last_ws;
    while (run_start > 0 && flow_is_ws_byte(s.p[run_start - 1])) run_start--;
    size_t name_start = 8;
    while (name_start < s.n && flow_is_ws_byte(s.p[name_start])) name_start++;
    // With the style missing, as in "classDef hot", the last blank is the one after the keyword:
    // run_start is 8, name_start is 9, and the line is refused.
    if (name_start > run_start) return false;
    flow_slice name = flow_trim(flow_sub(s, name_start, run_start));
    if (!name.n || !style.n) return false;
    size_t start = 0;
    // Runs one step past the end so that the last item is checked too; a trailing comma therefore
    // yields an empty item and fails.
    for (size_t i = 0; i <= style.n; i++) {
        if (i < style.n && style.p[i] != ',') continue;
        flow_slice item = flow_trim(flow_sub(style, start, i));
        size_t colon = flow_index_of(item, ':');
        if (!item.n || colon == item.n) return false;
        if (!flow_trim(flow_sub(item, 0, colon)).n || !flow_trim(flow_sub(item, colon + 1, item.n)).n) return false;
        start = i + 1;
    }
    return true;
}

// Finds the rightmost usable arrow, so "A-->B-->C" splits into "A-->B" and "C". The output
// parameters are written only on success, which lets the caller try several searches in a row with
// the same variables.
static bool flow_find_arrow(flow_slice s, const flow_arrow *arrows, size_t count, bool labelled, size_t last_bar,
                            size_t total_quotes, const flow_arrow **found, size_t *at, flow_slice *label,
                            size_t *right) {
    size_t quotes_from = 0;  // quotes in s[i..n)
    for (size_t i = s.n; i-- > 0;) {
        if (s.p[i] == '"') quotes_from++;
        size_t after = quotes_from - (s.p[i] == '"');
        // An odd number of quotes before this byte and at least one after it means it lies inside
        // a string. In A["x-->y"]-->B the inner arrow has one quote on each side and is skipped; a
        // quote that is not closed hides nothing.
        if ((total_quotes - quotes_from) % 2 == 1 && after > 0) continue;
        if (s.p[i] != arrows[0].text[0] && s.p[i] != '=') continue;  // every arrow starts with '-', '=' or '<'
        for (size_t a = 0; a < count; a++) {
            size_t len = strlen(arrows[a].text);
            if (i + len > s.n || memcmp(s.p + i, arrows[a].text, len) != 0) continue;
            size_t j = i + len;
            while (j < s.n && flow_is_ws_byte(s.p[j])) j++;
            if (labelled) {
                if (j >= s.n || s.p[j] != '|') continue;
                // The label runs from the bar after the arrow to the last bar in the slice and
                // needs at least one byte, so "-->||B" does not count as labelled.
                if (last_bar == s.n || last_bar < j + 2) continue;
                *label = flow_sub(s, j + 1, last_bar);
                *right = last_bar + 1;
            } else {
                if (j >= s.n) continue;
                *label = {s.p, 0};
                *right = j;
            }
            *found = &arrows[a];
            *at = i;
            return true;
        }
    }
    return false;
}

// Returns 1 if the text was handled as a chain, a group, a blank or a class definition, and 0 if
// the caller should read it as one node. `first` is the group that an arrow from the left points
// at and `out` the group that an arrow to the right leaves from: for "B-->C" they are B and C.
static int flow_parse_link_chain(flowchart_engine *e, flow_slice s, int32_t depth, flow_group *first,
                                 flow_group *out) {
    *first = {};
    *out = {};
    if (depth > FLOW_MAX_LINKS) flowchart_fail(e, "a line of the flowchart has more than %d links", FLOW_MAX_LINKS);
    if (flow_all_ws_bytes(s)) return 1;

    size_t total_quotes = 0;
    for (size_t i = 0; i < s.n; i++) total_quotes += s.p[i] == '"';
    size_t last_bar = s.n;  // the last "|" before the last byte
    // The blank check above guarantees at least one byte, so s.n - 1 cannot wrap. Starting before
    // the last byte ensures that something is left to the right of the closing bar.
    for (size_t i = s.n - 1; i-- > 0;) {
        if (s.p[i] == '|') {
            last_bar = i;
            break;
        }
    }
    bool has_two_headed = memmem(s.p, s.n, "<-->", 4) != nullptr;
    const flow_arrow *arrow = nullptr;
    size_t at = 0, right = 0;
    flow_slice label = {s.p, 0};
    size_t table_size = sizeof flow_arrow_table / sizeof flow_arrow_table[0];
    // Two-headed arrows are tried before the table, and labelled ones before plain ones.
    // "A-->|x|B-->C" is therefore split at its first arrow, with "B-->C" as the right side,
    // although the plain arrow stands further right.
    bool found =
        (has_two_headed && last_bar < s.n &&
         flow_find_arrow(s, &flow_two_headed, 1, true, last_bar, total_quotes, &arrow, &at, &label, &right)) ||
        (has_two_headed &&
         flow_find_arrow(s, &flow_two_headed, 1, false, last_bar, total_quotes, &arrow, &at, &label, &right)) ||
        (last_bar < s.n &&
         flow_find_arrow(s, flow_arrow_table, table_size, true, last_bar, total_quotes, &arrow, &at, &label, &right)) ||
        flow_find_arrow(s, flow_arrow_table, table_size, false, last_bar, total_quotes, &arrow, &at, &label, &right);
    if (found) {
        flow_group left_first, left_out, right_first, right_out;
        flow_parse_side(e, flow_sub(s, 0, at), depth + 1, &left_first, &left_out);
        flow_parse_side(e, flow_sub(s, right, s.n), depth + 1, &right_first, &right_out);
        int32_t bidirectional = arrow == &flow_two_headed;
        // Links the full cross product: "A & B --> C & D" produces four links.
        for (int32_t l = 0; l < left_out.count; l++) {
            for (int32_t r = 0; r < right_first.count; r++) {
                // Both sides are parsed by now, so links inside them have already numbered their
                // nodes: in "A-->|x|B-->C", B and C get their indices before A.
                int32_t from = flow_intern_node(e, &left_out.refs[l]);
                int32_t to = flow_intern_node(e, &right_first.refs[r]);
                flow_link link = {to, label, bidirectional, arrow->line_style, arrow->end_marker};
                // Fetched after both nodes are interned, because interning the second may move the
                // node array.
                flow_node *node = &e->nodes[from];
                flow_push(e, &node->links, &node->link_count, &node->link_cap, link);
            }
        }
        *first = left_first;
        *out = right_out;
        return 1;
    }

    // A well-formed class definition is consumed with empty groups and creates no nodes. A
    // malformed one without a group goes on to return 0, and flow_statement reports it.
    if (s.n > 8 && memcmp(s.p, "classDef", 8) == 0 && flow_is_ws_byte(s.p[8]) && flow_valid_class_def(s)) return 1;

    // "&" groups: the last "&" between blanks, outside quotes and brackets.
    size_t amp = s.n;
    int32_t nesting = 0;
    size_t quotes_before = 0;
    for (size_t i = 0; i < s.n; i++) {
        char c = s.p[i];
        // Same quote rule as in flow_find_arrow: inside means an odd count so far with another
        // quote still to come.
        bool inside = quotes_before % 2 == 1 && quotes_before < total_quotes;
        if (c == '"') {
            quotes_before++;
            continue;
        }
        if (inside) continue;
        if (c == '(' || c == '[' || c == '{') {
            nesting++;
        } else if (c == ')' || c == ']' || c == '}') {
            if (nesting > 0) nesting--;
        } else if (c == '>') {
            char b = i > 0 ? s.p[i - 1] : 0;
            // ">" opens a shape only when it is attached to an id, as in "A>x & y]", where the "&"
            // must not split the label. After a blank, "-", "=" or "<" it does not open one.
            if (i > 0 && nesting == 0 && b != ' ' && b != '\t' && b != '-' && b != '=' && b != '<') nesting++;
        } else if (c == '&' && i > 0 && nesting == 0 && i + 1 < s.n && (s.p[i - 1] == ' ' || s.p[i - 1] == '\t') &&
                   (s.p[i + 1] == ' ' || s.p[i + 1] == '\t')) {
            // Later matches overwrite earlier ones, so "A & B & C" splits into "A & B" and "C",
            // and the recursion divides the left part further.
            amp = i;
        }
    }
    if (amp == s.n) return 0;
    flow_slice left = flow_trim(flow_sub(s, 0, amp)), rest = flow_trim(flow_sub(s, amp + 1, s.n));
    if (!left.n || !rest.n) return 0;
    flow_group f, o;
    flow_parse_side(e, left, depth + 1, &f, &o);
    *out = o;
    flow_parse_side(e, rest, depth + 1, &f, &o);
    // Joins the two halves in source order. The joined group then serves as both ends, since the
    // members stand side by side and are not linked to one another.
    for (int32_t i = 0; i < o.count; i++) flow_group_add(e, out, o.refs[i]);
    *first = *out;
    return 1;
}

// Statements.

static bool flow_padding_line(flowchart_engine *e, flow_slice s) {
    // Recognises "paddingX = 5" and the like in either case. A false result makes flow_parse treat
    // the line as the graph header.
    if (!flow_starts_with_nocase(s, "paddingx") && !flow_starts_with_nocase(s, "paddingy")) return false;
    size_t i = 8;
    while (i < s.n && flow_is_ws_byte(s.p[i])) i++;
    if (i >= s.n || s.p[i] != '=') return false;
    i++;
    while (i < s.n && flow_is_ws_byte(s.p[i])) i++;
    if (i >= s.n) return false;
    for (size_t j = i; j < s.n; j++)
        if (s.p[j] < '0' || s.p[j] > '9') return false;
    uint64_t value = 0;
    for (size_t j = i; j < s.n; j++) {
        value = value * 10 + (uint64_t)(s.p[j] - '0');
        if (value > (uint64_t)INT64_MAX) flowchart_fail(e, "the padding \"%.*s\" is out of range", (int)s.n, s.p);
    }
    return true;
}

static const char *const flow_type_message =
    "unsupported graph type '%.*s'. Supported types: 'graph' or 'flowchart' with an optional direction (TD, TB, BT, LR, "
    "RL)";

static void flow_parse_header(flowchart_engine *e, flow_slice statement) {
    // Trailing semicolons are dropped along with the blanks, so "graph TD;" is a valid header.
    flow_slice h = statement;
    while (h.n && (h.p[h.n - 1] == ' ' || h.p[h.n - 1] == '\t' || h.p[h.n - 1] == '\r' || h.p[h.n - 1] == '\0' ||
                   h.p[h.n - 1] == ';'))
        h.n--;
    if (!h.n) flowchart_fail(e, flow_type_message, (int)statement.n, statement.p);
    flow_slice words[3];
    int32_t count = 0;
    size_t i = 0;
    // Stops at a third word, which is enough to report unexpected tokens.
    while (i < h.n && count < 3) {
        uint32_t cp;
        size_t len = flow_utf8_decode(h.p, h.n, i, &cp);
        if (flow_is_white_space(cp)) {
            i += len;
            continue;
        }
        size_t start = i;
        while (i < h.n) {
            len = flow_utf8_decode(h.p, h.n, i, &cp);
            if (flow_is_white_space(cp)) break;
            i += len;
        }
        words[count++] = flow_sub(h, start, i);
    }
    if (count == 3) flowchart_fail(e, "unexpected tokens after the graph direction in \"%.*s\"", (int)h.n, h.p);
    if (count == 0 || (!flow_slice_eq(words[0], "graph") && !flow_slice_eq(words[0], "flowchart")))
        flowchart_fail(e, flow_type_message, (int)statement.n, statement.p);
    if (count < 2) return;
    flow_slice d = words[1];
    // LR and RL set the same flag; the other three directions, or none, leave it untouched.
    if (flow_slice_eq(d, "LR") || flow_slice_eq(d, "RL"))
        e->horizontal = 1;
    else if (!flow_slice_eq(d, "TD") && !flow_slice_eq(d, "TB") && !flow_slice_eq(d, "BT"))
        flowchart_fail(e, "unsupported graph direction '%.*s'. Supported directions: TD, TB, BT, LR, RL", (int)d.n,
                       d.p);
}

// The title is the whole text after the keyword unless that ends in a bracketed part with an id
// before it: "one [Big box]" and "one[Big box]" both give "Big box". It must run before the new
// subgraph is put on the stack, because the top entry is taken as the parent, with -1 at the
// outermost level.
static void flow_open_subgraph(flowchart_engine *e, flow_slice statement, int32_t *stack, int32_t stack_count) {
    flow_slice rest = flow_trim(flow_sub(statement, 8, statement.n));
    size_t p = 0;
    while (p < rest.n && !flow_is_ws_byte(rest.p[p])) p++;
    flow_slice title = rest;
    if (p > 0 && rest.n && rest.p[rest.n - 1] == ']') {
        size_t close = rest.n - 1;
        // Looks for "[" first after the first word and its blanks, then backwards through that
        // word. Stopping at 1 keeps at least one byte of id before the bracket.
        for (size_t k = p; k >= 1; k--) {
            size_t j = k;
            while (j < rest.n && flow_is_ws_byte(rest.p[j])) j++;
            if (j < close && rest.p[j] == '[' && close - j >= 2 && !memchr(rest.p + j, '\n', close - j)) {
                title = flow_trim(flow_sub(rest, j + 1, close));
                break;
            }
        }
    }
    while (title.n && title.p[0] == '"') title = flow_sub(title, 1, title.n);
    while (title.n && title.p[title.n - 1] == '"') title.n--;
    flow_subgraph sg = {};
    sg.title = title;
    flow_split_label_lines(e, title, &sg.title_label);
    sg.parent = stack_count ? stack[stack_count - 1] : -1;
    flow_push(e, &e->subgraphs, &e->subgraph_count, &e->subgraph_cap, sg);
}

static bool flow_is_subgraph_line(flow_slice s) {
    // The bare word "subgraph" does not qualify and is read as a node id.
    if (s.n <= 8 || memcmp(s.p, "subgraph", 8) != 0 || !flow_is_ws_byte(s.p[8])) return false;
    size_t i = 8;
    while (i < s.n && flow_is_ws_byte(s.p[i])) i++;
    return i < s.n && !memchr(s.p + i, '\n', s.n - i);
}

static void flow_statement(flowchart_engine *e, flow_slice s, int32_t **stack, int32_t *stack_count,
                           int32_t *stack_cap) {
    // Nodes with an index from here on were created by this statement, which is how the loop at
    // the end finds them.
    int32_t before = e->node_count;
    if (flow_is_subgraph_line(s)) {
        flow_open_subgraph(e, s, *stack, *stack_count);
        flow_push(e, stack, stack_count, stack_cap, e->subgraph_count - 1);
    } else if (flow_slice_eq(s, "end")) {
        // An "end" with no open subgraph is ignored.
        if (*stack_count) (*stack_count)--;
    } else {
        flow_group first, out;
        if (flow_parse_link_chain(e, s, 0, &first, &out)) {
            // Needed for lines without an arrow such as "A & B", whose nodes nothing has interned
            // yet. After a link the ids are already known and keep their index.
            for (int32_t i = 0; i < out.count; i++) flow_intern_node(e, &out.refs[i]);
        } else if (flow_slice_eq(s, "classDef") || (s.n > 8 && memcmp(s.p, "classDef", 8) == 0 &&
                                                    flow_is_ws_byte(s.p[8]))) {
            flowchart_fail(e, "Could not parse line: %.*s", (int)s.n, s.p);
        } else {
            flow_node_ref ref;
            flow_parse_node_ref(e, s, &ref);
            flow_intern_node(e, &ref);
        }
    }
    for (int32_t n = before; n < e->node_count; n++) {
        // A new node joins the enclosing subgraphs as well as the innermost one. A node first seen
        // earlier is not in this range, so mentioning it again inside a subgraph does not move it
        // there.
        for (int32_t k = 0; k < *stack_count; k++) {
            flow_subgraph *sg = &e->subgraphs[(*stack)[k]];
            flow_push(e, &sg->members, &sg->member_count, &sg->member_cap, n);
        }
    }
}

void flow_parse(flowchart_engine *e, flow_slice text) {
    flow_slice *statements = nullptr;
    int32_t count = 0, cap = 0;
    bool quoted = false;
    int64_t depth = 0;
    size_t backslashes = 0;
    size_t start = 0;
    bool ended = false;
    auto take = [&](size_t end) {
        flow_slice raw = flow_sub(text, start, end);
        // Compared before trimming: an unindented "---" alone on its line ends the diagram, and
        // the text after it is not read.
        if (flow_slice_eq(raw, "---")) {
            ended = true;
            return;
        }
        flow_slice t = flow_trim(raw);
        if (flow_starts_with(t, "%%")) return;
        bool q = false;
        size_t bs = 0;
        for (size_t i = 0; i + 1 < raw.n; i++) {
            char c = raw.p[i];
            if (c == '"' && bs % 2 == 0) q = !q;
            bs = c == '\\' ? bs + 1 : 0;
            // Cuts a trailing comment, but not a "%%" inside a quoted label.
            if (!q && c == '%' && raw.p[i + 1] == '%') {
                raw.n = i;
                break;
            }
        }
        t = flow_trim(raw);
        if (t.n) flow_push(e, &statements, &count, &cap, t);
    };
    for (size_t i = 0; i < text.n && !ended; i++) {
        char c = text.p[i];
        if (c == '"' && backslashes % 2 == 0)
            quoted = !quoted;
        else if (!quoted && c == '[')
            depth++;
        else if (!quoted && c == ']' && depth > 0)
            depth--;
        // A statement ends at a line feed or at a literal backslash followed by "n", but not while
        // "[" is open, so a square-bracketed label may span lines. Round and curly brackets do not
        // hold a statement together.
        if (depth == 0 && (c == '\n' || (c == '\\' && i + 1 < text.n && text.p[i + 1] == 'n'))) {
            take(i);
            if (c == '\\') i++;
            start = i + 1;
            backslashes = 0;
            continue;
        }
        backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    // Takes the last statement, which may lack a line feed. After "---" it has to be skipped,
    // since `start` still points at that line.
    if (!ended) take(text.n);

    int32_t next = 0;
    while (next < count && flow_padding_line(e, statements[next])) next++;
    if (next >= count) flowchart_fail(e, "missing graph definition");
    flow_parse_header(e, statements[next++]);

    int32_t *stack = nullptr;
    int32_t stack_count = 0, stack_cap = 0;
    // Subgraphs still open when the statements run out are accepted as they are.
    for (; next < count; next++) flow_statement(e, statements[next], &stack, &stack_count, &stack_cap);
}
