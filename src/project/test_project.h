// Test helpers: a project folder written into a fresh temporary folder that
// is the working folder while the fixture lives, with errors collected.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

#include "base/diag.h"
#include "base/files.h"
#include "base/session.h"
#include "base/test_support.h"
#include "project/context.h"
#include "project/loader.h"

class ProjectTest : public ::testing::Test {
protected:
    std::string saved_cwd;
    std::string dir;
    bool saved_json = false;

    void SetUp() override {
        ASSERT_TRUE(test_work_dir_enter("qb-project", &dir, &saved_cwd));
        saved_json = json_mode;
        json_mode = true;
        diag_list.clear();
    }
    void TearDown() override {
        json_mode = saved_json;
        diag_list.clear();
        selected_environment = "default";
        test_work_dir_leave(dir, saved_cwd);
    }
    void write(const std::string &path, const std::string &text) {
        size_t slash = path.rfind('/');
        if (slash != std::string::npos) mkdir_parents(path.substr(0, slash));
        ASSERT_EQ(write_file_atomic(path, text), 0);
    }
    // Writes intent.qb (C) and the given files, then loads the project.
    int load(project_context *ctx, const std::map<std::string, std::string> &files) {
        write("intent.qb", "quillbay {\n  type_app { exec = { lang = \"C\" } }\n}\n");
        for (const auto &f : files) write(f.first, f.second);
        return project_load(ctx);
    }
    // "LINE:COLUMN message" of the first error, or "" when none.
    std::string first_error() const {
        if (diag_list.empty()) return "";
        const diagnostic &d = diag_list[0];
        return std::to_string(loc_line(d.loc)) + ":" + std::to_string(loc_column(d.loc)) + " " + d.message;
    }
};
