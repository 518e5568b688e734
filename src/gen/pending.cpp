// Stand-ins for generator functions that other branches are writing, so
// that everything links until they land. Each one goes when its real
// definition arrives: they write nothing, except that a template without
// tags is copied as it stands (which is its expansion).
#include <cstring>

#include "gen/abilities.h"
#include "gen/c_decls.h"
#include "gen/templates.h"

int gen_expand_template(strbuf *out, project_context *, provider *const *, ability_decl *, const ability_type *,
                        const provider *, const char *template_text) {
    if (!strstr(template_text, "{{")) strbuf_append_str(out, template_text);
    return 0;
}

int gen_loop_cache_fields(project_context *, provider *const *, const ability_decl *, const ability_decl *,
                          std::vector<gen_loop_copy> *) {
    return 0;
}
void gen_c_locals(strbuf *, project_context *, const ability_decl *, int, int, const char *) {}
