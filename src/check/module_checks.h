// Module declarations with their instances and inputs, and the outputs a
// module folder declares.
#pragma once

#include <cstdint>
#include <vector>

struct check_run;
struct project_context;
struct provider;

// Checks module declaration `index` of ctx after the declarations whose
// outputs feed its inputs (marks: one byte per declaration, 0 not visited,
// 1 in progress, 2 done; a ring of feeding modules is refused), then each
// instance with the full context check, then each instance's inputs against
// the module's variables. An accepted literal input becomes the variable's
// `assigned`, an accepted reference its `input_ref`. 0, 1 after reporting,
// or an instance check's nonzero result.
int modules_check(project_context *ctx, int index, std::vector<uint8_t> &marks, provider *const *providers,
                  int provider_count);

// Every module declaration of the context not yet visited, in order.
int modules_check_all(check_run *run);

// The context's outputs: each must read a variable, a constant, a data read
// or a field of one. A field of a data read gets a hidden output
// "NAME#base" whose value is the data read itself.
int outputs_check(check_run *run);
