/*
 * Builds and runs generated C in scratch folders, and supplies generator tests with providers and
 * program text. The fixture owns the providers a test makes; once a project has been checked into
 * ctx, generation turns it into text that can go on to the build helpers. Those helpers describe a
 * failure in the returned string instead of asserting. The template extension is shared global
 * state, so it is switched only for the length of one provider read.
 */
#include "gen/test_gen.h"

#include "base/files.h"
#include "base/process.h"
#include "base/test_support.h"
#include "gen/program.h"

static std::string script(const char *name) { return std::string(QB_SOURCE_DIR) + "/tests/gen/" + name; }

std::string c_build_and_run(const std::string &text, const c_expect &expect) {
    return c_build_and_run_each(text, {c_run{{}, expect}});
}

// The failure text doubles as the stop flag: a failed run leaves the inner loop, and the next
// round of the outer loop sees the text and ends. Every path after the folder is made therefore
// reaches its removal.
std::string c_build_and_run_each(const std::string &text, const std::vector<c_run> &runs) {
    std::string dir = test_temp_dir_make("qb-cbuild");
    if (dir.empty()) return "cannot make a scratch folder";
    std::string src = dir + "/main.c", prog = dir + "/app", out = dir + "/out", err = dir + "/err", args = dir + "/args";
    std::string failure;
    if (write_file_atomic(src, text) != 0) failure = "cannot write " + src;
    const char *builds[][2] = {{"c99", "plain"}, {"c11", "plain"}, {"c17", "plain"}, {"c23", "plain"}, {"c11", "sanitized"}};
    for (const auto &build : builds) {
        if (!failure.empty()) break;
        std::string what = std::string(build[0]) + " " + build[1];
        // Starting at -1 makes a build that sets no status count as failed.
        int status = -1;
        run_program({"bash", script("build_c.sh"), src, prog, build[0], build[1]}, false, &status);
        if (status != 0) {
            failure = what + ": the build failed";
            break;
        }
        for (const c_run &run : runs) {
            std::string lines;
            // One argument goes on each line, so an argument holding a newline would look like
            // two.
            for (const std::string &a : run.args) lines += a + "\n";
            if (write_file_atomic(args, lines) != 0) {
                failure = "cannot write " + args;
                break;
            }
            run_program({"bash", script("run_c.sh"), prog, args, "-", out, err}, false, &status);
            // An output file that cannot be read becomes "?", so it is not mistaken for empty
            // output.
            std::string got_out = read_file(out).value_or("?"), got_err = read_file(err).value_or("?");
            const c_expect &e = run.expect;
            if (status != e.status || got_out != e.out || got_err != e.err) {
                failure = what + (run.args.empty() ? "" : " (" + run.args[0] + ")") + ": status " +
                          std::to_string(status) + ", stdout \"" + got_out + "\", stderr \"" + got_err + "\"";
                break;
            }
        }
    }
    test_temp_dir_remove(dir);
    return failure;
}

void GenTest::TearDown() {
    CheckTest::TearDown();
    if (!provider_root.empty()) test_temp_dir_remove(provider_root);
}

// The source's slash makes nested folders: "Test/x" is written to Test/x/1.0.0 under the scratch
// root, which the first call creates and later calls in the same test share. Returns null when the
// read fails.
provider *GenTest::provider_from(const std::string &source, const std::map<std::string, std::string> &files) {
    if (provider_root.empty()) provider_root = test_temp_dir_make("qb-gen-providers");
    std::string folder = provider_root + "/" + source + "/1.0.0";
    EXPECT_EQ(mkdir_parents(folder), 0);
    for (const auto &f : files) EXPECT_EQ(write_file_atomic(folder + "/" + f.first, f.second), 0) << f.first;
    std::string saved = template_ext;
    template_ext = "c";
    // Each record has its own allocation, so pointers handed out earlier stay valid when the
    // vector grows.
    owned_providers.push_back(std::make_unique<provider>());
    int rc = provider_read(folder, source, "1.0.0", owned_providers.back().get());
    // Restored before the status is looked at, so a failed read cannot leave "c" behind for later
    // reads.
    template_ext = saved;
    EXPECT_EQ(rc, 0) << errors();
    return rc == 0 ? owned_providers.back().get() : nullptr;
}

provider *GenTest::bare_provider(const std::string &source, const std::vector<std::string> &includes) {
    owned_providers.push_back(std::make_unique<provider>());
    provider *p = owned_providers.back().get();
    p->source = source;
    p->version = "1.0.0";
    p->lang = "C";
    p->includes = includes;
    return p;
}

std::string GenTest::generate(int *status) {
    strbuf out;
    // The root's run order wins when ctx points to one; otherwise ctx's own order is used.
    const std::vector<int> &order = ctx.root_run_order ? *ctx.root_run_order : ctx.run_order;
    int rc = gen_program(&ctx, ctx.providers.data(), order, &out);
    if (status)
        *status = rc;
    else
        EXPECT_EQ(rc, 0) << errors();
    return out.str();
}

provider *GenTest::expression_kind() {
    return provider_from("Test/x", {{"provider.qb",
                                     "provider \"Test/x\" {\n  lang = \"C\"\n"
                                     "  ability \"e\" {\n    attribute \"x\" { type = Expression }\n  }\n"
                                     "  constant \"Ratio\" {\n    type  = Float\n    value = 0.5\n  }\n}\n"},
                                    {"e.c.tmpl", ""}});
}

// Lines keep their newline, and a last line without one is still taken. An indented "#include" is
// skipped because the eight characters must stand at the line's start.
std::string include_lines(const std::string &text) {
    std::string lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        if (text.compare(at, 8, "#include") == 0) lines += text.substr(at, end - at);
        at = end;
    }
    return lines;
}
