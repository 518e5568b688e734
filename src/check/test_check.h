// Checker test helpers: a project written from text into a scratch working
// folder, loaded by the real loader and checked against providers the test
// chooses (fixture folders read once, or records built in the test).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "check/check.h"
#include "check/fixture_providers.h"
#include "project/test_project.h"
#include "provider/provider.h"

class CheckTest : public ProjectTest {
protected:
    project_context ctx;

    void TearDown() override {
        project_context_free(&ctx);
        ProjectTest::TearDown();
    }
    // For the next row of a table: a fresh context, no errors and an empty
    // working folder.
    void next_case();
    // Loads the files (beside a C intent.qb, unless they give their own),
    // then checks the project against the providers as project_check would
    // once they are loaded. The load's status when it fails.
    int check(const std::map<std::string, std::string> &files, const std::vector<provider *> &providers);
    // Every collected error, one per line: "FILE LINE:COLUMN MESSAGE", with
    // " [HINT]" when it has one.
    std::string errors() const;

    // For tests that call the checker's lookups and typing themselves: loads
    // the files without checking them, puts the providers in the root and
    // brings in their enums and constants as the check's first phase does.
    // 0, or the failing status.
    int load_unchecked(const std::map<std::string, std::string> &files, const std::vector<provider *> &providers);
    // The first ability of ctx (or of `in`) with that name; fails the test
    // when there is none.
    ability_decl *ability_named(const char *name, project_context *in = nullptr);
    // The value of an ability's attribute, as parsed.
    expr_node *attr_value(const char *ability_name, const char *attr, project_context *in = nullptr);
    // The first value of ctx (or of `in`) with that name.
    value_decl *value_named(const char *name, project_context *in = nullptr);
    // A table of expressions: one ability "print" "t" whose attributes
    // e000, e001, ... hold them, expression i on line i + 2 from column 10
    // when the block starts its file.
    static std::string expr_table_block(const std::vector<std::string> &exprs);
    // Those expressions' nodes, once loaded into ctx.
    std::vector<expr_node *> expr_table_nodes(size_t count);
    // The report expected for expression i: "" when message is empty, else
    // the message at that column of the expression's text (from 1).
    static std::string expr_table_report(size_t i, int column, const char *message);
    // Adds a parameter or local to a function ability; type is a type name,
    // or "Pointer to NAME". Parameters must come before locals.
    void add_local(ability_decl *function, const char *name, const char *type, bool is_param);
};

// The `expr` texts of a table's rows, in order (for expr_table_block).
template <typename Row, size_t N>
std::vector<std::string> row_exprs(const Row (&rows)[N]) {
    std::vector<std::string> exprs;
    for (const Row &r : rows) exprs.push_back(r.expr);
    return exprs;
}

// "(code, target, index)", for comparing whole types in one expectation.
std::string type_text(const expr_type &t);

// Adds the data value a data block's attribute gives, as the checker will:
// KIND.NAME.RETURN typed Int, read from the block's attribute `from`.
void add_data_value(project_context *ctx, size_t block, const char *ret, const char *from);

// Fixture/tally read for C.
provider *tally();
// Quillbay/c (its newest shipped release), whose kinds every declaration
// ability (value, define, struct, enum, function, ...) needs.
provider *core();
// The same kinds without allocate, resize and release, as Test/kinds: for
// tests that bring Block kinds of their own.
provider *core_without_block_kinds();
