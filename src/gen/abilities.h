// Ability instances, provider abilities, handler functions, loop copies and
// location spans.
#pragma once

#include <string>
#include <vector>

#include "base/diag.h"
#include "base/mem.h"

struct ability_decl;
struct expr_node;
struct project_context;
struct provider;
struct value_decl;

// One ability's whole code (a function's definition), with its loop copies
// and its span. 0, or a nonzero status after reporting.
int emit_ability_code(strbuf *out, project_context *ctx, provider *const *providers, ability_decl *ability);
// One ability instance: a built-in statement or a provider ability.
int gen_ability_instance(strbuf *out, project_context *ctx, provider *const *providers, ability_decl *ability);
// A provider ability through its main or item template (in Rust, for a C
// provider outside the built-in ones, through the adapter).
int gen_provider_ability(strbuf *out, project_context *ctx, provider *const *providers, ability_decl *ability);
// The abilities of ctx placed at top level, in run order.
int emit_flagged_abilities(strbuf *out, project_context *ctx, provider *const *providers,
                           const std::vector<int> &run_order);
// Handler functions of ctx and its module instances: mode 1 of abilities
// inside a function, 0 of the others, negative all.
int gen_ability_bodies(strbuf *out, project_context *ctx, provider *const *providers, int mode);
// The handler functions of one ability; done has one flag per ability of
// ctx.
int gen_emit_handlers(strbuf *out, project_context *ctx, provider *const *providers, int index,
                      std::vector<unsigned char> *done);
// An enabled root "threads" or "locked" ability of a built-in provider.
int program_uses_threads(const project_context *ctx, provider *const *providers, int provider_count);

// A state value copied into a loop's block-scope local.
struct gen_loop_copy {
    value_decl *value = nullptr;
    std::string saved_c_name;
    std::string copy_name;
};
// Opens the block of a loop's copies and switches the values' C names;
// returns how many (0 for none).
int c_emit_loop_copies(strbuf *out, project_context *ctx, provider *const *providers, ability_decl *ability,
                       std::vector<gen_loop_copy> *copies);
// Writes the copies back (with `write`), restores the C names, clears
// gen_context.loop_copies_open.
void gen_loop_copies_write_back(strbuf *out, std::vector<gen_loop_copy> *copies, int write);

// "PREFIX.ability.KIND.NAME" (no prefix and no dot in the root).
std::string gen_ability_address(const project_context *ctx, const ability_decl *ability);
// Ability `index` of ctx is `ancestor` or lies in its lists (bounded walk).
int ability_descends_from(const project_context *ctx, int index, int ancestor);

// Wraps the text from `start` as a span of that kind when spans are marked.
void gen_mark_span(strbuf *out, size_t start, char kind, const char *name, const char *file, source_loc loc);
