// Module blocks and their expansion into one child context per instance.
#pragma once
#include <string>
#include <vector>

#include "lang/syntax.h"

struct project_context;

// The modules being expanded, root side first: each module folder's real
// path and its source text as written.
struct module_chain_entry {
    std::string real_path;
    std::string source;
};
typedef std::vector<module_chain_entry> module_chain;

// Expansion refuses trees deeper or larger than this, so a module tree
// fails with a message instead of exhausting memory or the stack.
constexpr int MODULE_DEPTH_LIMIT = 32;
constexpr long MODULE_INSTANCE_LIMIT = 10000;

// Reads a module block into a module_decl of ctx; 0 or 1.
int module_block_read(project_context *ctx, const syntax_block *block);

// Loads every instance of ctx's modules, then their own modules. chain is
// null (or empty) for the root. 0, 1 or 2.
int modules_expand(project_context *ctx, const module_chain *chain);
