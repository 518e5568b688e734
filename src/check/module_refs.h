// Checker-internal: the modules an expression reads.
#pragma once

#include <cstdint>
#include <vector>

struct expr_node;
struct project_context;

// Sets marks[j] to 1 for every module declaration j of ctx that a
// module.NAME... reference in e names (marks holds one byte per declaration;
// ref_module_used_cb does the marking).
void modules_read_by(const project_context *ctx, const expr_node *e, std::vector<uint8_t> &marks);
