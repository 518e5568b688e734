// Checker-internal: what an expression reads that module and dependency
// rules care about.
#pragma once

#include <cstdint>
#include <vector>

struct ability_decl;
struct ability_type;
struct expr_node;
struct project_context;

// The ability's type among the running check's providers (set once the
// ability is linked to it), or null.
const ability_type *linked_ability_type(const ability_decl &a);

// Sets marks[j] to 1 for every module declaration j of ctx that a
// module.NAME... reference in e names (marks holds one byte per declaration).
void modules_read_by(const project_context *ctx, const expr_node *e, std::vector<uint8_t> &marks);

// When e reads a value ability directly (ability.value.NAME anywhere but as
// the place of address_of), reports "read a value through a data block:
// data.value.NAME.current" at that reference and answers 1; else 0.
int value_ability_read_report(const expr_node *e);
