// Runtime support texts of main.rs, each written once under its own
// trigger by the Rust program writer.
#pragma once

#include "base/mem.h"

struct project_context;
struct provider;

// qb_fault, with a lock that stays held until exit when `threads`.
void rs_fault(strbuf *out, int threads);
// QbBlock<T>: checked heap storage of the Block values.
void rs_block_type(strbuf *out);
// QbText<N>: a String element of a Block (needs the provider's
// qb_string_write).
void rs_text_element(strbuf *out);
// QB_ENTITIES, QB_HERE and the State methods qb_spawn and qb_despawn over
// the root's components.
void rs_entities(strbuf *out, const project_context *ctx);
// qb_split and the checked Bytes helpers.
void rs_bytes_helpers(strbuf *out);
// Byte-order readers (the get masks), qb_bytes_put (the width mask) and the
// shift helpers (the shift masks); bit 9 is plain Int.
void rs_number_support(strbuf *out, unsigned get_big, unsigned get_little, unsigned put_mask, unsigned shl,
                       unsigned shr);
// The atomic statics of ctx, then of its module instances, depth first.
void rs_atomics(strbuf *out, project_context *ctx);
// One QbGuardN struct and its static per built-in guard of ctx.
void rs_guards(strbuf *out, const project_context *ctx, provider *const *providers);
