// The C adapter of Rust builds: a Rust program reaches the templates of a C
// provider through small C functions qb_adapter_N in a static library.
#pragma once

#include <cstdint>

#include "base/diag.h"
#include "base/mem.h"
#include "lang/types.h"

struct ability_decl;
struct ability_type;
struct project_context;
struct provider;

// How one attribute crosses into C: 0 a Bytes buffer, 1 a String buffer, 2
// an Int by address, 3 an Int by value, 4 absent (not set, no default).
enum {
    CADAPTER_BYTES = 0,
    CADAPTER_STRING = 1,
    CADAPTER_BY_ADDRESS = 2,
    CADAPTER_BY_VALUE = 3,
    CADAPTER_ABSENT = 4,
};

// One attribute of an adapted ability.
struct cadapter_param {
    const char *name = "";
    int kind = CADAPTER_ABSENT;
    int64_t capacity = 0;
    int width = -1;  // fixed-width row of an Int, -1 for plain Int
    strbuf value;    // the Rust expression of the attribute's value
};

// Decides how an attribute of that type (width row, size) crosses: 0 with
// kind, capacity and width set, or 1 after reporting at file and loc. A
// non-empty reason refuses it with that text. Messages name the ability by
// its kind word and name.
int cadapter_check_attribute(cadapter_param *param, int by_reference, type_code code, int width, int64_t size,
                             const char *reason, const char *file, source_loc loc, const char *kind,
                             const char *name);

// Letters, digits and '_', not empty, no digit first (with
// skip_underscores: none after the leading underscores either).
bool cadapter_plain_name(const char *name, int skip_underscores);

// The adapter's C body: each {{NAME}} of a present record becomes qb_NAME,
// {{#set NAME}} ... {{/set}} stays only while NAME is present. `ref` names
// the ability in messages. 0, or 1 after reporting.
int cadapter_expand_template(strbuf *out, const char *text, const cadapter_param *params, int count,
                             const char *ref);

// The adapter steps of gen_provider_ability: the C function into
// adapter_bodies, its declaration into adapter_externs and link_block, the
// call site into out. 0, or 1 after reporting (then nothing is written).
int gen_adapter_ability(strbuf *out, project_context *ctx, const provider *p, const ability_type *type,
                        const ability_decl *ability);

// Empties the adapter texts, lists and counter (a Rust pass starts over).
void gen_adapter_reset();
