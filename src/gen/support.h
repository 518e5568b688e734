// Runtime support texts, each written under its own trigger: those of main.c,
// the entries that choose between the C and the Rust text, and the
// expression callbacks both writers use to find what is triggered.
#pragma once

#include "base/mem.h"
#include "gen/expr_queries.h"

struct ability_decl;
struct expr_node;
struct project_context;
struct provider;

// The fault function qb_fault, in its threaded form when `threads`.
void gen_c_fault(strbuf *out, int threads);
// UTF-8 check, file slots, checked element access, the unset-pointer stop,
// division and remainder helpers, each when triggered.
void gen_support_snippets(strbuf *out, project_context *ctx);
// One qb_bytes_N type per Bytes size, and their helpers.
void gen_c_bytes_types(strbuf *out, project_context *ctx);
// The entity table of the root's components.
void gen_c_entities(strbuf *out, project_context *ctx);
// The Block types and helpers of the Block element types in use.
void gen_c_block_types(strbuf *out, project_context *ctx);
// A root ability sets an attribute straight to a struct object literal, or
// some text is kept as a copy (gen_c_keeps_copy): the qb_copy helper is
// written.
int gen_c_copy_needed(const project_context *ctx);
// The qb_copy helper, its copies freed at exit (under a lock when `threads`).
void gen_c_copy(strbuf *out, project_context *ctx, int threads);
// The attribute `attr` of the built-in ability `a` stores its text `v` in a
// String without size (or a String element), and `v` reads a sized String,
// whose buffer is written again later: the stored text is a copy (qb_copy).
int gen_c_keeps_copy(project_context *ctx, const ability_decl *a, const char *attr, const expr_node *v);
// Conversions qb_to_T, shifts, byte order and max/min helpers, each under
// its own trigger (the masks are cleared and filled by the writer; the
// put mask is filled by collect_number_widths before the call).
void gen_c_number_support(strbuf *out, project_context *ctx);
// Fills the shift, conversion, byte-order and max/min masks from the
// expressions (the writer clears all but the max/min mask first).
void gen_c_number_masks(project_context *ctx);
// The QB_LOC and QB_NAME macros, defined once.
void gen_c_loc_macros(strbuf *out);
// Some support text of this file will be written: main.c then includes
// stdio.h, stdlib.h and string.h. Decided from the configuration alone,
// before the sections are written.
int gen_c_support_needs_libc(const project_context *ctx, provider *const *providers, int provider_count);
// The atomic and guard support texts.
void gen_atomics(strbuf *out, project_context *ctx);
void gen_guards(strbuf *out, project_context *ctx, provider *const *providers);
// Inserts the text stack and qb_ftext at gen_context.late_place when used.
void gen_splice_text_support(strbuf *out);

// Expression callbacks for expr_any. Each answers false, so a walk sees
// every node: the division, shift, conversion, byte-order and max/min
// callbacks OR width bits into their gen_context masks.
bool expr_indexes_string(const expr_node *node, void *data);
bool note_division_types(const expr_node *node, void *data);
bool note_shift_widths(const expr_node *node, void *data);
bool gen_note_float_int_call(const expr_node *node, void *data);
bool gen_note_byte_order_call(const expr_node *node, void *data);
bool gen_note_min_max_call(const expr_node *node, void *data);
