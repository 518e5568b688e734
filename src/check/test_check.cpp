#include "check/test_check.h"

#include "base/files.h"
#include "base/remove_tree.h"

void CheckTest::next_case() {
    project_context_free(&ctx);
    ctx = project_context();
    diag_list.clear();
    std::optional<std::vector<std::string>> names = list_dir_sorted(".");
    ASSERT_TRUE(names.has_value());
    for (const std::string &name : *names) ASSERT_EQ(remove_tree(name, nullptr), 0) << name;
}

int CheckTest::check(const std::map<std::string, std::string> &files, const std::vector<provider *> &providers) {
    if (int rc = load(&ctx, files)) return rc;
    for (provider *p : providers) {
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

provider *tally() { return fixture_provider("tally", "c"); }
