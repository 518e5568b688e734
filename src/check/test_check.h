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
};

// Fixture/tally read for C.
provider *tally();
