// Nested ability lists write their items straight into the buffer of the
// outermost list. The indentation a list gives an item's later lines is
// recorded as a region and put in once, when that outermost list ends:
// copying each item into its parent's text would copy a line once per
// enclosing list.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/mem.h"
#include "gen/gen_context.h"

// What a list that begins a scope of its own keeps of the enclosing one.
struct gen_indent_saved {
    int owner = 0;
    strbuf *buf = nullptr;
    std::vector<gen_indent_region> regions;
};

// A list written into out joins the scope of an enclosing list on the same
// buffer, or begins one of its own.
void gen_indent_begin(strbuf *out, gen_indent_saved *saved);
// The list that began the scope puts in the indentation of everything
// written since from.
void gen_indent_end(strbuf *out, size_t from, gen_indent_saved *saved);

// Lines of out after a newline in [start, end) that a character other than
// a newline follows get indent when the scope ends.
void gen_indent_add(strbuf *out, size_t start, size_t end, const char *indent);
// Puts in now the indentation of the regions from start on, then indent
// into the lines of out after a newline in [start, end of out) that a
// character other than a newline follows; no region of a list may be open
// around start.
void gen_indent_put(strbuf *out, size_t start, const char *indent);
// Shortens out to len, forgetting regions past it.
void gen_indent_cut(strbuf *out, size_t len);
// Inserts text at at; regions after it move along.
void gen_indent_insert(strbuf *out, size_t at, const char *text, size_t n);
// Puts in now the indentation of regions that start at or after from, for
// writers that rewrite text already written.
void gen_indent_flush(strbuf *out, size_t from);

// The text being written into out begins at at: the last-line question
// below looks no further back. Returns the floor it replaces.
struct gen_text_floor {
    const strbuf *buf = nullptr;
    size_t at = 0;
};
gen_text_floor gen_floor_set(const strbuf *out, size_t at);
void gen_floor_restore(gen_text_floor saved);

// The last line of the text being written into out when it holds only
// spaces, with the indentation nested lists still owe it; false otherwise.
bool gen_last_line_indent(const strbuf *out, std::string *indent);
