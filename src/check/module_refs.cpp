#include "check/module_refs.h"

#include <cstring>

#include "check/lookup_index.h"
#include "check/text_util.h"
#include "lang/syntax_util.h"
#include "project/context.h"

namespace {
struct module_marks {
    const project_context *ctx;
    std::vector<uint8_t> *marks;
};
}  // namespace

static void module_used(const char *name, void *record) {
    const char *rest = name_after(name, "module.");
    if (!rest) return;
    module_marks *r = (module_marks *)record;
    int m = index_find(context_index(r->ctx).modules, std::string_view(rest, strcspn(rest, ".[")));
    if (m >= 0 && (size_t)m < r->marks->size()) (*r->marks)[(size_t)m] = 1;
}

void modules_read_by(const project_context *ctx, const expr_node *e, std::vector<uint8_t> &marks) {
    module_marks record{ctx, &marks};
    expr_for_each_dotted_ref(e, module_used, &record);
}
