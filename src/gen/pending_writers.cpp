// Stand-ins for writers still being written on other branches, so the
// template engine links and its own tests run. Delete each one as its real
// definition arrives.
#include "gen/c_decls.h"
#include "gen/c_expr.h"
#include "gen/gen_context.h"
#include "gen/state_use.h"

void gen_c_text_format(strbuf *, project_context *, const ability_decl *, const expr_node *, const char *, int) {}
void gen_c_checked_pointer_read(strbuf *, project_context *, const ability_decl *, const expr_node *) {}
void gen_whole(strbuf *, project_context *, const ability_decl *, const expr_node *) {}
void gen_c_locals(strbuf *, project_context *, const ability_decl *, int, int, const char *) {}
int gen_symbol_is_marked(const project_context *, const ability_decl *) { return 0; }

void gen_location_literal(strbuf *out, const char *file, source_loc loc) {
    std::string text = strprintf("%s:%u:%u", file ? file : "source", loc_line(loc), loc_column(loc));
    strbuf_append_char(out, '"');
    for (unsigned char c : text) {
        if (gen_context.is_rust)
            strbuf_append_rust_escaped(out, c, '"');
        else
            strbuf_append_c_escaped(out, c, '"');
    }
    strbuf_append_char(out, '"');
}
