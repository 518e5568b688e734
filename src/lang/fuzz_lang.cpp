// Fuzzing the front end: arbitrary bytes are lexed, parsed, printed and
// formatted. Besides crashes it checks two properties: a printed expression
// parses back to the same print, and formatting a formatted text changes
// nothing.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "base/diag.h"
#include "lang/expr_print.h"
#include "lang/fmt.h"
#include "lang/parser.h"

namespace {

void check_reprint(const expr_node *e) {
    // Printing adds a parenthesis per negation (-(-x)), which costs the
    // parser three levels each, so a tree deeper than a third of the
    // nesting limit may legitimately not read back.
    if (!expr_check_depth(e, PARSE_NESTING_LIMIT - PARSE_NESTING_LIMIT / 3)) return;
    strbuf once;
    expr_print(&once, e);
    std::string text = "v = " + once.str();
    syntax_body *b = parse_source("reprint.qb", text.c_str(), text.size());
    if (!b || b->attr_count != 1) {
        fprintf(stderr, "printed expression does not parse: %s\n", text.c_str());
        abort();
    }
    strbuf twice;
    expr_print(&twice, b->attrs[0].value);
    if (once.str() != twice.str()) {
        fprintf(stderr, "print changed on reparse:\n%s\n%s\n", once.c_str(), twice.c_str());
        abort();
    }
}

void check_body(const syntax_body *body) {
    for (int i = 0; i < body->attr_count; i++) check_reprint(body->attrs[i].value);
    for (int i = 0; i < body->block_count; i++) check_body(body->blocks[i].body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    diag_muted = 1;
    std::string text((const char *)data, size);
    size_t mark = syntax_arena_mark();
    syntax_body *body = parse_source("fuzz.qb", text.c_str(), text.size());
    if (body) check_body(body);
    syntax_arena_release(mark);

    strbuf once;
    if (fmt_source("fuzz.qb", text.c_str(), text.size(), &once) == 0) {
        strbuf twice;
        if (fmt_source("fuzz.qb", once.c_str(), once.len, &twice) != 0 || once.str() != twice.str()) {
            fprintf(stderr, "formatting is not stable:\n--- once\n%s--- twice\n%s", once.c_str(), twice.c_str());
            abort();
        }
    }
    return 0;
}
