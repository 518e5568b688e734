/*
 * Builds a project from in-memory text, runs the checker over it and hands the results back to a
 * test. A test fills ctx through check, which runs the whole check, or load_unchecked, which stops
 * after the provider declarations are imported. The lookups then return pointers into ctx, and
 * errors prints what diag_list has collected. Both loaders push providers onto ctx, so a second
 * project in the same test needs next_case first.
 */
#include "check/test_check.h"

#include <algorithm>
#include <cstring>

#include "base/files.h"
#include "base/remove_tree.h"
#include "check/check_run.h"
#include "check/provider_decls.h"
#include "lang/syntax_util.h"
#include "project/usertypes.h"

// Frees the old context before overwriting it, so nodes and declarations taken from the previous
// row must not be used after this call.
void CheckTest::next_case() {
    project_context_free(&ctx);
    ctx = project_context();
    diag_list.clear();
    // Everything in the current directory is removed, so the scratch folder must already be the
    // working folder.
    std::optional<std::vector<std::string>> names = list_dir_sorted(".");
    ASSERT_TRUE(names.has_value());
    for (const std::string &name : *names) ASSERT_EQ(remove_tree(name, nullptr), 0) << name;
}

int CheckTest::check(const std::map<std::string, std::string> &files, const std::vector<provider *> &providers) {
    if (int rc = load(&ctx, files)) return rc;
    for (provider *p : providers) {
        // A null provider fails the test without ending it: it is skipped and the check runs with
        // the others.
        EXPECT_NE(p, nullptr) << "a provider the test needs could not be read";
        if (p) ctx.providers.push_back(p);
    }
    return project_check_loaded(&ctx);
}

std::string CheckTest::errors() const {
    std::string out;
    for (const diagnostic &d : diag_list) {
        out += d.file ? *d.file : "-";
        out += " " + std::to_string(loc_line(d.loc)) + ":" + std::to_string(loc_column(d.loc)) + " " + d.message;
        if (d.hint) out += " [" + *d.hint + "]";
        out += "\n";
    }
    return out;
}

void add_data_value(project_context *ctx, size_t block, const char *ret, const char *from) {
    const ability_decl &d = ctx->data_blocks[block];
    value_decl v;
    v.name = d.kind + "." + d.name + "." + ret;
    v.code = TYPE_INT;
    // The reference counts from one, so block 0 is stored as 1.
    v.data_block_ref = (int)block + 1;
    v.data_context = ctx;
    const syntax_attr *a = body_find_attr(d.body, from);
    // A block without the attribute still gets its value, with a null source expression.
    v.source_expr = a ? a->value : nullptr;
    v.file = d.file;
    v.loc = d.loc;
    ctx->values.push_back(v);
}

provider *tally() { return fixture_provider("tally", "c"); }

provider *core() { return builtin_provider("Quillbay/c"); }

provider *core_without_block_kinds() {
    static provider *kinds = [] {
        // Works on a copy, so the provider that core() returns keeps its full list. The static
        // makes the copy once, and later calls return the same pointer.
        provider *p = new provider(*core());
        p->source = "Test/kinds";
        std::erase_if(p->abilities, [](const ability_type &t) {
            return t.name == "allocate" || t.name == "resize" || t.name == "release";
        });
        return p;
    }();
    return kinds;
}

int CheckTest::load_unchecked(const std::map<std::string, std::string> &files, const std::vector<provider *> &providers) {
    if (int rc = load(&ctx, files)) return rc;
    for (provider *p : providers) {
        EXPECT_NE(p, nullptr) << "a provider the test needs could not be read";
        if (p) ctx.providers.push_back(p);
    }
    // The run holds a raw pointer into ctx.providers, so it is built only after the last
    // push_back.
    check_run run{&ctx, &ctx, ctx.providers.data(), (int)ctx.providers.size(), {}};
    return provider_decls_import(&run);
}

// The pointer goes into the context's vector and lasts only until abilities are added. A miss is a
// non-fatal failure, so callers still have to cope with null.
ability_decl *CheckTest::ability_named(const char *name, project_context *in) {
    for (ability_decl &a : (in ? in : &ctx)->abilities)
        if (a.name == name) return &a;
    ADD_FAILURE() << "no ability " << name;
    return nullptr;
}

expr_node *CheckTest::attr_value(const char *ability_name, const char *attr, project_context *in) {
    ability_decl *a = ability_named(ability_name, in);
    const syntax_attr *found = a ? body_find_attr(a->body, attr) : nullptr;
    if (!found) ADD_FAILURE() << "no attribute " << attr << " in " << ability_name;
    return found ? found->value : nullptr;
}

value_decl *CheckTest::value_named(const char *name, project_context *in) {
    for (value_decl &v : (in ? in : &ctx)->values)
        if (v.name == name) return &v;
    ADD_FAILURE() << "no value " << name;
    return nullptr;
}

void CheckTest::add_local(ability_decl *function, const char *name, const char *type, bool is_param) {
    value_decl v;
    v.name = name;
    v.is_parameter = is_param;
    const char *target = strncmp(type, "Pointer to ", 11) == 0 ? type + 11 : nullptr;
    type_code code = -1, unused;
    int index = -1;
    // "Pointer to Int" looks up "Int" and stores its code as the target. "Pointer to Void" skips
    // the lookup, so the target stays -1.
    if (!target || strcmp(target, "Void") != 0) {
        ASSERT_TRUE(type_parse_name(&ctx, target ? target : type, &code, &unused, &index, nullptr)) << type;
    }
    v.code = target ? TYPE_POINTER : code;
    v.target = target ? code : -1;
    v.index = index;
    v.file = function->file;
    v.loc = function->loc;
    function->locals.push_back(v);
    // Parameters are the first param_count entries of locals, which is how arguments_check finds
    // them.
    if (is_param) function->param_count++;
}

static std::string expr_table_attr(size_t i) {
    std::string digits = std::to_string(i);
    // Pads to three digits: 7 gives e007 and 42 gives e042. The min keeps the subtraction from
    // wrapping when there are more than three.
    return "e" + std::string(3 - std::min<size_t>(3, digits.size()), '0') + digits;
}

std::string CheckTest::expr_table_block(const std::vector<std::string> &exprs) {
    std::string text = "ability \"print\" \"t\" {\n";
    for (size_t i = 0; i < exprs.size(); i++) text += "  " + expr_table_attr(i) + " = " + exprs[i] + "\n";
    return text + "}\n";
}

std::vector<expr_node *> CheckTest::expr_table_nodes(size_t count) {
    std::vector<expr_node *> nodes;
    for (size_t i = 0; i < count; i++) nodes.push_back(attr_value("t", expr_table_attr(i).c_str()));
    return nodes;
}

std::string CheckTest::expr_table_report(size_t i, int column, const char *message) {
    if (!*message) return "";
    return "main.qb " + std::to_string(i + 2) + ":" + std::to_string(column + 9) + " " + message + "\n";
}

std::string type_text(const expr_type &t) {
    return "(" + std::to_string(t.code) + ", " + std::to_string(t.target) + ", " + std::to_string(t.index) + ")";
}
