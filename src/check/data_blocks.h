// Produced handles, data kinds and data blocks: the last declaration steps
// of a context's check (each ability's produced handle; each data block
// linked to its provider's data kind; the blocks checked in read order, each
// return becoming a data value), and the read scope of handler-bound data.
#pragma once

struct ability_decl;
struct check_run;
struct expr_node;
struct project_context;
struct provider;

// Each ability without one gets the handle its kind produces: the first
// provider whose ability types of that name leave one set. 0.
int abilities_produced_handles(check_run *run);

// Each data block without a kind gets the first data kind of its kind word
// (providers, then their kinds, in order). 0, or 1 after "unknown data kind".
int data_blocks_link_kinds(check_run *run);

// The data blocks in read order: no nested blocks, every attribute known to
// the data kind and checked, required ones present; then one data value per
// return. 0, or the first failing result.
int data_blocks_check(check_run *run);

// Puts block and the blocks it reads (not yet visited) into order, each after
// the blocks it reads; marks: 0 not visited, 1 in progress, 2 done. 0, or 1
// after reporting a block that reads itself. Keeps its own stack, so chains
// of thousands of blocks are fine.
int data_order_visit(const project_context *ctx, int block, unsigned char *marks, int *order, int *order_count);

// A data block whose kind binds it to an ability with handler lists
// (handlers_of) is read only inside those lists. Walks expr as read by
// reader (an ability of ctx), and through every data block it reads;
// outer is the data reference the walk came through (null at the start).
// owner_allowed lets the owner itself read (a handler's result). 0, or 1
// after reporting.
int data_read_scope_check(const project_context *ctx, const ability_decl *reader, const expr_node *expr,
                          const expr_node *outer, provider *const *providers, int provider_count, int owner_allowed);

// data_read_scope_check on every attribute of every ability, in order.
int abilities_check_data_read_scope(check_run *run);
