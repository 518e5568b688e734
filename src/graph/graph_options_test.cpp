/*
 * Checks the locale test against rows of environment values, and the fill against a small
 * hand-built project. The locale rows change the process environment, so each row sets or unsets
 * all three variables. The project lists five abilities and one module, whose run-order item is
 * the first number past the abilities.
 */
#include "graph/graph_options.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include "project/context.h"
#include "provider/provider.h"

namespace {

TEST(GraphOptions, LocaleCodeset) {
    struct Row {
        const char *lc_all, *lc_ctype, *lang;
        int want;
    } rows[] = {
        {nullptr, nullptr, nullptr, 0},
        {"", "", "", 0},
        {nullptr, nullptr, "en_GB.UTF-8", 1},
        {nullptr, nullptr, "de_DE.utf8@euro", 1},
        {nullptr, nullptr, "UTF-8", 1},
        {nullptr, nullptr, "C", 0},
        {nullptr, nullptr, "en_US.ISO-8859-1", 0},
        // The first non-empty one decides.
        {"C", nullptr, "en_US.UTF-8", 0},
        {"", "C.UTF-8", "C", 1},
    };
    for (const Row &r : rows) {
        const char *names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
        const char *values[] = {r.lc_all, r.lc_ctype, r.lang};
        for (int i = 0; i < 3; i++) {
            // An empty string is set rather than unset, so the rows cover both ways a variable can
            // be passed over.
            if (values[i]) setenv(names[i], values[i], 1);
            else unsetenv(names[i]);
        }
        EXPECT_EQ(locale_is_utf8(), r.want) << (r.lc_all ? r.lc_all : "-") << " " << (r.lang ? r.lang : "-");
    }
    // Leaves a known UTF-8 locale for tests that run later in the same process.
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("LANG", "C.UTF-8", 1);
}

TEST(GraphOptions, AnnotationsAndDepth) {
    provider lib, core;
    lib.source = "C/zlib";
    core.source = "Quillbay/c";
    provider crate;
    crate.source = "Crate/serde";
    project_context ctx;
    // The context holds pointers to these locals, which stay alive until the test ends.
    ctx.providers = {&lib, &core, &crate};
    struct Row {
        const char *kind;
        int provider_index;
    } rows[] = {{"deflate", 0}, {"open", 1}, {"print", 1}, {"parse", 2}, {"open", -1}};
    for (const Row &r : rows) {
        ability_decl a;
        a.kind = r.kind;
        a.provider_index = r.provider_index;
        ctx.abilities.push_back(a);
    }
    ctx.modules.emplace_back();
    graph_options o;
    // Module block first, then the abilities in reverse.
    graph_options_fill(&ctx, {5, 4, 3, 2, 1, 0}, -1, 1, &o);
    // Item 5 is the module and item 4 has no provider; item 2 uses the built-in provider but is
    // not an "open", so it has no annotation either.
    ASSERT_EQ(o.annotations.size(), 6u);
    EXPECT_FALSE(o.annotations[0]);
    EXPECT_FALSE(o.annotations[1]);
    EXPECT_EQ(o.annotations[2].value_or("-"), "library serde");
    EXPECT_FALSE(o.annotations[3]);
    EXPECT_EQ(o.annotations[4].value_or("-"), "file");
    EXPECT_EQ(o.annotations[5].value_or("-"), "library zlib");
    EXPECT_EQ(o.depth, 0);
    EXPECT_EQ(o.ascii, 1);
    graph_options_fill(&ctx, {}, 3, 0, &o);
    EXPECT_EQ(o.depth, 3);
}

}  // namespace
