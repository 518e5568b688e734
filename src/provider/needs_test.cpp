/*
 * Tests the needs scan on literal texts and through provider.qb files in a temporary folder. The
 * versions used are set against quillbay_version, 0.1.0, so changing that constant can change
 * which texts count as later and what these tests expect.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "lang/syntax.h"
#include "provider/needs.h"
#include "provider/test_folder.h"

namespace {

TEST(NeedsScan, BlanksCommentsAndKeyword) {
    const char *t = "  # c\n // d\n/* e\n */ x /* open";
    size_t len = strlen(t);
    size_t x = source_skip_blanks(t, len, 0);
    EXPECT_EQ(t[x], 'x');
    // The search starts just after x, so it crosses one blank and then the unclosed comment.
    EXPECT_EQ(source_skip_blanks(t, len, x + 1), len);  // an open comment runs to the end
    EXPECT_EQ(text_is_needs_keyword("needs", 5, 0), 1);
    EXPECT_EQ(text_is_needs_keyword("needs=", 6, 0), 1);
    EXPECT_EQ(text_is_needs_keyword("needs-x", 7, 0), 0);
    EXPECT_EQ(text_is_needs_keyword("needs_", 6, 0), 0);
    EXPECT_EQ(text_is_needs_keyword("need", 4, 0), 0);
    EXPECT_EQ(needs_is_later("0.2.0"), 1);
    EXPECT_EQ(needs_is_later("0.1.0"), 0);
    EXPECT_EQ(needs_is_later("0.0.10"), 0);
    EXPECT_EQ(needs_is_later("1.0.0"), 1);
}

TEST(NeedsScan, LaterVersionLeavesNoTree) {
    diag_capture diags;
    std::optional<std::string> needs;
    source_loc loc = 0;
    syntax_body *tree = nullptr;
    // The stray braces would fail in the parser; the result 0 shows that 9.0.0 stopped the scan
    // before it.
    const char *text = "provider \"p\" {\n\tneeds = \"9.0.0\"\n  }}} not parsed";
    EXPECT_EQ(provider_scan_needs("p.qb", text, strlen(text), &needs, &loc, &tree), 0);
    EXPECT_EQ(needs, "9.0.0");
    // The tab counts as one column, which puts needs at column 2.
    EXPECT_EQ(loc, loc_make(2, 2));
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(diags.count(), 0u);

    // Without needs the text is parsed; a parse error clears everything.
    const char *plain = "provider \"p\" { lang = \"C\" }";
    EXPECT_EQ(provider_scan_needs("p.qb", plain, strlen(plain), &needs, &loc, &tree), 0);
    EXPECT_FALSE(needs);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->block_count, 1);
    // 0.1.0 is not later, so parsing goes on and fails at the second equals sign, after the
    // prescan had already set needs.
    const char *broken = "provider \"p\" { needs = \"0.1.0\" = }";
    EXPECT_EQ(provider_scan_needs("p.qb", broken, strlen(broken), &needs, &loc, &tree), 1);
    EXPECT_FALSE(needs);
    EXPECT_EQ(tree, nullptr);
}

TEST(NeedsFolder, ForTheInstaller) {
    temp_folder dir;
    diag_capture diags;
    std::optional<std::string> needs;
    std::string file;
    source_loc loc = 0;
    // The folder is still empty here, so the result is 2, not 1.
    EXPECT_EQ(provider_folder_needs(dir.path, &needs, &file, &loc), 2);
    EXPECT_EQ(diags.message(), "cannot read " + dir.path + "/provider.qb: No such file or directory");

    dir.write("provider.qb", "provider \"p\" {\n  needs = \"0.3.1\"\n  ??\n}\n");
    EXPECT_EQ(provider_folder_needs(dir.path, &needs, &file, &loc), 0);
    EXPECT_EQ(needs, "0.3.1");
    EXPECT_EQ(file, dir.path + "/provider.qb");
    EXPECT_EQ(loc, loc_make(2, 3));

    dir.write("provider.qb", "provider \"p\" { }\n");
    EXPECT_EQ(provider_folder_needs(dir.path, &needs, &file, &loc), 0);
    EXPECT_FALSE(needs);
}

}  // namespace
