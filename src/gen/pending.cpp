// Stand-ins for generator functions that other branches are writing, so
// that everything links until they land. Each one goes when its real
// definition arrives: they write nothing, except that a template is copied
// as it stands (right for templates without tags) and a location literal
// is written in full.
#include "gen/abilities.h"
#include "gen/c_decls.h"
#include "gen/c_expr.h"
#include "gen/expr_queries.h"
#include "gen/templates.h"

int gen_expand_template(strbuf *out, project_context *, provider *const *, ability_decl *, const ability_type *,
                        const provider *, const char *template_text) {
    strbuf_append_str(out, template_text);
    return 0;
}

void gen_location_literal(strbuf *out, const char *file, source_loc loc) {
    strbuf text;
    strbuf_appendf(&text, "%s:%u:%u", file ? file : "source", (unsigned)loc_line(loc), (unsigned)loc_column(loc));
    strbuf_append_c_string(out, text.c_str());
}

void gen_c_text_format(strbuf *, project_context *, const ability_decl *, const expr_node *, const char *, int) {}
std::string gen_c_eval_temp(project_context *, const ability_decl *, const expr_node *) { return "qb_eval"; }
void gen_state_place(strbuf *, project_context *, const ability_decl *, const expr_node *, int) {}
void gen_whole(strbuf *, project_context *, const ability_decl *, const expr_node *) {}
int expr_calls_user_function(const expr_node *) { return 0; }
int gen_loop_cache_fields(project_context *, provider *const *, const ability_decl *, const ability_decl *,
                          std::vector<gen_loop_copy> *) {
    return 0;
}
void gen_c_locals(strbuf *, project_context *, const ability_decl *, int, int, const char *) {}
