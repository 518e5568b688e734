/*
 * Checks that nested lists written in place into one buffer come out as the same text as lists
 * built separately and copied into their parents. The mutually recursive copied and copied_list
 * make the expected string, while written and written_list walk the same tree of pieces through
 * the gen_indent calls. The first test compares the two results and then looks for scope state
 * left in gen_context. The second makes the region and floor calls by hand, to pin down what the
 * last-line question answers while a list is still open.
 */
#include "gen/list_indent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Text, or a list whose items are texts and lists in turn; with head, the
// item gets that text put before it once it is written.
struct piece {
    std::string text;
    // Null marks a text; any other pointer, even to an empty string, makes the piece a list.
    const char *indent = nullptr;
    // The outer vector holds the list's items, the inner one the pieces that make up one item.
    std::vector<std::vector<piece>> items;
    std::string head;
};

piece text(const char *t) { return piece{t, nullptr, {}, ""}; }
piece list(const char *indent, std::vector<std::vector<piece>> items) { return piece{"", indent, std::move(items), ""}; }

// How lists were written before: each item in a buffer of its own, copied
// into its parent with indent after every newline a non-newline follows.
std::string copied(const std::vector<piece> &item);

std::string copied_list(const piece &p) {
    std::string out;
    int written = 0;
    for (const std::vector<piece> &item : p.items) {
        std::string t = copied(item);
        while (!t.empty() && t.back() == '\n') t.pop_back();
        // An item of nothing but newlines is dropped before it is counted, so the item after it
        // can still be the first and go without a separator.
        if (t.empty()) continue;
        if (written++) out += std::string("\n") + p.indent;
        // With two spaces of indent, "a\n\nb" becomes "a\n\n  b": the empty line stays bare, since
        // its newline is followed by another newline.
        for (size_t i = 0; i < t.size(); i++) {
            out += t[i];
            if (t[i] == '\n' && i + 1 < t.size() && t[i + 1] != '\n') out += p.indent;
        }
    }
    return out;
}

std::string copied(const std::vector<piece> &item) {
    std::string out;
    for (const piece &p : item) out += p.indent ? copied_list(p) : p.text;
    // A later head ends up before an earlier one; written keeps that order by inserting them one
    // after another at the same offset.
    for (const piece &p : item) out = p.head + out;
    return out;
}

// The same, written straight into out as the generator does.
void written(strbuf *out, const std::vector<piece> &item);

void written_list(strbuf *out, const piece &p) {
    gen_indent_saved scope;
    gen_indent_begin(out, &scope);
    size_t list_start = out->len;
    int count = 0;
    for (const std::vector<piece> &item : p.items) {
        // Taken before the separator, so that cutting back to it removes the separator together
        // with an item that turns out empty.
        size_t before = out->len;
        if (count) {
            strbuf_append_char(out, '\n');
            strbuf_append_str(out, p.indent);
        }
        size_t start = out->len;
        written(out, item);
        size_t end = out->len;
        while (end > start && out->data[end - 1] == '\n') end--;
        if (end == start) {
            gen_indent_cut(out, before);
            continue;
        }
        // The trailing newlines go before the region is recorded, so the region ends exactly where
        // the item's text does.
        gen_indent_cut(out, end);
        gen_indent_add(out, start, end, p.indent);
        count++;
    }
    gen_indent_end(out, list_start, &scope);
}

void written(strbuf *out, const std::vector<piece> &item) {
    size_t start = out->len;
    for (const piece &p : item) {
        if (p.indent)
            written_list(out, p);
        else
            strbuf_append_str(out, p.text.c_str());
    }
    // Heads go in after the nested lists have recorded their regions, which is what makes
    // gen_indent_insert move those regions along.
    for (const piece &p : item)
        if (!p.head.empty()) gen_indent_insert(out, start, p.head.data(), p.head.size());
}

}  // namespace

TEST(ListIndent, NestedListsWrittenInPlaceMatchCopiedLists) {
    piece headed = text("h {\n");
    headed.head = "decl;\n";
    struct row {
        const char *name;
        std::vector<piece> item;
    } rows[] = {
        {"flat", {text("a\nb"), list("  ", {{text("x\ny")}, {text("z\n")}})}},
        {"three deep",
         {text("for {\n    "),
          list("    ", {{text("for {\n    "), list("    ", {{text("for {\n    "), list("\t", {{text("x\ny")}}),
                                                             text("\n}")}}),
                        text("\n}")}}),
          text("\n}")}},
        {"empty lines and items",
         {list("  ", {{text("a\n\n\nb\n\n")}, {text("\n\n")}, {}, {text("\nc")}, {text("d\n  \ne")}})}},
        {"an item ending in spaces", {list("    ", {{text("a\n"), list("  ", {{text("b\n   ")}}), text("\nc")}})}},
        {"head put before nested lists",
         {list("    ", {{headed, list("  ", {{text("x\ny")}, {text("p\nq")}}), text("\n}")}, {text("w\nv")}})}},
        {"separators only", {list("  ", {{text("a")}, {text("b")}, {list("  ", {{text("c")}, {text("d")}})}})}},
    };
    for (const row &r : rows) {
        strbuf out;
        strbuf_append_str(&out, "start\n");
        written(&out, r.item);
        // The "start\n" prefix lies before the list's scope and has to come through unchanged.
        EXPECT_EQ(out.str(), "start\n" + copied(r.item)) << r.name;
        // A scope still open here would be joined by the next list written to the same buffer.
        EXPECT_EQ(gen_context.indent_buf, nullptr) << r.name;
        EXPECT_TRUE(gen_context.indent_regions.empty()) << r.name;
    }
}

TEST(ListIndent, LastLineIndentSeesTheTextAsItWillStand) {
    // After a finished list whose last line is spaces, the line holds the
    // list's indentation too; the text before the floor does not count.
    strbuf out;
    // These two spaces lie before the floor set below, which is why the first question answers
    // with an empty indent.
    strbuf_append_str(&out, "outer\n  ");
    gen_indent_saved scope;
    gen_indent_begin(&out, &scope);
    size_t item = out.len;
    gen_text_floor floor = gen_floor_set(&out, item);
    std::string indent;
    EXPECT_TRUE(gen_last_line_indent(&out, &indent));
    EXPECT_EQ(indent, "");

    strbuf_append_str(&out, "x\n");
    size_t inner = out.len;
    strbuf_append_str(&out, "a\n   ");
    // The region takes in the newline after "a", so the last line is owed four spaces besides the
    // three it holds: seven in all. The newline after "x" lies before inner, so "a" gets nothing.
    gen_indent_add(&out, inner, out.len, "    ");
    EXPECT_TRUE(gen_last_line_indent(&out, &indent));
    EXPECT_EQ(indent, "       ");

    strbuf_append_str(&out, "b");
    // One character other than a space is enough to turn the answer to false.
    EXPECT_FALSE(gen_last_line_indent(&out, &indent));
    gen_floor_restore(floor);
    gen_indent_end(&out, item, &scope);
    EXPECT_EQ(out.str(), "outer\n  x\na\n       b");
}
