// Ability instances, top-level abilities and loop copies. Not built yet:
// every ability writes nothing.
#include "gen/abilities.h"

int emit_ability_code(strbuf *, project_context *, provider *const *, ability_decl *) { return 0; }
int gen_ability_instance(strbuf *, project_context *, provider *const *, ability_decl *) { return 0; }
int emit_flagged_abilities(strbuf *, project_context *, provider *const *, const std::vector<int> &) { return 0; }
int program_uses_threads(const project_context *, provider *const *, int) { return 0; }
int c_emit_loop_copies(strbuf *, project_context *, provider *const *, ability_decl *, std::vector<gen_loop_copy> *) {
    return 0;
}
int gen_emit_handlers(strbuf *, project_context *, provider *const *, int, std::vector<unsigned char> *) { return 0; }
void gen_mark_span(strbuf *, size_t, char, const char *, const char *, source_loc) {}
