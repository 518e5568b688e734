// Runtime support texts of main.c. Not built yet: each writer writes
// nothing.
#include "gen/c_support.h"

void gen_c_fault(strbuf *, int) {}
void gen_support_snippets(strbuf *, project_context *) {}
void gen_c_bytes_types(strbuf *, project_context *) {}
void gen_c_entities(strbuf *, project_context *) {}
void gen_c_block_types(strbuf *, project_context *) {}
void gen_c_copy(strbuf *, project_context *) {}
void gen_c_number_support(strbuf *, project_context *) {}
void gen_atomics(strbuf *, project_context *) {}
void gen_guards(strbuf *, project_context *, provider *const *) {}
void gen_splice_text_support(strbuf *) {}
