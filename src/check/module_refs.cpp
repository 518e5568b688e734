/*
 * Marks the modules an expression reads by handing the reference walk a stack-held record.
 */
#include "check/module_refs.h"

#include "check/expr_walks.h"
#include "lang/syntax_util.h"

void modules_read_by(const project_context *ctx, const expr_node *e, std::vector<uint8_t> &marks) {
    module_marks record{ctx, marks.data()};
    expr_for_each_dotted_ref(e, ref_module_used_cb, &record);
}
